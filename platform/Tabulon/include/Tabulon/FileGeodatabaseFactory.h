// The file geodatabase workspace factory: a file geodatabase here is one GeoPackage file.
//
// OpenFromFile(path) opens the GeoPackage at `path` (any extension); when nothing is at
// `path`, the GeoPackage of the same folder and base name with the extension ".gpkg" (what
// Create makes of the base name). E_INVALIDARG with a message when there is none or it is
// no GeoPackage. Create(parent, name) makes an empty GeoPackage "<parent>/<name>"
// ("<name>.gpkg" when `name` has no extension; E_INVALIDARG when the file exists or the
// name holds a "/", E_FAIL when it cannot be made) and hands back its path. The workspaces are GeoPackage workspaces (IWorkspace, IWorkspaceEdit,
// ISQLSyntax; get_WorkspaceFactoryID gives the GeoPackage factory's id).
//
// OpenOrCreateFileGeodatabase is the "made when missing" form: the GeoPackage at `path`,
// created first (folder must exist) when nothing is there.
#pragma once

#include <ole/guid.h>
#include <ole/oleauto.h>

#include "Tabulon/Workspace.h"

namespace tabulon {

// Own id.
inline constexpr CLSID CLSID_FileGDBWorkspaceFactory = OLE_GUID("{2198D42E-9E40-4067-95B9-3E1A1C9E614E}");

HRESULT OpenOrCreateFileGeodatabase(const wchar_t* path, IWorkspace** workspace);

}  // namespace tabulon
