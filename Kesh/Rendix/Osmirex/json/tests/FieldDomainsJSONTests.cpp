// The domains of queryDomains over the sample countries data: field domains in field
// order, then subtype domains that differ by name, each domain object once per request.
#include <string>

#include <gtest/gtest.h>

#include "JSONWriterTestSupport.h"
#include "SampleMapFixture.h"
#include "json/JSONSerializerRendix.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using json_test::StrictJSON;
using json_test::ToText;

// Joins the names in array order with commas. An entry that cannot be read adds an empty name but
// keeps its comma, so the number of entries stays visible in the result.
std::string Names(IJSONArray* array) {
  std::string joined;
  LONG count = 0;
  array->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> entry;
    VARIANT_BOOL found = VARIANT_FALSE;
    BString name;
    if (SUCCEEDED(array->GetObject(i, entry.GetAddressOf(), &found)) && entry)
      entry->GetString(BString(L"name"), name.Out(), &found);
    joined += (i ? "," : "") + ole::ToUtf8(name.c_str());
  }
  return joined;
}

class FieldDomainsJSONTest : public SampleMapFixture {
 protected:
  // Gives null for a layer whose definition is not a feature layer definition.
  // `QueryJSONFieldDomains` answers such a null table with E_POINTER, so a wrong layer id shows up
  // as a failed assertion.
  ComPtr<ICIMDisplayTableDefinition> LayerTable(long id) {
    ComPtr<ICIMLayerDefinition> definition;
    instance_->engine->Layer(id)->get_LayerDefinition(&definition);
    ComPtr<ICIMDisplayTableDefinition> table;
    if (auto feature = definition.As<ICIMFeatureLayerDefinition>()) feature->get_FeatureTable(&table);
    return table;
  }
};

// All three calls share one array and one set, as the layers of a single request do. The array
// collects the output across layers, while the set remembers which domains were already written.
TEST_F(FieldDomainsJSONTest, EachDomainOnceInFieldThenSubtypeOrder) {
  ComPtr<IJSONArray> domains = CreateJSONArray();
  JSONSerializerRendix::DomainSet seen;
  const DynamicMapService* engine = instance_->engine.get();
  ASSERT_EQ(S_OK, JSONSerializerRendix::QueryJSONFieldDomains(engine, LayerTable(0), domains, seen));
  EXPECT_EQ("", Names(domains));  // the cities have none
  ASSERT_EQ(S_OK, JSONSerializerRendix::QueryJSONFieldDomains(engine, LayerTable(2), domains, seen));
  // The first two names come from the fields, the last two from the subtypes, so this one
  // comparison fixes both the content and the order of the two groups.
  EXPECT_EQ("PopulationRange,Continents,SmallPopulation,LargePopulation", Names(domains));
  EXPECT_TRUE(StrictJSON(ToText(domains)));
  // The same request asking again adds nothing.
  ASSERT_EQ(S_OK, JSONSerializerRendix::QueryJSONFieldDomains(engine, LayerTable(2), domains, seen));
  // The third call repeats the second with the same set. Four entries in the set and four names in
  // the array show that neither grew; a fresh set would have let the domains be written again.
  EXPECT_EQ(4u, seen.size());
  EXPECT_EQ("PopulationRange,Continents,SmallPopulation,LargePopulation", Names(domains));
}

// The codes separate two situations: a null table or a null array is E_POINTER, while a table
// definition that exists but leads to no data is E_FAIL.
TEST_F(FieldDomainsJSONTest, MissingInputs) {
  ComPtr<IJSONArray> domains = CreateJSONArray();
  JSONSerializerRendix::DomainSet seen;
  const DynamicMapService* engine = instance_->engine.get();
  EXPECT_EQ(E_POINTER, JSONSerializerRendix::QueryJSONFieldDomains(engine, nullptr, domains, seen));
  EXPECT_EQ(E_POINTER, JSONSerializerRendix::QueryJSONFieldDomains(engine, LayerTable(2), nullptr, seen));
  // A definition without data behind it.
  ComPtr<ICIMDisplayTableDefinition> bare = json_test::FromJSON<ICIMDisplayTableDefinition>(R"({"type":"CIMFeatureTable"})");
  EXPECT_EQ(E_FAIL, JSONSerializerRendix::QueryJSONFieldDomains(engine, bare, domains, seen));
}

}  // namespace
}  // namespace ovra
