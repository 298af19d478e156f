/*
 * Turns the JSON of web map symbols and renderers into COM objects: classic marker, line and fill
 * symbols, and CIM renderers. Simple, unique value and class breaks renderers are first built as
 * classic objects and then converted to CIM, while heat map, dot density, pie chart and dictionary
 * renderers are built as CIM directly. The member helpers at the top treat a JSON null as absent,
 * and the readers decide which members are required and which defaults stand. Input that cannot be
 * honoured is refused with E_INVALIDARG. Results are built in local smart pointers and handed out
 * at the end, so the readers here leave no half-built renderer behind on failure.
 */
#include "Mervel/JSONDeserializerRendix.h"

#include <cmath>
#include <cwctype>
#include <functional>
#include <string>
#include <vector>

#include <Carto/ClassicRenderers.h>
#include <Carto/ClassicSymbols.h>
#include <Carto/Colors.h>
#include <Carto/FillSymbol.h>
#include <Modelra/CIMColorJSON.h>
#include <Modelra/CIMObject.h>
#include <Plandra/JSONSerializerCarto.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <ole/numbers.h>

#include "Mervel/CIMValues.h"
#include "Mervel/ClassicToCIMConverter.h"
#include "Mervel/ColorRampColors.h"
#include "Mervel/DictionaryStyle.h"

namespace Kesh {
namespace {

// Failure yields a null pointer instead of an HRESULT, so callers must test the result before
// using it. The interface id comes from the traits of `I` and so cannot disagree with the pointer
// type.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> object;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_traits<I>::value, object.OutVoid()))) return nullptr;
  return object;
}

// A null member counts as absent, so {"width": null} reads like {}. If the null test itself fails,
// the member counts as present and is left to the typed read that follows.
bool Has(IJSONObject* json, const wchar_t* name) {
  VARIANT_BOOL has = VARIANT_FALSE, isNull = VARIANT_FALSE;
  if (FAILED(json->HasMember(BString(name), &has)) || !has) return false;
  return !(SUCCEEDED(json->IsNull(BString(name), &isNull)) && isNull);
}

// Gives empty text for a member that is missing or cannot be read as text. Where the two must be
// told apart, the caller also asks Has.
std::wstring Text(IJSONObject* json, const wchar_t* name) {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(json->GetString(BString(name), &value, &found)) || !found) return L"";
  return value.str();
}

// False for a member that is there but no finite number; `value` is kept when absent.
bool Number(IJSONObject* json, const wchar_t* name, double* value) {
  // Absence is a success here, so a required member needs its own Has check, as "classMaxValue"
  // and "dotValue" have.
  if (!Has(json, name)) return true;
  VARIANT_BOOL found = VARIANT_FALSE;
  double read = 0.0;
  // The finite check matters to the callers: a range test such as `width < 0` is false for NaN and
  // would let it through. Reading into a local keeps a rejected number out of `value`.
  if (FAILED(json->GetDouble(BString(name), &read, &found)) || !found || !std::isfinite(read)) return false;
  *value = read;
  return true;
}

// Null covers both an absent member and one that is no object. Callers that refuse a wrongly typed
// optional member ask Has after a null result: still present means it was there but unreadable.
ComPtr<IJSONObject> Child(IJSONObject* json, const wchar_t* name) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!Has(json, name) || FAILED(json->GetChild(BString(name), &child, &found)) || !found) return nullptr;
  return child;
}

ComPtr<IJSONArray> Array(IJSONObject* json, const wchar_t* name) {
  ComPtr<IJSONArray> array;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!Has(json, name) || FAILED(json->GetArray(BString(name), &array, &found)) || !found) return nullptr;
  return array;
}

// [r, g, b, a] (a 255 opaque); a missing or null colour draws nothing.
HRESULT ReadColor(IJSONObject* json, const wchar_t* name, ComPtr<IColor>& color) {
  // The colour object is made before the member is looked at, because an absent colour is also an
  // object, one flagged as null. `rgb` and `color` are two interfaces of the same object.
  ComPtr<IRgbColor> rgb = Make<IRgbColor>(carto::CLSID_RgbColor);
  if (!rgb) return E_FAIL;
  color = rgb.As<IColor>();
  if (!Has(json, name)) return color->put_NullColor(VARIANT_TRUE);
  ComPtr<IJSONArray> parts = Array(json, name);
  LONG count = 0;
  if (!parts || FAILED(parts->GetCount(&count)) || (count != 3 && count != 4)) return E_INVALIDARG;
  // The preset alpha stands when three numbers are given: [255, 0, 0] is opaque red, [255, 0, 0,
  // 128] about half transparent.
  LONG channel[4] = {0, 0, 0, 255};
  for (LONG i = 0; i < count; ++i) {
    VARIANT_BOOL found = VARIANT_FALSE;
    // The BYTE cast of the alpha below relies on this range check; 256 would otherwise wrap to 0.
    if (FAILED(parts->GetLong(i, &channel[i], &found)) || !found || channel[i] < 0 || channel[i] > 255)
      return E_INVALIDARG;
  }
  rgb->put_Red(channel[0]);
  rgb->put_Green(channel[1]);
  rgb->put_Blue(channel[2]);
  return color->put_Transparency(static_cast<BYTE>(channel[3]));
}

// The code whose keyword `keyword` is; -1 for none. `name` gives a code's keyword and
// answers the first one for codes past the list.
LONG StyleCode(const std::wstring& keyword, const wchar_t* (*name)(LONG), LONG count) {
  // The match is exact, including case. A `count` that is too small hides the last keywords, while
  // one that is too large adds no match, since the extra codes repeat the keyword already compared
  // at code 0.
  for (LONG code = 0; code < count; ++code)
    if (keyword == name(code)) return code;
  return -1;
}

HRESULT ReadLine(IJSONObject* json, ComPtr<IUnknown>& out) {
  ComPtr<ISimpleLineSymbol> line = Make<ISimpleLineSymbol>(carto::CLSID_SimpleLineSymbol);
  if (!line) return E_FAIL;
  const std::wstring style = Text(json, L"style");
  // A missing style takes code 0, but an unknown keyword gives -1 and is refused below, so a
  // misspelt style does not quietly draw as the default.
  const LONG code = style.empty() ? 0 : StyleCode(style, &plandra::JSONSerializerCarto::LineStyleKeyword, 6);
  double width = 1.0;
  ComPtr<IColor> color;
  if (code < 0 || !Number(json, L"width", &width) || width < 0 || FAILED(ReadColor(json, L"color", color)))
    return E_INVALIDARG;
  line->put_Style(code);
  line->put_Width(width);
  line->put_Color(color);
  out = line.As<IUnknown>();
  return S_OK;
}

