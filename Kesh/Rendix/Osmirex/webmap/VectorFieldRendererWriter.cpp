#include "webmap/VectorFieldRendererWriter.h"

#include <cmath>

#include <Mervel/CIMValues.h>
#include <Mervel/WebMapConstants.h>

#include "webmap/ExportJSONMembers.h"
#include "webmap/ImageServiceLayerWriter.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

struct CodeName {
  LONG code;
  const wchar_t* name;
};

template <size_t N>
const wchar_t* Find(LONG code, const CodeName (&table)[N]) {
  for (const CodeName& entry : table)
    if (entry.code == code) return entry.name;
  return nullptr;
}

// Doubles that are not finite have no JSON form and are left out.
void AddDouble(IJSONObject* json, const wchar_t* key, double value) {
  if (json && std::isfinite(value))
    json->AddDoubleWithPrecision(BString(key), value, WebMapConstants::c_defaultPrecision);
}

void AddName(IJSONObject* json, const wchar_t* key, const wchar_t* name) {
  if (json && name) json->AddString(BString(key), BString(name));
}

ComPtr<IJSONObject> SymbolJSON(JSONWebConverter& converter, ICIMSymbolReference* symbol) {
  ComPtr<IJSONObject> json;
  if (!symbol || converter.ConvertSymbolToJSON(symbol, 0, json.GetAddressOf()) != S_OK) return nullptr;
  return json;
}

void WriteClassBreaks(JSONWebConverter& converter, ICIMVectorFieldRenderer* renderer, IJSONObject* json) {
  ComPtr<IJSONArray> infos;
  if (FAILED(json->CreateMemberArray(BString(L"classBreakInfos"), infos.GetAddressOf())) || !infos) return;
  ComPtr<IArrayOfCIMVectorFieldClassBreak> breaks;
  LONG count = 0;
  if (renderer->get_ClassBreaks(&breaks) != S_OK || !breaks || breaks->get_Count(&count) != S_OK) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMVectorFieldClassBreak> entry;
    if (breaks->get_Item(i, &entry) != S_OK || !entry) continue;
    ComPtr<IJSONObject> info;
    if (FAILED(infos->CreateObject(info.GetAddressOf())) || !info) continue;
    ComPtr<ICIMSymbolReference> symbol;
    if (entry->get_Symbol(&symbol) == S_OK && symbol)
      if (ComPtr<IJSONObject> symbolJSON = SymbolJSON(converter, symbol.get()))
        info->AddObject(BString(L"symbol"), symbolJSON.get());
    double upper = 0.0;
    if (entry->get_UpperBound(&upper) == S_OK) AddDouble(info.get(), L"classMaxValue", upper);
    BString label, description;
    entry->get_Label(label.Out());
    entry->get_Description(description.Out());
    info->AddString(BString(L"label"), label.get());
    info->AddString(BString(L"description"), description.get());
  }
}

}  // namespace

const wchar_t* SymbolTileSizeUnitName(LONG unit) {
  static constexpr CodeName table[] = {{0, L"Unknown"}, {1, L"Feet"},       {2, L"Miles"},          {3, L"NauticalMiles"},
                                       {4, L"Meters"},  {5, L"Kilometers"}, {6, L"DecimalDegrees"}, {100, L"Pixels"}};
  return Find(unit, table);
}

// Style 9 is written as the classified arrow text the import reads; without it, the import
// would read the style back as a single arrow.
const wchar_t* VectorFieldStyleName(LONG style) {
  static constexpr CodeName table[] = {{0, L"simple_scalar"},    {1, L"single_arrow"},     {2, L"wind_speed"},
                                       {3, L"beaufort_kn"},      {4, L"beaufort_m"},       {5, L"ocean_current_kn"},
                                       {6, L"ocean_current_m"},  {9, L"classified_arrow"}, {100, L"single_arrow"}};
  return Find(style, table);
}

const wchar_t* SpeedUnitName(LONG unit) {
  static constexpr CodeName table[] = {{0, L""},
                                       {1, L"ovraMetersPerSecond"},
                                       {2, L"ovraKilometersPerHour"},
                                       {3, L"ovraKnots"},
                                       {4, L"ovraFeetPerSecond"},
                                       {5, L"ovraMilesPerHour"}};
  return Find(unit, table);
}

