#include "Qzbase/ComponentCategories.h"

#include <cwchar>
#include <string>

#include <ole/registry.h>

#include "Qzbase/QzObject.h"

namespace {

HRESULT FromStatus(LSTATUS status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

HRESULT CreateKey(const std::wstring& path, HKEY* key) {
  return FromStatus(
      RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key, nullptr));
}

// Deletes the key when nothing is left in it.
void DeleteIfEmpty(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  wchar_t name[260];
  DWORD length = 260;
  bool empty = RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS;
  RegCloseKey(key);
  if (empty) RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
}

class ComponentCategoriesManager : public QzObject<ICatRegister> {
 public:
  HRESULT RegisterCategories(ULONG count, CATEGORYINFO* categories) override {
    if (count && !categories) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
      HKEY key = nullptr;
      HRESULT hr = CreateKey(L"Component Categories\\" + ole::GuidToString(categories[i].catid), &key);
      if (FAILED(hr)) return hr;
      wchar_t locale[16];
      std::swprintf(locale, 16, L"%x", static_cast<unsigned>(categories[i].lcid));
      size_t length = wcsnlen(categories[i].szDescription, 127);
      std::wstring text(categories[i].szDescription, length);
      hr = FromStatus(RegSetValueExW(key, locale, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
      RegCloseKey(key);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  HRESULT UnRegisterCategories(ULONG count, CATID* ids) override {
    if (count && !ids) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
      LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"Component Categories\\" + ole::GuidToString(ids[i])).c_str());
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return FromStatus(status);
    }
    return S_OK;
  }

  HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* ids) override {
    if (count && !ids) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
      HKEY key = nullptr;
      HRESULT hr = CreateKey(ImplementedPath(clsid) + L"\\" + ole::GuidToString(ids[i]), &key);
      if (FAILED(hr)) return hr;
      RegCloseKey(key);
    }
    return S_OK;
  }

  HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* ids) override {
    if (count && !ids) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
      LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, (ImplementedPath(clsid) + L"\\" + ole::GuidToString(ids[i])).c_str());
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return FromStatus(status);
    }
    DeleteIfEmpty(ImplementedPath(clsid));
    return S_OK;
  }

  HRESULT RegisterClassReqCategories(REFCLSID, ULONG, CATID*) override { return E_NOTIMPL; }
  HRESULT UnRegisterClassReqCategories(REFCLSID, ULONG, CATID*) override { return E_NOTIMPL; }

 private:
  static std::wstring ImplementedPath(REFCLSID clsid) {
    return L"CLSID\\" + ole::GuidToString(clsid) + L"\\Implemented Categories";
  }
};

const QzClassRegistrar registrar(CLSID_StdComponentCategoriesMgr, L"StdComponentCategoriesMgr",
                                 &QzCreateObjectOf<ComponentCategoriesManager>);

}  // namespace
