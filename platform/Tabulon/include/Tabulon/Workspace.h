// Workspaces and their factories.
#pragma once

#include <ole/oleauto.h>

#include "Tabulon/Fields.h"
#include "Tabulon/Table.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Workspaces also answer IWorkspaceEdit and ISQLSyntax (SQLSyntax.h).
struct IWorkspace : IUnknown {
  virtual HRESULT get_PathName(BSTR* path) = 0;
  virtual HRESULT get_Type(LONG* type) = 0;  // tabulon::WorkspaceType
  // Names of the datasets of a type (tabulon::DatasetType; kDatasetAny for all), as a
  // SAFEARRAY of BSTR.
  virtual HRESULT GetDatasetNames(LONG type, SAFEARRAY** names) = 0;
  // Unknown names fail with E_INVALIDARG and a message that names them.
  virtual HRESULT OpenTable(BSTR name, ITable** table) = 0;
  virtual HRESULT OpenFeatureClass(BSTR name, IFeatureClass** featureClass) = 0;
  // New feature class (shapeType formix::GeometryType, kGeometryNull for a table without
  // geometry); an object id field is added when the fields have none.
  virtual HRESULT CreateFeatureClass(BSTR name, IFields* fields, LONG shapeType, ISpatialReference* sr,
                                     IFeatureClass** featureClass) = 0;
  virtual HRESULT CreateTable(BSTR name, IFields* fields, ITable** table) = 0;
  virtual HRESULT get_IsReadOnly(VARIANT_BOOL* readOnly) = 0;
  // Whether a dataset of the type (as GetDatasetNames) has the name (ignoring case).
  virtual HRESULT get_NameExists(LONG type, BSTR name, VARIANT_BOOL* exists) = 0;
  // The class id of the factory that opened the workspace.
  virtual HRESULT get_WorkspaceFactoryID(CLSID* clsid) = 0;

 protected:
  ~IWorkspace() = default;
};
OLE_DECLARE_IID(IWorkspace, "{7892BF28-0B13-47CB-918A-0E6CCC2BB178}");

// Edit sessions: StartEditing and StartEditOperation open a transaction where the data
// source has them; StopEditOperation commits; StopEditing(false) rolls back what was not
// committed.
struct IWorkspaceEdit : IUnknown {
  virtual HRESULT StartEditing(VARIANT_BOOL withUndo) = 0;
  virtual HRESULT StopEditing(VARIANT_BOOL saveEdits) = 0;
  virtual HRESULT StartEditOperation() = 0;
  virtual HRESULT StopEditOperation() = 0;
  virtual HRESULT AbortEditOperation() = 0;
  virtual HRESULT get_IsBeingEdited(VARIANT_BOOL* editing) = 0;

 protected:
  ~IWorkspaceEdit() = default;
};
OLE_DECLARE_IID(IWorkspaceEdit, "{CA5E774E-08F4-4FF8-A3F7-92AB86A64818}");

// Dropping a dataset of a workspace (a table or feature class, by name ignoring case).
// E_INVALIDARG with a message when there is none; refused while the workspace is edited.
struct IWorkspaceDatasetDelete : IUnknown {
  virtual HRESULT DeleteDataset(BSTR name) = 0;

 protected:
  ~IWorkspaceDatasetDelete() = default;
};
OLE_DECLARE_IID(IWorkspaceDatasetDelete, "{5C1E8B27-4D93-4A6F-B0E2-7A9D3C6F1E58}");

// Fresh reads, off by default: while on, the workspace's tables read their extents and row
// count estimates from the file as it stands, and its cursors read through handles opened
// for them, so that what another writer committed since shows; off, they may answer from
// handles opened earlier, which is quicker. Memory workspaces always read their own data.
struct IWorkspaceFreshReads : IUnknown {
  virtual HRESULT get_FreshReads(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_FreshReads(VARIANT_BOOL on) = 0;

 protected:
  ~IWorkspaceFreshReads() = default;
};
OLE_DECLARE_IID(IWorkspaceFreshReads, "{C70FC5BD-4985-454B-BE1F-8408819F3900}");

struct IWorkspaceFactory : IUnknown {
  // Opens a GeoPackage file, a folder of shapefiles, or an in-memory workspace by name.
  // Missing data sources fail with E_INVALIDARG and a message that names them.
  virtual HRESULT OpenFromFile(BSTR path, IWorkspace** workspace) = 0;
  // Creates a workspace named name in folder parent (ignored for in-memory workspaces)
  // and hands back the path to open.
  virtual HRESULT Create(BSTR parent, BSTR name, BSTR* path) = 0;
  virtual HRESULT IsWorkspace(BSTR path, VARIANT_BOOL* is) = 0;

 protected:
  ~IWorkspaceFactory() = default;
};
OLE_DECLARE_IID(IWorkspaceFactory, "{F173FC16-D63A-11D1-AA81-00C04FA33A15}");

// The database behind a workspace, as a kind code (tabulon::DBMSKind).
struct IDatabaseConnectionInfo : IUnknown {
  virtual HRESULT get_DBMSKind(LONG* kind) = 0;

 protected:
  ~IDatabaseConnectionInfo() = default;
};
OLE_DECLARE_IID(IDatabaseConnectionInfo, "{203D72CB-B7D0-4F6F-9B2B-1CA8F7DF6913}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