// Reads a marker whose size may not be negative, while angle and offsets may have either sign.
// `out` is assigned last, so a refused outline leaves it untouched even though the local marker is
// already partly set.
HRESULT ReadMarker(IJSONObject* json, ComPtr<IUnknown>& out) {
  ComPtr<ISimpleMarkerSymbol> marker = Make<ISimpleMarkerSymbol>(carto::CLSID_SimpleMarkerSymbol);
  if (!marker) return E_FAIL;
  const std::wstring style = Text(json, L"style");
  const LONG code = style.empty() ? 0 : StyleCode(style, &plandra::JSONSerializerCarto::MarkerStyleKeyword, 5);
  double size = 8.0, angle = 0.0, xoffset = 0.0, yoffset = 0.0;
  ComPtr<IColor> color;
  if (code < 0 || !Number(json, L"size", &size) || size < 0 || !Number(json, L"angle", &angle) ||
      !Number(json, L"xoffset", &xoffset) || !Number(json, L"yoffset", &yoffset) ||
      FAILED(ReadColor(json, L"color", color)))
    return E_INVALIDARG;
  marker->put_Style(code);
  marker->put_Size(size);
  marker->put_Angle(angle);
  marker->put_XOffset(xoffset);
  marker->put_YOffset(yoffset);
  marker->put_Color(color);
  // An outline object is read, an absent or null one leaves the marker's outline settings alone,
  // and anything else is refused. No "type" is needed, because the outline becomes a width and
  // colour of the marker and not a symbol of its own.
  if (ComPtr<IJSONObject> outline = Child(json, L"outline")) {
    double width = 1.0;
    ComPtr<IColor> outlineColor;
    if (!Number(outline, L"width", &width) || width < 0 || FAILED(ReadColor(outline, L"color", outlineColor)))
      return E_INVALIDARG;
    marker->put_Outline(VARIANT_TRUE);
    marker->put_OutlineSize(width);
    marker->put_OutlineColor(outlineColor);
  } else if (Has(json, L"outline")) {
    return E_INVALIDARG;
  }
  out = marker.As<IUnknown>();
  return S_OK;
}

HRESULT ReadFill(IJSONObject* json, ComPtr<IUnknown>& out) {
  ComPtr<ISimpleFillSymbol> fill = Make<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol);
  if (!fill) return E_FAIL;
  const std::wstring style = Text(json, L"style");
  const LONG code = style.empty() ? 0 : StyleCode(style, &plandra::JSONSerializerCarto::FillStyleKeyword, 8);
  ComPtr<IColor> color;
  if (code < 0 || FAILED(ReadColor(json, L"color", color))) return E_INVALIDARG;
  fill->put_Style(code);
  fill->put_Color(color);
  if (ComPtr<IJSONObject> outline = Child(json, L"outline")) {
    ComPtr<IUnknown> line;
    // ReadLine does not look at "type", so it is checked here; otherwise the members of another
    // kind of symbol could be taken for a line.
    if (Text(outline, L"type") != L"ovraSLS" || FAILED(ReadLine(outline, line))) return E_INVALIDARG;
    fill->put_Outline(line);
  } else if (Has(json, L"outline")) {
    return E_INVALIDARG;
  }
  out = fill.As<IUnknown>();
  return S_OK;
}

// There are three outcomes: S_OK with a symbol, S_FALSE with a null symbol when an optional member
// is absent, and a failure. S_FALSE passes SUCCEEDED, so callers that need a symbol compare with
// S_OK.
HRESULT ReadSymbol(IJSONObject* json, const wchar_t* name, bool required, ComPtr<IUnknown>& symbol) {
  symbol = nullptr;
  ComPtr<IJSONObject> child = Child(json, name);
  // The condition is the whole `||`: a required member that is missing and an optional one that is
  // no object both fail.
  if (!child) return required || Has(json, name) ? E_INVALIDARG : S_FALSE;
  return JSONDeserializerRendix::CreateClassicSymbol(child, symbol.GetAddressOf());
}

// Members this reader cannot honour; a renderer with one is refused, not drawn without it.
bool HasUnreadMembers(IJSONObject* json) {
  // Null members do not count, so "valueExpression": null is still accepted. Having
  // "normalizationField" in this list is what allows the by-field type below: once that line is
  // reached, no field is there.
  for (const wchar_t* name : {L"valueExpression", L"rotationExpression", L"normalizationField",
                              L"backgroundFillSymbol", L"uniqueValueGroups"})
    if (Has(json, name)) return true;
  // "ovraNormalizeByField" without a field divides by nothing.
  const std::wstring normalization = Text(json, L"normalizationType");
  return !normalization.empty() && normalization != L"ovraNormalizeByNothing" &&
         normalization != L"ovraNormalizeByField";
}

HRESULT ReadSimple(IJSONObject* json, ComPtr<IUnknown>& out) {
  ComPtr<IUnknown> symbol;
  if (ReadSymbol(json, L"symbol", true, symbol) != S_OK) return E_INVALIDARG;
  ComPtr<ISimpleRenderer> renderer = Make<ISimpleRenderer>(carto::CLSID_SimpleRenderer);
  if (!renderer) return E_FAIL;
  renderer->put_Symbol(symbol);
  renderer->put_Label(BString(Text(json, L"label")));
  renderer->put_Description(BString(Text(json, L"description")));
  out = renderer.As<IUnknown>();
  return S_OK;
}

// Draws features by the joined values of one to three fields. The delimiter that joins the field
// names is also given to the renderer, so the two must stay the same.
HRESULT ReadUniqueValues(IJSONObject* json, ComPtr<IUnknown>& out) {
  ComPtr<IUniqueValueRenderer> renderer = Make<IUniqueValueRenderer>(carto::CLSID_UniqueValueRenderer);
  ComPtr<IUniqueValueInfos> values = Make<IUniqueValueInfos>(carto::CLSID_UniqueValueInfos);
  if (!renderer || !values) return E_FAIL;
  std::wstring delimiter = Text(json, L"fieldDelimiter");
  if (delimiter.empty()) delimiter = L",";
  std::wstring fields;
  // Fields are taken in order up to the first gap. "STATE" and "TYPE" with the default delimiter
  // give "STATE,TYPE"; field1 and field3 without field2 give field1 alone.
  for (const wchar_t* name : {L"field1", L"field2", L"field3"}) {
    const std::wstring field = Text(json, name);
    if (field.empty()) break;
    fields += (fields.empty() ? L"" : delimiter) + field;
  }
  if (fields.empty()) return E_INVALIDARG;
  ComPtr<IUnknown> defaultSymbol;
  const HRESULT hr = ReadSymbol(json, L"defaultSymbol", false, defaultSymbol);
  // S_FALSE for an absent default symbol is no failure: the pointer stays null and the use of a
  // default is switched off below.
  if (FAILED(hr)) return hr;
  renderer->put_Fields(BString(fields));
  renderer->put_FieldDelimiter(BString(delimiter));
  renderer->put_DefaultSymbol(defaultSymbol);
  renderer->put_UseDefaultSymbol(defaultSymbol ? VARIANT_TRUE : VARIANT_FALSE);
  renderer->put_DefaultLabel(BString(Text(json, L"defaultLabel")));
  ComPtr<IJSONArray> infos = Array(json, L"uniqueValueInfos");
  LONG count = 0;
  // Without a list the count stays 0 and the renderer gets an empty set of values.
  if (infos) infos->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> info;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(infos->GetObject(i, &info, &found)) || !found || !info) return E_INVALIDARG;
    ComPtr<IUnknown> symbol;
    ComPtr<IUniqueValueInfo> value = Make<IUniqueValueInfo>(carto::CLSID_UniqueValueInfo);
    if (!value) return E_FAIL;
    // Presence is tested separately, because the empty text Text returns does not tell a missing
    // value from one that is not text.
    if (!Has(info, L"value") || ReadSymbol(info, L"symbol", true, symbol) != S_OK) return E_INVALIDARG;
    std::wstring text = Text(info, L"value");
    // With no text the value is tried as a number and written out as text, the form put_Value is
    // given here. Seventeen significant digits are enough to keep two different doubles apart.
    if (text.empty()) {
      double number = 0.0;
      if (!Number(info, L"value", &number)) return E_INVALIDARG;
      text = ole::FormatDoubleW(number, 'g', 17);
    }
    value->put_Value(BString(text));
    value->put_Symbol(symbol);
    value->put_Label(BString(Text(info, L"label")));
    value->put_Description(BString(Text(info, L"description")));
    values->Add(value);
  }
  renderer->put_Values(values);
  out = renderer.As<IUnknown>();
  return S_OK;
}

