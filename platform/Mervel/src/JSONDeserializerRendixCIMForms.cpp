// Drawing information in its own CIM form: renderers and label classes as advanced layer
// definitions carry them, read by the CIM serializer, and the text symbols of web label
// classes, embedded CIM or "ovraTS".
#include <cmath>
#include <string>

#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Variant.h>

#include "Mervel/DictionaryStyle.h"
#include "Mervel/JSONDeserializerRendix.h"
#include "Mervel/RepositoryUtil.h"

namespace Kesh {
namespace {

std::wstring TypeOf(IJSONObject* json) {
  ovraJSONType type = ovraJSONNone;
  if (!json || FAILED(json->GetMemberType(BString(L"type"), &type)) || type != ovraJSONString) return L"";
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(json->GetString(BString(L"type"), value.Out(), &found)) || !found) return L"";
  return value.str();
}

// The CIM object a JSON text reads as, when it is an `I`; `*out` is left alone on failure.
template <class I>
HRESULT FromCIMText(const wchar_t* text, I** out) {
  ComPtr<ICIMSerializer> serializer;
  HRESULT hr =
      QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, ole::iid_of<ICIMSerializer>(), serializer.OutVoid());
  if (FAILED(hr) || !serializer) return FAILED(hr) ? hr : E_FAIL;
  ComPtr<IUnknown> object;
  if (FAILED(hr = serializer->FromJSON(text, &object)) || !object) return FAILED(hr) ? hr : E_INVALIDARG;
  ComPtr<I> typed = object.As<I>();
  if (!typed) return E_INVALIDARG;
  *out = typed.Detach();
  return S_OK;
}

// A finite number member, else `fallback`.
double NumberOr(IJSONObject* json, const wchar_t* name, double fallback) {
  ovraJSONType type = ovraJSONNone;
  if (!json || FAILED(json->GetMemberType(BString(name), &type)) ||
      (type != ovraJSONInteger && type != ovraJSONDouble))
    return fallback;
  double value = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(json->GetDouble(BString(name), &value, &found)) || !found || !std::isfinite(value)) return fallback;
  return value;
}

std::wstring TextOf(IJSONObject* json, const wchar_t* name) {
  ovraJSONType type = ovraJSONNone;
  if (!json || FAILED(json->GetMemberType(BString(name), &type)) || type != ovraJSONString) return L"";
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(json->GetString(BString(name), value.Out(), &found)) || !found) return L"";
  return value.str();
}

ComPtr<IJSONObject> ChildOf(IJSONObject* json, const wchar_t* name) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!json || FAILED(json->GetChild(BString(name), child.GetAddressOf(), &found)) || !found) return nullptr;
  return child;
}

std::wstring Number(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) return std::to_wstring(static_cast<long long>(value));
  wchar_t buffer[32];
  swprintf(buffer, 32, L"%.17g", value);
  std::wstring text = buffer;
  // The C locale's decimal point, whatever the process's locale.
  for (wchar_t& c : text)
    if (c == L',') c = L'.';
  return text;
}

std::wstring Quoted(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    if (c == L'"' || c == L'\\') {
      out += L'\\';
      out += c;
    } else if (c < 0x20) {
      wchar_t escape[8];
      swprintf(escape, 8, L"\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + L"\"";
}

// A polygon symbol of one solid fill of the web colour [r, g, b, a] (a 0..255); empty
// when the member is no array of four finite numbers.
std::wstring SolidFillOf(IJSONObject* json, const wchar_t* name) {
  ComPtr<IJSONArray> color;
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG count = 0;
  if (FAILED(json->GetArray(BString(name), color.GetAddressOf(), &found)) || !found || !color ||
      FAILED(color->GetCount(&count)) || count != 4)
    return L"";
  double values[4];
  for (LONG i = 0; i < 4; ++i) {
    VARIANT_BOOL read = VARIANT_FALSE;
    if (FAILED(color->GetDouble(i, &values[i], &read)) || !read || !std::isfinite(values[i])) return L"";
    values[i] = std::fmin(255.0, std::fmax(0.0, values[i]));
  }
  values[3] = values[3] / 255.0 * 100.0;
  return L"{\"type\":\"CIMPolygonSymbol\",\"symbolLayers\":[{\"type\":\"CIMSolidFill\",\"enable\":true,"
         L"\"color\":{\"type\":\"CIMRGBColor\",\"values\":[" +
         Number(values[0]) + L"," + Number(values[1]) + L"," + Number(values[2]) + L"," + Number(values[3]) + L"]}}]}";
}

int IndexOf(const std::wstring& value, std::initializer_list<const wchar_t*> names) {
  int i = 0;
  for (const wchar_t* name : names) {
    if (value == name) return i;
    ++i;
  }
  return -1;
}

}  // namespace

HRESULT JSONDeserializerRendix::TranslatedCIMText(IJSONObject* json, IPropertySet* options, std::wstring* text) {
  if (!json || !text) return E_POINTER;
  BString own;
  if (FAILED(json->ToJSONString(own.Out())) || own.IsEmpty()) return E_INVALIDARG;
  Variant translator;
  if (!options || FAILED(options->GetProperty(BString(L"Translator"), &translator)) ||
      translator.vt != VT_UNKNOWN || !translator.punkVal) {
    *text = own.str();
    return S_OK;
  }
  ComPtr<IJSONObject> copy;
  HRESULT hr = QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, copy.OutVoid());
  if (FAILED(hr) || !copy) return FAILED(hr) ? hr : E_FAIL;
  if (FAILED(hr = copy->FromJSONString(own)) || FAILED(hr = RepositoryUtil::RunTranslators(copy, options))) return hr;
  BString translated;
  if (FAILED(hr = copy->ToJSONString(translated.Out()))) return hr;
  *text = translated.str();
  return S_OK;
}

