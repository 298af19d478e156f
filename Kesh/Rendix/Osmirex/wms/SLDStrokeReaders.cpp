// CSS parameters, attributes, numbers, colours, dash arrays and strokes of SLD documents.
#include <cmath>
#include <cstdio>
#include <cwchar>

#include <Mervel/ColorRampColors.h>
#include <Qzbase/String.h>

#include "wms/SLDNodeAccess.h"
#include "wms/SLDocument.h"

namespace ovra {

using sld::Create;
using sld::Select;
using sld::SelectAll;

// The value is replaced at each match, so with two "stroke" parameters the later one in document
// order is returned. A null node returns the fallback, which lets callers pass the result of a
// failed selection straight in.
std::wstring SLDocument::getCssParameter(IXMLDOMNode* node, const std::wstring& name,
                                         const std::wstring& fallback) const {
  std::wstring value = fallback;
  if (!node) return value;
  // The last parameter of the name wins.
  for (const auto& parameter : SelectAll(node, L"sld:CssParameter")) {
    if (!String(getAttribute(parameter.get(), L"name", L"")).EqualsNoCase(name.c_str())) continue;
    // An ogc:Literal child takes precedence over the parameter's own text. A matching parameter
    // without text still replaces the fallback with an empty string.
    ComPtr<IXMLDOMNode> literal = Select(parameter.get(), L"ogc:Literal");
    value = sld::Text(literal ? literal.get() : parameter.get());
  }
  return value;
}

std::wstring SLDocument::getAttribute(IXMLDOMNode* node, const std::wstring& name, const std::wstring& fallback) {
  if (!node) return fallback;
  BString value;
  // get calls of this kind answer S_FALSE for a missing attribute, which SUCCEEDED would accept,
  // so the test is for S_OK itself. An empty attribute counts as missing.
  if (node->getAttribute(BString(name), value.Out()) != S_OK || value.IsEmpty()) return fallback;
  return value.str();
}

// Parses with the numeric_ locale rather than the process locale. Text after the number is
// ignored, so "12px" gives 12, and text without a leading number gives 0. Words such as "nan" or
// "inf" do parse, so callers must check for values that are not finite.
double SLDocument::toDouble(const std::wstring& text) const {
  if (!numeric_) return 0.0;
  wchar_t* end = nullptr;
  const double value = wcstod_l(text.c_str(), &end, numeric_);
  return end == text.c_str() ? 0.0 : value;
}

std::vector<double> SLDocument::parseDashArray(const std::wstring& text) {
  std::vector<double> values;
  double last = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find(L' ', at);
    const std::wstring token = text.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
    at = end == std::wstring::npos ? text.size() : end + 1;
    if (token.empty()) continue;  // runs of spaces count as one
    // Each token is read as a whole number and scaled: "5 3" gives 3.75 and 2.25, and "2.5" counts
    // as 2 and gives 1.5.
    last = static_cast<double>(std::wcstol(token.c_str(), nullptr, 10)) * 0.75;
    values.push_back(last);
  }
  // The list must have an even length, so an odd one repeats its last value: "4 2 8" becomes 3,
  // 1.5, 6, 6. Text of spaces alone gives an empty list.
  if (values.size() % 2 == 1) values.push_back(last);
  return values;
}

ComPtr<ICIMColor> SLDocument::parseColor(const std::wstring& color, const std::wstring& opacity) const {
  unsigned int red = 0, green = 0, blue = 0;
  // Components that cannot be read keep their 0, so text that is not in this form comes out black.
  // "#FF8000" gives 255, 128, 0.
  std::swscanf(color.c_str(), L"#%2x%2x%2x", &red, &green, &blue);
  // An opacity that holds no number is opaque.
  float alpha = 1.0f;
  wchar_t* end = nullptr;
  const double read = numeric_ ? wcstod_l(opacity.c_str(), &end, numeric_) : 1.0;
  if (numeric_ && end != opacity.c_str() && std::isfinite(read)) alpha = static_cast<float>(read);
  // An opacity outside 0 to 1 becomes opaque rather than being clamped to the nearer end: "-0.2"
  // and "1.5" both give 100 percent, "0.25" gives 25.
  if (alpha < 0.0f || alpha > 1.0f) alpha = 1.0f;
  const float percent = alpha * 100.0f;
  return Kesh::CreateRGBColor(red, green, blue, static_cast<double>(percent));
}