// Builds classes from their upper bounds: the first starts at "minValue", or 0 when that is
// absent, and the next ones where the one before ends. With 0 and the maxima 10 and 25 the classes
// are 0 to 10 and 10 to 25. At least one class is required.
HRESULT ReadClassBreaks(IJSONObject* json, ComPtr<IUnknown>& out) {
  ComPtr<IClassBreaksRenderer> renderer = Make<IClassBreaksRenderer>(carto::CLSID_ClassBreaksRenderer);
  ComPtr<IClassBreakInfos> breaks = Make<IClassBreakInfos>(carto::CLSID_ClassBreakInfos);
  if (!renderer || !breaks) return E_FAIL;
  const std::wstring field = Text(json, L"field");
  double minimum = 0.0;
  if (field.empty() || !Number(json, L"minValue", &minimum)) return E_INVALIDARG;
  ComPtr<IJSONArray> infos = Array(json, L"classBreakInfos");
  LONG count = 0;
  if (!infos || FAILED(infos->GetCount(&count)) || count < 1) return E_INVALIDARG;
  // Starting from the minimum checks the first break too: with "minValue" 5 a first maximum of 3
  // is refused. Equal neighbours pass, so 10, 10, 25 is accepted and 10, 8 is not.
  double previous = minimum;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> info;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(infos->GetObject(i, &info, &found)) || !found || !info) return E_INVALIDARG;
    double maximum = 0.0;
    ComPtr<IUnknown> symbol;
    ComPtr<IClassBreakInfo> item = Make<IClassBreakInfo>(carto::CLSID_ClassBreakInfo);
    if (!item) return E_FAIL;
    // Breaks ascend from the minimum.
    if (!Has(info, L"classMaxValue") || !Number(info, L"classMaxValue", &maximum) || maximum < previous ||
        ReadSymbol(info, L"symbol", true, symbol) != S_OK)
      return E_INVALIDARG;
    previous = maximum;
    item->put_Break(maximum);
    item->put_Symbol(symbol);
    item->put_Label(BString(Text(info, L"label")));
    item->put_Description(BString(Text(info, L"description")));
    breaks->Add(item);
  }
  renderer->put_Field(BString(field));
  renderer->put_MinimumBreak(minimum);
  renderer->put_SortClassesAscending(VARIANT_TRUE);
  renderer->put_Breaks(breaks);
  out = renderer.As<IUnknown>();
  return S_OK;
}

// More colour stops than any ramp shows are refused, not walked.
constexpr LONG kMaxHeatmapStops = 256;

// A heat map: the density of the points (weighted by "field" when given) within
// "blurRadius" points of each pixel, coloured along "colorStops" ("ratio" ascending from 0
// to 1) between "minPixelIntensity" and "maxPixelIntensity".
HRESULT ReadHeatmap(IJSONObject* json, ICIMRenderer** renderer) {
  ComPtr<ICIMHeatMapRenderer> heat = Make<ICIMHeatMapRenderer>(CLSID_CIMHeatMapRenderer);
  if (!heat) return E_FAIL;
  // An absent maximum stays 0 and is not compared with the minimum; a positive one must be
  // greater, so 5 to 8 passes and 5 to 5 does not. The default blur of 10 reaches the renderer as
  // 10 / 0.75, about 13.33.
  double blur = 10.0, low = 0.0, high = 0.0;
  if (!Number(json, L"blurRadius", &blur) || blur <= 0.0 || !Number(json, L"minPixelIntensity", &low) ||
      !Number(json, L"maxPixelIntensity", &high) || low < 0.0 || (high > 0.0 && high <= low))
    return E_INVALIDARG;
  ComPtr<IJSONArray> stops = Array(json, L"colorStops");
  LONG count = 0;
  if (!stops || FAILED(stops->GetCount(&count)) || count < 1 || count > kMaxHeatmapStops) return E_INVALIDARG;
  std::vector<ComPtr<ICIMColor>> colors;
  std::vector<double> ratios;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> stop;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(stops->GetObject(i, &stop, &found)) || !found || !stop) return E_INVALIDARG;
    // Stops must arrive sorted, and equal ratios are allowed: 0, 0.5, 0.5, 1 passes, while 0, 0.7,
    // 0.5 is refused.
    double ratio = NAN;
    ComPtr<IJSONArray> color = Array(stop, L"color");
    ComPtr<ICIMColor> read;
    if (!Has(stop, L"ratio") || !Number(stop, L"ratio", &ratio) || ratio < 0.0 || ratio > 1.0 ||
        (!ratios.empty() && ratio < ratios.back()) || !color ||
        CIM::JSONDeserializeCIMColor(color, read.GetAddressOf()) != S_OK || !read) {
      // Clears the thread's COM error object, which the colour reader may have filled, so the
      // caller gets a plain E_INVALIDARG without a leftover message.
      SetErrorInfo(0, nullptr);
      return E_INVALIDARG;
    }
    colors.push_back(read);
    ratios.push_back(ratio);
  }
  // The ramp spans the stops; the stretch range places it in the intensities.
  std::vector<double> positions = ratios;
  // Ratios 0.2, 0.6 and 1.0 span 0.8 and become positions 0, 0.5 and 1, while the stretch range
  // keeps 0.2 and 1.0. A single stop, or stops that share one ratio, have no span and get position
  // 0 instead of a division by zero.
  const double span = ratios.back() - ratios.front();
  for (double& position : positions) position = span > 0.0 ? (position - ratios.front()) / span : 0.0;
  ComPtr<ICIMColorRamp> ramp = CreateStopsColorRamp(colors, positions);
  SAFEARRAY* stretch = SafeArrayCreateVector(VT_R8, 0, 2);
  if (!ramp || !stretch) {
    // The raw SAFEARRAY has no smart pointer to free it, so it must be destroyed here when it was
    // made but the ramp was not.
    if (stretch) SafeArrayDestroy(stretch);
    return E_FAIL;
  }
  for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(stretch, &i, i == 0 ? &ratios.front() : &ratios.back());
  HRESULT hr = heat->put_ColorStretchRange(stretch);
  // Freed before the result is tested, so a failing setter does not leak the array.
  SafeArrayDestroy(stretch);
  if (FAILED(hr) || FAILED(hr = heat->putref_ColorScheme(ramp.get()))) return hr;
  // The writer gives the radius as three quarters of the renderer's.
  heat->put_Radius(blur / 0.75);
  heat->put_MinDensity(low);
  heat->put_MaxDensity(high);
  heat->put_WeightField(BString(Text(json, L"field")));
  if (ComPtr<IJSONObject> legend = Child(json, L"legendOptions")) {
    heat->put_Heading(BString(Text(legend, L"title")));
    heat->put_MinLabel(BString(Text(legend, L"minLabel")));
    heat->put_MaxLabel(BString(Text(legend, L"maxLabel")));
  }
  *renderer = heat.As<ICIMRenderer>().Detach();
  return S_OK;
}

