/*
 * Reads scale range, floor field and display filters from a web layer's JSON and writes them
 * straight onto the CIM layer definition. The readers don't depend on one another, and each
 * returns early when its input or target is missing. New settings objects and filter lists are
 * filled before they are attached to the layer. Only the scale reader needs the converter, to tell
 * a web scene from a map.
 */
#include "webmap/DisplayFiltersAndScales.h"

#include <cmath>
#include <cwctype>
#include <optional>
#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/ServiceConnections.h>
#include <Mervel/WebMapConstants.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONObj;

// Turns NaN and infinities into an absent value, so callers need only one test.
std::optional<double> Finite(std::optional<double> value) {
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

// The top-level number, else the layer definition's integer.
std::optional<double> ReadScale(const JSONObj& layer, const wchar_t* key) {
  // A non-finite top-level number falls through to the nested integer just as a missing one does.
  if (auto value = Finite(layer.GetDouble(key))) return value;
  const std::wstring nested = std::wstring(WebMapConstants::c_layerDefinition) + L"." + key;
  if (auto value = layer.GetNestedLong(nested.c_str())) return static_cast<double>(*value);
  return std::nullopt;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace

void ReadLayerScaleRange(JSONWebConverter& converter, const JSONObj& layer, ICIMLayerDefinition* cimLayer) {
  if (!cimLayer) return;
  ComPtr<ICIM3DLayerProperties> properties;
  if (converter.WebSceneFlag()) {
    // Properties that already exist keep their distances; -1 is put only on a newly created
    // object, so a bound the web layer doesn't give stays at -1 there.
    if (cimLayer->get_Layer3DProperties(&properties) != S_OK || !properties) {
      properties = CreateAs<ICIM3DLayerProperties>(CLSID_CIM3DLayerProperties);
      if (properties) {
        properties->put_MinDistance(-1.0);
        properties->put_MaxDistance(-1.0);
        cimLayer->putref_Layer3DProperties(properties.get());
      }
    }
  }
  // In a scene the minimum scale (the farthest view) bounds the distance from above and the maximum
  // scale from below, as the export writes them.
  const double factor = Kesh::LayerUtil::c_magicDistanceToScaleFactor;
  // Note the crossing: in a scene, a minScale of 50000 becomes a MaxDistance of 50000 / factor.
  // When the 3D properties could not be made the value is dropped, and the layer's 2D scales are
  // not touched in a scene.
  if (auto minimum = ReadScale(layer, WebMapConstants::c_minScale)) {
    if (!converter.WebSceneFlag())
      cimLayer->put_MinScale(*minimum);
    else if (properties)
      properties->put_MaxDistance(*minimum / factor);
  }
  if (auto maximum = ReadScale(layer, WebMapConstants::c_maxScale)) {
    if (!converter.WebSceneFlag())
      cimLayer->put_MaxScale(*maximum);
    else if (properties)
      properties->put_MinDistance(*maximum / factor);
  }
}

void ReadLayerFloorField(const JSONObj& layer, ICIMLayerDefinition* cimLayer) {
  if (!layer || layer.IsEmpty() || !cimLayer) return;
  // A break anywhere in this chain ends in an empty field, which the next test catches.
  const JSONObj floorInfo = layer.GetChild(WebMapConstants::c_layerDefinition).GetChild(WebMapConstants::c_floorInfo);
  const BString field = floorInfo.GetString(L"floorField");
  if (field.IsEmpty()) return;
  auto settings = CreateAs<ICIMLayerFloorFilterSettings>(CLSID_CIMLayerFloorFilterSettings);
  // The settings are attached only once both values are in, so a failure here leaves the layer's
  // earlier floor settings in place.
  if (!settings || FAILED(settings->put_FloorField(field.c_str())) || FAILED(settings->put_FilterType(3))) return;
  // The scene layer is tried only when the layer has no display table, so the settings go to one
  // place at most.
  if (auto table = Kesh::GetDisplayTableFromLayer(cimLayer))
    table->putref_LayerFloorFilterSettings(settings.get());
  else if (auto scene = Kesh::As<ICIMIndexedSceneLayerDefinition>(cimLayer))
    scene->putref_LayerFloorFilterSettings(settings.get());
}

void ReadDisplayFilter(const JSONObj& filter, IArrayOfCIMDisplayFilter* filters) {
  if (!filter || filter.IsEmpty() || !filters) return;
  auto entry = CreateAs<ICIMDisplayFilter>(CLSID_CIMDisplayFilter);
  if (!entry) return;
  entry->put_Name(filter.GetString(L"id").c_str());
  // An absent or non-finite scale is stored as 0.
  entry->put_MinScale(Finite(filter.GetDouble(L"minScale")).value_or(0.0));
  entry->put_MaxScale(Finite(filter.GetDouble(L"maxScale")).value_or(0.0));
  entry->put_WhereClause(filter.GetString(L"where").c_str());
  filters->Add(entry.get());
}

void ReadDisplayFilters(const JSONObj& layer, ICIMLayerDefinition* cimLayer) {
  auto feature = Kesh::As<ICIMFeatureLayerDefinition>(cimLayer);
  if (!feature || !layer || layer.IsEmpty()) return;
  const JSONObj info = layer.GetNestedChild(L"layerDefinition.displayFilterInfo");
  if (!info || info.IsEmpty()) return;
  // Created before the layer is touched: if this fails, the layer keeps its old filters and mode.
  auto filters = CreateAs<IArrayOfCIMDisplayFilter>(CLSID_ArrayOfCIMDisplayFilter);
  if (!filters) return;
  feature->put_ActiveDisplayFilterName(info.GetString(L"activeFilterId").c_str());
  // "Scale" gives type 1, enabled, with the filters in the scale list. A missing or unknown mode
  // gives type 0, disabled, but its filters are still read and kept in the manual list.
  const std::wstring mode = Lower(info.GetString(L"filterMode").str());
  const bool known = mode == L"manual" || mode == L"scale";
  feature->put_EnableDisplayFilters(known ? VARIANT_TRUE : VARIANT_FALSE);
  feature->put_DisplayFiltersType(mode == L"scale" ? 1 : 0);
  info.GetArray(L"filters").ForEachObject([&](const JSONObj& filter) { ReadDisplayFilter(filter, filters.get()); });
  // The filters the layer held before go, from both lists.
  ComPtr<IArrayOfCIMDisplayFilter> byScale, manual;
  if (feature->get_DisplayFilters(byScale.GetAddressOf()) == S_OK && byScale) byScale->RemoveAll();
  if (feature->get_ManualDisplayFilters(manual.GetAddressOf()) == S_OK && manual) manual->RemoveAll();
  // Attached only after both old lists were emptied; done the other way round, the emptying could
  // clear the new entries too. The list not chosen here stays empty.
  if (mode == L"scale")
    feature->putref_DisplayFilters(filters.get());
  else
    feature->putref_ManualDisplayFilters(filters.get());
}

}  // namespace ovra
