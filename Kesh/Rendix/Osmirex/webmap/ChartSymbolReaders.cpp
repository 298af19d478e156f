/*
 * Builds CIM style objects for charts from the simple web symbols. Each symbol reader first checks
 * the element's type, then creates the object and fills it from the JSON with a default for what
 * is missing. Colours all pass through ReadChartColor, and fills and markers take their outline
 * from ReadChartLineSymbol. ReadChartText wraps ReadChartTextSymbol and adds the visibility. Two
 * small string helpers at the end serve the readers here and in the other chart code.
 */
#include "webmap/ChartSymbolReaders.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "frame/TypedCreators.h"

namespace ovra {
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace {

// A missing element is refused before its type is asked for, so callers can pass the result of
// GetChild directly.
bool TypeIs(const JSONObj& json, const wchar_t* type) {
  if (!json) return false;
  const BString found = json.GetString(L"type");
  return !found.IsEmpty() && std::wstring(found.c_str()) == type;
}

// A null text equals only an empty literal. The length check comes first because the loop indexes
// both strings by the length of the first.
bool EqualsNoCase(const BString& text, const wchar_t* literal) {
  const std::wstring a = text.IsEmpty() ? std::wstring() : std::wstring(text.c_str());
  const std::wstring b = literal;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// The caller must destroy the array; null means it could not be created or filled.
SAFEARRAY* NewDoublesArray(const std::vector<double>& values) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  for (LONG i = 0; array && i < static_cast<LONG>(values.size()); ++i) {
    double value = values[static_cast<size_t>(i)];
    if (FAILED(SafeArrayPutElement(array, &i, &value))) {
      SafeArrayDestroy(array);
      return nullptr;
    }
  }
  return array;
}

double NumberOr(const JSONObj& json, const wchar_t* key, double fallback) {
  const std::optional<double> value = json.GetDouble(key);
  return value && std::isfinite(*value) ? *value : fallback;
}

}  // namespace

// Keeps one value per element, so positions hold even when an element is not a number. [255, 0, 0,
// 51] gives 255, 0, 0 and an alpha of 51 / 2.55 = 20.
ComPtr<ICIMColor> ReadChartColor(const JSONArr& colourArray) {
  ComPtr<ICIMColor> color = CreateAs<ICIMColor>(CLSID_CIMRGBColor);
  if (!color) return nullptr;
  std::vector<double> values;
  const LONG count = colourArray.GetCount();
  // A negative count would turn into a huge size once cast, so it is raised to 0 first.
  values.reserve(static_cast<size_t>(std::max<LONG>(count, 0)));
  for (LONG i = 0; i < count; ++i) {
    const std::optional<double> read = colourArray.GetDouble(i);
    // Colour channels lie within 0..255; anything else would make no colour at all.
    double value = read && std::isfinite(*read) ? std::clamp(*read, 0.0, 255.0) : 0.0;
    // The clamp has already run, so the alpha lies within 0..100 after the division.
    if (i == 3) value /= 2.55;
    values.push_back(value);
  }
  SAFEARRAY* array = NewDoublesArray(values);
  if (!array) return nullptr;
  // The array is released whether or not the call succeeds, which is why the result is kept and
  // tested afterwards.
  const HRESULT hr = color->put_Values(array);
  SafeArrayDestroy(array);
  return SUCCEEDED(hr) ? color : nullptr;
}

ComPtr<ICIMChartLineSymbol> ReadChartLineSymbol(const JSONObj& json) {
  if (!TypeIs(json, L"ovraSLS")) return nullptr;
  ComPtr<ICIMChartLineSymbol> line = CreateAs<ICIMChartLineSymbol>(CLSID_CIMChartLineSymbol);
  if (!line) return nullptr;
  // The position in this table is the number put as the line style, so the order must not change:
  // "ovraSLSDash" gives 2.
  static const wchar_t* const kStyles[] = {L"ovraSLSSolid", L"ovraSLSDot", L"ovraSLSDash",
                                           L"ovraSLSDashDot", L"ovraSLSLongDash", L"ovraSLSLongDashDot"};
  const BString style = json.GetString(L"style");
  const std::wstring name = style.IsEmpty() ? std::wstring() : std::wstring(style.c_str());
  // An unknown or missing style keeps 0, the solid line. "ovraSLSNull" also keeps 0 but makes the
  // line invisible.
  LONG lineStyle = 0;
  VARIANT_BOOL visible = VARIANT_TRUE;
  for (LONG i = 0; i < 6; ++i)
    if (name == kStyles[i]) lineStyle = i;
  if (name == L"ovraSLSNull") visible = VARIANT_FALSE;
  line->put_Visible(visible);
  line->put_Width(NumberOr(json, L"width", 1.0));
  line->put_LineStyle(lineStyle);
  // An empty array still gives a colour object, so the symbol then receives a colour without
  // values; only a failed creation leaves its own colour in place.
  if (ComPtr<ICIMColor> color = ReadChartColor(json.GetArray(L"color"))) line->putref_Color(color.get());
  return line;
}

ComPtr<ICIMChartFillSymbol> ReadChartFillSymbol(const JSONObj& json) {
  if (!TypeIs(json, L"ovraSFS")) return nullptr;
  ComPtr<ICIMChartFillSymbol> fill = CreateChartFillSymbolProperties();
  if (!fill) return nullptr;
  if (ComPtr<ICIMColor> color = ReadChartColor(json.GetArray(L"color"))) fill->putref_Color(color.get());
  // An outline that does not read leaves the one the new fill was created with.
  if (ComPtr<ICIMChartLineSymbol> outline = ReadChartLineSymbol(json.GetChild(L"outline")))
    fill->putref_Outline(outline.get());
  return fill;
}

ComPtr<ICIMChartMarkerSymbol> ReadChartMarkerSymbol(const JSONObj& json) {
  if (!TypeIs(json, L"ovraSMS")) return nullptr;
  ComPtr<ICIMChartMarkerSymbol> marker = CreateAs<ICIMChartMarkerSymbol>(CLSID_CIMChartMarkerSymbol);
  if (!marker) return nullptr;
  // As with the line styles, the position is the number put as the shape; "ovraSMSDiamond" gives
  // 2, and unknown names give 0, the circle.
  static const wchar_t* const kStyles[] = {L"ovraSMSCircle", L"ovraSMSSquare", L"ovraSMSDiamond", L"ovraSMSTriangle"};
  const BString style = json.GetString(L"style");
  const std::wstring name = style.IsEmpty() ? std::wstring() : std::wstring(style.c_str());
  LONG shape = 0;
  for (LONG i = 0; i < 4; ++i)
    if (name == kStyles[i]) shape = i;
  // One number serves as both size and height, so the two stay equal.
  const double size = NumberOr(json, L"size", 4.0);
  marker->put_Visible(name == L"ovraSMSNull" ? VARIANT_FALSE : VARIANT_TRUE);
  marker->put_Size(size);
  marker->put_Height(size);
  marker->put_Shape(shape);
  if (ComPtr<ICIMColor> color = ReadChartColor(json.GetArray(L"color"))) marker->putref_Color(color.get());
  if (ComPtr<ICIMChartLineSymbol> outline = ReadChartLineSymbol(json.GetChild(L"outline")))
    marker->putref_Outline(outline.get());
  return marker;
}

ComPtr<ICIMChartTextSymbol> ReadChartTextSymbol(const JSONObj& json, BString* text) {
  if (!TypeIs(json, L"ovraTS")) return nullptr;
  // Written before the symbol is created, so the caller has the text even when creation fails and
  // null is returned.
  if (text) *text = json.GetString(L"text");
  ComPtr<ICIMChartTextSymbol> symbol = CreateAs<ICIMChartTextSymbol>(CLSID_CIMChartTextSymbol);
  if (!symbol) return nullptr;
  if (ComPtr<ICIMColor> color = ReadChartColor(json.GetArray(L"color"))) symbol->putref_Color(color.get());
  if (ComPtr<ICIMColor> border = ReadChartColor(json.GetArray(L"borderLineColor")))
    symbol->putref_BorderLineColor(border.get());
  const JSONObj font = json.GetChild(L"font");
  const BString family = font.GetString(L"family");
  symbol->put_FontFamilyName(family.IsEmpty() ? L"" : family.c_str());
  symbol->put_FontSize(NumberOr(font, L"size", 10.0));
  symbol->put_FontItalic(EqualsNoCase(font.GetString(L"style"), L"normal") ? VARIANT_FALSE : VARIANT_TRUE);
  const BString weight = font.GetString(L"weight");
  symbol->put_FontWeight(EqualsNoCase(weight, L"normal") ? 1 : EqualsNoCase(weight, L"lighter") ? 0 : 2);
  const BString decoration = font.GetString(L"decoration");
  // At most one of the two is set; any other decoration leaves both flags as created.
  if (EqualsNoCase(decoration, L"line-through"))
    symbol->put_FontStrikethrough(VARIANT_TRUE);
  else if (EqualsNoCase(decoration, L"underline"))
    symbol->put_FontUnderline(VARIANT_TRUE);
  return symbol;
}

ComPtr<ICIMChartTextSymbol> ReadChartText(const JSONObj& json, BString* text, VARIANT_BOOL* visible) {
  if (!TypeIs(json, L"chartText")) return nullptr;
  // Set before the content is read, so a "chartText" whose content is not an "ovraTS" still
  // reports its visibility along with a null symbol.
  if (visible) *visible = json.GetBool(L"visible").value_or(VARIANT_TRUE);
  BString content;
  // The text goes through a local first, so the caller's `text` is overwritten with an empty one
  // when the content has another type.
  ComPtr<ICIMChartTextSymbol> symbol = ReadChartTextSymbol(json.GetChild(L"content"), std::addressof(content));
  if (text) *text = content;
  return symbol;
}

std::wstring ChartString(const BString& text) { return text.IsEmpty() ? std::wstring() : std::wstring(text.c_str()); }

std::wstring ChartLowered(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

}  // namespace ovra