// Attribute lists longer than any legend shows are refused, not walked.
constexpr LONG kMaxDotAttributes = 32;

// The CIM colour text of a web colour array member; empty when absent, false when it
// is no colour.
bool CIMColorText(IJSONObject* json, const wchar_t* name, std::wstring* text) {
  // Clearing first lets a caller reuse one string for several members, as ReadPieChart does,
  // without an earlier colour showing through when the next one is absent.
  text->clear();
  if (!Has(json, name)) return true;
  ComPtr<IJSONArray> array = Array(json, name);
  ComPtr<ICIMColor> color;
  KRG::RGBA rgba;
  // The array is read as a CIM colour and brought to RGBA, so the text below is made of numbers
  // formatted here. Alpha changes its scale from 0 to 255 into 0 to 100: 255 becomes 100 and 51
  // becomes 20.
  if (!array || CIM::JSONDeserializeCIMColor(array, color.GetAddressOf()) != S_OK || !ColorOf(color.get(), &rgba)) {
    SetErrorInfo(0, nullptr);
    return false;
  }
  *text = L"{\"type\": \"CIMRGBColor\", \"values\": [" + std::to_wstring(rgba.r) + L", " + std::to_wstring(rgba.g) +
          L", " + std::to_wstring(rgba.b) + L", " + ole::FormatDoubleW(rgba.a * 100.0 / 255.0, 'g', 6) + L"]}";
  return true;
}

// Parses CIM JSON into a symbol and wraps it in a reference, the form the renderer setters here
// take. Text that does not parse, an object that is no symbol and a failed creation all come back
// as null.
ComPtr<ICIMSymbolReference> SymbolFromCIMText(const std::wstring& text) {
  ComPtr<ICIMSerializer> serializer = Make<ICIMSerializer>(CLSID_CIMSerializer);
  ComPtr<IUnknown> object;
  if (!serializer || FAILED(serializer->FromJSON(text.c_str(), &object)) || !object) return nullptr;
  ComPtr<ICIMSymbol> symbol = object.As<ICIMSymbol>();
  ComPtr<ICIMSymbolReference> reference = Make<ICIMSymbolReference>(CLSID_CIMSymbolReference);
  if (!symbol || !reference || FAILED(reference->putref_Symbol(symbol.get()))) return nullptr;
  return reference;
}

// The caller owns the returned array and must destroy it. Null means that creation or an insertion
// failed, and a partly filled array has then already been freed.
SAFEARRAY* TextArray(const std::vector<std::wstring>& texts) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, ULONG(texts.size()));
  for (LONG i = 0; array && i < LONG(texts.size()); ++i) {
    // SafeArrayPutElement stores its own copy of a BSTR, so this local string may free its text at
    // the end of each pass.
    BString text(texts[size_t(i)].c_str());
    if (FAILED(SafeArrayPutElement(array, &i, text.get()))) {
      SafeArrayDestroy(array);
      return nullptr;
    }
  }
  return array;
}

// Calls `take` with the "field", "label" and CIM colour text of each of the 1 to 32
// "attributes"; each needs a field and a colour. Arcade values are not evaluated here: an
// attribute by "valueExpression" is refused rather than drawn as something else.
HRESULT ReadColorAttributes(IJSONObject* json,
                            const std::function<HRESULT(IJSONObject* attribute, const std::wstring& field,
                                                        const std::wstring& color)>& take) {
  ComPtr<IJSONArray> attributes = Array(json, L"attributes");
  LONG count = 0;
  if (!attributes || FAILED(attributes->GetCount(&count)) || count < 1 || count > kMaxDotAttributes)
    return E_INVALIDARG;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> attribute;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(attributes->GetObject(i, &attribute, &found)) || !found || !attribute) return E_INVALIDARG;
    const std::wstring field = Text(attribute, L"field");
    std::wstring color;
    // CIMColorText succeeds with empty text when the colour is absent, so the separate test for
    // empty text is what makes the colour required.
    if (field.empty() || Has(attribute, L"valueExpression") || !CIMColorText(attribute, L"color", &color) ||
        color.empty())
      return E_INVALIDARG;
    // The first failure ends the walk. What `take` collected before it stays in the caller's
    // lists, which both callers drop by returning the error.
    if (HRESULT hr = take(attribute, field, color); FAILED(hr)) return hr;
  }
  return S_OK;
}

