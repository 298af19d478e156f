// Floor layers of a mobile map named by the ids of their written layers.
#include <string>

#include <gtest/gtest.h>

#include "ExportWritersTestSupport.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/MobileFloorLayerReferences.h"

namespace {

using namespace webmaptest;

// Runs the floor references of a map's JSON through WriteMobileFloorLayerReferences and compares
// the complete text left behind. SetUp seeds the converter's ids by layer URI; Written parses a
// map, lets the function change that object in place and returns its text. The ids have to be in
// the converter before the rewrite, since that is where the function looks them up.
class MobileFloorLayerReferences : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& ids = converter_->MobileItemIdsByLayerURI();
    ids[L"CIMPATH=map/sites.json"] = L"site-id";
    ids[L"CIMPATH=map/facilities.json"] = L"facility-id";
    // The key is present but its id is empty, so a lookup that only tested for the key would trade
    // a usable URI for nothing.
    ids[L"CIMPATH=map/unnamed.json"] = L"";
  }
  std::string Written(const wchar_t* map) {
    ComPtr<IJSONObject> json = ParseObject(map);
    ovra::WriteMobileFloorLayerReferences(*converter_.object, json.get());
    return JSONText(json.get());
  }
  Converter converter_;
};

// The id is not put in the URI's place: layerUri goes away and layerId is added at the end, so
// siteLayer reads nameField, then layerId.
TEST_F(MobileFloorLayerReferences, UrisOfWrittenLayersBecomeIds) {
  // Keys match in another letter case; a layer not written (or written without id) keeps its URI.
  EXPECT_EQ(Written(LR"({"mapFloorInfo":{"siteLayer":{"layerUri":"cimpath=MAP/Sites.json","nameField":"NAME"},
      "facilityLayer":{"layerUri":"CIMPATH=map/facilities.json"},"levelLayer":{"layerUri":"CIMPATH=map/levels.json"}}})"),
            R"({"mapFloorInfo":{"siteLayer":{"nameField":"NAME","layerId":"site-id"},)"
            R"("facilityLayer":{"layerId":"facility-id"},"levelLayer":{"layerUri":"CIMPATH=map/levels.json"}}})");
  EXPECT_EQ(Written(LR"({"mapFloorInfo":{"facilityLayer":{"layerUri":"CIMPATH=map/unnamed.json"},
      "levelLayer":{"layerUri":""}}})"),
            R"({"mapFloorInfo":{"facilityLayer":{"layerUri":"CIMPATH=map/unnamed.json"},"levelLayer":{"layerUri":""}}})");
}

TEST_F(MobileFloorLayerReferences, NothingWithoutFacilityAndLevelLayers) {
  // Both URIs have ids here, yet neither is replaced because levelLayer is absent.
  EXPECT_EQ(Written(LR"({"mapFloorInfo":{"siteLayer":{"layerUri":"CIMPATH=map/sites.json"},
      "facilityLayer":{"layerUri":"CIMPATH=map/facilities.json"}}})"),
            R"({"mapFloorInfo":{"siteLayer":{"layerUri":"CIMPATH=map/sites.json"},)"
            R"("facilityLayer":{"layerUri":"CIMPATH=map/facilities.json"}}})");
  EXPECT_EQ(Written(LR"({"mapFloorInfo":"none","version":"2.1"})"), R"({"mapFloorInfo":"none","version":"2.1"})");
  EXPECT_EQ(Written(L"{}"), "{}");
  // Null JSON has to be accepted by both functions; the calls only need to return.
  ovra::WriteMobileFloorLayerReferences(*converter_.object, nullptr);
  ovra::ReplaceFloorLayerUri(*converter_.object, nullptr);
}

}  // namespace
