/*
 * Applies the image service settings of a web map layer to a CIM layer that already exists.
 * ReadImageServiceLayerProperties first sorts out tiled and vector layers, then handles rendering
 * rule, display, mosaic rule and attribute filter in that order. The order matters: the rendering
 * rule step can replace the colorizer that the display step changes, and the mosaic rule and the
 * layer definition write to the same attribute table. Settings that cannot be built are passed
 * over without an error.
 */
#include "webmap/ImageServiceLayerReader.h"

#include <charconv>
#include <cwctype>
#include <string>
#include <vector>

#include <Formix/GeometryTypes.h>
#include <Krgapi/KRGColor.h>
#include <Mervel/CIMValues.h>
#include <Mervel/RasterColorizerXUtils.h>
#include <Mervel/WebMapConstants.h>
#include <Modelra/CIMLayerFactory.h>
#include <Qzbase/RasterFunctionTypes.h>
#include <Qzbase/SoapMessage.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "webmap/ConverterCurrentMap.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/VectorFieldRendererReader.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

bool EqualsNoCase(const wchar_t* a, const wchar_t* b) { return QzCompareNoCase(a, b) == 0; }

// Takes the first entry that matches without regard to case. A null name matches none and gives 0,
// like an unknown one.
LONG CodeOf(const wchar_t* name, std::initializer_list<std::pair<const wchar_t*, LONG>> table) {
  for (const auto& [text, code] : table)
    if (name && EqualsNoCase(name, text)) return code;
  return 0;
}

// A JSON text or number as text; anything else empty. Numbers are written without regard to
// the locale.
std::wstring ValueText(const VARIANT& value) {
  char buffer[64];
  std::to_chars_result written{buffer, std::errc()};
  switch (value.vt) {
    case VT_BSTR:
      // The length is taken from the BSTR itself, so text with an embedded null character is not
      // cut short.
      return value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) : std::wstring();
    case VT_I4:
      return std::to_wstring(value.lVal);
    case VT_I8:
      return std::to_wstring(value.llVal);
    case VT_R8:
      // Without a precision argument this gives the shortest text that reads back as the same
      // double: 2.5 becomes "2.5" and 3.0 becomes "3".
      written = std::to_chars(buffer, buffer + sizeof buffer, value.dblVal);
      return written.ec == std::errc() ? std::wstring(buffer, written.ptr) : std::wstring();
    default:
      return std::wstring();
  }
}

// The layer's attribute table settings, made when it has none.
ComPtr<ICIMDisplayTableDefinition> AttributeTable(ICIMImageServiceLayerDefinition* layer) {
  ComPtr<ICIMDisplayTableDefinition> table;
  // An existing table is handed out as it is, so what the caller does not set on it is kept.
  if (layer->get_AttributeTable(&table) == S_OK && table) return table;
  table = CreateAs<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  // A new table is attached before it is returned, so callers only need to change it. If the layer
  // refuses it, null is returned rather than a table whose settings would be lost.
  if (table && FAILED(layer->putref_AttributeTable(table.get()))) table = nullptr;
  return table;
}

// Step 4: a temporary layer made by the layer factory with the converted rule gives its
// colorizer and, when the conversion made none, its own rendering rule.
void ApplyRenderingRule(JSONWebConverter& converter, const JSONObj& layer, ICIMImageServiceLayerDefinition* image) {
  ComPtr<ICIMRenderingRule> converted;
  // The result is not tested because success may also come without a rule; `converted` being null
  // is what decides further down.
  ReadRenderingRule(layer.GetChild(L"renderingRule"), &converted);
  ComPtr<ICIMDataConnection> connection;
  auto service = Kesh::As<ICIMServiceLayerDefinition>(image);
  // The layer needs its data connection before this step, since the factory makes the temporary
  // layer from it. Without one, the colorizer and the rule stay as they are.
  if (!service || service->get_DataConnection(&connection) != S_OK || !connection) return;
  auto factory = CreateAs<ICIMLayerFactory>(CLSID_CIMLayerFactory);
  if (!factory) return;
  ComPtr<IPropertySet> options = Kesh::RasterColorizerXUtils::CreateColorizerOptions(layer.Get());
  ComPtr<ICIMMap> map = CurrentMap(converter);
  ComPtr<ICIMLayerDefinition> made;
  if (FAILED(factory->CreateImageServiceLayer(connection.get(), converted.get(), nullptr, VARIANT_FALSE, options.get(),
                                              map.get(), &made)) ||
      !made)
    return;
  auto temporary = Kesh::As<ICIMImageServiceLayerDefinition>(made.get());
  ComPtr<ICIMRasterColorizer> colorizer;
  // Without a colorizer nothing is taken over, not even a converted rule, so the layer never gets
  // the one without the other here.
  if (!temporary || temporary->get_Colorizer(&colorizer) != S_OK || !colorizer) return;
  image->putref_Colorizer(colorizer.get());
  ComPtr<ICIMRenderingRule> own;
  // The factory's own rule is asked for only when the JSON gave none. If there is none either,
  // `own` stays null and null is what the layer is given as its rule.
  if (!converted) temporary->get_RenderingRule(&own);
  image->putref_RenderingRule(converted ? converted.get() : own.get());
}