// A dot density renderer: in each area, one dot of "dotSize" points for every "dotValue"
// of each attribute's field, in the attribute's colour, over the area drawn in
// "backgroundColor" with its "outline".
HRESULT ReadDotDensity(IJSONObject* json, ICIMRenderer** renderer) {
  ComPtr<ICIMDotDensityRenderer> dots = Make<ICIMDotDensityRenderer>(CLSID_CIMDotDensityRenderer);
  ComPtr<IArrayOfCIMColorField> colorFields = Make<IArrayOfCIMColorField>(CLSID_ArrayOfCIMColorField);
  if (!dots || !colorFields) return E_FAIL;
  // "dotValue" must be present and positive, since it is what a field's value is divided by: a
  // value of 1000 at 50 per dot stands for 20 dots. An absent "dotSize" means 1 and an absent
  // "referenceScale" 0.
  double dotValue = 0.0, dotSize = 1.0, referenceScale = 0.0;
  if (!Has(json, L"dotValue") || !Number(json, L"dotValue", &dotValue) || dotValue <= 0.0 ||
      !Number(json, L"dotSize", &dotSize) || dotSize <= 0.0 || !Number(json, L"referenceScale", &referenceScale) ||
      referenceScale < 0.0)
    return E_INVALIDARG;
  std::vector<std::wstring> fields, labels;
  std::wstring markers;
  HRESULT read = ReadColorAttributes(json, [&](IJSONObject* attribute, const std::wstring& field,
                                               const std::wstring& color) -> HRESULT {
    // An attribute feeds the colour fields, the field and label lists and the marker layers in one
    // pass. They are appended in the same order, so a given index means the same attribute in each
    // of them.
    ComPtr<ICIMColorField> entry = Make<ICIMColorField>(CLSID_CIMColorField);
    ComPtr<IJSONArray> colorArray = Array(attribute, L"color");
    ComPtr<ICIMColor> cimColor;
    // ReadColorAttributes has already read this colour once, so a failure here is not put down to
    // the input and is E_FAIL.
    if (!entry || CIM::JSONDeserializeCIMColor(colorArray, cimColor.GetAddressOf()) != S_OK) return E_FAIL;
    entry->put_FieldName(BString(field));
    entry->put_Label(BString(Text(attribute, L"label")));
    entry->putref_Color(cimColor.get());
    colorFields->Add(entry);
    fields.push_back(field);
    labels.push_back(Text(attribute, L"label"));
    // One round marker layer: the ring starts at (0, 5) and an arc around (0, 0) leads back to it,
    // filling the frame from -5 to 5. The text ends in a comma and a space, ready for the next
    // layer.
    markers += L"{\"type\": \"CIMVectorMarker\", \"enable\": true, \"size\": " + ole::FormatDoubleW(dotSize, 'g', 17) +
               L", \"frame\": {\"xmin\": -5, \"ymin\": -5, \"xmax\": 5, \"ymax\": 5}, \"markerGraphics\": [{\"type\": "
               L"\"CIMMarkerGraphic\", \"geometry\": {\"curveRings\": [[[0, 5], {\"a\": [[0, 5], [0, 0], 0, 1]}]]}, "
               L"\"symbol\": {\"type\": \"CIMPolygonSymbol\", \"symbolLayers\": [{\"type\": \"CIMSolidFill\", "
               L"\"enable\": true, \"color\": " + color + L"}]}}]}, ";
    return S_OK;
  });
  if (FAILED(read)) return read;
  // The area under the dots: its outline and its background colour.
  std::wstring background, outlineColor, area;
  if (!CIMColorText(json, L"backgroundColor", &background)) return E_INVALIDARG;
  if (ComPtr<IJSONObject> outline = Child(json, L"outline")) {
    double width = 1.0;
    if (Text(outline, L"type") != L"ovraSLS" || !Number(outline, L"width", &width) || width < 0.0 ||
        !CIMColorText(outline, L"color", &outlineColor))
      return E_INVALIDARG;
    // An outline without a colour has nothing to draw, so it adds no stroke layer, though its type
    // and width have still been checked.
    if (!outlineColor.empty())
      area += L"{\"type\": \"CIMSolidStroke\", \"enable\": true, \"width\": " + ole::FormatDoubleW(width, 'g', 17) +
              L", \"color\": " + outlineColor + L"}";
  } else if (Has(json, L"outline")) {
    return E_INVALIDARG;
  }
  if (!background.empty())
    area += std::wstring(area.empty() ? L"" : L", ") + L"{\"type\": \"CIMSolidFill\", \"enable\": true, \"color\": " +
            background + L"}";
  // The dot symbol lists the markers and then the area's layers; the background symbol has the
  // area's layers alone. With no area the last two characters of the markers are cut, or a
  // trailing comma would spoil the JSON. ReadColorAttributes guarantees at least one marker, so
  // the subtraction cannot wrap.
  ComPtr<ICIMSymbolReference> dotSymbol =
      SymbolFromCIMText(L"{\"type\": \"CIMPolygonSymbol\", \"symbolLayers\": [" +
                        (area.empty() ? markers.substr(0, markers.size() - 2) : markers + area) + L"]}");
  ComPtr<ICIMSymbolReference> backgroundSymbol =
      SymbolFromCIMText(L"{\"type\": \"CIMPolygonSymbol\", \"symbolLayers\": [" + area + L"]}");
  SAFEARRAY* fieldArray = TextArray(fields);
  SAFEARRAY* labelArray = TextArray(labels);
  // The steps share one result instead of returning early, so both arrays are freed below whether
  // or not a setter fails.
  HRESULT hr = dotSymbol && backgroundSymbol && fieldArray && labelArray ? S_OK : E_FAIL;
  if (SUCCEEDED(hr)) hr = dots->put_Fields(fieldArray);
  if (SUCCEEDED(hr)) hr = dots->put_Labels(labelArray);
  if (fieldArray) SafeArrayDestroy(fieldArray);
  if (labelArray) SafeArrayDestroy(labelArray);
  if (FAILED(hr)) return hr;
  dots->putref_ColorFields(colorFields.get());
  dots->putref_DotSymbol(dotSymbol.get());
  dots->putref_BackgroundSymbol(backgroundSymbol.get());
  dots->put_DotValue(dotValue);
  dots->put_DotSize(dotSize);
  dots->put_ReferenceScale(referenceScale);
  if (ComPtr<IJSONObject> legend = Child(json, L"legendOptions")) {
    dots->put_Unit(BString(Text(legend, L"unit")));
    dots->put_DotLabel(BString(Text(legend, L"dotLabel")));
  }
  *renderer = dots.As<ICIMRenderer>().Detach();
  return S_OK;
}

// A classic web symbol member ("ovraSLS", "ovraSFS") as a CIM symbol reference; null
// without the member, false when it is there but reads to no symbol.
bool CIMSymbolOf(IJSONObject* json, const wchar_t* name, const wchar_t* type, ComPtr<ICIMSymbolReference>& out) {
  out = nullptr;
  if (!Has(json, name)) return true;
  ComPtr<IJSONObject> child = Child(json, name);
  ComPtr<IUnknown> classic, cim;
  ComPtr<IClassicToCIMConverter> converter = Make<IClassicToCIMConverter>(CLSID_ClassicToCIMConverter);
  // ReadSymbol accepts markers, lines and fills alike, so the wanted `type` is compared first. The
  // symbol is read in its classic form and then converted, which keeps one set of rules for these
  // symbols.
  if (!child || Text(child, L"type") != type || ReadSymbol(json, name, true, classic) != S_OK || !converter ||
      converter->Convert(classic, kClassicToCIMLayerSymbol, cim.GetAddressOf()) != S_OK || !cim) {
    SetErrorInfo(0, nullptr);
    return false;
  }
  out = cim.As<ICIMSymbolReference>();
  // A conversion that gives something other than a symbol reference is reported as false, so the
  // caller does not mistake it for an absent member.
  return out != nullptr;
}

// A polygon symbol of one solid fill of the CIM colour text.
ComPtr<ICIMSymbol> FillSymbolOf(const std::wstring& color) {
  // `color` is pasted into the JSON as it stands, so it must be colour text as CIMColorText makes
  // it, and not empty.
  ComPtr<ICIMSymbolReference> reference = SymbolFromCIMText(
      L"{\"type\": \"CIMPolygonSymbol\", \"symbolLayers\": [{\"type\": \"CIMSolidFill\", \"enable\": true, "
      L"\"color\": " + color + L"}]}");
  ComPtr<ICIMSymbol> symbol;
  if (reference) reference->get_Symbol(&symbol);
  return symbol;
}

// The field a size variable's expression names: "$feature["name"]" or "$feature.name"; the
// fields of `all` joined by " + " name them all (`sum`). False for anything else: value
// expressions are not evaluated here.
bool SizeExpressionField(const std::wstring& expression, const std::vector<std::wstring>& all, std::wstring* field,
                         bool* sum) {
  // Reads one term and gives an empty name for anything but a plain field reference. In the quoted
  // form a backslash takes the next character literally, so $feature["a\"b"] names a"b. A bare
  // quote inside is refused, so $feature["a"]["b"] does not pass as one long name.
  const auto one = [](const std::wstring& text) -> std::wstring {
    const std::wstring quoted = L"$feature[\"";
    if (text.size() > quoted.size() + 2 && text.compare(0, quoted.size(), quoted) == 0 &&
        text.compare(text.size() - 2, 2, L"\"]") == 0) {
      std::wstring name;
      for (size_t i = quoted.size(); i + 2 < text.size(); ++i) {
        if (text[i] == L'\\' && i + 3 < text.size()) ++i;
        else if (text[i] == L'"') return L"";
        name.push_back(text[i]);
      }
      return name;
    }
    const std::wstring dotted = L"$feature.";
    if (text.size() > dotted.size() && text.compare(0, dotted.size(), dotted) == 0) {
      std::wstring name = text.substr(dotted.size());
      // Limiting the dotted form to letters, digits and underscores refuses $feature.a*2 instead
      // of taking it for a field.
      for (wchar_t c : name)
        if (!(std::iswalnum(c) || c == L'_')) return L"";
      return name;
    }
    return L"";
  };
  *sum = false;
  if (expression.find(L" + ") == std::wstring::npos) {
    *field = one(expression);
    return !field->empty();
  }
  std::vector<std::wstring> names;
  // Cuts the expression at " + " and steps over its three characters, so "$feature.A + $feature.B"
  // gives A and B. One term that is no field refuses the whole expression.
  for (size_t start = 0;;) {
    const size_t plus = expression.find(L" + ", start);
    names.push_back(one(expression.substr(start, plus == std::wstring::npos ? std::wstring::npos : plus - start)));
    if (names.back().empty()) return false;
    if (plus == std::wstring::npos) break;
    start = plus + 3;
  }
  field->clear();
  // The names must equal the attributes' fields in number and order: with fields A and B,
  // "$feature.A + $feature.B" is the sum, while B before A is refused. `field` stays empty for a
  // sum.
  return *sum = names == all;
}

