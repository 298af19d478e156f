/*
 * Creates, opens and deletes registry keys, first moving paths under SOFTWARE\OVRA into the branch
 * of the current installation. Create and open share one path through WithFallback, which rewrites
 * the path and may try again under HKEY_CURRENT_USER; deletion repeats that fallback for its last
 * step. The category functions do not touch keys themselves but go through a component categories
 * manager made for the one call. RegisterErrorLookup builds on the key helpers.
 */
#include "frame/RegistryKeys.h"

#include <cwctype>

#include <Qzbase/ComponentCategories.h>
#include <Qzbase/SideBySide.h>

#include "frame/TypedCreators.h"

namespace ovra {
namespace {

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  return true;
}

// The installation's name, followed by its qualifier unless the installation uses versioned
// registry keys. Without a current installation the result is empty, and RedirectKeyPath then
// leaves paths as they are.
std::wstring BranchName() {
  OVRASxS::Installation install;
  if (FAILED(OVRASxS::GetCurrentInstallation(&install))) return {};
  std::wstring branch = install.name.str();
  if (!OVRASxS::InstallUsesVersionedRegKeys()) branch += install.qualifier.str();
  return branch;
}

// Create or open, retried under HKEY_CURRENT_USER for a redirected path.
template <class Call>
LSTATUS WithFallback(HKEY parent, const std::wstring& path, Call call) {
  bool redirected = false;
  std::wstring target = RedirectKeyPath(path, &redirected);
  LSTATUS status = call(parent, target);
  // Only a rewritten path under HKEY_LOCAL_MACHINE gets the second try, and its status replaces
  // the first one. Any other failure goes straight back to the caller.
  if (status != ERROR_SUCCESS && redirected && parent == HKEY_LOCAL_MACHINE) status = call(HKEY_CURRENT_USER, target);
  return status;
}

ComPtr<ICatRegister> CategoriesManager(HRESULT* hr) {
  ComPtr<ICatRegister> manager;
  *hr = TryCreateAs<ICatRegister>(manager, CLSID_StdComponentCategoriesMgr);
  return manager;
}

}  // namespace

std::wstring RedirectKeyPath(const std::wstring& path, bool* redirected) {
  *redirected = false;
  std::wstring prefix = !path.empty() && path[0] == L'\\' ? L"\\SOFTWARE\\OVRA" : L"SOFTWARE\\OVRA";
  if (!StartsWithNoCase(path, prefix)) return path;
  std::wstring branch = BranchName();
  std::wstring newPrefix = branch.empty() ? prefix : prefix + L"\\" + branch;
  // A path already inside the branch comes back unchanged with *redirected false, so rewriting
  // twice does not nest the branch. An empty branch ends here too, because newPrefix then equals
  // prefix.
  if (StartsWithNoCase(path, newPrefix)) return path;
  *redirected = true;
  // With the branch "B", "SOFTWARE\OVRA\Key" loses its first 13 characters and becomes
  // "SOFTWARE\OVRA\B\Key". The prefix is matched without regard to case but written back in
  // capitals.
  return newPrefix + path.substr(prefix.size());
}

LSTATUS CreateRegistryKey(HKEY parent, const std::wstring& path, HKEY* key) {
  return WithFallback(parent, path, [key](HKEY root, const std::wstring& target) {
    return RegCreateKeyExW(root, target.c_str(), 0, const_cast<wchar_t*>(L""), REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE, nullptr, key, nullptr);
  });
}

LSTATUS OpenRegistryKey(HKEY parent, const std::wstring& path, REGSAM access, HKEY* key) {
  return WithFallback(parent, path, [key, access](HKEY root, const std::wstring& target) {
    return RegOpenKeyExW(root, target.c_str(), 0, access, key);
  });
}

bool DeleteRegistryKeyTree(HKEY parent, const std::wstring& path) {
  HKEY key = nullptr;
  if (OpenRegistryKey(parent, path, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
  wchar_t name[260];
  for (;;) {
    // Set anew on each round, because RegEnumKeyExW overwrites it with the length of the name it
    // found.
    DWORD length = 260;
    // The index stays 0 because each deletion moves the remaining subkeys down.
    if (RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // A subkey that cannot be deleted must end the loop, or index 0 would return it forever. The
    // bare name holds no backslash, so the recursive call never redirects it.
    if (!DeleteRegistryKeyTree(key, name)) break;
  }
  RegCloseKey(key);
  bool redirected = false;
  std::wstring target = RedirectKeyPath(path, &redirected);
  LSTATUS status = RegDeleteKeyW(parent, target.c_str());
  // The key may have been opened through the fallback, so its deletion needs the same second try.
  if (status != ERROR_SUCCESS && redirected && parent == HKEY_LOCAL_MACHINE)
    status = RegDeleteKeyW(HKEY_CURRENT_USER, target.c_str());
  return status == ERROR_SUCCESS;
}

LSTATUS SetRegistryText(HKEY key, const wchar_t* name, const std::wstring& text) {
  // The size is in bytes and counts the terminating null: "abc" is written as four characters.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

HRESULT RegisterCategory(REFGUID category, const wchar_t* description) {
  HRESULT hr;
  ComPtr<ICatRegister> manager = CategoriesManager(&hr);
  // Also covers a creation that reports success but yields no manager.
  if (!manager) return FAILED(hr) ? hr : E_FAIL;
  CATEGORYINFO info{category, 1033, {}};
  // Copies at most 127 characters into the zeroed 128-character field, so a longer description is
  // cut and still ends in a null.
  if (description) wcsncpy(info.szDescription, description, 127);
  return manager->RegisterCategories(1, &info);
}

HRESULT UnregisterCategory(REFGUID category) {
  HRESULT hr;
  ComPtr<ICatRegister> manager = CategoriesManager(&hr);
  if (!manager) return FAILED(hr) ? hr : E_FAIL;
  CATID id = category;
  return manager->UnRegisterCategories(1, &id);
}

HRESULT RegisterImplementedCategory(REFCLSID clsid, REFGUID category) {
  HRESULT hr;
  ComPtr<ICatRegister> manager = CategoriesManager(&hr);
  if (!manager) return FAILED(hr) ? hr : E_FAIL;
  CATID id = category;
  return manager->RegisterClassImplCategories(clsid, 1, &id);
}

HRESULT UnregisterImplementedCategory(REFCLSID clsid, REFGUID category) {
  HRESULT hr;
  ComPtr<ICatRegister> manager = CategoriesManager(&hr);
  if (!manager) return FAILED(hr) ? hr : E_FAIL;
  CATID id = category;
  return manager->UnRegisterClassImplCategories(clsid, 1, &id);
}

HRESULT RegisterErrorLookup(REFCLSID clsid, REFCLSID errorLookupClass) {
  LPOLESTR progId = nullptr;
  std::wstring name = L"Error Lookup Service";
  // Without a ProgID the general name above stays. The string belongs to the caller, hence the
  // CoTaskMemFree, which accepts null.
  if (SUCCEEDED(ProgIDFromCLSID(errorLookupClass, &progId)) && progId) name = progId;
  CoTaskMemFree(progId);
  HKEY key = nullptr;
  std::wstring path = L"CLSID\\" + ole::GuidToString(clsid) + L"\\ExtendedErrors\\" + ole::GuidToString(errorLookupClass);
  if (CreateRegistryKey(HKEY_CLASSES_ROOT, path, &key) != ERROR_SUCCESS) return E_FAIL;
  LSTATUS status = SetRegistryText(key, nullptr, name);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace ovra
