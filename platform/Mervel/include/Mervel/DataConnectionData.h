// The data a CIM data connection names, opened: the table of a layer or standalone table,
// and the raster of a raster layer.
#pragma once

#include <map>
#include <string>

#include <Modelra/CIM.h>
#include <Tabulon/Table.h>
#include <Tabulon/Workspace.h>
#include <ole/comptr.h>

namespace Kesh {

// Workspaces opened by path; datasets opened through one map share their workspace.
using OpenedWorkspaces = std::map<std::wstring, ComPtr<IWorkspace>>;

// The workspace path of a connection string ("DATABASE=<path>"), relative paths taken
// from `folder` (may be empty).
std::wstring WorkspacePathOfConnection(const wchar_t* connectionString, const wchar_t* folder);

// A name a person reads for the data of a connection: its dataset, else the last part of its
// workspace path or URL, else of a scene, vector tile or KML connection's URI; empty without one.
std::wstring GetReadableNameFromDataConnection(ICIMDataConnection* connection);

// The table (a feature class for feature datasets) of `connection`: its workspace (a
// GeoPackage, or a folder of shapefiles) opened from the connection string, relative to
// `folder`, reusing a workspace of `opened` (may be null) for the same path and adding
// the ones it opens. E_POINTER for null pointers; E_INVALIDARG (with error info) when the
// connection names no workspace or dataset, or they cannot be opened.
HRESULT GetTableFromDataConnection(ICIMDataConnection* connection, ITable** table, const wchar_t* folder = nullptr,
                                   OpenedWorkspaces* opened = nullptr);

// The raster of a raster layer's connection: a raster file in the workspace folder (or the
// raster table of a GeoPackage), checked to open in GDAL with at least one band. The
// object answers IDataset (the dataset's name, type kDatasetRasterDataset, no workspace)
// and IGeoDataset (the raster's extent and spatial reference). E_INVALIDARG (with error
// info) when it cannot be opened.
HRESULT GetRasterFromDataConnection(ICIMDataConnection* connection, IUnknown** raster, const wchar_t* folder = nullptr);

// The elevation source of a service connection (an image service): the service's description
// ("<url>?f=json") fetched through the host's allowed hosts, checked to describe an image
// service with an extent. The object answers IDataset (the service name, type
// kDatasetRasterDataset, no workspace) and IGeoDataset (the extent and spatial reference the
// service gives). E_POINTER for null pointers; E_INVALIDARG (with error info) for a
// connection that names no service URL; E_FAIL (with error info) when the service cannot be
// reached or does not describe an image service.
HRESULT GetElevationSourceFromDataConnection(ICIMDataConnection* connection, IUnknown** source);

// The dataset a connection names: its table (GetTableFromDataConnection), else its raster
// (GetRasterFromDataConnection). The error of the table attempt is dropped when the raster
// opens; E_POINTER for null pointers, otherwise the raster attempt's failure.
HRESULT GetDatasetFromDataConnection(ICIMDataConnection* connection, IUnknown** dataset,
                                     const wchar_t* folder = nullptr);

// Whether `connection` names an in-memory workspace of the process
// (ovraCIMWorkspaceFactoryInMemory; its connection string "DATABASE=<name>").
bool IsInMemoryDataConnection(ICIMDataConnection* connection);
// That in-memory workspace, opened by name; E_INVALIDARG (with error info) when the process
// has none of that name.
HRESULT OpenInMemoryWorkspace(ICIMDataConnection* connection, IWorkspace** workspace);

// A new data connection naming `dataset` (a table or feature class): "DATABASE=<path>" of
// its workspace, the workspace kind (GeoPackage and file geodatabase workspaces SQLite,
// shapefile folders Shapefile, in-memory workspaces InMemory), its name and dataset type.
// `names` is kept for callers. E_POINTER without `dataset` or `connection`; E_INVALIDARG
// for an object that is no dataset or has no workspace.
HRESULT GetDataConnectionFromDataset(IUnknown* dataset, IUnknown* names, ICIMDataConnection** connection);

}  // namespace Kesh
