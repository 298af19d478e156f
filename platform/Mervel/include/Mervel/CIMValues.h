// Small readers of CIM property values: texts, numbers, colours and interfaces.
#pragma once

#include <string>
#include <vector>

#include <Krgapi/KRGColor.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>

namespace Kesh {

std::vector<std::wstring> TextsOf(SAFEARRAY* array);   // destroys the array
std::vector<double> DoublesOf(SAFEARRAY* array);       // destroys the array
std::wstring TextOf(BSTR text);                        // frees the text
// A new one-dimensional VT_BSTR array of the texts (the caller owns it); null on failure.
SAFEARRAY* NewTextsArray(const std::vector<std::wstring>& texts);
// A CIM colour (RGB, or grey/CMYK/HSV reduced to RGB) with its alpha from the fourth
// value (0..100); false without a colour.
bool ColorOf(ICIMColor* color, KRG::RGBA* out);

// `object` as interface I (null when it has none).
template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> result;
  if (object) object->QueryInterface(ole::iid_of<I>(), result.OutVoid());
  return result;
}

template <class T, class Getter>
double DoubleOr(T* object, Getter get, double fallback) {
  double value = fallback;
  if (object && (object->*get)(&value) != S_OK) value = fallback;
  return value;
}

}  // namespace Kesh
