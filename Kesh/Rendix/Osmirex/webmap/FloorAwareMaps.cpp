/*
 * Turns a web map's floor settings into CIM objects. ReadMapFloorInfo gets or makes the map's
 * floor-aware properties, then builds a settings object for each site, facility or level entry
 * present and attaches it to them. Layers are looked up by web map id in the converter's table, so
 * they must have been made before it runs. The floor filter widget is read on its own and returned
 * without touching the map.
 */
#include "webmap/FloorAwareMaps.h"

#include <string>
#include <utility>

#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONObj;

ComPtr<ICIMMap> MapOf(ICIMMapDefinition* map) { return map ? ComPtr<ICIMMapDefinition>(map).As<ICIMMap>() : nullptr; }

ComPtr<ICIMFloorAwareMapProperties> NewFloorAwareProperties(ICIMMap* map) {
  auto properties = CreateAs<ICIMFloorAwareMapProperties>(CLSID_CIMFloorAwareMapProperties);
  // The new object goes into the map before it is filled: ReadMapFloorInfo sets its members later
  // through the returned pointer. Properties the map already had are replaced.
  if (properties && FAILED(map->putref_FloorAwareMapProperties(properties.get()))) return nullptr;
  return properties;
}

// The URI of the layer the layer loop made from the web map layer `layerId`; empty when none.
BString LayerURIOf(JSONWebConverter& converter, const BString& layerId) {
  BString uri;
  auto& layers = converter.LayersByWebMapId();
  // The key is the id as text, which is why ReadLayerId turns numbers into decimal text first.
  auto found = layers.find(layerId.str());
  if (found != layers.end() && found->second) found->second->get_URI(uri.Out());
  return uri;
}

// A "layerId" that is present and not null; its text.
bool ReadLayerId(const JSONObj& entry, BString& layerId) {
  // False is kept for a missing or null id, which makes ReadMapFloorInfo stop. The number 12 ends
  // up as "12"; a value of another kind without text still returns true, with an empty id.
  const Variant value = entry.GetValue(L"layerId");
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) return false;
  layerId = entry.GetString(L"layerId");
  // A number names the layer by its decimal text; other kinds name no layer.
  if (layerId.IsEmpty() && value.vt == VT_I4) layerId = BString(std::to_wstring(value.lVal));
  if (layerId.IsEmpty() && value.vt == VT_I8) layerId = BString(std::to_wstring(value.llVal));
  return true;
}

// -1 stands for no sublayer, so 0 remains usable as an id. WriteMapFloorInfo leaves -1 out in
// turn.
LONG SublayerIdOf(const JSONObj& entry) { return entry.GetLong(L"subLayerId").value_or(-1); }

}  // namespace

ComPtr<ICIMFloorAwareMapProperties> GetOrCreateFloorAwareProperties(ICIMMapDefinition* map) {
  ComPtr<ICIMMap> view = MapOf(map);
  if (!view) return nullptr;
  ComPtr<ICIMFloorAwareMapProperties> properties;
  // A success code with a null pointer, or S_FALSE, counts as having none.
  if (view->get_FloorAwareMapProperties(properties.GetAddressOf()) == S_OK && properties) return properties;
  return NewFloorAwareProperties(view.get());
}

void ReadMapFloorInfo(JSONWebConverter& converter, const JSONObj& mapFloorInfo, ICIMMapDefinition* map) {
  ComPtr<ICIMMap> view = MapOf(map);
  if (mapFloorInfo.IsEmpty() || !view) return;
  ComPtr<ICIMFloorAwareMapProperties> properties = GetOrCreateFloorAwareProperties(map);
  if (!properties) return;

  enum Kind { kSite, kFacility, kLevel };
  const std::pair<const wchar_t*, Kind> entries[] = {
      {L"siteLayer", kSite}, {L"facilityLayer", kFacility}, {L"levelLayer", kLevel}};
  // Site, facility and level are read in this order. An absent entry is skipped, and whatever the
  // properties already hold for it stays.
  for (const auto& [key, kind] : entries) {
    const JSONObj entry = mapFloorInfo.GetChild(key);
    if (entry.IsEmpty()) continue;
    BString layerId;
    if (!ReadLayerId(entry, layerId)) {
      // An entry without its layer leaves the map with empty floor-aware properties.
      NewFloorAwareProperties(view.get());
      // The map now holds a new object while `properties` still points to the old one, so going on
      // would fill settings the map no longer uses. A level entry without an id thus also discards
      // the site and facility read before it.
      return;
    }
    // An id that matches no layer gives an empty URI, and the entry is stored all the same.
    const BString uri = LayerURIOf(converter, layerId);
    auto text = [&](const wchar_t* field) { return entry.GetString(field); };
    switch (kind) {
      case kSite:
        // When the object cannot be made, only this entry is lost and the loop goes on; the other
        // two kinds work alike.
        if (auto site = CreateAs<ICIMSiteLayerProperties>(CLSID_CIMSiteLayerProperties)) {
          site->put_LayerURI(uri.c_str());
          site->put_SublayerID(SublayerIdOf(entry));
          site->put_SiteIDField(text(L"siteIdField").c_str());
          site->put_NameField(text(L"nameField").c_str());
          properties->putref_SiteLayerProperties(site.get());
        }
        break;
      case kFacility:
        if (auto facility = CreateAs<ICIMFacilityLayerProperties>(CLSID_CIMFacilityLayerProperties)) {
          facility->put_LayerURI(uri.c_str());
          facility->put_SublayerID(SublayerIdOf(entry));
          facility->put_FacilityIDField(text(L"facilityIdField").c_str());
          facility->put_SiteIDField(text(L"siteIdField").c_str());
          facility->put_NameField(text(L"nameField").c_str());
          properties->putref_FacilityLayerProperties(facility.get());
        }
        break;
      case kLevel:
        if (auto level = CreateAs<ICIMLevelLayerProperties>(CLSID_CIMLevelLayerProperties)) {
          level->put_LayerURI(uri.c_str());
          level->put_SublayerID(SublayerIdOf(entry));
          level->put_LevelIDField(text(L"levelIdField").c_str());
          level->put_FacilityIDField(text(L"facilityIdField").c_str());
          level->put_LongNameField(text(L"longNameField").c_str());
          level->put_ShortNameField(text(L"shortNameField").c_str());
          level->put_LevelNumberField(text(L"levelNumberField").c_str());
          level->put_VerticalOrderField(text(L"verticalOrderField").c_str());
          properties->putref_LevelLayerProperties(level.get());
        }
        break;
    }
  }
}

ComPtr<ICIMFloorFilter> ReadFloorFilterWidget(const JSONObj& floorFilter) {
  auto filter = CreateAs<ICIMFloorFilter>(CLSID_CIMFloorFilter);
  if (!filter) return nullptr;
  auto flag = [&](const wchar_t* key) {
    // An absent key and an explicit false both give VARIANT_FALSE.
    auto value = floorFilter.GetBool(key);
    return value && *value ? VARIANT_TRUE : VARIANT_FALSE;
  };
  filter->put_Enabled(flag(L"enabled"));
  filter->put_LongNames(flag(L"longNames"));
  filter->put_Minimized(flag(L"minimized"));
  filter->put_PinnedLevels(flag(L"pinnedLevels"));
  filter->put_Site(floorFilter.GetString(L"site").c_str());
  filter->put_Facility(floorFilter.GetString(L"facility").c_str());
  filter->put_Level(floorFilter.GetString(L"level").c_str());
  return filter;
}

}  // namespace ovra
