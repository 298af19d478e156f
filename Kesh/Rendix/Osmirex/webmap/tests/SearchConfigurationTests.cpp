// The viewer's search configuration: search items and searchable fields of converted layers and tables.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>

#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/SearchConfiguration.h"

namespace {

using webmaptest::Converter;
using webmaptest::ParseObject;

// Checks how ReadSearchConfiguration turns the viewer's search JSON into search items on the map
// and searchable flags on fields, layers and tables. A test first registers its layers or tables
// in the converter under their web map ids, since the reader finds them there, and then calls the
// fixture's Read. Results are read back from two places: Items lists what the map view received,
// and SearchableFields lists what changed in a layer's field descriptions. Both return plain
// strings, so one comparison covers content, order and count.
ComPtr<IArrayOfCIMFieldDescription> Fields(std::initializer_list<const wchar_t*> names) {
  auto fields = ovra::CreateArrayOfCIMFieldDescription();
  for (const wchar_t* name : names) {
    auto field = ovra::CreateAs<ICIMFieldDescription>(CLSID_CIMFieldDescription);
    field->put_FieldName(name);
    fields->Add(field.get());
  }
  return fields;
}

// A feature layer with the fields, known to the converter under the web map id.
ComPtr<ICIMLayerDefinition> AddFeatureLayer(Converter& converter, const wchar_t* id, const wchar_t* uri) {
  auto layer = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  auto table = ovra::CreateCIMFeatureTable();
  table->putref_FieldDescriptions(Fields({L"NAME", L"POP_EST"}).get());
  Kesh::As<ICIMFeatureLayerDefinition>(layer.get())->putref_FeatureTable(table.get());
  layer->put_URI(uri);
  layer->put_Name(id);
  // The search JSON refers to a layer by this id, whereas the resulting search item carries the
  // layer's URI.
  converter->LayersByWebMapId()[id] = layer;
  return layer;
}

// "field name", searchable, exact match of the layer's field descriptions.
std::vector<std::wstring> SearchableFields(ICIMLayerDefinition* layer) {
  std::vector<std::wstring> found;
  ComPtr<ICIMDisplayTableDefinition> table;
  Kesh::As<ICIMFeatureLayerDefinition>(layer)->get_FeatureTable(table.GetAddressOf());
  ComPtr<IArrayOfCIMFieldDescription> fields;
  table->get_FieldDescriptions(fields.GetAddressOf());
  LONG count = 0;
  fields->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> field;
    fields->get_Item(i, field.GetAddressOf());
    VARIANT_BOOL searchable = VARIANT_FALSE, exact = VARIANT_FALSE;
    BString name;
    field->get_FieldName(name.Out());
    field->get_Searchable(&searchable);
    field->get_ExactMatch(&exact);
    // Fields that are not searchable are left out, so an expected list also proves that no other
    // field was switched on.
    if (searchable) found.push_back(name.str() + (exact ? L" exact" : L""));
  }
  return found;
}

// URI, enabled, kind of each search item.
std::vector<std::wstring> Items(ICIMMap* map) {
  std::vector<std::wstring> items;
  ComPtr<ICIMSearchSettings> settings;
  ComPtr<IArrayOfCIMSearchItem> array;
  // Comparing with S_OK matters: a map without settings answers S_FALSE, which is a success code
  // but leaves the pointer null.
  if (map->get_SearchSettings(settings.GetAddressOf()) != S_OK ||
      settings->get_SearchItems(array.GetAddressOf()) != S_OK)
    return items;
  LONG count = 0;
  array->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSearchItem> item;
    array->get_Item(i, item.GetAddressOf());
    BString uri;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    LONG kind = 0;
    item->get_DefinitionURI(uri.Out());
    item->get_Enabled(&enabled);
    item->get_ItemKind(&kind);
    // An enabled layer item, for example, reads as its URI followed by " on 1", and a disabled
    // table item ends in " off 2".
    items.push_back(uri.str() + (enabled ? L" on " : L" off ") + std::to_wstring(kind));
  }
  return items;
}

// Holds a fresh converter and map for each test, so registered ids and search settings do not
// carry over.
class Search : public ::testing::Test {
 protected:
  void Read(const wchar_t* search) {
    // The reader expects the whole viewer object, so the test's search object is placed under
    // viewing.search.
    const std::wstring text = std::wstring(L"{\"viewing\": {\"search\": ") + search + L"}}";
    ovra::ReadSearchConfiguration(*converter.object, ParseObject(text.c_str()).get(), view.get());
  }
  Converter converter;
  ComPtr<ICIMMapDefinition> map = ovra::CreateCIMMapDefinition();
  // Made from map, which must therefore be declared before it; both refer to the same map object,
  // seen through different interfaces.
  ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(map.get());
};

