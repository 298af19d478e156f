// layers/2/queryRelatedRecords on the sample map: the related cities equal OGR's join
// through the mapping table; hostile clauses and field lists, unknown relationships and
// the internal-objects gate of both routes are refused; the output field list.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OgrQueries.h"
#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "rest/QueryRelatedRecordsOperation.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

constexpr wchar_t kCapabilities[] = L"Map,Query,Data";
constexpr long kCities = 0, kCountries = 2;

class QueryRelatedRecordsTest : public SampleMapFixture {
 protected:
  long CountryCities() const {
    for (long id = 0; id < 8; ++id)
      for (const CRelationshipInfo& info : instance_->engine->GetRelationshipInfos(id))
        if ((info.originId == kCountries && info.destinationId == kCities) ||
            (info.originId == kCities && info.destinationId == kCountries))
          return id;
    return -1;
  }
  RESTAnswer Related(const std::wstring& input, const wchar_t* path = L"layers/2/queryRelatedRecords") {
    return Dispatch(service_, kCapabilities, path, L"", input.c_str(), L"json");
  }
};

TEST_F(QueryRelatedRecordsTest, RelatedCitiesEqualOgrsJoin) {
  const long relationship = CountryCities();
  ASSERT_GE(relationship, 0);
  const std::string gpkg = (test::SamplesDir() / "naturalearth.gpkg").string();
  struct Case {
    const wchar_t* expression;
    const char* ogr;
  } cases[] = {{L"", ""}, {L"name LIKE 'P%'", " AND cities.name LIKE 'P%'"}};
  for (const Case& c : cases) {
    std::map<long, std::vector<long>> expected;
    for (long country : {30L, 44L, 156L}) {
      std::vector<long> ids = testsupport::OgrColumn(
          gpkg, "SELECT related_id FROM countries_cities JOIN cities ON cities.fid = related_id WHERE base_id = " +
                    std::to_string(country) + c.ogr + " ORDER BY related_id");
      if (!ids.empty()) expected[country] = ids;
    }
    ASSERT_FALSE(expected.empty());
    RESTAnswer answer = Related(L"{\"relationshipId\": " + std::to_wstring(relationship) +
                                L", \"objectIds\": \"30,44,156\", \"outFields\": \"*\", \"definitionExpression\": \"" +
                                c.expression + L"\"}");
    ASSERT_EQ(S_OK, answer.hr);
    EXPECT_EQ(L"text/plain", answer.ContentType());
    EXPECT_EQ(expected, testsupport::RelatedGroups(ole::FromUtf8(BytesOf(answer.response))))
        << ole::ToUtf8(c.expression);
  }
}

TEST_F(QueryRelatedRecordsTest, HostileRequestsAndUnknownRelationshipsAreRefused) {
  const std::wstring relationship = std::to_wstring(CountryCities());
  struct Case {
    std::wstring input;
    LONG code;  // 0: no error document, a failing result
  } cases[] = {
      {L"{\"relationshipId\": " + relationship + L", \"objectIds\": \"44\", \"definitionExpression\": \"1=1; DROP TABLE cities\"}", 400},
      {L"{\"relationshipId\": " + relationship + L", \"objectIds\": \"44\", \"outFields\": \"name, (SELECT 1)\"}", 400},
      {L"{\"relationshipId\": " + relationship + L", \"objectIds\": \"44\", \"outFields\": \"no_such_field\"}", 400},
      {L"{\"relationshipId\": " + relationship + L", \"objectIds\": \"44 OR 1=1\"}", 400},
      {L"{\"relationshipId\": " + relationship + L", \"objectIds\": \"44\", \"outSR\": \"junk\"}", 400},
      {L"{\"relationshipId\": 77, \"objectIds\": \"44\"}", 0},
      {L"{\"objectIds\": \"44\"}", 0},
  };
  for (const Case& c : cases) {
    RESTAnswer answer = Related(c.input);
    if (c.code) EXPECT_EQ(c.code, answer.ErrorCode()) << ole::ToUtf8(c.input);
    else EXPECT_TRUE(FAILED(answer.hr)) << ole::ToUtf8(c.input);
    EXPECT_TRUE(BytesOf(answer.response).empty());
  }
}

TEST_F(QueryRelatedRecordsTest, BothRoutesHonourTheInternalObjectsGate) {
  instance_->EnableDynamicLayers = true;
  const std::wstring dynamic =
      L"{\"relationshipId\": 0, \"objectIds\": \"44\", \"layer\": {\"id\": 101, \"source\": {\"type\": \"mapLayer\", "
      L"\"mapLayerId\": 2}}}";
  EXPECT_NE(E_ACCESSDENIED, Related(dynamic, L"dynamicLayer/queryRelatedRecords").hr);
  instance_->AccessInternalObjects = 0;
  const std::wstring input = L"{\"relationshipId\": " + std::to_wstring(CountryCities()) + L", \"objectIds\": \"44\"}";
  EXPECT_EQ(E_ACCESSDENIED, Related(input).hr);
  EXPECT_EQ(E_ACCESSDENIED, Related(dynamic, L"dynamicLayer/queryRelatedRecords").hr);
}

TEST_F(QueryRelatedRecordsTest, AMatchingETagOfTheRelatedTableAnswersNotModified) {
  const std::wstring input = L"{\"relationshipId\": " + std::to_wstring(CountryCities()) + L", \"objectIds\": \"44\"}";
  ComPtr<IJSONObject> none = JsonOf(L"{}");
  RESTAnswer first = Dispatch(service_, kCapabilities, L"layers/2/queryRelatedRecords", L"", input.c_str(), L"json", none);
  ASSERT_EQ(S_OK, first.hr);
  BString tag;
  VARIANT_BOOL found = VARIANT_FALSE;
  first.properties->GetString(BString(L"ETag"), tag.Out(), &found);
  ASSERT_TRUE(found);
  struct Case {
    std::wstring tag;
    bool notModified;
  } cases[] = {{tag.str(), true}, {L"stale", false}};
  for (const Case& c : cases) {
    ComPtr<IJSONObject> properties = JsonOf(L"{}");
    properties->AddString(BString(L"ETAG"), BString(c.tag.c_str()));
    RESTAnswer answer =
        Dispatch(service_, kCapabilities, L"layers/2/queryRelatedRecords", L"", input.c_str(), L"json", properties);
    ASSERT_EQ(S_OK, answer.hr);
    VARIANT_BOOL notModified = VARIANT_FALSE;
    answer.properties->GetBoolean(BString(L"Not-Modified"), &notModified, &found);
    EXPECT_EQ(c.notModified, notModified != VARIANT_FALSE);
    EXPECT_EQ(c.notModified, answer.response.vt == VT_EMPTY);
  }
}

TEST(RelatedOutFields, DisplayFieldShapeFieldAndLists) {
  struct Case {
    const wchar_t* outFields;
    bool geometry;
    const wchar_t* expected;
  } cases[] = {{L"", false, L"name"},          {L"", true, L"name,geom"},          {L"*", true, L"*"},
               {L"name,pop", true, L"name,pop,geom"}, {L"name, GEOM", true, L"name, GEOM"},
               {L"name,pop", false, L"name,pop"}};
  for (const Case& c : cases)
    EXPECT_EQ(std::wstring(c.expected),
              RelatedOutFields(String(c.outFields), String(L"name"), String(L"geom"), c.geometry).str())
        << ole::ToUtf8(c.outFields);
  EXPECT_EQ(L"name", RelatedOutFields(String(L""), String(L"name"), String(L""), true).str());
}

}  // namespace
}  // namespace ovra
