#include "webmap/VectorFieldRendererReader.h"

#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>

#include <Mervel/CIMValues.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "webmap/ImageServiceLayerReader.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

constexpr double kDefaultBaseSize = 50.0;

// The code of the name in the table, compared without regard to case; nothing otherwise.
std::optional<LONG> Lookup(const wchar_t* name, std::initializer_list<std::pair<const wchar_t*, LONG>> table) {
  for (const auto& [text, code] : table)
    if (name && QzCompareNoCase(name, text) == 0) return code;
  return std::nullopt;
}

// Present means neither missing nor JSON null.
std::optional<double> PresentNumber(const JSONObj& json, const wchar_t* key) {
  const Variant value = json.GetValue(key);
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) return std::nullopt;
  return json.GetDouble(key);
}

// An integer code is stored as it is, a unit name by its code; an unknown name stores nothing.
std::optional<LONG> SpeedUnitOf(const JSONObj& renderer, const wchar_t* key) {
  if (auto code = renderer.GetLong(key)) return code;
  const LONG unit = SpeedUnitFromName(renderer.GetString(key).c_str());
  if (unit < 0) return std::nullopt;
  return unit;
}

ComPtr<ICIMSymbolReference> SymbolOf(JSONWebConverter& converter, const JSONObj& symbol) {
  ComPtr<ICIMSymbolReference> reference;
  if (symbol.IsEmpty() || converter.JSONReader().CreateCIMSymbolReference(symbol.Get(), &reference) != S_OK)
    return nullptr;
  return reference;
}

void ReadVisualVariables(const JSONArr& variables, ICIMVectorFieldRenderer* renderer) {
  variables.ForEachObject([&](const JSONObj& variable) {
    if (variable.IsEmpty()) return;
    const double base = VectorFieldBaseSize(renderer);
    if (auto size = PresentNumber(variable, L"minSize")) renderer->put_MinimumSymbolSize(*size / base * 100.0);
    if (auto size = PresentNumber(variable, L"maxSize")) renderer->put_MaximumSymbolSize(*size / base * 100.0);
    if (auto value = PresentNumber(variable, L"minDataValue")) renderer->put_MinimumDataValue(*value);
    if (auto value = PresentNumber(variable, L"maxDataValue")) renderer->put_MaximumDataValue(*value);
  });
}

void ReadClassBreaks(JSONWebConverter& converter, const JSONArr& infos, ICIMVectorFieldRenderer* renderer) {
  auto breaks = CreateAs<IArrayOfCIMVectorFieldClassBreak>(CLSID_ArrayOfCIMVectorFieldClassBreak);
  if (!breaks) return;
  infos.ForEachObject([&](const JSONObj& info) {
    ComPtr<ICIMSymbolReference> symbol = SymbolOf(converter, info.GetChild(L"symbol"));
    auto entry = CreateAs<ICIMVectorFieldClassBreak>(CLSID_CIMVectorFieldClassBreak);
    if (!symbol || !entry) return;  // a break without its symbol is dropped
    if (auto bound = info.GetDouble(L"classMaxValue")) entry->put_UpperBound(*bound);
    entry->put_Description(info.GetString(L"description").c_str());
    entry->put_Label(info.GetString(L"label").c_str());
    entry->putref_Symbol(symbol.get());
    breaks->Add(entry.get());
  });
  renderer->putref_ClassBreaks(breaks.get());
}

}  // namespace

LONG SpeedUnitFromName(const wchar_t* name) {
  static constexpr const wchar_t* kUnits[] = {L"",          L"ovraMetersPerSecond", L"ovraKilometersPerHour",
                                              L"ovraKnots", L"ovraFeetPerSecond",   L"ovraMilesPerHour"};
  for (LONG i = 0; i < LONG(std::size(kUnits)); ++i)
    if (QzCompareNoCase(name, kUnits[i]) == 0) return i;
  return -1;
}

double VectorFieldBaseSize(ICIMVectorFieldRenderer* renderer) {
  double base = kDefaultBaseSize;
  // A base size of 0 or below would divide by zero or flip the sizes.
  if (!renderer || renderer->get_BaseSize(&base) != S_OK || !std::isfinite(base) || base <= 0.0)
    return kDefaultBaseSize;
  return base;
}

void ReadVectorFieldRenderer(JSONWebConverter& converter, const JSONObj& layer, ICIMImageServiceLayerDefinition* image) {
  if (!image || !layer) return;
  auto renderer = CreateAs<ICIMVectorFieldRenderer>(CLSID_CIMVectorFieldRenderer);
  if (!renderer) return;

  const JSONArr bands = layer.GetArray(L"bandIds");
  if (bands.GetCount() >= 2) {
    if (auto magnitude = bands.GetLong(0)) renderer->put_MagnitudeBand(*magnitude);
    if (auto direction = bands.GetLong(1)) renderer->put_DirectionBand(*direction);
  }
  if (auto size = layer.GetDouble(L"symbolTileSize")) renderer->put_SymbolTileSize(*size);
  if (auto unit = Lookup(layer.GetString(L"symbolTileSizeUnits").c_str(),
                         {{L"Unknown", 0}, {L"Feet", 1}, {L"Miles", 2}, {L"NauticalMiles", 3}, {L"Meters", 4},
                          {L"Kilometers", 5}, {L"DecimalDegrees", 6}, {L"Pixels", 100}}))
    renderer->put_SymbolTileSizeUnit(*unit);
  const BString interpolation = layer.GetString(L"interpolation");
  if (!interpolation.IsEmpty()) renderer->put_ResamplingType(ResamplingTypeFromName(interpolation.c_str()));

  const JSONObj json = layer.GetChild(WebMapConstants::c_layerDefinition)
                           .GetChild(WebMapConstants::c_drawingInfo)
                           .GetChild(WebMapConstants::c_renderer);
  if (json.IsEmpty()) return;

  renderer->put_Style(Lookup(json.GetString(L"style").c_str(),
                             {{L"simple_scalar", 0}, {L"single_arrow", 1}, {L"wind_speed", 2}, {L"beaufort_kn", 3},
                              {L"beaufort_m", 4}, {L"ocean_current_kn", 5}, {L"ocean_current_m", 6},
                              {L"classified_arrow", 9}})
                          .value_or(1));
  if (auto rotation = Lookup(json.GetString(L"rotationType").c_str(), {{L"geographic", 0}, {L"arithmetic", 1}}))
    renderer->put_RotationType(*rotation);
  if (auto flow = Lookup(json.GetString(L"flowRepresentation").c_str(), {{L"flow_from", 0}, {L"flow_to", 1}}))
    renderer->put_FlowRepresentation(*flow);

  ReadVisualVariables(json.GetArray(L"visualVariables"), renderer.get());
  if (ComPtr<ICIMSymbolReference> symbol = SymbolOf(converter, json.GetChild(L"symbol")))
    renderer->putref_Symbol(symbol.get());
  const std::optional<VARIANT_BOOL> uv = json.GetBool(L"isUVComponents");
  renderer->put_IsUVComponents(uv && *uv ? VARIANT_TRUE : VARIANT_FALSE);
  if (auto unit = SpeedUnitOf(json, L"inputUnit")) renderer->put_InputUnit(*unit);
  if (auto unit = SpeedUnitOf(json, L"outputUnit")) renderer->put_OutputUnit(*unit);
  if (const JSONArr infos = json.GetArray(L"classBreakInfos")) ReadClassBreaks(converter, infos, renderer.get());

  if (auto base = Kesh::As<ICIMRenderer>(renderer.get())) image->putref_Renderer(base.get());
}

}  // namespace ovra
