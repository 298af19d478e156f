// Workspace factory names of data connection JSON ("FileGDB", "SDE", "Shapefile",
// "Sqlite", "Raster", "Custom"; case ignored) to their enumeration value.
#pragma once

#include <Modelra/CIM.h>

namespace Kesh {

// E_POINTER without `factory`; E_INVALIDARG (factory left as it was) for another name.
HRESULT StringToovraCIMWorkspaceFactory(const wchar_t* name, ovraCIMWorkspaceFactory* factory);

}  // namespace Kesh
