// Building scene layers (scene services only, sublayers matched by id, filters) and utility
// networks with their trace configurations.
#include <string>

#include <gtest/gtest.h>

#include <Mervel/LayerUtil.h>

#include "WebMapTestSupport.h"
#include "webmap/CompositeServiceLayerReaders.h"
#include "webmap/OperationalLayerDispatcher.h"

namespace {

using Kesh::JSONWrapper::JSONObj;
using ovra::CreateAs;
using webmaptest::ParseObject;

class CompositeServiceLayerTest : public ::testing::Test {
 protected:
  // json_ holds the parsed object so that it outlives this call. The next call puts another object
  // there, so one result should be finished with before the next is asked for.
  JSONObj Json(const wchar_t* text) {
    json_ = ParseObject(text);
    return JSONObj(json_.get());
  }
  webmaptest::Converter converter_;
  ComPtr<IJSONObject> json_;
};

TEST_F(CompositeServiceLayerTest, BuildingSceneLayersNeedASceneService) {
  // The kind of service in the address decides: a feature service gives no document, even with a
  // complete address.
  EXPECT_FALSE(ovra::ConvertBuildingSceneLayer(
      *converter_.object, Json(LR"({"url": "https://maps.invalid/rest/services/B/FeatureServer/0"})")));
  // The word "SceneServer" alone isn't enough either, as there is no service address before it.
  EXPECT_FALSE(ovra::ConvertBuildingSceneLayer(*converter_.object, Json(LR"({"url": "SceneServer"})")));
  auto document = ovra::ConvertBuildingSceneLayer(
      *converter_.object, Json(LR"({"url": "https://maps.invalid/rest/services/B/SceneServer",
          "filters": [{"id": "f1", "name": "Floors"}], "activeFilterId": "f1"})"));
  ASSERT_TRUE(document);
  auto filters = Kesh::As<ICIMObject3DRenderingFilters>(ovra::GetFirstLayerDefinition(document.get()).get());
  ASSERT_TRUE(filters);
  BString list, active;
  filters->get_Filters(list.Out());
  filters->get_ActiveFilterID(active.Out());
  // The filters are kept as JSON text, written out anew without the spaces of the input, so the
  // comparison is with the compact form.
  EXPECT_EQ(LR"([{"id":"f1","name":"Floors"}])", list.str());
  EXPECT_EQ(L"f1", active.str());
}

TEST_F(CompositeServiceLayerTest, BuildingSublayersTakeTheFirstEntryOfTheirId) {
  // Id 7 appears twice and its first entry, with false, must win over the later true. The entry
  // with id -1 and the one without an id must match no sublayer, not even one whose own id is -1.
  // Nothing has id 9, so that sublayer keeps its state.
  const JSONObj layer = Json(LR"({"sublayers": [{"id": -1, "visibility": false}, {"visibility": false},
      {"id": 7, "visibility": false}, {"id": 7, "visibility": true}, {"id": 8, "visibility": false}]})");
  auto main = CreateAs<ICIMLayerDefinition>(CLSID_CIMBuildingSceneLayer);
  struct Case {
    LONG id;
    bool visible;
  } cases[] = {{7, false}, {-1, true}, {9, true}};
  for (const Case& c : cases) {
    auto sublayer = CreateAs<ICIMLayerDefinition>(CLSID_CIMBuildingSubLayer);
    // The id has to be set before the call, because it selects the entry.
    Kesh::As<ICIMBuildingSubLayer>(sublayer.get())->put_SublayerID(c.id);
    // Every sublayer starts visible, so false can come only from an entry that was applied.
    sublayer->put_Visibility(VARIANT_TRUE);
    ovra::ApplyBuildingSublayerProperties(*converter_.object, sublayer.get(), main.get(), layer);
    VARIANT_BOOL visible = VARIANT_FALSE;
    sublayer->get_Visibility(&visible);
    EXPECT_EQ(c.visible, visible != VARIANT_FALSE) << c.id;
  }
  // The main layer itself is never read.
  Kesh::As<ICIMLayerDefinition>(main.get())->put_Visibility(VARIANT_TRUE);
  // Passes the main layer in both places, as a caller going through all layers of the document
  // might do.
  ovra::ApplyBuildingSublayerProperties(*converter_.object, main.get(), main.get(), layer);
  VARIANT_BOOL visible = VARIANT_FALSE;
  main->get_Visibility(&visible);
  EXPECT_EQ(VARIANT_TRUE, visible);
}

TEST_F(CompositeServiceLayerTest, UtilityNetworksCarryTheirTraceConfigurations) {
  // Entries that aren't objects, like the 5, are skipped without losing those after them. A layer
  // without configurations is still made, but one without an address, or with an address that
  // lacks the layer number after "FeatureServer", is not.
  struct Case {
    const wchar_t* json;
    const wchar_t* configurations;  // null: no layer
  } cases[] = {
      {LR"({"id": "un", "title": "Electric", "url": "https://maps.invalid/rest/services/E/FeatureServer/9",
           "traceConfigurations": [{"id": "t1", "title": "Upstream"}, 5, {"id": "t2", "title": "Isolation"}]})",
       L"t1=Upstream t2=Isolation"},
      {LR"({"id": "un", "title": "Electric", "url": "https://maps.invalid/rest/services/E/FeatureServer/9"})", L""},
      {LR"({"id": "un", "title": "Electric"})", nullptr},
      {LR"({"id": "un", "url": "https://maps.invalid/rest/services/E/FeatureServer"})", nullptr},
  };
  for (const Case& c : cases) {
    auto document = ovra::ConvertUtilityNetworkLayer(*converter_.object, Json(c.json));
    // For these rows an empty result is the whole expectation, and there is no layer to look into.
    if (!c.configurations) {
      EXPECT_FALSE(document) << ole::ToUtf8(c.json);
      continue;
    }
    ASSERT_TRUE(document) << ole::ToUtf8(c.json);
    ComPtr<ICIMLayerDefinition> layer = ovra::GetFirstLayerDefinition(document.get());
    auto network = Kesh::As<ICIMUtilityNetworkLayer>(layer.get());
    ASSERT_TRUE(network);
    BString name, id;
    layer->get_Name(name.Out());
    layer->get_WebMapLayerID(id.Out());
    EXPECT_EQ(L"Electric", name.str());
    EXPECT_EQ(L"un", id.str());
    ComPtr<IArrayOfCIMTraceConfiguration> list;
    // The list must exist even when the JSON has no "traceConfigurations"; that row expects S_OK
    // here and a count of 0.
    ASSERT_EQ(S_OK, network->get_TraceConfigurations(list.GetAddressOf()));
    LONG count = 0;
    list->get_Count(&count);
    // Joins the items as id=name with spaces between, so one comparison covers their number,
    // order, ids and names. Two items give "t1=Upstream t2=Isolation", and an empty list gives an
    // empty text.
    std::wstring text;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMTraceConfiguration> item;
      list->get_Item(i, item.GetAddressOf());
      BString itemId, itemName;
      item->get_Id(itemId.Out());
      item->get_Name(itemName.Out());
      text += (text.empty() ? L"" : L" ") + itemId.str() + L"=" + itemName.str();
    }
    EXPECT_EQ(c.configurations, text);
  }
}

}  // namespace