// Changes the colorizer the layer has at this moment and makes none itself; without one, both
// settings are passed over.
void ApplyDisplay(const BString& interpolation, const BString& noData, ICIMImageServiceLayerDefinition* image) {
  ComPtr<ICIMRasterColorizer> colorizer;
  if (image->get_Colorizer(&colorizer) != S_OK || !colorizer) return;
  // A name that is not in the table stores 0 here; only an empty one leaves the resampling alone.
  if (!interpolation.IsEmpty()) colorizer->put_ResamplingType(ResamplingTypeFromName(interpolation.c_str()));
  if (noData.IsEmpty()) return;
  const std::optional<ULONG> packed = NoDataPackedValue(noData.c_str());
  if (!packed) return;
  ComPtr<IKRGRGBColor> rgb = KRG::CreateRGBColor(0, 0, 0);
  // The colour starts as black and takes its three bytes from the packed value. If the value or
  // the opacity is refused, the colorizer keeps the no-data colour it had.
  if (!rgb || FAILED(rgb->put_Value(*packed)) || FAILED(rgb->put_Alpha(100.0))) return;
  if (ComPtr<ICIMColor> color = Kesh::ToCIMColor(rgb.get())) colorizer->putref_NoDataColor(color.get());
}

// Builds a complete new rule and attaches it at the end, so it replaces an earlier rule instead of
// being merged with it.
void ApplyMosaicRule(JSONWebConverter& converter, const JSONObj& json, ICIMImageServiceLayerDefinition* image) {
  auto rule = CreateAs<ICIMMosaicRule>(CLSID_CIMMosaicRule);
  if (!rule) return;
  const BString method = json.GetString(L"mosaicMethod");
  if (!method.IsEmpty()) rule->put_MosaicMethod(MosaicMethodFromName(method.c_str()));
  const BString sortField = json.GetString(L"sortField");
  // The sort value has a meaning only together with its field, so without "sortField" it is not
  // read at all.
  if (!sortField.IsEmpty()) {
    rule->put_SortField(sortField.c_str());
    rule->put_SortValue(ValueText(json.GetValue(L"sortValue")).c_str());
  }
  // When "ascending" is missing, the new rule keeps its own default.
  if (auto ascending = json.GetBool(L"ascending")) rule->put_Ascending(*ascending ? VARIANT_TRUE : VARIANT_FALSE);

  const JSONArr lockIds = json.GetArray(L"lockRasterIds");
  std::wstring locked;
  for (LONG i = 0; i < lockIds.GetCount(); ++i) {
    // Items that are neither text nor number give empty text and are skipped, so no stray commas
    // appear: 3, null and "7" become "3,7".
    const std::wstring item = ValueText(lockIds.GetValue(i));
    if (item.empty()) continue;
    if (!locked.empty()) locked += L',';
    locked += item;
  }
  if (!locked.empty()) rule->put_LockRasterIDs(locked.c_str());

  const JSONArr fids = json.GetArray(L"fids");
  if (!fids.IsEmpty()) {
    std::vector<std::wstring> ids;
    fids.ForEachInt64([&](LONGLONG id) { ids.push_back(std::to_wstring(id)); });
    // The rule is given the array, but this function still owns it and destroys it afterwards.
    if (SAFEARRAY* array = Kesh::NewTextsArray(ids)) {
      rule->put_ObjectIDs(array);
      SafeArrayDestroy(array);
    }
  }

  const JSONObj viewPoint = json.GetChild(L"viewPoint");
  // The view point needs the converter's geometry converter, first to read the JSON and then to
  // write the text form the rule stores. If either step fails, the rule is kept without a view
  // point.
  if (!viewPoint.IsEmpty() && converter.GeometryConverter()) {
    ComPtr<IGeometry> geometry;
    BString text;
    if (converter.GeometryConverter()->ToGeometry(viewPoint.Get(), formix::kGeometryNull, 0, &geometry) == S_OK &&
        geometry && converter.GeometryConverter()->WriteGeometryText(geometry.get(), -1, text.Out()) == S_OK)
      rule->put_Viewpoint(text.c_str());
  }

  const BString operation = json.GetString(L"mosaicOperation");
  if (!operation.IsEmpty()) rule->put_MosaicOperation(MosaicOperationFromName(operation.c_str()));
  // The clause stays text: it reaches data only through the service's own checks.
  if (auto table = AttributeTable(image)) table->put_DefinitionExpression(json.GetString(L"where").c_str());
  // A missing "where" has by now stored an empty expression in the table, which clears an earlier
  // one. A layer definition read later may still replace it.
  image->putref_MosaicRule(rule.get());
}