TEST_F(Search, DisabledSearchStillAddsItemsAndFieldsMatchWithoutCase) {
  auto countries = AddFeatureLayer(converter, L"countries", L"CIMPATH=countries.json");
  Read(L"{\"enabled\": false, \"layers\": [{\"id\": \"countries\", \"field\": {\"name\": \"name\", \"exactMatch\": true}},"
       L" {\"id\": \"countries\", \"field\": {\"name\": \"pop_est\"}}]}");
  // Two entries for one layer give two items, without merging. The false enabled value only turns
  // them off; it does not stop the fields and the layer from becoming searchable.
  EXPECT_EQ(Items(view.get()), (std::vector<std::wstring>{L"CIMPATH=countries.json off 1",
                                                         L"CIMPATH=countries.json off 1"}));
  // The JSON says name and pop_est, yet the layer's own spelling is found. Only the first entry
  // asks for an exact match.
  EXPECT_EQ(SearchableFields(countries.get()), (std::vector<std::wstring>{L"NAME exact", L"POP_EST"}));
  VARIANT_BOOL searchable = VARIANT_FALSE;
  Kesh::As<ICIMFeatureLayerDefinition>(countries.get())->get_Searchable(&searchable);
  EXPECT_EQ(searchable, VARIANT_TRUE);
}

TEST_F(Search, EntriesThatNameNothingSearchableAreSkipped) {
  AddFeatureLayer(converter, L"countries", L"CIMPATH=countries.json");
  auto image = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMMapImageLayer);
  converter->LayersByWebMapId()[L"image"] = image;
  // Of nine entries one survives. In order, the layers fail as a number, a plain string, a layer
  // of an unsuited kind, an unknown id, an empty field name, a field the layer lacks, and a field
  // given as text; the eighth is good. The table entry names an id that is registered only among
  // the layers.
  Read(L"{\"enabled\": true, \"layers\": [7, \"countries\", {\"id\": \"image\", \"field\": {\"name\": \"NAME\"}},"
       L" {\"id\": \"nowhere\", \"field\": {\"name\": \"NAME\"}}, {\"id\": \"countries\", \"field\": {\"name\": \"\"}},"
       L" {\"id\": \"countries\", \"field\": {\"name\": \"AREA\"}}, {\"id\": \"countries\", \"field\": \"NAME\"},"
       L" {\"id\": \"countries\", \"field\": {\"name\": \"NAME\"}}], \"tables\": [{\"id\": \"countries\"}]}");
  EXPECT_EQ(Items(view.get()), (std::vector<std::wstring>{L"CIMPATH=countries.json on 1"}));
}

TEST_F(Search, TablesGiveItemsOfTheirOwnKind) {
  auto table = ovra::CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
  // A standalone table is itself the display table, so its fields are set on it directly and not
  // through a feature table.
  Kesh::As<ICIMDisplayTableDefinition>(table.get())->putref_FieldDescriptions(Fields({L"CODE"}).get());
  table->put_URI(L"CIMPATH=codes.json");
  converter->TablesByWebMapId()[L"codes"] = Kesh::As<ICIMDefinition>(table.get());
  Read(L"{\"enabled\": true, \"tables\": [{\"id\": \"codes\", \"field\": {\"name\": \"Code\"}}]}");
  // Kind 2 marks a table item where layers give 1; Code in the JSON has matched the field CODE.
  EXPECT_EQ(Items(view.get()), (std::vector<std::wstring>{L"CIMPATH=codes.json on 2"}));
  VARIANT_BOOL searchable = VARIANT_FALSE;
  table->get_Searchable(&searchable);
  EXPECT_EQ(searchable, VARIANT_TRUE);
}

TEST_F(Search, WithoutLayersAndTablesNoSettingsAreMade) {
  Read(L"{\"enabled\": true}");
  ComPtr<ICIMSearchSettings> settings;
  // S_FALSE means that no settings object was attached, which differs from an attached one with an
  // empty item list.
  EXPECT_EQ(view->get_SearchSettings(settings.GetAddressOf()), S_FALSE);
  // A null viewer object is accepted too and leaves the map as it was.
  ovra::ReadSearchConfiguration(*converter.object, nullptr, view.get());
  EXPECT_EQ(view->get_SearchSettings(settings.GetAddressOf()), S_FALSE);
}

}  // namespace
