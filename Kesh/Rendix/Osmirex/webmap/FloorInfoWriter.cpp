/*
 * Writes floor settings from CIM objects into web map JSON. WriteMapFloorInfo fills the document's
 * "mapFloorInfo" from the map's site, facility and level properties, while WriteLayerFloorInfo
 * puts a floor field on one layer after checking that the layer really has that field. Feature
 * layers are checked against their data table, indexed scene layers against the field descriptions
 * of the live layer, renamed first by the converter's field maps. Missing settings end the work
 * without an error.
 */
#include "webmap/FloorInfoWriter.h"

#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/MultidimensionalSource.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Tabulon/Table.h>

#include "webmap/JSONWebConverter.h"
#include "webmap/WebMapResolver.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONObj;

// A member object of `parent`, made when it has none.
JSONObj ChildOrNew(IJSONObject* parent, const wchar_t* name) {
  // A null parent or a failed creation gives an empty object, which the callers test before
  // writing. An existing member is reused, so its other keys stay.
  if (!parent) return {};
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (SUCCEEDED(parent->GetChild(BString(name), child.GetAddressOf(), &found)) && found && child)
    return JSONObj(child.get());
  // Clears whatever the lookup may have left in the pointer before it is passed out a second time.
  child = nullptr;
  if (FAILED(parent->CreateMemberObject(BString(name), child.GetAddressOf())) || !child) return {};
  return JSONObj(child.get());
}

void PutText(IJSONObject* target, const wchar_t* key, const BString& value) {
  // An empty value is still passed on as an empty string, so the key is not skipped.
  target->AddString(BString(key), value.IsEmpty() ? BString(L"") : value);
}

// "layerUri" and "subLayerId" (left out for -1), then the layer's field keys.
JSONObj BeginLayerEntry(IJSONObject* floorInfo, const wchar_t* key, const BString& uri, LONG sublayerId) {
  JSONObj entry = ChildOrNew(floorInfo, key);
  if (!entry) return entry;
  PutText(entry.Get(), L"layerUri", uri);
  // Sublayer 0 is a real id and is written; -1 means there is none.
  if (sublayerId != -1) entry.Get()->AddLong(BString(L"subLayerId"), sublayerId);
  return entry;
}

// The floor field of the settings, empty without settings.
BString FloorFieldOf(ICIMLayerFloorFilterSettings* settings) {
  BString field;
  if (settings) settings->get_FloorField(field.Out());
  return field;
}

void PutFloorField(const JSONObj& layerJSON, const BString& field) {
  JSONObj floorInfo = ChildOrNew(layerJSON.Get(), WebMapConstants::c_floorInfo);
  if (!floorInfo) return;
  // Removed first so that the new value takes the place of an earlier one; the rest of the floor
  // info object is left alone.
  floorInfo.Get()->RemoveProperty(BString(L"floorField"));
  floorInfo.Get()->AddString(BString(L"floorField"), field);
}

}  // namespace

void WriteMapFloorInfo(ComPtr<ICIMFloorAwareMapProperties> settings, IJSONObject* document) {
  if (!settings || !document) return;
  ComPtr<ICIMSiteLayerProperties> site;
  ComPtr<ICIMFacilityLayerProperties> facility;
  ComPtr<ICIMLevelLayerProperties> level;
  settings->get_SiteLayerProperties(site.GetAddressOf());
  // Facility and level are both required, the site is optional: its result is not checked and
  // `site` may stay null.
  if (settings->get_FacilityLayerProperties(facility.GetAddressOf()) != S_OK || !facility ||
      settings->get_LevelLayerProperties(level.GetAddressOf()) != S_OK || !level)
    return;
  BString siteURI, facilityURI, levelURI;
  if (site) site->get_LayerURI(siteURI.Out());
  facility->get_LayerURI(facilityURI.Out());
  level->get_LayerURI(levelURI.Out());
  // This test comes before "mapFloorInfo" is made, so an incomplete setup leaves no partial object
  // in the document.
  if (facilityURI.IsEmpty() || levelURI.IsEmpty()) return;

  JSONObj floorInfo = ChildOrNew(document, L"mapFloorInfo");
  if (!floorInfo) return;
  // Calls one text getter of the interface given as the first argument. The result of the call is
  // not looked at: if it yields nothing, the text stays empty and PutText handles it.
  auto text = [](auto* object, HRESULT (std::remove_pointer_t<decltype(object)>::*get)(BSTR*)) {
    BString value;
    (object->*get)(value.Out());
    return value;
  };
  LONG sublayer = -1;
  // The URI is read only through a non-null `site`, so a non-empty one also proves that `site` can
  // be used here.
  if (!siteURI.IsEmpty()) {
    site->get_SublayerID(&sublayer);
    if (JSONObj entry = BeginLayerEntry(floorInfo.Get(), L"siteLayer", siteURI, sublayer)) {
      PutText(entry.Get(), L"siteIdField", text(site.get(), &ICIMSiteLayerProperties::get_SiteIDField));
      PutText(entry.Get(), L"nameField", text(site.get(), &ICIMSiteLayerProperties::get_NameField));
    }
  }
  // Set back before each getter. If the site had sublayer 3 and the facility's getter set nothing,
  // the 3 would otherwise be written for the facility.
  sublayer = -1;
  facility->get_SublayerID(&sublayer);
  if (JSONObj entry = BeginLayerEntry(floorInfo.Get(), L"facilityLayer", facilityURI, sublayer)) {
    PutText(entry.Get(), L"facilityIdField", text(facility.get(), &ICIMFacilityLayerProperties::get_FacilityIDField));
    PutText(entry.Get(), L"siteIdField", text(facility.get(), &ICIMFacilityLayerProperties::get_SiteIDField));
    PutText(entry.Get(), L"nameField", text(facility.get(), &ICIMFacilityLayerProperties::get_NameField));
  }
  sublayer = -1;
  level->get_SublayerID(&sublayer);
  if (JSONObj entry = BeginLayerEntry(floorInfo.Get(), L"levelLayer", levelURI, sublayer)) {
    PutText(entry.Get(), L"levelIdField", text(level.get(), &ICIMLevelLayerProperties::get_LevelIDField));
    PutText(entry.Get(), L"facilityIdField", text(level.get(), &ICIMLevelLayerProperties::get_FacilityIDField));
    PutText(entry.Get(), L"longNameField", text(level.get(), &ICIMLevelLayerProperties::get_LongNameField));
    PutText(entry.Get(), L"shortNameField", text(level.get(), &ICIMLevelLayerProperties::get_ShortNameField));
    PutText(entry.Get(), L"levelNumberField", text(level.get(), &ICIMLevelLayerProperties::get_LevelNumberField));
    PutText(entry.Get(), L"verticalOrderField", text(level.get(), &ICIMLevelLayerProperties::get_VerticalOrderField));
  }
}