// A leading decimal integer of the text (after blanks, with a sign), held to 0..255.
LONG ByteOf(const std::wstring& text) {
  // Blanks are skipped first and a single sign may follow. Text without a digit after that leaves
  // the value at 0.
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  LONG value = 0;
  // Digits are still consumed once the value is above 255, but no longer added, so long input
  // cannot overflow. "99999" grows through 9 and 99 to 999, stays there and ends as 255.
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
    if (value <= 255) value = value * 10 + (text[i] - L'0');
  // Any negative number lies below the range and is held to 0, so -5 gives 0.
  if (negative) return 0;
  return value > 255 ? 255 : value;
}

}  // namespace

LONG ResamplingTypeFromName(const wchar_t* name) {
  return CodeOf(name, {{L"RSP_BilinearInterpolation", 1},
                       {L"RSP_CubicConvolution", 2},
                       {L"RSP_Majority", 3},
                       {L"RSP_Minimum", 8},
                       {L"RSP_Maximum", 9},
                       {L"RSP_VectorAverage", 10}});
}

LONG MosaicMethodFromName(const wchar_t* name) {
  return CodeOf(name, {{L"ovraMosaicCenter", 1},
                       {L"ovraMosaicNadir", 2},
                       {L"ovraMosaicViewpoint", 3},
                       {L"ovraMosaicAttribute", 4},
                       {L"ovraMosaicLockRaster", 5},
                       {L"ovraMosaicNorthwest", 6},
                       {L"ovraMosaicSeamline", 7}});
}

LONG MosaicOperationFromName(const wchar_t* name) {
  return CodeOf(name, {{L"MT_LAST", 1}, {L"MT_MIN", 2}, {L"MT_MAX", 3}, {L"MT_MEAN", 4}, {L"MT_BLEND", 5}, {L"MT_SUM", 6}});
}

// Items 255, 128 and 0 give 0xFF8000, and a single 10 gives 0x0A0A0A. With two items the second is
// ignored, so 10 and 20 also give 0x0A0A0A.
std::optional<ULONG> NoDataPackedValue(const wchar_t* text) {
  const DelimitedList items(text);
  if (items.Count() == 0) return std::nullopt;
  const ULONG first = static_cast<ULONG>(ByteOf(items[0]));
  ULONG packed = (first << 16) | (first << 8) | first;
  if (items.Count() >= 3)
    packed = (first << 16) | (static_cast<ULONG>(ByteOf(items[1])) << 8) | static_cast<ULONG>(ByteOf(items[2]));
  return packed;
}

