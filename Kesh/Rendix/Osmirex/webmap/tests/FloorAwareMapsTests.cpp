#include <gtest/gtest.h>

#include "SceneViewTestSupport.h"
#include "webmap/FloorAwareMaps.h"

namespace {

using Kesh::JSONWrapper::JSONObj;
using namespace webmaptest;

struct FloorFixture {
  FloorFixture() {
    map = NewCurrentMap(converter);
    for (const wchar_t* id : {L"sites", L"levels", L"5"}) {
      auto layer = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
      layer->put_URI((std::wstring(L"CIMPATH=layer/") + id + L".json").c_str());
      converter->LayersByWebMapId()[id] = layer;
    }
  }
  ComPtr<ICIMFloorAwareMapProperties> Read(const wchar_t* info) {
    ovra::ReadMapFloorInfo(*converter.object, JSONObj(ParseObject(info).get()), map.get());
    ComPtr<ICIMFloorAwareMapProperties> properties;
    MapView(map.get())->get_FloorAwareMapProperties(properties.GetAddressOf());
    return properties;
  }
  Converter converter;
  ComPtr<ICIMMapDefinition> map;
};

// Layers by their web map id, sublayer ids (-1 when absent), fields in their places; an id that names
// no converted layer, or one of another kind, leaves the URI empty but keeps the fields.
TEST(MapFloorInfo, LayersAndFields) {
  FloorFixture fixture;
  auto properties = fixture.Read(LR"({
      "siteLayer":{"layerId":"sites","siteIdField":"SITE_ID","nameField":"NAME"},
      "facilityLayer":{"layerId":"nowhere","subLayerId":3,"facilityIdField":"FAC","siteIdField":"SITE","nameField":"N"},
      "levelLayer":{"layerId":5,"levelIdField":"LEV","facilityIdField":"FAC","longNameField":"LONG",
                    "shortNameField":"SHORT","levelNumberField":"NUM","verticalOrderField":"ORDER"}})");
  ASSERT_TRUE(properties);
  ComPtr<ICIMSiteLayerProperties> site;
  ComPtr<ICIMFacilityLayerProperties> facility;
  ComPtr<ICIMLevelLayerProperties> level;
  ASSERT_EQ(properties->get_SiteLayerProperties(site.GetAddressOf()), S_OK);
  ASSERT_EQ(properties->get_FacilityLayerProperties(facility.GetAddressOf()), S_OK);
  ASSERT_EQ(properties->get_LevelLayerProperties(level.GetAddressOf()), S_OK);
  BString text;
  LONG sublayer = 0;
  site->get_LayerURI(text.Out());
  EXPECT_EQ(text.str(), L"CIMPATH=layer/sites.json");
  site->get_SublayerID(&sublayer);
  EXPECT_EQ(sublayer, -1);
  site->get_SiteIDField(text.Out());
  EXPECT_EQ(text.str(), L"SITE_ID");
  site->get_NameField(text.Out());
  EXPECT_EQ(text.str(), L"NAME");
  facility->get_LayerURI(text.Out());
  EXPECT_TRUE(text.IsEmpty());
  facility->get_SublayerID(&sublayer);
  EXPECT_EQ(sublayer, 3);
  facility->get_FacilityIDField(text.Out());
  EXPECT_EQ(text.str(), L"FAC");
  level->get_LayerURI(text.Out());
  EXPECT_EQ(text.str(), L"CIMPATH=layer/5.json");
  level->get_VerticalOrderField(text.Out());
  EXPECT_EQ(text.str(), L"ORDER");
  level->get_ShortNameField(text.Out());
  EXPECT_EQ(text.str(), L"SHORT");

  // A layer id of another kind names no layer.
  properties = fixture.Read(LR"({"siteLayer":{"layerId":{"id":"sites"}}})");
  site = nullptr;
  ASSERT_EQ(properties->get_SiteLayerProperties(site.GetAddressOf()), S_OK);
  site->get_LayerURI(text.Out());
  EXPECT_TRUE(text.IsEmpty());
}

// An entry without "layerId" leaves empty floor-aware properties, also after a complete one.
TEST(MapFloorInfo, MissingLayerIdEmptiesTheProperties) {
  for (const wchar_t* info : {LR"({"siteLayer":{"layerId":"sites"},"facilityLayer":{"nameField":"N"}})",
                              LR"({"siteLayer":{"layerId":"sites"},"facilityLayer":{"layerId":null}})"}) {
    FloorFixture fixture;
    auto properties = fixture.Read(info);
    ASSERT_TRUE(properties);
    ComPtr<ICIMSiteLayerProperties> site;
    EXPECT_EQ(properties->get_SiteLayerProperties(site.GetAddressOf()), S_FALSE) << ole::ToUtf8(info);
  }
  FloorFixture fixture;
  EXPECT_FALSE(fixture.Read(L"{}"));
}

