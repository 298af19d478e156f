// Registry helpers of the class registration: keys created, opened and deleted with the
// platform's side-by-side redirection of "SOFTWARE\OVRA" paths, and the component
// categories and error lookups of classes.
#pragma once

#include <string>

#include <ole/oleauto.h>
#include <ole/registry.h>

namespace ovra {

// A path under "SOFTWARE\OVRA" (or "\SOFTWARE\OVRA") rewritten into the current
// installation's branch; *redirected tells whether it was.
std::wstring RedirectKeyPath(const std::wstring& path, bool* redirected);

// Create and open try HKEY_CURRENT_USER once more when a redirected path fails under
// HKEY_LOCAL_MACHINE.
LSTATUS CreateRegistryKey(HKEY parent, const std::wstring& path, HKEY* key);
LSTATUS OpenRegistryKey(HKEY parent, const std::wstring& path, REGSAM access, HKEY* key);
// Deletes a key with all its subkeys; false when it could not be opened or deleted.
bool DeleteRegistryKeyTree(HKEY parent, const std::wstring& path);

// Writes a text as a key's value (the default value for a null name), with its null.
LSTATUS SetRegistryText(HKEY key, const wchar_t* name, const std::wstring& text);

// Through the component categories manager, created for each call.
HRESULT RegisterCategory(REFGUID category, const wchar_t* description);
HRESULT UnregisterCategory(REFGUID category);
HRESULT RegisterImplementedCategory(REFCLSID clsid, REFGUID category);
HRESULT UnregisterImplementedCategory(REFCLSID clsid, REFGUID category);
// CLSID\{clsid}\ExtendedErrors\{error-lookup class} with the lookup class's ProgID.
HRESULT RegisterErrorLookup(REFCLSID clsid, REFCLSID errorLookupClass);

}  // namespace ovra