// The caller owns the rule it receives. Since S_OK does not promise one, callers have to test the
// pointer. A rule made here is filled in completely before it is handed over.
HRESULT ReadRenderingRule(const JSONObj& json, ICIMRenderingRule** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (json.IsEmpty()) return S_OK;
  const BString function = json.GetString(L"rasterFunction");
  if (function.IsEmpty()) {
    // A raster function template: the whole rule is its definition.
    if (json.GetChild(L"function").IsEmpty()) return S_OK;
    // The template is kept whole as JSON text in the definition, with its name and description
    // copied out beside it.
    auto rule = CreateAs<ICIMRenderingRule>(CLSID_CIMRenderingRule);
    if (!rule) return S_OK;
    rule->put_VariableName(L"");
    rule->put_Definition(json.ToJSONString().c_str());
    rule->put_Name(json.GetString(L"name").c_str());
    rule->put_Description(json.GetString(L"description").c_str());
    *out = rule.Detach();
    return S_OK;
  }
  auto rule = CreateAs<ICIMRenderingRule>(CLSID_CIMRenderingRule);
  if (!rule) return S_OK;
  // "none" in any spelling becomes "None", because the name is also used to build the function
  // type name that is looked up below.
  const std::wstring name = EqualsNoCase(function.c_str(), L"none") ? L"None" : function.str();
  rule->put_Name(name.c_str());
  // Only a registered raster function type reads the rule; its XML is the definition.
  bool defined = false;
  // The type name is the rule's name with "Function" appended, so "Stretch" is looked up as
  // "StretchFunction".
  if (const auto type = QzFindRasterFunctionType(c_bstr_xml_ns_ovra, name + L"Function")) {
    ComPtr<IUnknown> object;
    std::wstring xml;
    // Reading the JSON, writing the XML and storing it must all succeed. A failure at any point
    // leaves `defined` false, and the rule falls back to plain arguments.
    if (QzReadRasterFunctionJSON(*type, json.Get(), name, object.GetAddressOf()) == S_OK && object &&
        SUCCEEDED(QzRasterFunctionXml(object.get(), *type, &xml)) && !xml.empty())
      defined = SUCCEEDED(rule->put_Definition(xml.c_str()));
  }
  // Otherwise the arguments are kept as plain values.
  const JSONObj arguments = json.GetChild(L"rasterFunctionArguments");
  // Only used without a definition, so a rule does not get both from this function.
  if (!defined && !arguments.IsEmpty()) {
    ComPtr<IJSONObject> copied = CreateJSONObject();
    if (copied) {
      JSONObj kept(copied.get());
      for (LONG i = 0; i < arguments.GetMemberCount(); ++i) {
        BString name;
        const Variant value = arguments.GetMemberAt(i, name.Out());
        // A "type" member is left out of the copy, as are members without a name.
        if (name.IsEmpty() || name.str() == L"type") continue;
        // Text, booleans and numbers are kept. Nested objects, arrays and nulls are dropped, since
        // the stored arguments are a flat list of values.
        if (value.vt == VT_BSTR || value.vt == VT_BOOL || value.vt == VT_I4 || value.vt == VT_I8 || value.vt == VT_R8)
          kept.AddProperty(name.c_str(), value);
      }
      rule->put_Arguments(kept.ToJSONString().c_str());
    }
  }
  // Applies to both outcomes above, whether the rule has a definition or arguments.
  const BString variable = json.GetString(L"variableName");
  if (!variable.IsEmpty()) rule->put_VariableName(variable.c_str());
  *out = rule.Detach();
  return S_OK;
}

// Each setting is applied only when the JSON holds it, so the values the layer came with survive
// wherever the web map says nothing.
void ReadImageServiceLayerProperties(JSONWebConverter& converter, const JSONObj& layer,
                                     ICIMImageServiceLayerDefinition* image) {
  if (!image || !layer) return;
  const BString layerType = layer.GetString(WebMapConstants::c_layerType);
  if (EqualsNoCase(layerType.c_str(), L"ZintarTiledImageServiceLayer")) return;
  if (EqualsNoCase(layerType.c_str(), L"ZintarImageServiceVectorLayer")) {
    ReadVectorFieldRenderer(converter, layer, image);
    return;
  }
  // Comes after the two returns above, so tiled and vector layers do not get a compression quality
  // here.
  if (auto quality = layer.GetLong(L"compressionQuality")) image->put_CompressionQuality(*quality);
  const BString interpolation = layer.GetString(L"interpolation");
  const BString noData = layer.GetString(L"noData");

  // Must run before the display step: it puts a new colorizer on the layer, and resampling or a
  // no-data colour set earlier would be lost with the old one.
  if (!layer.GetChild(L"renderingRule").IsEmpty()) ApplyRenderingRule(converter, layer, image);
  if (!layer.GetArray(L"bandIds").IsEmpty() || !interpolation.IsEmpty() || !noData.IsEmpty())
    ApplyDisplay(interpolation, noData, image);

  const JSONObj mosaic = layer.GetChild(L"mosaicRule");
  if (!mosaic.IsEmpty()) ApplyMosaicRule(converter, mosaic, image);

  const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
  if (!definition.IsEmpty()) {
    const BString expression = definition.GetString(L"definitionExpression");
    const BString displayField = definition.GetString(L"displayField");
    // Checked before the table is asked for, because AttributeTable would otherwise attach a new
    // table that nothing is written to.
    if (!expression.IsEmpty() || !displayField.IsEmpty()) {
      if (auto table = AttributeTable(image)) {
        // Runs after the mosaic rule, so when both are given this expression replaces the rule's
        // "where" clause. An empty one leaves that clause in place.
        if (!expression.IsEmpty()) table->put_DefinitionExpression(expression.c_str());
        if (!displayField.IsEmpty()) table->put_DisplayField(displayField.c_str());
      }
    }
  }
}

}  // namespace ovra
