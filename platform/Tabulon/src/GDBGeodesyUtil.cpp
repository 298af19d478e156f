/*
 * Reads a datum transformation from a JSON object and tells in which direction a transformation
 * leads from one spatial reference to another. A value may be an object, which the caller's
 * converter turns into a transformation, or a well-known id, from which one is created directly.
 * The direction is found by comparing geographic coordinate systems, so projections play no part.
 * Both functions use S_FALSE for "none given" or "does not fit", which callers must tell apart
 * from S_OK.
 */
#include "Tabulon/GDBGeodesyUtil.h"

#include <cwchar>
#include <cwctype>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Variant.h>
#include <Formix/ErrorReport.h>

namespace GDBGeodesyUtil {
namespace {

HRESULT Bad(const std::wstring& key) {
  return formix::ReportError(E_INVALIDARG, IID_IGeoTransformation, L"\"" + key + L"\" is not a datum transformation.", L"Tabulon");
}

// A missing reference or a failed comparison counts as different, so two nulls do not match.
bool Same(ISpatialReference* a, ISpatialReference* b) {
  VARIANT_BOOL equal = VARIANT_FALSE;
  return a && b && SUCCEEDED(a->IsEqual(b, &equal)) && equal;
}

ComPtr<ISpatialReference> Geographic(ISpatialReference* sr) {
  ComPtr<ISpatialReference> gcs;
  if (sr) sr->get_GeographicCoordinateSystem(&gcs);
  return gcs;
}

}  // namespace

HRESULT ParseGeoTransformation(IJSONObject* input, IJSONConverterGeometry* converter, const wchar_t* key,
                               IGeoTransformation** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!input || !key) return E_POINTER;
  Variant value;
  VARIANT_BOOL found = VARIANT_FALSE;
  input->GetValue(BString(key), &value, &found);
  if (!found || value.vt == VT_NULL) return S_FALSE;
  if (value.vt == VT_BSTR) {
    std::wstring text = value.ToString();
    size_t start = text.find_first_not_of(L" \t\r\n");
    // Blank text counts as no value, like a missing key or a JSON null.
    if (start == std::wstring::npos) return S_FALSE;
    if (text[start] == L'{') {
      ComPtr<IJSONObject> object;
      QzCreateInstance(CLSID_JSONObject, nullptr, 23, IID_IJSONObject, object.OutVoid());
      if (!object || FAILED(object->FromJSONString(BString(text)))) return Bad(key);
      // From here the parsed text takes the same path as a value that was an object from the
      // start.
      value = Variant(static_cast<IUnknown*>(object.get()));
    }
  }
  if (value.vt == VT_UNKNOWN) {
    ComPtr<IJSONObject> object;
    if (!value.punkVal || FAILED(value.punkVal->QueryInterface(IID_IJSONObject, object.OutVoid()))) return Bad(key);
    if (!converter) return E_POINTER;
    return converter->ToGeoTransformation(object, out);
  }
  // A well-known id: an integer, or a text or double that is exactly one.
  double number = 0;
  if (value.vt == VT_I4) {
    number = value.lVal;
  } else if (value.vt == VT_I8) {
    number = static_cast<double>(value.llVal);
  } else if (value.vt == VT_R8) {
    number = value.dblVal;
  } else if (value.vt == VT_BSTR) {
    std::wstring text = value.ToString();
    wchar_t* end = nullptr;
    // The parse stops at the first character that is not part of the number, and only white space
    // may follow: "12 " is taken, "12a" is refused.
    number = static_cast<double>(std::wcstol(text.c_str(), &end, 10));
    while (end && std::iswspace(*end)) ++end;
    if (text.empty() || !end || *end) return Bad(key);
  } else {
    return Bad(key);
  }
  // The cast drops a fraction, so 2.5 becomes 2, differs and is refused. Zero and negative ids are
  // refused too.
  if (number != static_cast<double>(static_cast<LONG>(number)) || number <= 0) return Bad(key);
  return formix::CreateGeoTransformation(static_cast<LONG>(number), out);
}

HRESULT ValidateGeotransform(ISpatialReference* output, ISpatialReference* input, IGeoTransformation* transformation,
                             LONG* direction) {
  if (!direction) return E_POINTER;
  if (!output || !input || !transformation) return E_POINTER;
  ComPtr<ISpatialReference> from, to;
  HRESULT hr = transformation->GetSpatialReferences(&from, &to);
  if (FAILED(hr)) return hr;
  ComPtr<ISpatialReference> data = Geographic(input), wanted = Geographic(output);
  if (Same(from, data) && Same(to, wanted)) {
    *direction = formix::kTransformForward;
    return S_OK;
  }
  // The same transformation used backwards: it ends at the input's system and starts at the
  // output's. If neither way fits, `direction` is not written.
  if (Same(to, data) && Same(from, wanted)) {
    *direction = formix::kTransformReverse;
    return S_OK;
  }
  return S_FALSE;
}

}  // namespace GDBGeodesyUtil
