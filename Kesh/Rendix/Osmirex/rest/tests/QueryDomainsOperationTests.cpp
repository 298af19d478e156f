// queryDomains over the sample map regrouped (0 cities, 1 the group "Boundaries",
// 2 countries, 3 "Country facts"): ids that are neither layer nor table are passed over,
// and an id whose domains cannot be written ends the answer with a 400.
#include <string>

#include <gtest/gtest.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

class QueryDomainsOperationTest : public SampleMapFixture {
 protected:
  RESTAnswer Ask(const wchar_t* input) {
    return Dispatch(service_, L"Map,Query,Data", L"", L"queryDomains", input, L"json");
  }
  static LONG DomainCount(const RESTAnswer& answer) {
    ComPtr<IJSONArray> domains;
    VARIANT_BOOL found = VARIANT_FALSE;
    LONG count = -1;
    if (ComPtr<IJSONObject> object = answer.Object();
        object && SUCCEEDED(object->GetArray(BString(L"domains"), &domains, &found)) && domains)
      domains->GetCount(&count);
    return count;
  }
};

TEST_F(QueryDomainsOperationTest, IdsAreReadFromTextsAndArrays) {
  const struct {
    const wchar_t* input;
    LONG domains;
  } cases[] = {
      {LR"({"layers":"[0,2]"})", 4},  {LR"({"layers":"2,3"})", 4}, {LR"({"layers":[2]})", 4},
      {LR"({"layers":"0,9,-1,x,2"})", 4}, {LR"({"layers":"0"})", 0},  {LR"({})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.input));
    const RESTAnswer answer = Ask(c.input);
    EXPECT_EQ(S_OK, answer.hr);
    EXPECT_EQ(c.domains, DomainCount(answer));
  }
}

TEST_F(QueryDomainsOperationTest, ALayerWithoutDataFailsWithItsId) {
  const RESTAnswer answer = Ask(LR"({"layers":"2,1"})");
  EXPECT_EQ(400, answer.ErrorCode());
  EXPECT_EQ(L"Domain serialization for layerId = 1 failed.", answer.ErrorMessage());
}

}  // namespace
}  // namespace ovra