// `out` is cleared first and set only at the very end, so a false answer always leaves it null.
// Every parameter has a default, so an empty sld:Stroke element still gives a black stroke.
bool SLDocument::parseStroke(IXMLDOMNode* node, double mitreLimit, ComPtr<ICIMSolidStroke>& out) const {
  out.Reset();
  if (!node) return false;
  ComPtr<IXMLDOMNode> stroke = Select(node, L"sld:Stroke");
  if (!stroke) return false;
  const std::wstring color = getCssParameter(stroke.get(), L"stroke", L"#000000");
  const std::wstring opacity = getCssParameter(stroke.get(), L"stroke-opacity", L"1.0");
  const std::wstring widthText = getCssParameter(stroke.get(), L"stroke-width", L"1.0");
  const std::wstring join = getCssParameter(stroke.get(), L"stroke-linejoin", L"mitre");
  const std::wstring cap = getCssParameter(stroke.get(), L"stroke-linecap", L"butt");
  const std::wstring dashes = getCssParameter(stroke.get(), L"stroke-dasharray", L"");
  const std::wstring dashOffset = getCssParameter(stroke.get(), L"stroke-dashoffset", L"");

  double width = toDouble(widthText);
  // A width outside the range rejects the whole stroke, while a thin one is only raised: "0.3"
  // becomes 0.75, "0" and "150" return false.
  if (!(width > 0.0) || width > 100.0) return false;  // NaN too
  if (width < 0.75) width = 0.75;
  const String joinName(join), capName(cap);
  if (!joinName.EqualsNoCase(L"mitre") && !joinName.EqualsNoCase(L"round") && !joinName.EqualsNoCase(L"bevel"))
    return false;
  if (!capName.EqualsNoCase(L"butt") && !capName.EqualsNoCase(L"round") && !capName.EqualsNoCase(L"square"))
    return false;

  ComPtr<ICIMSolidStroke> layer = Create<ICIMSolidStroke>(CLSID_CIMSolidStroke);
  ComPtr<ICIMSymbolLayer> symbolLayer = layer.As<ICIMSymbolLayer>();
  ComPtr<ICIMStroke> strokeLayer = layer.As<ICIMStroke>();
  ComPtr<ICIMColor> strokeColor = parseColor(color, opacity);
  // The null tests must stay ahead of the calls, since the short-circuit keeps a failed creation
  // from being dereferenced.
  if (!layer || !symbolLayer || !strokeLayer || !strokeColor || FAILED(symbolLayer->put_Enable(VARIANT_TRUE)) ||
      FAILED(layer->putref_Color(strokeColor.get())) || FAILED(layer->put_Width(width)))
    return false;
  HRESULT hr = S_OK;
  if (joinName.EqualsNoCase(L"round")) {
    hr = strokeLayer->put_JoinStyle(1);
  } else if (joinName.EqualsNoCase(L"bevel")) {
    hr = strokeLayer->put_JoinStyle(0);
  } else {
    hr = strokeLayer->put_JoinStyle(2);
    // The limit is set for mitre joins alone; round and bevel joins ignore the argument.
    if (SUCCEEDED(hr)) hr = strokeLayer->put_MiterLimit(mitreLimit);
  }
  if (SUCCEEDED(hr)) hr = strokeLayer->put_CapStyle(capName.EqualsNoCase(L"round") ? 1 : capName.EqualsNoCase(L"square") ? 2 : 0);
  if (FAILED(hr)) return false;

  // A dash effect that cannot be built fails the whole stroke instead of leaving it solid.
  if (!dashes.empty()) {
    ComPtr<ICIMGeometricEffectDashes> dash = Create<ICIMGeometricEffectDashes>(CLSID_CIMGeometricEffectDashes);
    ComPtr<ICIMGeometricEffect> effect = dash.As<ICIMGeometricEffect>();
    ComPtr<IArrayOfCIMGeometricEffect> effects = Create<IArrayOfCIMGeometricEffect>(CLSID_ArrayOfCIMGeometricEffect);
    if (!dash || !effect || !effects) return false;
    const std::vector<double> pattern = parseDashArray(dashes);
    SAFEARRAY* values = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(pattern.size()));
    if (!values) return false;
    for (LONG i = 0; i < static_cast<LONG>(pattern.size()); ++i) SafeArrayPutElement(values, &i, const_cast<double*>(&pattern[i]));
    // The template also as the generic effect's parameters, which the painters read.
    hr = dash->put_DashTemplate(values);
    if (SUCCEEDED(hr)) hr = effect->put_EffectKind(L"Dashes");
    if (SUCCEEDED(hr)) hr = effect->put_Parameters(values);
    // This function owns the array, so it is destroyed here whether or not the calls above
    // succeeded, and there must be no return between its creation and this line.
    SafeArrayDestroy(values);
    if (SUCCEEDED(hr) && !dashOffset.empty()) {
      // The offset has the same scale as the dashes, so "4" gives 3. One that is not finite is
      // skipped and the stroke is kept.
      const double offset = toDouble(dashOffset) * 0.75;
      hr = std::isfinite(offset) ? dash->put_OffsetAlongLine(offset) : S_OK;
    }
    if (FAILED(hr) || FAILED(effects->Add(effect.get())) || FAILED(symbolLayer->putref_Effects(effects.get())))
      return false;
  }
  out = layer;
  return true;
}

}  // namespace ovra
