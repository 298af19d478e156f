#include "Qzbase/ServiceStore.h"

#include <cmath>
#include <cstring>
#include <cwctype>

#include <ole/comptr.h>
#include <ole/registry.h>

#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/IJSONObject.h"

namespace ServiceUtilities {
namespace {

bool ReadFlag(HKEY hive, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(hive, L"SOFTWARE\\OVRA\\Server", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  BYTE data[64] = {};
  DWORD size = sizeof(data) - sizeof(wchar_t);
  DWORD type = REG_NONE;
  const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, data, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return false;
  if (type == REG_DWORD && size >= sizeof(DWORD)) {
    DWORD value = 0;
    std::memcpy(&value, data, sizeof(value));
    return value != 0;
  }
  if (type != REG_SZ) return false;
  std::wstring text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text == L"1" || text == L"true";
}

}  // namespace

bool CheckRegistryFlag(const wchar_t* name) {
  if (!name || !*name) return false;
  return ReadFlag(HKEY_LOCAL_MACHINE, name) || ReadFlag(HKEY_CURRENT_USER, name);
}

HRESULT CreateStoreJSON(IUnknown*, IPropertySet*, IJSONObject*, const StoreExtent& extent,
                        const std::vector<sFieldDefinition>& fields, LONG, LONG, IJSONObject** store) {
  if (!store) return E_POINTER;
  *store = nullptr;
  ComPtr<IJSONObject> object;
  if (FAILED(QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, (void**)&object)) || !object)
    return E_FAIL;
  HRESULT hr = object->AddString(BString(L"profile"), BString(L"features"));
  ComPtr<IJSONArray> box;
  if (SUCCEEDED(hr)) hr = object->CreateMemberArray(BString(L"extent"), &box);
  for (double v : {extent.XMin, extent.YMin, extent.XMax, extent.YMax})
    if (SUCCEEDED(hr)) hr = box->AddDouble(v);
  ComPtr<IJSONArray> list;
  if (SUCCEEDED(hr)) hr = object->CreateMemberArray(BString(L"fields"), &list);
  for (const auto& field : fields) {
    if (FAILED(hr)) break;
    ComPtr<IJSONObject> entry;
    hr = list->CreateObject(&entry);
    if (SUCCEEDED(hr)) hr = entry->AddString(BString(L"name"), BString(field.name));
    if (SUCCEEDED(hr)) hr = entry->AddString(BString(L"type"), BString(field.type));
    if (SUCCEEDED(hr)) hr = entry->AddString(BString(L"alias"), BString(field.alias));
  }
  if (FAILED(hr)) return hr;
  *store = object.Detach();
  return S_OK;
}

double CalculateZFactor(double verticalMetersPerUnit, double mapMetersPerUnit) {
  if (!std::isfinite(verticalMetersPerUnit) || !std::isfinite(mapMetersPerUnit) || verticalMetersPerUnit <= 0.0 ||
      mapMetersPerUnit <= 0.0)
    return 1.0;
  return verticalMetersPerUnit / mapMetersPerUnit;
}

}  // namespace ServiceUtilities

INT OVRA_StringFromGUID2(REFGUID guid, wchar_t* buffer, INT count) { return StringFromGUID2(guid, buffer, count); }
