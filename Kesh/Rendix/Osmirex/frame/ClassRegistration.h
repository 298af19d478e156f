// Registration of the class table in the registry (HKEY_CLASSES_ROOT): ProgIDs
// "ovraRendix.<name>" and "ovraRendix.<name>.1", the class id key with InprocServer32 and
// threading model, the implemented categories and error lookups.
#pragma once

#include <ole/oleauto.h>

#include <Osmirex/ClassIds.h>
#include <Qzbase/ComponentCategories.h>

#include "frame/ClassTable.h"

namespace ovra {

inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);

// The module's own table.
HRESULT RegisterClassTable();
HRESULT UnregisterClassTable();

// Any table ending in an entry without a name, in table order; stops at the first failure.
HRESULT RegisterClasses(const ClassTableEntry* table);
HRESULT UnregisterClasses(const ClassTableEntry* table);

}  // namespace ovra
