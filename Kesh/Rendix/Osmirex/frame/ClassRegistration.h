// Registration of the class table in the registry (HKEY_CLASSES_ROOT): ProgIDs
// "ovraRendix.<name>" and "ovraRendix.<name>.1", the class id key with InprocServer32 and
// threading model, the implemented categories and error lookups.
#pragma once

#include <ole/oleauto.h>

#include "frame/ClassTable.h"

namespace ovra {

inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);
inline constexpr GUID CATID_Programmable = OLE_GUID("{40FC6ED5-2438-11CF-A3DB-080036F12502}");
inline constexpr GUID LIBID_Osmirex = OLE_GUID("{D2C98952-3BA0-493B-924C-10C0CFC0ED6D}");

// The module's own table.
HRESULT RegisterClassTable();
HRESULT UnregisterClassTable();

// Any table ending in an entry without a name, in table order; stops at the first failure.
HRESULT RegisterClasses(const ClassTableEntry* table);
HRESULT UnregisterClasses(const ClassTableEntry* table);

}  // namespace ovra
