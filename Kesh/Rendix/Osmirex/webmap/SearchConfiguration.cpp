/*
 * Turns the elements of the viewer's search into search items of the map. The converter's id maps
 * lead from an element to the CIM definition made for it, so layers and tables must be converted
 * before this runs; an id that is not in the maps yet is passed over. The named field is marked
 * first, then the definition is flagged searchable, and last an item with its URI and name goes
 * into the settings. The search has one "enabled" value, which every item added here receives.
 */
#include "webmap/SearchConfiguration.h"

#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/FieldDescriptionDefaults.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

constexpr LONG kFeatureLayerItem = 1;
constexpr LONG kStandaloneTableItem = 2;

// Marks the named field of the table searchable; false when the table has no such field.
bool MarkSearchableField(JSONWebConverter& converter, ICIMDisplayTableDefinition* table, const JSONObj& field) {
  const BString name = field.GetString(L"name");
  if (!table || name.IsEmpty()) return false;
  const std::wstring folder = converter.LocalDataFolder();
  ComPtr<IArrayOfCIMFieldDescription> descriptions =
      Kesh::GetOrCreateDefaultFieldDescriptions(table, folder.empty() ? nullptr : folder.c_str());
  LONG count = 0;
  if (!descriptions || FAILED(descriptions->get_Count(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> description;
    if (FAILED(descriptions->get_Item(i, description.GetAddressOf())) || !description) continue;
    BString fieldName;
    description->get_FieldName(fieldName.Out());
    // Names match without regard to case, so "name" finds a field "NAME". The first match ends the
    // search, and later descriptions stay as they are.
    if (QzCompareNoCase(fieldName.c_str(), name.c_str()) != 0) continue;
    description->put_Searchable(VARIANT_TRUE);
    description->put_ExactMatch(field.GetBool(L"exactMatch").value_or(VARIANT_FALSE) ? VARIANT_TRUE : VARIANT_FALSE);
    // The changed descriptions are set on the table, and a failure here is reported like a missing
    // field, so the caller then adds no search item.
    return SUCCEEDED(table->putref_FieldDescriptions(descriptions.get()));
  }
  return false;
}

void AddSearchItem(ICIMSearchSettings* settings, const wchar_t* uri, bool enabled, LONG kind, const wchar_t* name) {
  ComPtr<ICIMSearchItem> item = CreateAs<ICIMSearchItem>(CLSID_CIMSearchItem);
  ComPtr<IArrayOfCIMSearchItem> items;
  if (!item) return;
  // Items already in the settings are kept. A missing array is created and attached to the
  // settings before the item is filled; if that fails, no item is added.
  if (settings->get_SearchItems(items.GetAddressOf()) != S_OK || !items) {
    items = CreateAs<IArrayOfCIMSearchItem>(CLSID_ArrayOfCIMSearchItem);
    if (!items || FAILED(settings->putref_SearchItems(items.get()))) return;
  }
  item->put_DefinitionURI(uri);
  item->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE);
  item->put_ItemKind(kind);
  item->put_Name(name);
  items->Add(item.get());
}

void ReadSearchLayer(JSONWebConverter& converter, const JSONObj& element, ICIMSearchSettings* settings, bool enabled) {
  auto found = converter.LayersByWebMapId().find(element.GetString(L"id").str());
  if (found == converter.LayersByWebMapId().end()) return;
  ICIMLayerDefinition* layer = found->second.get();
  ComPtr<ICIMGeoFeatureLayerDefinition> geoFeature = Kesh::As<ICIMGeoFeatureLayerDefinition>(layer);
  ComPtr<ICIMFeatureLayerDefinition> feature = Kesh::As<ICIMFeatureLayerDefinition>(layer);
  ComPtr<ICIMDisplayTableDefinition> table;
  // A layer has to offer both interfaces and a feature table, since the searchable flag sits on
  // the one and the fields on the other.
  if (!geoFeature || !feature || feature->get_FeatureTable(table.GetAddressOf()) != S_OK || !table) return;
  // The field decides first: when it is not found, the layer is neither flagged searchable nor
  // listed, so no item points to a layer without a search field.
  if (!MarkSearchableField(converter, table.get(), element.GetChild(L"field"))) return;
  feature->put_Searchable(VARIANT_TRUE);
  BString uri, name;
  layer->get_URI(uri.Out());
  layer->get_Name(name.Out());
  AddSearchItem(settings, uri.c_str(), enabled, kFeatureLayerItem, name.c_str());
}

void ReadSearchTable(JSONWebConverter& converter, const JSONObj& element, ICIMSearchSettings* settings, bool enabled) {
  const std::wstring id = element.GetString(L"id").str();
  ComPtr<ICIMStandaloneTableDefinition> table;
  // The layer map is tried when the id is missing from the table map, not when the entry found
  // there turns out to be no standalone table.
  if (auto found = converter.TablesByWebMapId().find(id); found != converter.TablesByWebMapId().end())
    table = Kesh::As<ICIMStandaloneTableDefinition>(found->second.get());
  else if (auto layer = converter.LayersByWebMapId().find(id); layer != converter.LayersByWebMapId().end())
    table = Kesh::As<ICIMStandaloneTableDefinition>(layer->second.get());
  ComPtr<ICIMDisplayTableDefinition> display = Kesh::As<ICIMDisplayTableDefinition>(table.get());
  if (!table || !display) return;
  if (!MarkSearchableField(converter, display.get(), element.GetChild(L"field"))) return;
  table->put_Searchable(VARIANT_TRUE);
  BString uri, name;
  table->get_URI(uri.Out());
  table->get_Name(name.Out());
  AddSearchItem(settings, uri.c_str(), enabled, kStandaloneTableItem, name.c_str());
}

}  // namespace

void ReadSearchConfiguration(JSONWebConverter& converter, IJSONObject* applicationProperties, ICIMMap* map) {
  if (!applicationProperties || !map) return;
  const JSONObj search = JSONObj(applicationProperties).GetNestedChild(L"viewing.search");
  // A missing "enabled" counts as false. The items are still written, but switched off.
  const bool enabled = search.GetBool(L"enabled").value_or(VARIANT_FALSE) != VARIANT_FALSE;
  const JSONArr layers = search.GetArray(L"layers");
  const JSONArr tables = search.GetArray(L"tables");
  // Leaving here, before the settings are fetched or created, keeps a map without search lists
  // from getting an empty settings object.
  if (!layers && !tables) return;

  ComPtr<ICIMSearchSettings> settings;
  // Existing settings are extended, not replaced. New ones are attached to the map first, and the
  // walks below fill them through the same pointer.
  if (map->get_SearchSettings(settings.GetAddressOf()) != S_OK || !settings) {
    settings = CreateAs<ICIMSearchSettings>(CLSID_CIMSearchSettings);
    if (!settings || FAILED(map->putref_SearchSettings(settings.get()))) return;
  }
  // Elements that are not objects are skipped by the walk.
  layers.ForEachObject([&](const JSONObj& element) { ReadSearchLayer(converter, element, settings.get(), enabled); });
  tables.ForEachObject([&](const JSONObj& element) { ReadSearchTable(converter, element, settings.get(), enabled); });
}

}  // namespace ovra
