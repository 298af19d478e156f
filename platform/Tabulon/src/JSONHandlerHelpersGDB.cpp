#include "Tabulon/JSONHandlerHelpersGDB.h"

#include <cerrno>
#include <cwchar>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>
#include <Qzbase/ClassRegistry.h>
#include <Formix/ErrorReport.h>

#include "Tabulon/ClassIds.h"

namespace JSONHandlerHelpersGDB {

HRESULT ConstructFIDSet(const wchar_t* text, IFIDSet** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IFIDSet> set;
  HRESULT hr = QzCreateInstance(tabulon::CLSID_FIDSet, nullptr, 23, IID_IFIDSet, set.OutVoid());
  if (FAILED(hr)) return hr;
  std::wstring s = text ? text : L"";
  size_t start = 0;
  bool any = s.find_first_not_of(L" \t") != std::wstring::npos;
  while (any && start <= s.size()) {
    size_t comma = s.find(L',', start);
    std::wstring item = s.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    size_t b = item.find_first_not_of(L" \t"), e = item.find_last_not_of(L" \t");
    item = b == std::wstring::npos ? L"" : item.substr(b, e - b + 1);
    wchar_t* end = nullptr;
    errno = 0;
    long long id = item.empty() ? 0 : std::wcstoll(item.c_str(), &end, 10);
    if (item.empty() || *end != 0 || errno == ERANGE) {
      return formix::ReportError(E_INVALIDARG, IID_IFIDSet, L"\"" + item.substr(0, 40) + L"\" is not an object id.", L"Tabulon");
    }
    set->Add(id);
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  *out = set.Detach();
  return S_OK;
}

const wchar_t* FieldsTypeToString(int type) {
  static const wchar_t* const names[] = {
      L"ovraFieldTypeSmallInteger", L"ovraFieldTypeInteger",  L"ovraFieldTypeSingle",   L"ovraFieldTypeDouble",
      L"ovraFieldTypeString",       L"ovraFieldTypeDate",     L"ovraFieldTypeOID",      L"ovraFieldTypeGeometry",
      L"ovraFieldTypeBlob",         L"ovraFieldTypeRaster",   L"ovraFieldTypeGUID",     L"ovraFieldTypeGlobalID",
      L"ovraFieldTypeXML",          L"ovraFieldTypeBigInteger", L"ovraFieldTypeDateOnly", L"ovraFieldTypeTimeOnly",
      L"ovraFieldTypeTimestampOffset"};
  return type >= 0 && type <= 16 ? names[type] : L"ovraFieldTypeBlob";
}

HRESULT ParseSpatialReference(IJSONConverterGeometry* converter, const wchar_t* text, ISpatialReferenceFactory2* factory,
                              ISpatialReference** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::wstring s = text ? text : L"";
  size_t b = s.find_first_not_of(L" \t\r\n");
  if (b == std::wstring::npos) return S_FALSE;
  s = s.substr(b);
  if (s[0] == L'{') {
    if (!converter) return E_POINTER;
    return converter->ReadSpatialReferenceText(BString(s), out);
  }
  wchar_t* end = nullptr;
  long code = std::wcstol(s.c_str(), &end, 10);
  while (end && (*end == L' ' || *end == L'\t' || *end == L'\r' || *end == L'\n')) ++end;
  if (!end || *end != 0 || code <= 0 || code > 0x7FFFFFFF) {
    return formix::ReportError(E_INVALIDARG, IID_ISpatialReference, L"\"" + s.substr(0, 80) + L"\" is not a spatial reference.", L"Tabulon");
  }
  if (!factory) return E_POINTER;
  return factory->CreateSpatialReference(static_cast<LONG>(code), out);
}

HRESULT ParseSpatialReference(IJSONConverterGeometry* converter, IJSONObject* input, const wchar_t* key,
                              ISpatialReferenceFactory2* factory, ISpatialReference** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!input) return E_POINTER;
  Variant value;
  VARIANT_BOOL found = VARIANT_FALSE;
  input->GetValue(BString(key), &value, &found);
  if (!found || value.vt == VT_NULL) return S_FALSE;
  if (value.vt == VT_UNKNOWN) {
    ComPtr<IJSONObject> object;
    if (!value.punkVal || FAILED(value.punkVal->QueryInterface(IID_IJSONObject, object.OutVoid()))) {
      return formix::ReportError(E_INVALIDARG, IID_ISpatialReference, L"\"" + std::wstring(key) + L"\" is not a spatial reference.", L"Tabulon");
    }
    if (!converter) return E_POINTER;
    return converter->ToSpatialReference(object, out);
  }
  return ParseSpatialReference(converter, value.ToString().c_str(), factory, out);
}

}  // namespace JSONHandlerHelpersGDB
