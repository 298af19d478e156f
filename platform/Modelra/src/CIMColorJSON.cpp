/*
 * Converts between web colours, arrays of red, green, blue and optional alpha from 0 to 255, and
 * CIM colours, whose alpha runs from 0 to 100. Reading produces an RGB colour; writing accepts RGB
 * and gray colours and appends four whole numbers. Input that is refused gives E_INVALIDARG
 * together with a COM error description.
 */
#include "Modelra/CIMColorJSON.h"

#include <cmath>
#include <vector>

#include <ole/comptr.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>

namespace CIM {

namespace {

HRESULT Refuse(const wchar_t* text) {
  ComPtr<ICreateErrorInfo> create;
  // The description is best effort: if it cannot be created, the caller still gets the same error
  // code.
  if (SUCCEEDED(CreateErrorInfo(create.GetAddressOf())) && create) {
    create->SetDescription(const_cast<wchar_t*>(text));
    if (ComPtr<IErrorInfo> info = create.As<IErrorInfo>()) SetErrorInfo(0, info.get());
  }
  return E_INVALIDARG;
}

// Takes over the array and destroys it, so callers must not use it afterwards. A null array gives
// an empty list.
std::vector<double> ValuesOf(SAFEARRAY* array) {
  std::vector<double> values;
  LONG lower = 0, upper = -1;
  if (array && SUCCEEDED(SafeArrayGetLBound(array, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(array, 1, &upper))) {
    for (LONG i = lower; i <= upper; ++i) {
      double value = 0;
      if (SUCCEEDED(SafeArrayGetElement(array, &i, &value))) values.push_back(value);
    }
  }
  if (array) SafeArrayDestroy(array);
  return values;
}

double Clamp(double value, double low, double high) {
  // Comparisons with NaN are false, so without this test it would pass through unclamped and reach
  // lround.
  if (std::isnan(value)) return low;
  return value < low ? low : (value > high ? high : value);
}

}  // namespace

HRESULT JSONDeserializeCIMColor(IJSONArray* array, ICIMColor** color) {
  if (!array || !color) return E_POINTER;
  *color = nullptr;
  LONG count = 0;
  if (FAILED(array->GetCount(&count)) || (count != 3 && count != 4))
    return Refuse(L"A colour is an array of three or four numbers.");
  // With three components the fourth stays 255, which is fully opaque.
  double values[4] = {0, 0, 0, 255};
  for (LONG i = 0; i < count; ++i) {
    VARIANT_BOOL found = VARIANT_FALSE;
    double value = 0;
    if (FAILED(array->GetDouble(i, &value, &found)) || !found || !std::isfinite(value) || value < 0 || value > 255)
      return Refuse(L"Colour components are numbers from 0 to 255.");
    values[i] = value;
  }
  ComPtr<ICIMRGBColor> rgb;
  HRESULT hr = QzCreateInstance(CLSID_CIMRGBColor, nullptr, CLSCTX_ALL, IID_ICIMRGBColor, rgb.OutVoid());
  if (FAILED(hr)) return hr;
  SAFEARRAY* components = SafeArrayCreateVector(VT_R8, 0, 4);
  if (!components) return E_OUTOFMEMORY;
  // Rescales alpha alone: 255 becomes 100 and 51 becomes 20.
  values[3] = values[3] / 255.0 * 100.0;
  for (LONG i = 0; i < 4 && SUCCEEDED(hr); ++i) hr = SafeArrayPutElement(components, &i, &values[i]);
  if (SUCCEEDED(hr)) hr = rgb->put_Values(components);
  SafeArrayDestroy(components);
  if (FAILED(hr)) return hr;
  return rgb->QueryInterface(IID_ICIMColor, reinterpret_cast<void**>(color));
}

HRESULT JSONSerializeCIMColorToJSONArray(ICIMColor* color, IJSONArray* array) {
  if (!color || !array) return E_POINTER;
  // An alpha of 100 stands when the colour's values include none.
  double red = 0, green = 0, blue = 0, alpha = 100;
  ComPtr<ICIMRGBColor> rgb;
  ComPtr<ICIMGrayColor> gray;
  if (SUCCEEDED(color->QueryInterface(IID_ICIMRGBColor, rgb.OutVoid())) && rgb) {
    SAFEARRAY* raw = nullptr;
    rgb->get_Values(&raw);
    const std::vector<double> values = ValuesOf(raw);
    if (values.size() < 3) return Refuse(L"The colour has no red, green and blue values.");
    red = values[0], green = values[1], blue = values[2];
    if (values.size() > 3) alpha = values[3];
  } else if (SUCCEEDED(color->QueryInterface(IID_ICIMGrayColor, gray.OutVoid())) && gray) {
    SAFEARRAY* raw = nullptr;
    gray->get_Values(&raw);
    const std::vector<double> values = ValuesOf(raw);
    if (values.empty()) return Refuse(L"The colour has no gray level.");
    // The gray level goes unscaled into all three channels: 128 gives 128, 128, 128.
    red = green = blue = values[0];
    if (values.size() > 1) alpha = values[1];
  } else {
    return Refuse(L"Only RGB and gray colours are written as web colours.");
  }
  // Alpha 50 becomes 127.5 and is rounded to 128. Numbers are appended one at a time, so a failure
  // midway leaves the earlier ones in the array.
  for (double component : {red, green, blue, Clamp(alpha, 0, 100) / 100.0 * 255.0}) {
    const HRESULT hr = array->AddLong(static_cast<LONG>(std::lround(Clamp(component, 0, 255))));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace CIM