void WriteVectorFieldRenderer(JSONWebConverter& converter, ICIMImageServiceLayerDefinition* layer, JSONObj layerJSON) {
  if (!layer || !layerJSON.Get()) return;
  ComPtr<ICIMRenderer> base;
  if (layer->get_Renderer(&base) != S_OK) return;
  auto renderer = Kesh::As<ICIMVectorFieldRenderer>(base.get());
  if (!renderer) return;

  JSONObj drawingInfo =
      GetOrCreateChild(GetOrCreateChild(layerJSON, WebMapConstants::c_layerDefinition), WebMapConstants::c_drawingInfo);
  ComPtr<IJSONObject> json;
  if (!drawingInfo || FAILED(drawingInfo.Get()->CreateMemberObject(BString(WebMapConstants::c_renderer),
                                                                   json.GetAddressOf())) ||
      !json)
    return;

  LONG resampling = 0, magnitudeBand = 0, directionBand = 0, unit = -1, style = -1, rotation = -1, flow = -1;
  LONG inputUnit = -1, outputUnit = -1;
  double tileSize = 0.0, minimumPercent = 0.0, maximumPercent = 0.0, minimumValue = 0.0, maximumValue = 0.0;
  VARIANT_BOOL components = VARIANT_FALSE;
  renderer->get_ResamplingType(&resampling);
  renderer->get_MagnitudeBand(&magnitudeBand);
  renderer->get_DirectionBand(&directionBand);
  renderer->get_SymbolTileSize(&tileSize);
  renderer->get_SymbolTileSizeUnit(&unit);
  renderer->get_Style(&style);
  renderer->get_RotationType(&rotation);
  renderer->get_FlowRepresentation(&flow);
  renderer->get_MinimumSymbolSize(&minimumPercent);
  renderer->get_MaximumSymbolSize(&maximumPercent);
  renderer->get_MinimumDataValue(&minimumValue);
  renderer->get_MaximumDataValue(&maximumValue);
  renderer->get_IsUVComponents(&components);
  renderer->get_InputUnit(&inputUnit);
  renderer->get_OutputUnit(&outputUnit);

  IJSONObject* layerObject = layerJSON.Get();
  AddDouble(layerObject, L"symbolTileSize", tileSize);
  AddName(layerObject, L"symbolTileSizeUnits", SymbolTileSizeUnitName(unit));
  ComPtr<IJSONArray> bands;
  if (SUCCEEDED(layerObject->CreateMemberArray(BString(L"bandIds"), bands.GetAddressOf())) && bands) {
    bands->AddLong(magnitudeBand);
    bands->AddLong(directionBand);
  }
  AddName(layerObject, L"interpolation", ResamplingName(resampling));

  AddName(json.get(), L"rotationType", rotation == 0 ? L"geographic" : rotation == 1 ? L"arithmetic" : nullptr);
  AddDouble(json.get(), L"symbolTileSize", tileSize);
  ComPtr<IJSONArray> variables;
  ComPtr<IJSONObject> size;
  if (SUCCEEDED(json->CreateMemberArray(BString(L"visualVariables"), variables.GetAddressOf())) && variables &&
      SUCCEEDED(variables->CreateObject(size.GetAddressOf())) && size) {
    size->AddString(BString(L"type"), BString(L"sizeInfo"));
    AddDouble(size.get(), L"minSize", minimumPercent / 100.0 * tileSize);
    AddDouble(size.get(), L"maxSize", maximumPercent / 100.0 * tileSize);
    AddDouble(size.get(), L"minDataValue", minimumValue);
    AddDouble(size.get(), L"maxDataValue", maximumValue);
    size->AddString(BString(L"field"), BString(L"Magnitude"));
  }
  json->AddString(BString(L"type"), BString(L"vectorField"));
  AddName(json.get(), L"style", VectorFieldStyleName(style));
  json->AddString(BString(L"attributeField"), BString(L"Magnitude"));
  AddName(json.get(), L"flowRepresentation", flow == 0 ? L"flow_from" : flow == 1 ? L"flow_to" : nullptr);
  ComPtr<ICIMSymbolReference> symbol;
  if (renderer->get_Symbol(&symbol) == S_OK && symbol)
    if (ComPtr<IJSONObject> symbolJSON = SymbolJSON(converter, symbol.get()))
      json->AddObject(BString(L"symbol"), symbolJSON.get());
  json->AddBoolean(BString(L"isUVComponents"), components == VARIANT_TRUE ? VARIANT_TRUE : VARIANT_FALSE);
  // The unknown unit is written as the empty text.
  AddName(json.get(), L"inputUnit", SpeedUnitName(inputUnit));
  AddName(json.get(), L"outputUnit", SpeedUnitName(outputUnit));
  WriteClassBreaks(converter, renderer.get(), json.get());
}

}  // namespace ovra
