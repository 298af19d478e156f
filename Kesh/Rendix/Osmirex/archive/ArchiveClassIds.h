// Class ids of the archive engine's format handlers (the engine is loaded at run time; no
// platform library implements them).
#pragma once

#include <ole/guid.h>

namespace ovraSevenZip {
inline constexpr CLSID CLSID_Format7z = OLE_GUID("{23170F69-40C1-278A-1000-000110070000}");
inline constexpr CLSID CLSID_FormatZip = OLE_GUID("{23170F69-40C1-278A-1000-000110010000}");
}  // namespace ovraSevenZip