// A pie chart at each feature: one slice per attribute's field, sized by its share of the
// attributes' sum, small shares gathered into "othersCategory", features without values in
// "defaultColor"; "size" points across, or sized by one "sizeInfo" variable.
HRESULT ReadPieChart(IJSONObject* json, ICIMRenderer** renderer) {
  ComPtr<ICIMChartRenderer> chart = Make<ICIMChartRenderer>(CLSID_CIMChartRenderer);
  ComPtr<ICIMPieChartMarker> pie = Make<ICIMPieChartMarker>(CLSID_CIMPieChartMarker);
  ComPtr<IArrayOfCIMSymbolReference> parts = Make<IArrayOfCIMSymbolReference>(CLSID_ArrayOfCIMSymbolReference);
  ComPtr<IArrayOfCIMColorField> colorFields = Make<IArrayOfCIMColorField>(CLSID_ArrayOfCIMColorField);
  if (!chart || !pie || !parts || !colorFields) return E_FAIL;
  double size = 12.0;
  if (!Number(json, L"size", &size) || size <= 0.0 || size > 1000.0) return E_INVALIDARG;
  std::vector<std::wstring> fields, labels;
  HRESULT read = ReadColorAttributes(json, [&](IJSONObject* attribute, const std::wstring& field,
                                               const std::wstring& color) -> HRESULT {
    // The slice, its field and its label are appended together, so the slice at an index belongs
    // to the field at that index.
    ComPtr<ICIMSymbol> fill = FillSymbolOf(color);
    ComPtr<ICIMSymbolReference> part = Make<ICIMSymbolReference>(CLSID_CIMSymbolReference);
    if (!fill || !part || FAILED(part->putref_Symbol(fill.get())) || FAILED(parts->Add(part))) return E_FAIL;
    fields.push_back(field);
    labels.push_back(Text(attribute, L"label"));
    return S_OK;
  });
  if (FAILED(read)) return read;
  pie->putref_Parts(parts.get());
  pie->put_Size(size);
  pie->put_Clockwise(VARIANT_TRUE);
  std::wstring color;
  if (!CIMColorText(json, L"defaultColor", &color)) return E_INVALIDARG;
  if (!color.empty()) {
    ComPtr<ICIMSymbol> fill = FillSymbolOf(color);
    if (!fill) return E_FAIL;
    pie->put_ShowDefault(VARIANT_TRUE);
    pie->putref_DefaultSymbol(fill.get());
    pie->put_DefaultLabel(BString(Text(json, L"defaultLabel")));
  }
  if (ComPtr<IJSONObject> others = Child(json, L"othersCategory")) {
    // The threshold is a share from 0 to 1 and is passed on as a percentage, so 0.05 becomes 5. A
    // threshold of 0, or a category without a colour, leaves grouping off without being an error.
    double threshold = 0.0;
    if (!Number(others, L"threshold", &threshold) || threshold < 0.0 || threshold > 1.0 ||
        !CIMColorText(others, L"color", &color))
      return E_INVALIDARG;
    if (threshold > 0.0 && !color.empty()) {
      ComPtr<ICIMSymbol> fill = FillSymbolOf(color);
      if (!fill) return E_FAIL;
      pie->put_GroupOthers(VARIANT_TRUE);
      pie->put_OthersThreshold(threshold * 100.0);
      pie->putref_OthersSymbol(fill.get());
      pie->put_OthersLabel(BString(Text(others, L"label")));
    }
  } else if (Has(json, L"othersCategory")) {
    return E_INVALIDARG;
  }
  ComPtr<ICIMSymbolReference> outline, background;
  if (!CIMSymbolOf(json, L"outline", L"ovraSLS", outline) ||
      !CIMSymbolOf(json, L"backgroundFillSymbol", L"ovraSFS", background))
    return E_INVALIDARG;
  // The pie marker takes a line symbol and not a reference, so the outline is unwrapped first. The
  // background stays a reference and belongs to the chart, not to the marker.
  if (outline) {
    ComPtr<ICIMSymbol> symbol;
    outline->get_Symbol(&symbol);
    ComPtr<ICIMLineSymbol> line = symbol.As<ICIMLineSymbol>();
    if (!line) return E_INVALIDARG;
    pie->put_ShowOutline(VARIANT_TRUE);
    pie->putref_Outline(line.get());
  }
  if (background) chart->putref_BackgroundSymbol(background.get());
  if (ComPtr<IJSONArray> variables = Array(json, L"visualVariables")) {
    LONG variableCount = 0;
    ComPtr<IJSONObject> info;
    VARIANT_BOOL found = VARIANT_FALSE;
    ComPtr<ICIMSizeVisualVariable> variable = Make<ICIMSizeVisualVariable>(CLSID_CIMSizeVisualVariable);
    if (!variable) return E_FAIL;
    if (FAILED(variables->GetCount(&variableCount)) || variableCount != 1 ||
        FAILED(variables->GetObject(0, &info, &found)) || !found || !info || Text(info, L"type") != L"sizeInfo")
      return E_INVALIDARG;
    // The zero presets decide what may be missing: without "maxSize", or without both data limits,
    // the checks below refuse the variable. "minSize" may be left out and is then 0.
    double minSize = 0.0, maxSize = 0.0, minValue = 0.0, maxValue = 0.0;
    if (!Number(info, L"minSize", &minSize) || !Number(info, L"maxSize", &maxSize) ||
        !Number(info, L"minDataValue", &minValue) || !Number(info, L"maxDataValue", &maxValue) || minSize < 0.0 ||
        maxSize <= 0.0 || maxSize > 1000.0 || maxValue <= minValue)
      return E_INVALIDARG;
    std::wstring field = Text(info, L"field");
    bool sum = false;
    if (field.empty() && !SizeExpressionField(Text(info, L"valueExpression"), fields, &field, &sum)) return E_INVALIDARG;
    // When both "field" and an expression are given they must name the same field. A sum has an
    // empty name, so it cannot agree with a given field and is refused.
    if (!field.empty() && Has(info, L"valueExpression")) {
      std::wstring named;
      if (!SizeExpressionField(Text(info, L"valueExpression"), fields, &named, &sum) || named != field)
        return E_INVALIDARG;
    }
    variable->put_MinSize(minSize);
    variable->put_MaxSize(maxSize);
    variable->put_MinValue(minValue);
    variable->put_MaxValue(maxValue);
    variable->put_Field(BString(field));
    variable->put_SumOfFields(sum ? VARIANT_TRUE : VARIANT_FALSE);
    chart->putref_SizeVisualVariable(variable.get());
  } else if (Has(json, L"visualVariables")) {
    return E_INVALIDARG;
  }
  // The chart symbol: a point symbol of the one pie marker.
  ComPtr<ICIMMultiLayerSymbol> point = Make<ICIMMultiLayerSymbol>(CLSID_CIMPointSymbol);
  ComPtr<IArrayOfCIMSymbolLayer> layers = Make<IArrayOfCIMSymbolLayer>(CLSID_ArrayOfCIMSymbolLayer);
  ComPtr<ICIMSymbolReference> chartSymbol = Make<ICIMSymbolReference>(CLSID_CIMSymbolReference);
  // The objects nest from the inside out: the pie marker as a symbol layer, the layer list, the
  // point symbol that holds the list, and the reference that the chart takes.
  ComPtr<ICIMSymbolLayer> marker = pie.As<ICIMSymbolLayer>();
  if (!point || !layers || !chartSymbol || !marker || FAILED(marker->put_Enable(VARIANT_TRUE)) ||
      FAILED(layers->Add(marker)) || FAILED(point->putref_SymbolLayers(layers.get())) ||
      FAILED(chartSymbol->putref_Symbol(point.As<ICIMSymbol>().get())))
    return E_FAIL;
  chart->putref_ChartSymbol(chartSymbol.get());
  SAFEARRAY* fieldArray = TextArray(fields);
  SAFEARRAY* labelArray = TextArray(labels);
  HRESULT hr = fieldArray && labelArray ? S_OK : E_FAIL;
  if (SUCCEEDED(hr)) hr = chart->put_Fields(fieldArray);
  if (SUCCEEDED(hr)) hr = chart->put_Labels(labelArray);
  if (fieldArray) SafeArrayDestroy(fieldArray);
  if (labelArray) SafeArrayDestroy(labelArray);
  if (FAILED(hr)) return hr;
  *renderer = chart.As<ICIMRenderer>().Detach();
  return S_OK;
}

