// String tables of loaded modules, the stand-in for a module's string resources: a
// module registers its table at load under its own module handle.
#pragma once

#include <string>

#include <ole/oleauto.h>

struct QzStringTableEntry {
  UINT id;
  const wchar_t* text;
};

void QzRegisterStringTable(HMODULE module, const QzStringTableEntry* entries, size_t count);
void QzUnregisterStringTable(HMODULE module);
// False when the module has no table or the table has no such entry.
bool QzLoadString(HMODULE module, UINT id, std::wstring* out);
