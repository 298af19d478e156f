// The registry: hives HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE with
// keys, named values and default values (the empty name), kept in one file. The file is
// the environment variable OVRA_REGISTRY when set, else $XDG_DATA_HOME/ovra/registry
// (~/.local/share/ovra/registry); ole::SetRegistryPath switches to another one. Every
// change rewrites the file (atomically, through a rename); a file changed by another
// process is read again on the next call. Names of keys and values compare without
// regard to case. ProgIDFromCLSID and CLSIDFromProgID answer from HKEY_CLASSES_ROOT.
#pragma once

#include <string>

#include "ole/hresult.h"

struct HKEY__;
typedef HKEY__* HKEY;
typedef LONG LSTATUS;
typedef DWORD REGSAM;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* LPWSTR;

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002)

#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0L
#endif
#define ERROR_INVALID_HANDLE 6L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_KEY_DELETED 1018L

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

extern "C" {
LSTATUS RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                        void* security, HKEY* result, DWORD* disposition);
LSTATUS RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS RegCloseKey(HKEY key);
// Null or empty name: the default value. Data of a string type keeps the size given.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// *size is the buffer's size in bytes on entry and the value's size on return; a buffer
// too small gives ERROR_MORE_DATA, a missing value ERROR_FILE_NOT_FOUND.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// The index-th subkey name; *nameLength in characters (with the null on entry, without on return).
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameLength, DWORD* reserved, LPWSTR keyClass,
                      DWORD* classLength, FILETIME* lastWrite);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED while it has some).
LSTATUS RegDeleteKeyW(HKEY parent, LPCWSTR subKey);
// Deletes a key with everything below it; a null or empty subKey empties `parent` instead.
LSTATUS RegDeleteTreeW(HKEY parent, LPCWSTR subKey);
}

namespace ole {
// The registry file in use, and switching to another (read at the next call).
std::string RegistryPath();
void SetRegistryPath(const std::string& path);
}  // namespace ole