// The entries of a JSON object of texts added to `map` (and to `also` when given).
bool AddTextEntries(IJSONObject* json, const wchar_t* name, IArrayOfCIMStringMap* map, IArrayOfCIMStringMap* also) {
  if (!Has(json, name)) return true;
  ComPtr<IJSONObject> entries = Child(json, name);
  LONG count = 0;
  if (!entries || FAILED(entries->GetMemberCount(&count)) || count > 256) return false;
  for (LONG i = 0; i < count; ++i) {
    BString key;
    Variant value;
    // Keys may not be empty and values must be texts; a number or nested object refuses the whole
    // member. Entries added earlier stay in the lists, so on false the caller must drop them, as
    // ReadDictionary does.
    if (FAILED(entries->GetMemberAt(i, key.Out(), &value)) || value.vt != VT_BSTR || key.IsEmpty()) return false;
    for (IArrayOfCIMStringMap* into : {map, also}) {
      // A new entry is made for each list, so the two do not share one object that a change
      // through either list would alter in both.
      ComPtr<ICIMStringMap> entry = Make<ICIMStringMap>(CLSID_CIMStringMap);
      if (!into) continue;
      if (!entry || FAILED(entry->put_Key(key.get())) || FAILED(entry->put_Value(value.bstrVal)) ||
          FAILED(into->Add(entry)))
        return false;
    }
  }
  return true;
}

// A dictionary renderer: the symbols of a dictionary style item of the portal, named by
// its address in "url", for the values of the style's attributes ("fieldMap": attribute to
// field) and "configuration".
HRESULT ReadDictionary(IJSONObject* json, ICIMRenderer** renderer) {
  ComPtr<ICIMDictionaryRenderer> dictionary = Make<ICIMDictionaryRenderer>(CLSID_CIMDictionaryRenderer);
  ComPtr<ICIMDictionaryConfigurationKeys> keys = dictionary.As<ICIMDictionaryConfigurationKeys>();
  ComPtr<IArrayOfCIMStringMap> fieldMap = Make<IArrayOfCIMStringMap>(CLSID_ArrayOfCIMStringMap);
  ComPtr<IArrayOfCIMStringMap> configuration = Make<IArrayOfCIMStringMap>(CLSID_ArrayOfCIMStringMap);
  if (!dictionary || !keys || !fieldMap || !configuration) return E_FAIL;
  // A style file or dictionary named by the request is not read: only a portal style item.
  const std::wstring url = Text(json, L"url");
  if (url.empty() || Has(json, L"stylePath") || Has(json, L"dictionaryName")) return E_INVALIDARG;
  // The scaling expression is not evaluated here.
  if (ComPtr<IJSONObject> scaling = Child(json, L"scalingExpressionInfo"))
    if (!Text(scaling, L"expression").empty()) return E_INVALIDARG;
  DictionaryUtil::DictionaryStyle style;
  if (FAILED(style.Open(url))) {
    SetErrorInfo(0, nullptr);
    return E_INVALIDARG;
  }
  // Configuration entries go into both lists: a field map with key a and a configuration with key
  // b give a field map of a and b, and a configuration of b.
  if (!AddTextEntries(json, L"fieldMap", fieldMap.get(), nullptr) ||
      !AddTextEntries(json, L"configuration", fieldMap.get(), configuration.get()))
    return E_INVALIDARG;
  dictionary->put_DictionaryName(BString(url));
  dictionary->putref_FieldMap(fieldMap.get());
  keys->putref_Configuration(configuration.get());
  *renderer = dictionary.As<ICIMRenderer>().Detach();
  return S_OK;
}

}  // namespace

// Picks the reader by "type"; a missing or unknown type keeps the preset E_INVALIDARG. The
// reference passes to the caller on success and the out pointer stays null on failure. ReadSymbol
// comes through here too, so nested symbols follow the same rules.
HRESULT JSONDeserializerRendix::CreateClassicSymbol(IJSONObject* json, IUnknown** symbol) {
  if (!symbol) return E_POINTER;
  *symbol = nullptr;
  if (!json) return E_INVALIDARG;
  const std::wstring type = Text(json, L"type");
  ComPtr<IUnknown> read;
  HRESULT hr = E_INVALIDARG;
  if (type == L"ovraSMS") hr = ReadMarker(json, read);
  else if (type == L"ovraSLS") hr = ReadLine(json, read);
  else if (type == L"ovraSFS") hr = ReadFill(json, read);
  if (FAILED(hr)) return hr;
  *symbol = read.Detach();
  return S_OK;
}

