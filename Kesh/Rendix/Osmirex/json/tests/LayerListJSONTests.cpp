// The layers resource lists over the sample map: documents depth first, and the tables.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JSONWriterTestSupport.h"
#include "SampleMapFixture.h"
#include "json/JSONSerializerRendix.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using json_test::ToText;

// Gives one id for each entry, in array order. An entry that is no object or has no id keeps the
// starting value -2, so it shows up in the comparison instead of shortening the list.
std::vector<long> Ids(IJSONArray* array) {
  std::vector<long> ids;
  LONG count = 0;
  array->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> entry;
    VARIANT_BOOL found = VARIANT_FALSE;
    LONG id = -2;
    if (SUCCEEDED(array->GetObject(i, entry.GetAddressOf(), &found)) && entry)
      entry->GetLong(BString(L"id"), &id, &found);
    ids.push_back(id);
  }
  return ids;
}

class LayerListJSONTest : public SampleMapFixture {};

TEST_F(LayerListJSONTest, LayersComeDepthFirstWithTheirContainerAsParent) {
  ComPtr<IJSONArray> layers = CreateJSONArray();
  JSONSerializerRendix serializer;
  // The map is asked for its container interface, because the writer walks containers; starting at
  // the map makes its direct layers the ones with a null parent.
  ComPtr<IMELayerContainer> top = ComPtr<IMEMap>(instance_->engine->GetMap()).As<IMELayerContainer>();
  ASSERT_EQ(S_OK, serializer.AddJSONLayers(instance_, top, nullptr, L"Map,Query", nullptr, layers, {}));
  EXPECT_EQ((std::vector<long>{0, 1, 2}), Ids(layers));
  const std::string text = ToText(layers);
  EXPECT_NE(std::string::npos, text.find("\"parentLayer\":{\"id\":1,\"name\":\"Boundaries\"}"));
  EXPECT_NE(std::string::npos, text.find("\"parentLayer\":null"));
  // Missing inputs write nothing.
  EXPECT_EQ(S_OK, serializer.AddJSONLayers(instance_, nullptr, nullptr, L"", nullptr, layers, {}));
  EXPECT_EQ(S_OK, serializer.AddJSONLayers(instance_, top, nullptr, L"", nullptr, nullptr, {}));
  // The array still holds the three entries of the first call, so an unchanged count shows that
  // the calls with a missing container or array added nothing while returning S_OK.
  EXPECT_EQ(3u, Ids(layers).size());
}

TEST_F(LayerListJSONTest, TablesThatServeNo3DObjectsAreListedWithOrWithoutTheOption) {
  for (unsigned char expose : {0, 1}) {
    SCOPED_TRACE(expose);
    ComPtr<IJSONArray> tables = CreateJSONArray();
    JSONSerializerRendix serializer;
    // The state is built anew for each option value, so nothing kept from the first round can
    // influence the second.
    JSONSerializerRendix::TableListState state;
    state.instance = instance_;
    state.capabilities = L"Map,Query";
    state.options.expose3DObjectLayers = expose;
    state.tables = tables;
    for (long id : instance_->engine->TableIds())
      EXPECT_EQ(S_OK, serializer.AddJSONTable(state, instance_->engine->StandaloneTable(id)));
    EXPECT_EQ((std::vector<long>{3}), Ids(tables));
    EXPECT_EQ(S_OK, state.result);
  }
}

TEST_F(LayerListJSONTest, WithoutTheUtilityNoTableCountsAs3D) {
  ComPtr<IJSONArray> tables = CreateJSONArray();
  JSONSerializerRendix serializer;
  JSONSerializerRendix::TableListState state;
  state.instance = instance_;
  state.tables = tables;
  // The flag is set before the first table, so the writer must list the table without the utility
  // and still report S_OK.
  state.utilityFailed = true;  // as after a failed creation
  EXPECT_EQ(S_OK, serializer.AddJSONTable(state, instance_->engine->StandaloneTable(3)));
  EXPECT_EQ((std::vector<long>{3}), Ids(tables));
  // Unlike a missing container in the layer list, a missing table is an error.
  EXPECT_EQ(E_POINTER, serializer.AddJSONTable(state, nullptr));
}

}  // namespace
}  // namespace ovra