namespace {

template <class I>
HRESULT ReadCIMForm(IJSONObject* json, I** out, IPropertySet* options) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!json) return E_POINTER;
  std::wstring text;
  if (HRESULT hr = JSONDeserializerRendix::TranslatedCIMText(json, options, &text); FAILED(hr)) return hr;
  return FromCIMText(text.c_str(), out);
}

}  // namespace

HRESULT JSONDeserializerRendix::ReadWebTextSymbol(IJSONObject* json, ICIMSymbolReference** reference) {
  if (!reference) return E_POINTER;
  *reference = nullptr;
  if (!json) return E_POINTER;
  if (TypeOf(json) != L"ovraTS") return E_INVALIDARG;
  ComPtr<IJSONObject> font = ChildOf(json, L"font");
  const std::wstring family = TextOf(font.get(), L"family");
  const std::wstring style = TextOf(font.get(), L"style"), weight = TextOf(font.get(), L"weight");
  const bool italic = style == L"italic" || style == L"oblique";
  const bool bold = weight == L"bold" || weight == L"bolder";
  const wchar_t* styleName = bold && italic ? L"Bold Italic" : bold ? L"Bold" : italic ? L"Italic" : L"Regular";
  std::wstring text = L"{\"type\":\"CIMSymbolReference\",\"symbol\":{\"type\":\"CIMTextSymbol\"";
  if (!family.empty()) text += L",\"fontFamilyName\":" + Quoted(family);
  text += L",\"fontStyleName\":" + Quoted(styleName);
  const double size = NumberOr(font.get(), L"size", 0);
  if (size > 0) text += L",\"height\":" + Number(size);
  const int horizontal = IndexOf(TextOf(json, L"horizontalAlignment"), {L"left", L"right", L"center", L"justify"});
  const int vertical = IndexOf(TextOf(json, L"verticalAlignment"), {L"top", L"middle", L"baseline", L"bottom"});
  if (horizontal >= 0) text += L",\"horizontalAlignment\":" + std::to_wstring(horizontal);
  if (vertical >= 0) text += L",\"verticalAlignment\":" + std::to_wstring(vertical);
  const std::wstring fill = SolidFillOf(json, L"color");
  if (!fill.empty()) text += L",\"symbol\":" + fill;
  const std::wstring halo = SolidFillOf(json, L"haloColor");
  const double haloSize = NumberOr(json, L"haloSize", 0);
  if (!halo.empty() && haloSize > 0) text += L",\"haloSymbol\":" + halo + L",\"haloSize\":" + Number(haloSize);
  text += L"}}";
  return FromCIMText(text.c_str(), reference);
}

bool JSONDeserializerRendix::IsCIMForm(IJSONObject* json) { return TypeOf(json).rfind(L"CIM", 0) == 0; }

HRESULT JSONDeserializerRendix::CreateCIMObjectFromJSON(IJSONObject* json, IUnknown** object, IPropertySet* options) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsCIMForm(json)) return E_INVALIDARG;
  return ReadCIMForm(json, object, options);
}

HRESULT JSONDeserializerRendix::ReadCIMRenderer(IJSONObject* json, ICIMRenderer** renderer, IPropertySet* options) {
  ComPtr<ICIMRenderer> read;
  if (HRESULT hr = ReadCIMForm(json, read.GetAddressOf(), options); FAILED(hr)) return hr;
  // A dictionary names a style item of the portal by its address, as the web form does: a
  // style file or any other name is refused here, not when drawn.
  if (ComPtr<ICIMDictionaryRenderer> dictionary = read.As<ICIMDictionaryRenderer>()) {
    BString name;
    DictionaryUtil::DictionaryStyle style;
    if (FAILED(dictionary->get_DictionaryName(name.Out())) || FAILED(style.Open(name.str()))) {
      SetErrorInfo(0, nullptr);
      return E_INVALIDARG;
    }
  }
  *renderer = read.Detach();
  return S_OK;
}

HRESULT JSONDeserializerRendix::ReadCIMLabelClass(IJSONObject* json, ICIMLabelClass** labelClass,
                                                  IPropertySet* options) {
  return ReadCIMForm(json, labelClass, options);
}

}  // namespace Kesh
