/*
 * Checks the search configuration that WriteApplicationProperties makes of searchable layers and
 * tables, by comparing whole JSON and warning texts. SearchMap builds a map with one layer that
 * meets every condition, and the tests then switch off single conditions or add a table. The ids
 * in the output come from JSON remembered in the converter, so the fixture and the writer have to
 * be given the same converter.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ExportWritersTestSupport.h"
#include "webmap/ApplicationPropertiesWriter.h"

namespace {

using Kesh::JSONWrapper::JSONObj;
using namespace webmaptest;

// The exact flag comes out as "exactMatch" in the JSON. A plain FieldDescription lacks the
// searchable flag and stands for a field nobody asked to search.
ComPtr<ICIMFieldDescription> Searchable(const wchar_t* name, bool exact) {
  ComPtr<ICIMFieldDescription> description = FieldDescription(name);
  description->put_Searchable(VARIANT_TRUE);
  description->put_ExactMatch(exact ? VARIANT_TRUE : VARIANT_FALSE);
  return description;
}

// Replaces the whole list of the table. The order matters, since the expected JSON lists the
// fields in the order given here.
void PutDescriptions(ICIMDisplayTableDefinition* table, std::initializer_list<ComPtr<ICIMFieldDescription>> list) {
  auto descriptions = ovra::CreateAs<IArrayOfCIMFieldDescription>(CLSID_ArrayOfCIMFieldDescription);
  for (const auto& description : list) descriptions->Add(description.get());
  table->putref_FieldDescriptions(descriptions.get());
}

// The sample's countries as a searchable layer of a map, written with the id "countries".
struct SearchMap {
  // Sets up all that the writer asks for: the flags on layer and fields, the layer among the
  // definitions and in the map's list, and its written JSON.
  explicit SearchMap(Converter& converter) {
    map = ovra::CreateCIMMapDefinition();
    definitions = ovra::CreateCIMDefinitionArray();
    layer = SampleFeatureLayer(L"countries", L"CIMPATH=countries.json");
    layer->put_Searchable(VARIANT_TRUE);
    ComPtr<ICIMDisplayTableDefinition> table;
    // The tests count on this being the layer's own table, so that descriptions put on it show up
    // in the output.
    layer->get_FeatureTable(table.GetAddressOf());
    // String and small integer fields are searched; a double gives the warning; the shape is passed over
    // silently, and so is a field the table does not have.
    PutDescriptions(table.get(), {Searchable(L"name", true), Searchable(L"pop_est", false),
                                  Searchable(L"size_class", false), Searchable(L"SHAPE", false),
                                  Searchable(L"gone", false), FieldDescription(L"iso_a3")});
    definitions->Add(layer.As<ICIMDefinition>().get());
    // The same URI as the layer's own, which ties the map's list to the definition added above.
    // The array is freed here after the call.
    SAFEARRAY* uris = Kesh::NewTextsArray({L"CIMPATH=countries.json"});
    MapView(map.get())->put_Layers(uris);
    SafeArrayDestroy(uris);
    // Stands in for an earlier export of the layer. Without this entry the layer is left out, as
    // the "not written" case shows.
    converter->RememberWrittenJSON(layer.As<ICIMDefinition>().get(),
                                   JSONObj(ParseObject(L"{\"id\": \"countries\"}").get()));
  }
  // Open to the tests, which change the layer after construction and before the writer runs.
  ComPtr<ICIMMapDefinition> map;
  ComPtr<IArrayOfCIMDefinition> definitions;
  ComPtr<ICIMFeatureLayerDefinition> layer;
};

TEST(ApplicationPropertiesWriter, LayerEntriesAndWarnings) {
  Converter converter;
  SearchMap fixture(converter);
  // Starts with text in it, so the exact comparison below also proves that the writer replaces the
  // old content and does not append to it.
  BString warnings(L"untouched");
  const JSONObj properties =
      ovra::WriteApplicationProperties(*converter.object, fixture.map.get(), fixture.definitions.get(), nullptr, std::addressof(warnings));
  // Two of the six descriptions remain, each as an entry of its own that repeats the layer id. The
  // field iso_a3 is missing because it is not flagged as searchable.
  EXPECT_EQ(JSONText(properties.Get()),
            "{\"viewing\":{\"search\":{\"enabled\":true,\"layers\":["
            "{\"id\":\"countries\",\"field\":{\"exactMatch\":true,\"name\":\"name\",\"type\":\"ovraFieldTypeString\"}},"
            "{\"id\":\"countries\",\"field\":{\"exactMatch\":false,\"name\":\"size_class\","
            "\"type\":\"ovraFieldTypeSmallInteger\"}}]}}}");
  EXPECT_EQ(warnings.ToUtf8(),
            "WARNING: Sharing search configurations for field type ovraFieldTypeDouble is not supported. Search "
            "configuration for countries:pop_est will not be shared.\n");
}

// What keeps a layer out: no written JSON, no search flag, a base map layer; a table alone gives "tables".
TEST(ApplicationPropertiesWriter, SkippedLayersAndTablesAlone) {
  // Each change breaks one condition of the fixture. The lambdas capture nothing, which lets them
  // convert to plain function pointers.
  struct Case {
    const char* name;
    void (*change)(Converter&, SearchMap&);
  } cases[] = {
      {"not written", [](Converter& c, SearchMap&) { c->WrittenJSON().clear(); }},
      {"not searchable", [](Converter&, SearchMap& m) { m.layer->put_Searchable(VARIANT_FALSE); }},
      {"base map", [](Converter&, SearchMap& m) { m.layer.As<ICIMLayerDefinition>()->put_MapLayerType(1); }},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so one change cannot hide the effect of the next.
    Converter converter;
    SearchMap fixture(converter);
    c.change(converter, fixture);
    BString warnings;
    const JSONObj properties = ovra::WriteApplicationProperties(*converter.object, fixture.map.get(),
                                                                fixture.definitions.get(), nullptr, std::addressof(warnings));
    // With nothing to search even the outer "viewing" object is absent, rather than written as
    // disabled.
    EXPECT_EQ(JSONText(properties.Get()), "{}") << c.name;
  }

  Converter converter;
  SearchMap fixture(converter);
  // Turns the layer off, so the expected text has "tables" and no "layers" member.
  fixture.layer->put_Searchable(VARIANT_FALSE);
  auto table = ovra::CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
  // The layer is made just for its data connection. Through it the standalone table gets a name
  // field, whose type the writer has to report.
  ComPtr<ICIMFeatureLayerDefinition> source = SampleFeatureLayer(L"cities", L"CIMPATH=x.json");
  ComPtr<ICIMDisplayTableDefinition> sourceTable;
  ComPtr<ICIMDataConnection> connection;
  source->get_FeatureTable(sourceTable.GetAddressOf());
  sourceTable->get_DataConnection(connection.GetAddressOf());
  table->putref_DataConnection(connection.get());
  table->put_Name(L"Cities");
  table->put_Searchable(VARIANT_TRUE);
  PutDescriptions(table.As<ICIMDisplayTableDefinition>().get(), {Searchable(L"name", false)});
  // The table needs remembered JSON as a layer does; its "t1" is the id expected below.
  converter->RememberWrittenJSON(table.As<ICIMDefinition>().get(), JSONObj(ParseObject(L"{\"id\": \"t1\"}").get()));
  ComPtr<IArrayOfCIMDefinition> tables = ovra::CreateCIMDefinitionArray();
  tables->Add(table.As<ICIMDefinition>().get());
  BString warnings;
  const JSONObj properties = ovra::WriteApplicationProperties(*converter.object, fixture.map.get(),
                                                              fixture.definitions.get(), tables.get(), std::addressof(warnings));
  EXPECT_EQ(JSONText(properties.Get()),
            "{\"viewing\":{\"search\":{\"enabled\":true,\"tables\":[{\"id\":\"t1\",\"field\":{\"exactMatch\":false,"
            "\"name\":\"name\",\"type\":\"ovraFieldTypeString\"}}]}}}");
  EXPECT_TRUE(warnings.IsEmpty());

  // Without a map and definitions the result is a null object, unlike the empty "{}" of the cases
  // above.
  EXPECT_FALSE(ovra::WriteApplicationProperties(*converter.object, nullptr, nullptr, nullptr, std::addressof(warnings)));
}

}  // namespace
