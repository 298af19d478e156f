/*
 * Checks ParseDynamicLayers against the sample map: first the inputs that leave no view, then the
 * ids and view layers built from a valid array. Before each test the fixture switches dynamic
 * layers on and registers a GeoPackage workspace as "ne"; afterwards it clears the engine's
 * dynamic items and resets the manager, which is reached through a static accessor and so outlives
 * a test. Parse turns text into the JSON object the parser takes; a null error means success, and
 * ids and view come back through its references.
 */
#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/CXMapView.h>

#include "rest/DynamicLayersParameter.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

// Ids in the sample map: the group above layer 2, and the table that the tests name as mapLayerId
// 3.
constexpr long kBoundaries = 1, kFacts = 3;

class DynamicLayersParameter : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    instance_->EnableDynamicLayers = true;
    const std::wstring path = SamplePath("naturalearth.gpkg");
    DynamicDataSourceManager::GetDynamicDataSourceManager()->Init(
        (L"[{\"id\": \"ne\", \"WorkspaceFactory\": \"GeoPackage\", \"path\": \"" + path + L"\"}]").c_str());
  }
  void TearDown() override {
    instance_->engine->ClearDynamicItems();
    DynamicDataSourceManager::GetDynamicDataSourceManager()->Reset();
  }
  RESTErrorPtr Parse(const wchar_t* input, std::map<long, long>& ids, std::unique_ptr<CXMapView>& view,
                     bool skipTables = false) {
    ComPtr<IJSONObject> object = CreateJSONObject();
    // EXPECT rather than ASSERT, because a fatal gtest check can stand only in a function that
    // returns void.
    EXPECT_EQ(S_OK, object->FromJSONString(BString(input))) << ole::ToUtf8(input);
    return ParseDynamicLayers(service_, instance_, object, ids, L"Osmirex::Test", service_->Logger(), view,
                              skipTables);
  }
};

TEST_F(DynamicLayersParameter, AbsentNullOrRefusedArrays) {
  struct Case {
    const wchar_t* input;
    bool enabled;
    const wchar_t* message;  // null: no error and no view
  };
  // The rows also fix the order of the checks. Null passes even with the feature off, and a string
  // with the feature off gives the parse error, so the type is judged before the switch. In the
  // last row the entry for 4 is good, yet the bad one for 5 refuses the whole array.
  const Case cases[] = {
      {L"{}", true, nullptr},
      {L"{\"dynamicLayers\": null}", true, nullptr},
      {L"{\"dynamicLayers\": null}", false, nullptr},
      {L"{\"dynamicLayers\": []}", false, L"'dynamicLayers' is not enabled on this MapService."},
      {L"{\"dynamicLayers\": {\"id\": 1}}", true, L"Error parsing dynamicLayers."},
      {L"{\"dynamicLayers\": \"[]\"}", false, L"Error parsing dynamicLayers."},
      {L"{\"dynamicLayers\": [{\"id\": 4}]}", true, L"Missing 'source' in dynamic layer definition for 'id': 4."},
      {L"{\"dynamicLayers\": [{\"id\": 4, \"source\": {\"mapLayerId\": 2}}, {\"id\": 5, \"source\": {\"mapLayerId\": 70}}]}",
       true, L"Invalid mapLayer with mapLayerId: 70."},
  };
  for (const Case& c : cases) {
    instance_->EnableDynamicLayers = c.enabled;
    std::map<long, long> ids;
    std::unique_ptr<CXMapView> view;
    RESTErrorPtr error = Parse(c.input, ids, view);
    EXPECT_FALSE(view) << ole::ToUtf8(c.input);
    if (!c.message) {
      EXPECT_FALSE(error) << ole::ToUtf8(c.input);
    } else {
      ASSERT_TRUE(error) << ole::ToUtf8(c.input);
      EXPECT_EQ(std::wstring(c.message), error->Message());
    }
  }
}

TEST_F(DynamicLayersParameter, LayersGoIntoTheViewInOrderUnderTheirGroups) {
  std::map<long, long> ids;
  std::unique_ptr<CXMapView> view;
  // Of the four entries the bare 7 is passed over. The data layer has no id of its own and is
  // reported to the client as -1.
  ASSERT_FALSE(Parse(L"{\"dynamicLayers\": [{\"id\": 10, \"source\": {\"mapLayerId\": 2}}, 7, "
                     L"{\"source\": {\"type\": \"dataLayer\", \"dataSource\": {\"workspaceId\": \"ne\", "
                     L"\"dataSourceName\": \"cities\"}}}, {\"id\": 12, \"source\": {\"mapLayerId\": 3}}]}",
                     ids, view));
  ASSERT_TRUE(view);
  // The dynamic copy of the countries, the cities of the workspace and the table.
  ASSERT_EQ(3u, ids.size());
  std::vector<long> clientIds;
  // ids runs from engine id to client id. Only the table's engine id is named here; the two layers
  // are checked by their client ids 10 and -1.
  for (const auto& [engineId, clientId] : ids) clientIds.push_back(clientId);
  EXPECT_EQ(1, std::count(clientIds.begin(), clientIds.end(), 10));
  EXPECT_EQ(1, std::count(clientIds.begin(), clientIds.end(), -1));
  EXPECT_EQ(1u, ids.count(kFacts));
  for (const auto& [engineId, clientId] : ids) {
    if (engineId == kFacts) continue;
    ASSERT_TRUE(view->GetViewLayer(engineId)) << engineId;
    LayerDescription description;
    view->GetViewLayer(engineId)->QueryCurrentLayerDescription(description);
    EXPECT_TRUE(description.visible);
  }

  // Export leaves the tables out of its view.
  std::map<long, long> exportIds;
  std::unique_ptr<CXMapView> exportView;
  ASSERT_FALSE(Parse(L"{\"dynamicLayers\": [{\"id\": 12, \"source\": {\"mapLayerId\": 3}}]}", exportIds, exportView,
                     true));
  ASSERT_TRUE(exportView);
  // With skipTables the table still gets its id pair, 3 to 12, and a view is still made although
  // no layer was listed.
  EXPECT_EQ((std::map<long, long>{{kFacts, 12}}), exportIds);

  // The group of a listed layer is put in with it.
  std::set<long> inserted;
  CXMapView fresh;
  // The view has to be initialised from the engine's map before descriptions can be inserted. Only
  // layer 2 is asked for, and the set must report group 1 as well.
  ASSERT_EQ(S_OK, fresh.Init(instance_->engine->GetMap(), instance_->engine.get(), true));
  InsertAncestorLayerDescriptions(*instance_->engine, fresh, 2, true, inserted);
  EXPECT_EQ((std::set<long>{kBoundaries, 2}), inserted);
  ASSERT_TRUE(fresh.GetViewLayer(kBoundaries));
  EXPECT_EQ(0.0, fresh.GetViewLayer(kBoundaries)->Description().transparency);
}

}  // namespace
}  // namespace ovra
