// queryDomains over the sample map regrouped (0 cities, 1 the group "Boundaries",
// 2 countries, 3 "Country facts"): "layers" must be an array; ids that are neither a
// feature layer nor a table are passed over, and an id whose domains cannot be written
// ends the answer with a 400.
#include <string>

#include <gtest/gtest.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "service/ServiceInstance.h"
#include <Servimo/DynamicMapService.h>
#include <Servimo/TableDataSource.h>

namespace ovra {
namespace {

class QueryDomainsOperationTest : public SampleMapFixture {
 protected:
  RESTAnswer Ask(const wchar_t* input) {
    return Dispatch(service_, L"Map,Query,Data", L"", L"queryDomains", input, L"json");
  }
  // The answer is the JSON text as bytes (tagged 27).
  static ComPtr<IJSONObject> Body(const RESTAnswer& answer) {
    if (answer.response.vt != 27 || !answer.response.parray) return nullptr;
    LONG upper = -1;
    void* data = nullptr;
    SafeArrayGetUBound(answer.response.parray, 1, &upper);
    SafeArrayAccessData(answer.response.parray, &data);
    const std::string text(static_cast<const char*>(data), static_cast<size_t>(upper + 1));
    SafeArrayUnaccessData(answer.response.parray);
    return JsonOf(ole::FromUtf8(text).c_str());
  }
  static LONG DomainCount(const RESTAnswer& answer) {
    ComPtr<IJSONArray> domains;
    VARIANT_BOOL found = VARIANT_FALSE;
    LONG count = -1;
    if (ComPtr<IJSONObject> object = Body(answer);
        object && SUCCEEDED(object->GetArray(BString(L"domains"), &domains, &found)) && domains)
      domains->GetCount(&count);
    return count;
  }
};

TEST_F(QueryDomainsOperationTest, IdsAreReadFromAnArrayOnly) {
  const struct {
    const wchar_t* input;
    LONG domains;  // -1: refused with 400 "Error parsing input."
  } cases[] = {
      {LR"({"layers":[0,2]})", 4},       {LR"({"layers":[2,3]})", 4}, {LR"({"layers":[2]})", 4},
      {LR"({"layers":[0,9,-1,"x",2]})", 4}, {LR"({"layers":[0]})", 0},  {LR"({"layers":[]})", 0},
      {LR"({"layers":[2,1]})", 4},       {LR"({"layers":[2],"dynamicLayers":[]})", 4},
      {LR"({"layers":"[0,2]"})", -1},   {LR"({"layers":"2,3"})", -1}, {LR"({"layers":2})", -1},
      {LR"({})", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.input));
    const RESTAnswer answer = Ask(c.input);
    if (c.domains < 0) {
      EXPECT_EQ(400, answer.ErrorCode());
      EXPECT_EQ(L"Error parsing input.", answer.ErrorMessage());
      continue;
    }
    EXPECT_EQ(S_OK, answer.hr);
    EXPECT_EQ(L"text/plain", answer.ContentType());
    EXPECT_EQ(c.domains, DomainCount(answer));
  }
}

TEST_F(QueryDomainsOperationTest, ALayerWithoutDataFailsWithItsId) {
  // The countries layer loses its data source; the group layer 1 before it is passed over.
  ComPtr<ICIMLayerDefinition> layer;
  ComPtr<ICIMDisplayTableDefinition> table;
  ASSERT_EQ(S_OK, instance_->engine->Layer(2)->get_LayerDefinition(&layer));
  ASSERT_EQ(S_OK, layer.As<ICIMFeatureLayerDefinition>()->get_FeatureTable(&table));
  ASSERT_EQ(S_OK, table.As<ICIMCompanions>()->SetCompanion(IID_IMETableDataSource, nullptr));
  const RESTAnswer answer = Ask(LR"({"layers":[1,2]})");
  EXPECT_EQ(400, answer.ErrorCode());
  EXPECT_EQ(L"Domain serialization for layerId = 2 failed.", answer.ErrorMessage());
}

}  // namespace
}  // namespace ovra