void WriteLayerFloorInfo(JSONWebConverter& converter, ICIMLayerDefinition* layer, IUnknown* mapResolver,
                         const JSONObj& layerJSON) {
  if (!layer || !layerJSON) return;
  if (ComPtr<ICIMFeatureLayerDefinition> feature = Kesh::As<ICIMFeatureLayerDefinition>(layer)) {
    ComPtr<ICIMDisplayTableDefinition> table;
    ComPtr<ICIMLayerFloorFilterSettings> settings;
    if (feature->get_FeatureTable(table.GetAddressOf()) != S_OK || !table ||
        table->get_LayerFloorFilterSettings(settings.GetAddressOf()) != S_OK)
      return;
    // The settings can be null even after S_OK; FloorFieldOf then gives an empty name and nothing
    // is written. Leaving here also spares opening the data of layers without a floor field.
    const BString floorField = FloorFieldOf(settings.get());
    if (floorField.IsEmpty()) return;
    ComPtr<ICIMDataConnection> connection;
    ComPtr<ITable> data;
    if (Kesh::GetDataConnectionFromDataElement(layer, connection.GetAddressOf()) != S_OK || !connection ||
        FAILED(Kesh::GetTableFromDataConnection(connection.get(), data.GetAddressOf())) || !data)
      return;
    LONG index = -1;
    // The field is written only if the data table has it, so a setting that names a removed field
    // does not reach the JSON.
    if (SUCCEEDED(data->FindField(floorField, &index)) && index >= 0) PutFloorField(layerJSON, floorField);
    // A feature layer ends here in every case and never reaches the scene layer check below.
    return;
  }
  if (!Kesh::As<ICIMIndexedSceneLayerDefinition>(layer) || !mapResolver) return;
  ComPtr<IWebMapLiveLayer> live = ResolveLiveLayer(mapResolver, layer);
  ComPtr<ICIMLayerFloorFilterSettings> settings;
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  if (!live || live->get_FloorSettings(settings.GetAddressOf()) != S_OK) return;
  const BString floorField = FloorFieldOf(settings.get());
  if (floorField.IsEmpty() || live->GetFieldDescriptions(descriptions.GetAddressOf()) != S_OK || !descriptions) return;
  // Must run before the search, which then sees the new names. If the field map turns "LevelID"
  // into "floor_no", a floor field "floor_no" is found and "LevelID" no longer is.
  ApplyLayerFieldMap(converter, Kesh::As<ICIMDefinition>(layer).get(), descriptions.get());
  LONG count = 0;
  descriptions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> description;
    if (FAILED(descriptions->get_Item(i, description.GetAddressOf())) || !description) continue;
    BString name;
    description->get_FieldName(name.Out());
    // Case is ignored in the match, but the name is written as the settings spell it, not as the
    // description does.
    if (QzCompareNoCase(name.c_str(), floorField.c_str()) == 0) {
      PutFloorField(layerJSON, floorField);
      return;
    }
  }
}

void ApplyLayerFieldMap(JSONWebConverter& converter, ICIMDefinition* definition,
                        IArrayOfCIMFieldDescription* descriptions) {
  // Renames the given descriptions in place. The field maps are keyed by layer URI; inside one,
  // each member is named after the current field and holds the new "name", as in {"FLOOR":
  // {"name": "floor_no"}}.
  if (!definition || !descriptions || converter.LayerFieldMaps().empty()) return;
  BString uri;
  definition->get_URI(uri.Out());
  auto found = converter.LayerFieldMaps().find(uri.str());
  // A layer without a field map keeps all its names.
  if (found == converter.LayerFieldMaps().end() || !found->second) return;
  const JSONObj& fieldMap = found->second;
  LONG count = 0;
  descriptions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> description;
    if (FAILED(descriptions->get_Item(i, description.GetAddressOf())) || !description) continue;
    BString name;
    description->get_FieldName(name.Out());
    if (name.IsEmpty()) continue;
    // The lookup uses the name the description has now, so a second call on the same descriptions
    // can rename again: with A to B and B to C in the map, A becomes B first and C the next time.
    const JSONObj entry = fieldMap.GetChild(name.c_str());
    if (!entry) continue;
    const BString newName = entry.GetString(L"name");
    // An entry without a new name leaves the field as it is, so a description never ends up
    // nameless.
    if (!newName.IsEmpty()) description->put_FieldName(newName.c_str());
  }
}

}  // namespace ovra