// Sends the JSON to the reader for its "type" and leaves the geometry type unused. The order of
// the checks matters, because the dictionary, heat map and dot density readers rely on the
// refusals made before they are called.
HRESULT JSONDeserializerRendix::CreateCIMRendererEx(IJSONObject* json, LONG, ICIMRenderer** renderer) const {
  if (!renderer) return E_POINTER;
  *renderer = nullptr;
  if (IsCIMForm(json)) return ReadCIMRenderer(json, renderer, conversionOptions_);
  if (!json) return E_INVALIDARG;
  const std::wstring type = Text(json, L"type");
  // A pie chart reads its own background symbol and size variable.
  if (type == L"pieChart") return ReadPieChart(json, renderer);
  // Refusing these members once, ahead of the remaining readers, means none of them has to notice
  // members it would otherwise ignore.
  if (HasUnreadMembers(json)) return E_INVALIDARG;
  const bool classicType = type == L"simple" || type == L"uniqueValue" || type == L"classBreaks";
  // Only the classic renderers take visual variables here.
  const bool varied = Has(json, L"visualVariables");
  if (varied && !classicType) return E_INVALIDARG;
  if (type == L"dictionary") return ReadDictionary(json, renderer);
  if (type == L"heatmap") return ReadHeatmap(json, renderer);
  if (type == L"dotDensity") return ReadDotDensity(json, renderer);
  ComPtr<IUnknown> classic;
  HRESULT hr = E_INVALIDARG;
  if (type == L"simple") hr = ReadSimple(json, classic);
  else if (type == L"uniqueValue") hr = ReadUniqueValues(json, classic);
  else if (type == L"classBreaks") hr = ReadClassBreaks(json, classic);
  if (FAILED(hr)) return hr;
  // `varied` says that the member is there, not that it is an array; a value of another kind comes
  // out null here and is refused on the next line.
  ComPtr<IJSONArray> variables = varied ? Array(json, L"visualVariables") : nullptr;
  if (varied && !variables) return E_INVALIDARG;
  ComPtr<IClassicToCIMConverter> converter = Make<IClassicToCIMConverter>(CLSID_ClassicToCIMConverter);
  ComPtr<IUnknown> cim;
  // Convert can also succeed without giving an object. Returning `hr` would then report success
  // with a null renderer, so that case becomes E_FAIL.
  if (!converter || FAILED(hr = converter->Convert(classic, kClassicToCIMRenderer, cim.GetAddressOf())) || !cim)
    return FAILED(hr) ? hr : E_FAIL;
  ComPtr<ICIMRenderer> result = cim.As<ICIMRenderer>();
  if (!result) return E_FAIL;
  // The variables are applied to the converted renderer, since the classic readers do not look at
  // them. It is handed out after this step, so a bad variable yields no renderer.
  if (variables && FAILED(hr = ReadVisualVariables(variables, result.get()))) return hr;
  *renderer = result.Detach();
  return S_OK;
}

// Splits a renderer with one extrusion entry into a plain renderer and a separate extrusion.
// Without visual variables it is the ordinary read, with no extrusion and no real-world sizes; any
// other set of variables is refused here.
HRESULT JSONDeserializerRendix::CreateCIMRendererEx(IJSONObject* json, LONG geometryType, ICIMRenderer** renderer,
                                                    VARIANT_BOOL* realWorldSizes, ICIMExtrusion** extrusion) const {
  if (!renderer || !realWorldSizes || !extrusion) return E_POINTER;
  *renderer = nullptr;
  *realWorldSizes = VARIANT_FALSE;
  *extrusion = nullptr;
  if (!json) return E_INVALIDARG;
  if (!Has(json, L"visualVariables")) return CreateCIMRendererEx(json, geometryType, renderer);

  // Only the extrusion entry, as polygons of a scene carry it.
  ComPtr<IJSONArray> variables;
  ComPtr<IJSONObject> size;
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG count = 0;
  if (geometryType != 4 || FAILED(json->GetArray(BString(L"visualVariables"), &variables, &found)) || !found ||
      !variables || FAILED(variables->GetCount(&count)) || count != 1 ||
      FAILED(variables->GetObject(0, &size, &found)) || !found || !size)
    return E_INVALIDARG;
  LONG members = 0;
  if (FAILED(size->GetMemberCount(&members))) return E_INVALIDARG;
  // Walking the members refuses an unknown one instead of dropping it: an entry that also carried
  // "minSize" would otherwise lose that limit unnoticed.
  for (LONG i = 0; i < members; ++i) {
    BString name;
    Variant value;
    if (FAILED(size->GetMemberAt(i, name.Out(), &value))) return E_INVALIDARG;
    const std::wstring member = name.str();
    if (member != L"type" && member != L"valueExpression" && member != L"valueUnit") return E_INVALIDARG;
  }
  const std::wstring expression = Text(size, L"valueExpression");
  // A unit such as "meters" marks the sizes as real-world ones; a missing unit or "unknown" does
  // not.
  const std::wstring unit = Text(size, L"valueUnit");
  if (Text(size, L"type") != L"sizeInfo" || expression.empty()) return E_INVALIDARG;

  // The renderer without its extrusion entry, read as any other.
  ComPtr<IJSONObject> rest = Make<IJSONObject>(CLSID_JSONObject);
  // The copy made through JSON text lets the variables be removed without changing the caller's
  // object. They have to go, because the other overload would handle them as ordinary visual
  // variables or refuse them.
  BString text;
  if (!rest || FAILED(json->ToJSONString(text.Out())) || FAILED(rest->FromJSONString(text.get())) ||
      FAILED(rest->RemoveProperty(BString(L"visualVariables"))))
    return E_FAIL;
  ComPtr<ICIMRenderer> read;
  HRESULT hr = CreateCIMRendererEx(rest, geometryType, read.GetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<ICIMExtrusion> made = Make<ICIMExtrusion>(CLSID_CIMExtrusion);
  // This is the last step that can fail. The out parameters are set after it, so on failure they
  // keep the cleared values from the top.
  if (!made || FAILED(made->put_ExtrusionType(1)) || FAILED(made->put_Expression(expression.c_str()))) return E_FAIL;
  *renderer = read.Detach();
  *extrusion = made.Detach();
  *realWorldSizes = !unit.empty() && unit != L"unknown" ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT JSONDeserializerRendix::CreateDefaultColorRamp(LONG count, IColorRamp** ramp) const {
  if (!ramp) return E_POINTER;
  *ramp = nullptr;
  // `made` and `algorithmic` are two interfaces of one ramp: the end colours and the algorithm go
  // in through the second, the size and the creation through the first.
  ComPtr<IColorRamp> made = Make<IColorRamp>(carto::CLSID_AlgorithmicColorRamp);
  ComPtr<IAlgorithmicColorRamp> algorithmic = made.As<IAlgorithmicColorRamp>();
  ComPtr<IColor> from = Make<IColor>(carto::CLSID_RgbColor);
  ComPtr<IColor> to = Make<IColor>(carto::CLSID_RgbColor);
  if (!made || !algorithmic || !from || !to) return E_FAIL;
  // The packed colours hold red in the lowest byte: in 0x3C4CE6 the byte 0xE6 is red 230, 0x4C is
  // green 76 and 0x3C is blue 60.
  from->put_RGB(0x3C4CE6);  // (230, 76, 60)
  to->put_RGB(0xC8508C);    // (140, 80, 200)
  algorithmic->put_FromColor(from.get());
  algorithmic->put_ToColor(to.get());
  algorithmic->put_Algorithm(1);
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The size must be set before CreateRamp builds the colours, and a `count` below 1 is raised to
  // 1. A successful HRESULT is not enough, since the ramp reports its own result through `ok`.
  if (FAILED(made->put_Size(count < 1 ? 1 : count)) || FAILED(made->CreateRamp(&ok)) || !ok) return E_FAIL;
  *ramp = made.Detach();
  return S_OK;
}

}  // namespace Kesh