TEST(FloorFilterWidget, FlagsAndNames) {
  struct Case {
    const wchar_t* json;
    VARIANT_BOOL enabled, longNames, minimized, pinned;
    const wchar_t* site;
  } cases[] = {
      {LR"({"enabled":true})", VARIANT_TRUE, VARIANT_FALSE, VARIANT_FALSE, VARIANT_FALSE, L""},
      {LR"({"longNames":true,"minimized":true,"pinnedLevels":true,"site":"S","facility":"F","level":"L"})",
       VARIANT_FALSE, VARIANT_TRUE, VARIANT_TRUE, VARIANT_TRUE, L"S"},
      {LR"({"enabled":"yes","site":3})", VARIANT_FALSE, VARIANT_FALSE, VARIANT_FALSE, VARIANT_FALSE, L""},
  };
  for (const Case& c : cases) {
    auto filter = ovra::ReadFloorFilterWidget(JSONObj(ParseObject(c.json).get()));
    ASSERT_TRUE(filter);
    VARIANT_BOOL flag = VARIANT_FALSE;
    filter->get_Enabled(&flag);
    EXPECT_EQ(flag, c.enabled) << ole::ToUtf8(c.json);
    filter->get_LongNames(&flag);
    EXPECT_EQ(flag, c.longNames);
    filter->get_Minimized(&flag);
    EXPECT_EQ(flag, c.minimized);
    filter->get_PinnedLevels(&flag);
    EXPECT_EQ(flag, c.pinned);
    BString site;
    filter->get_Site(site.Out());
    EXPECT_EQ(site.str(), c.site);
  }
}

// Through the web map entry: the bookmarks and floor information reach the map after its layers, the
// floor layers found by the ids of the layers the entry converted.
TEST(WebMapLevelReaders, ThroughTheWebMapEntry) {
  Converter converter;
  auto webMap = ParseObject(LR"({"operationalLayers":[
      {"layerType":"KML","url":"http://h.example/sites.kml","id":"sites"},
      {"layerType":"KML","url":"http://h.example/levels.kml","id":"levels"}],
    "bookmarks":[{"name":"Home","extent":{"xmin":0,"ymin":0,"xmax":10,"ymax":10}}],
    "mapRangeInfo":{"activeRangeName":"floors","fullRangeExtent":[0,4]},
    "mapFloorInfo":{"siteLayer":{"layerId":"sites","nameField":"NAME"},"levelLayer":{"layerId":"levels"}}})");
  ComPtr<ICIMMapDocument> document;
  ASSERT_EQ(converter.converter->ConvertWebMapToCIM(webMap.get(), nullptr, document.GetAddressOf()), S_OK);
  ComPtr<IArrayOfCIMDefinition> maps;
  ComPtr<ICIMDefinition> first;
  ASSERT_EQ(document->get_MapDefinitions(maps.GetAddressOf()), S_OK);
  maps->get_Item(0, first.GetAddressOf());
  ComPtr<ICIMMap> map = first.As<ICIMMap>();
  ComPtr<IArrayOfCIMBookmark> bookmarks;
  ASSERT_EQ(map->get_Bookmarks(bookmarks.GetAddressOf()), S_OK);
  LONG count = 0;
  bookmarks->get_Count(&count);
  EXPECT_EQ(count, 1);
  ComPtr<ICIMSliderSettings> slider;
  ASSERT_EQ(map->get_RangeSliderSettings(slider.GetAddressOf()), S_OK);
  BString uri;
  EXPECT_EQ(slider->get_LayerURI(uri.Out()), S_FALSE);

  ComPtr<ICIMFloorAwareMapProperties> properties;
  ASSERT_EQ(map->get_FloorAwareMapProperties(properties.GetAddressOf()), S_OK);
  ComPtr<ICIMSiteLayerProperties> site;
  ComPtr<ICIMLevelLayerProperties> level;
  ASSERT_EQ(properties->get_SiteLayerProperties(site.GetAddressOf()), S_OK);
  ASSERT_EQ(properties->get_LevelLayerProperties(level.GetAddressOf()), S_OK);
  BString siteURI, levelURI, expectedSite, expectedLevel;
  site->get_LayerURI(siteURI.Out());
  level->get_LayerURI(levelURI.Out());
  converter->LayersByWebMapId()[L"sites"]->get_URI(expectedSite.Out());
  converter->LayersByWebMapId()[L"levels"]->get_URI(expectedLevel.Out());
  EXPECT_FALSE(siteURI.IsEmpty());
  EXPECT_EQ(siteURI.str(), expectedSite.str());
  EXPECT_EQ(levelURI.str(), expectedLevel.str());
}

// The members the map-level readers write survive the map's CIM JSON: read back, the map equals the
// one written.
TEST(WebMapLevelReaders, MembersSurviveTheirJSON) {
  FloorFixture fixture;
  fixture.Read(LR"({"siteLayer":{"layerId":"sites","nameField":"NAME"},"levelLayer":{"layerId":"levels"}})");
  auto properties = ovra::GetOrCreateFloorAwareProperties(fixture.map.get());
  properties->putref_FloorFilter(ovra::ReadFloorFilterWidget(JSONObj(ParseObject(LR"({"enabled":true,"site":"S"})").get())).get());
  auto camera = ovra::CreateAs<ICIMCamera>(CLSID_CIMViewCamera);
  camera->put_Z(12.5);
  camera->put_Tilt(-30);
  auto view = MapView(fixture.map.get());
  view->putref_Camera(camera.get());
  view->put_Clip(VARIANT_TRUE);
  view->put_GroundSurfaceURI(L"CIMPATH=layer/ground.json");

  BString json;
  ASSERT_EQ(fixture.map.As<ICIMObject>()->ToJSON(json.Out()), S_OK);
  ComPtr<ICIMMapDefinition> read = ovra::CreateCIMMapDefinition();
  ASSERT_EQ(read.As<ICIMObject>()->FromJSON(json.c_str()), S_OK) << json.ToUtf8();
  VARIANT_BOOL equal = VARIANT_FALSE;
  ASSERT_EQ(fixture.map.As<IClone>()->IsEqual(read.As<IClone>().get(), &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE) << json.ToUtf8();
}

}  // namespace
