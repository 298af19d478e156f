// A number of the user's settings in the registry.
#pragma once

#include <ole/registry.h>

namespace ovra {

// The REG_DWORD `value` under HKEY_CURRENT_USER `key`; 0 when it is absent or of another kind.
inline DWORD GetRegInt(const wchar_t* key, const wchar_t* value) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return 0;
  DWORD number = 0, type = 0, size = sizeof number;
  if (RegQueryValueExW(opened, value, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS || type != REG_DWORD)
    number = 0;
  RegCloseKey(opened);
  return number;
}

}  // namespace ovra
