#include <string>

#include <gtest/gtest.h>

#include "ExportWritersTestSupport.h"
#include "webmap/FloorInfoWriter.h"

namespace {

using Kesh::JSONWrapper::JSONObj;
using namespace webmaptest;

ComPtr<ICIMFloorAwareMapProperties> FloorSettings(const wchar_t* siteURI, const wchar_t* facilityURI,
                                                  LONG levelSublayer) {
  auto settings = ovra::CreateAs<ICIMFloorAwareMapProperties>(CLSID_CIMFloorAwareMapProperties);
  if (siteURI) {
    auto site = ovra::CreateAs<ICIMSiteLayerProperties>(CLSID_CIMSiteLayerProperties);
    site->put_LayerURI(siteURI);
    site->put_SublayerID(-1);
    site->put_SiteIDField(L"SITE_ID");
    site->put_NameField(L"NAME");
    settings->putref_SiteLayerProperties(site.get());
  }
  auto facility = ovra::CreateAs<ICIMFacilityLayerProperties>(CLSID_CIMFacilityLayerProperties);
  facility->put_LayerURI(facilityURI);
  facility->put_SublayerID(-1);
  facility->put_FacilityIDField(L"FACILITY_ID");
  facility->put_SiteIDField(L"SITE_ID");
  facility->put_NameField(L"NAME");
  settings->putref_FacilityLayerProperties(facility.get());
  auto level = ovra::CreateAs<ICIMLevelLayerProperties>(CLSID_CIMLevelLayerProperties);
  level->put_LayerURI(L"CIMPATH=levels.json");
  level->put_SublayerID(levelSublayer);
  level->put_LevelIDField(L"LEVEL_ID");
  level->put_FacilityIDField(L"FACILITY_ID");
  level->put_LongNameField(L"LONG");
  level->put_ShortNameField(L"SHORT");
  level->put_LevelNumberField(L"NUMBER");
  level->put_VerticalOrderField(L"ORDER");
  settings->putref_LevelLayerProperties(level.get());
  return settings;
}

std::string FloorInfoOf(ComPtr<ICIMFloorAwareMapProperties> settings) {
  ComPtr<IJSONObject> document = ovra::CreateJSONObject();
  ovra::WriteMapFloorInfo(settings, document.get());
  return JSONText(document.get());
}

// The site layer only when it has a URI; sub-layer id -1 left out; no facility URI, no floor info at all.
TEST(FloorInfoWriter, MapFloorInfo) {
  const std::string facility =
      "\"facilityLayer\":{\"layerUri\":\"CIMPATH=facilities.json\",\"facilityIdField\":\"FACILITY_ID\","
      "\"siteIdField\":\"SITE_ID\",\"nameField\":\"NAME\"}";
  const std::string level =
      "\"levelIdField\":\"LEVEL_ID\",\"facilityIdField\":\"FACILITY_ID\",\"longNameField\":\"LONG\","
      "\"shortNameField\":\"SHORT\",\"levelNumberField\":\"NUMBER\",\"verticalOrderField\":\"ORDER\"}";
  struct Case {
    const wchar_t* site;
    const wchar_t* facility;
    LONG levelSublayer;
    std::string expected;
  } cases[] = {
      {nullptr, L"CIMPATH=facilities.json", -1,
       "{\"mapFloorInfo\":{" + facility + ",\"levelLayer\":{\"layerUri\":\"CIMPATH=levels.json\"," + level + "}}"},
      {L"", L"CIMPATH=facilities.json", 3,
       "{\"mapFloorInfo\":{" + facility + ",\"levelLayer\":{\"layerUri\":\"CIMPATH=levels.json\",\"subLayerId\":3," +
           level + "}}"},
      {L"CIMPATH=sites.json", L"CIMPATH=facilities.json", -1,
       "{\"mapFloorInfo\":{\"siteLayer\":{\"layerUri\":\"CIMPATH=sites.json\",\"siteIdField\":\"SITE_ID\","
       "\"nameField\":\"NAME\"}," +
           facility + ",\"levelLayer\":{\"layerUri\":\"CIMPATH=levels.json\"," + level + "}}"},
      {nullptr, L"", -1, "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloorInfoOf(FloorSettings(c.site, c.facility, c.levelSublayer)), c.expected);
  EXPECT_EQ(FloorInfoOf(ovra::CreateAs<ICIMFloorAwareMapProperties>(CLSID_CIMFloorAwareMapProperties)), "{}");
  ovra::WriteMapFloorInfo(nullptr, nullptr);
}

ComPtr<ICIMLayerFloorFilterSettings> FloorField(const wchar_t* field) {
  auto settings = ovra::CreateAs<ICIMLayerFloorFilterSettings>(CLSID_CIMLayerFloorFilterSettings);
  settings->put_FloorField(field);
  settings->put_FilterType(3);
  return settings;
}

// A feature layer names its floor field when its table has it.
TEST(FloorInfoWriter, FeatureLayerFloorField) {
  Converter converter;
  for (const auto& [field, written] : {std::pair{L"name", true}, std::pair{L"no_such_floor", false}}) {
    ComPtr<ICIMFeatureLayerDefinition> layer = SampleFeatureLayer(L"cities", L"CIMPATH=cities.json");
    ComPtr<ICIMDisplayTableDefinition> table;
    layer->get_FeatureTable(table.GetAddressOf());
    table->putref_LayerFloorFilterSettings(FloorField(field).get());
    JSONObj json(ovra::CreateJSONObject().get());
    ovra::WriteLayerFloorInfo(*converter.object, layer.As<ICIMLayerDefinition>().get(), nullptr, json);
    EXPECT_EQ(JSONText(json.Get()),
              written ? "{\"floorInfo\":{\"floorField\":\"" + BString(field).ToUtf8() + "\"}}" : std::string("{}"));
  }
}

// A scene layer's floor field is looked up, ignoring case, among its live data's fields under the names of
// the host's field map: a field mapped to another name no longer matches.
TEST(FloorInfoWriter, SceneLayerFloorFieldUnderTheFieldMap) {
  Converter converter;
  auto layer = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMSceneServiceLayer);
  layer->put_URI(L"CIMPATH=rooms.json");
  ComPtr<FakeResolver> resolver = NewFakeResolver();
  FakeLiveLayer& live = resolver->For(layer.get());
  live.floorSettings = FloorField(L"LEVEL_ID");
  auto write = [&] {
    live.fields = ovra::CreateAs<IArrayOfCIMFieldDescription>(CLSID_ArrayOfCIMFieldDescription);
    live.fields->Add(FieldDescription(L"OBJECTID").get());
    live.fields->Add(FieldDescription(L"level_id").get());
    JSONObj json(ovra::CreateJSONObject().get());
    ovra::WriteLayerFloorInfo(*converter.object, layer.get(), resolver.get(), json);
    return JSONText(json.Get());
  };
  EXPECT_EQ(write(), "{\"floorInfo\":{\"floorField\":\"LEVEL_ID\"}}");
  // Without a resolver nothing is looked up.
  JSONObj json(ovra::CreateJSONObject().get());
  ovra::WriteLayerFloorInfo(*converter.object, layer.get(), nullptr, json);
  EXPECT_EQ(JSONText(json.Get()), "{}");

  converter->LayerFieldMaps()[L"CIMPATH=rooms.json"] =
      JSONObj(ParseObject(L"{\"level_id\": {\"name\": \"FLOOR\"}}").get());
  EXPECT_EQ(write(), "{}");
}

// The field map of the definition's URI renames its descriptions; other URIs and unmapped fields are kept.
TEST(FloorInfoWriter, FieldMapApplied) {
  Converter converter;
  converter->LayerFieldMaps()[L"CIMPATH=a.json"] =
      JSONObj(ParseObject(L"{\"name\": {\"name\": \"NAME_EN\"}, \"pop\": {}, \"x\": 1}").get());
  auto descriptions = ovra::CreateAs<IArrayOfCIMFieldDescription>(CLSID_ArrayOfCIMFieldDescription);
  for (const wchar_t* name : {L"name", L"pop", L"other"}) descriptions->Add(FieldDescription(name).get());
  auto names = [&] {
    std::wstring joined;
    for (LONG i = 0; i < 3; ++i) {
      ComPtr<ICIMFieldDescription> description;
      descriptions->get_Item(i, description.GetAddressOf());
      BString name;
      description->get_FieldName(name.Out());
      joined += name.str() + L";";
    }
    return joined;
  };
  ComPtr<ICIMFeatureLayerDefinition> other = SampleFeatureLayer(L"cities", L"CIMPATH=b.json");
  ovra::ApplyLayerFieldMap(*converter.object, other.As<ICIMDefinition>().get(), descriptions.get());
  EXPECT_EQ(names(), L"name;pop;other;");
  ComPtr<ICIMFeatureLayerDefinition> mapped = SampleFeatureLayer(L"cities", L"CIMPATH=a.json");
  ovra::ApplyLayerFieldMap(*converter.object, mapped.As<ICIMDefinition>().get(), descriptions.get());
  EXPECT_EQ(names(), L"NAME_EN;pop;other;");
  ovra::ApplyLayerFieldMap(*converter.object, nullptr, descriptions.get());
}

}  // namespace
