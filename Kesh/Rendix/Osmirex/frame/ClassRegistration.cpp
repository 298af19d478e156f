/*
 * Writes and removes the registry entries of a class table. RegisterClasses walks the rows up to
 * the one without a name: a category row registers the category itself, a class row gets its
 * ProgID and class id keys from RegisterClass and then its implemented categories and error
 * lookup. UnregisterClasses walks the same way and removes a class's categories before its keys. A
 * failure ends the walk, and what was written or removed until then stays so.
 */
#include "frame/ClassRegistration.h"

#include <string>

#include "frame/ModuleState.h"
#include "frame/RegistryKeys.h"

namespace ovra {
namespace {

const wchar_t progIdPrefix[] = L"ovraRendix";
constexpr LONG classVersion = 1;
constexpr size_t firstCategories = 5;

std::wstring VersionedName(const std::wstring& name) { return name + L"." + std::to_wstring(classVersion); }

// Any code but 1 and 2, 0 included, counts as Apartment.
const wchar_t* ThreadingModelName(LONG model) {
  switch (model) {
    case 1:
      return L"Free";
    case 2:
      return L"Both";
    default:
      return L"Apartment";
  }
}

std::wstring ModulePath() {
  wchar_t path[260];
  GetModuleFileNameW(ModuleHandle(), path, 260);
  return path;
}

// One key below HKEY_CLASSES_ROOT (or below `parent`) with its default value and, when
// given, one named value; false at the first failing call.
bool WriteKey(HKEY parent, const std::wstring& path, const std::wstring& value, const wchar_t* name = nullptr,
              const std::wstring& namedValue = {}) {
  HKEY key = nullptr;
  if (CreateRegistryKey(parent, path, &key) != ERROR_SUCCESS) return false;
  bool ok = SetRegistryText(key, nullptr, value) == ERROR_SUCCESS &&
            (!name || SetRegistryText(key, name, namedValue) == ERROR_SUCCESS);
  RegCloseKey(key);
  return ok;
}

// Takes the name with or without a prefix: RegisterClass passes ovraRendix.Name, UnregisterClasses
// just Name, and both are cut to Name. The prefix comes from the ProgID now registered for the
// class id, so if that is Other.Name.1, the keys Other.Name and Other.Name.1 are deleted. The
// lookup must come first, as it depends on the class id key deleted below.
HRESULT UnregisterClass(const std::wstring& name, REFCLSID clsid) {
  size_t dot = name.find(L'.');
  std::wstring classPart = dot == std::wstring::npos ? name : name.substr(dot + 1);
  LPOLESTR registered = nullptr;
  if (FAILED(ProgIDFromCLSID(clsid, &registered)) || !registered) return S_OK;  // never registered
  std::wstring progId = registered;
  CoTaskMemFree(registered);
  dot = progId.find(L'.');
  if (dot == std::wstring::npos) return S_OK;
  std::wstring prefixed = progId.substr(0, dot) + L"." + classPart;

  HKEY classes = nullptr;
  if (OpenRegistryKey(HKEY_CLASSES_ROOT, L"CLSID", KEY_ALL_ACCESS, &classes) != ERROR_SUCCESS) return SELFREG_E_CLASS;
  bool ok = DeleteRegistryKeyTree(classes, ole::GuidToString(clsid));
  RegCloseKey(classes);
  ok = ok && DeleteRegistryKeyTree(HKEY_CLASSES_ROOT, prefixed) &&
       DeleteRegistryKeyTree(HKEY_CLASSES_ROOT, VersionedName(prefixed));
  return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT RegisterClass(const ClassTableEntry& entry) {
  const std::wstring name = entry.name;
  const std::wstring progId = std::wstring(progIdPrefix) + L"." + name;
  const std::wstring versioned = VersionedName(progId);
  const std::wstring clsidText = ole::GuidToString(*entry.clsid);
  const std::wstring classKey = L"CLSID\\" + clsidText;

  // Clears what an earlier registration left, even under another prefix. The result is ignored, so
  // a failed removal does not keep the new keys from being written.
  UnregisterClass(progId, *entry.clsid);
  bool ok = WriteKey(HKEY_CLASSES_ROOT, classKey, progId) &&
            WriteKey(HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32", ModulePath(), L"ThreadingModel",
                     ThreadingModelName(entry.threadingModel)) &&
            WriteKey(HKEY_CLASSES_ROOT, progId, progId) && WriteKey(HKEY_CLASSES_ROOT, progId + L"\\CLSID", clsidText) &&
            WriteKey(HKEY_CLASSES_ROOT, progId + L"\\CurVer", versioned) &&
            WriteKey(HKEY_CLASSES_ROOT, versioned, progId) &&
            WriteKey(HKEY_CLASSES_ROOT, versioned + L"\\CLSID", clsidText);
  if (!ok) return SELFREG_E_CLASS;

  HKEY key = nullptr;
  if (OpenRegistryKey(HKEY_CLASSES_ROOT, classKey, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return SELFREG_E_CLASS;
  // These keys lie below the class id key, which therefore has to be written first. ProgID holds
  // the versioned form, which UnregisterClass later gets back from ProgIDFromCLSID.
  ok = WriteKey(key, L"VersionIndependentProgID", progId) && WriteKey(key, L"ProgID", versioned) &&
       WriteKey(key, L"TypeLib", ole::GuidToString(LIBID_Osmirex));
  RegCloseKey(key);
  if (!ok) return SELFREG_E_CLASS;
  return SUCCEEDED(RegisterImplementedCategory(*entry.clsid, CATID_Programmable)) ? S_OK : SELFREG_E_CLASS;
}

}  // namespace

HRESULT RegisterClasses(const ClassTableEntry* table) {
  HRESULT hr = S_OK;
  for (const ClassTableEntry* e = table; e->name && SUCCEEDED(hr); ++e) {
    if (e->isCategory) {
      // A category row keeps its own id in the first slot and hands over its name with it; without
      // an id the walk ends with E_FAIL.
      hr = e->categories[0] ? RegisterCategory(*e->categories[0], e->name) : E_FAIL;
      continue;
    }
    if (FAILED(RegisterClass(*e))) return SELFREG_E_CLASS;
    // Empty slots are skipped, not taken as the end, so a row may have gaps.
    for (size_t i = 0; i < firstCategories; ++i)
      if (e->categories[i] && FAILED(RegisterImplementedCategory(*e->clsid, *e->categories[i]))) return E_FAIL;
    if (e->errorLookupClass && FAILED(RegisterErrorLookup(*e->clsid, *e->errorLookupClass))) return E_FAIL;
  }
  return hr;
}

HRESULT UnregisterClasses(const ClassTableEntry* table) {
  HRESULT hr = S_OK;
  for (const ClassTableEntry* e = table; e->name && SUCCEEDED(hr); ++e) {
    if (e->isCategory) {
      hr = e->categories[0] ? UnregisterCategory(*e->categories[0]) : E_FAIL;
      continue;
    }
    for (size_t i = 0; i < firstCategories; ++i)
      if (e->categories[i] && FAILED(UnregisterImplementedCategory(*e->clsid, *e->categories[i]))) return E_FAIL;
    // A class without a registered ProgID gives S_OK here, so the walk goes on.
    if (FAILED(UnregisterClass(e->name, *e->clsid))) return SELFREG_E_CLASS;
  }
  return hr;
}

HRESULT RegisterClassTable() { return RegisterClasses(ClassTable()); }
HRESULT UnregisterClassTable() { return UnregisterClasses(ClassTable()); }

}  // namespace ovra
