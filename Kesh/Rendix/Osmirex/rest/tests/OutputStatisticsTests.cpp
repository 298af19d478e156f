/*
 * Parses outStatistics requests from JSON text and compares the outcome with tables of expected
 * results. The keyword lookup is tested alone first; whole requests then go through JsonOf into
 * ParseOutStatistics, and the parts and companion strings of the filled StatisticsRequest are read
 * back. Most requests need no feature class and pass null for it. The exceedslimit test needs the
 * sample map, since the clause it expects depends on the layer.
 */
#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>

#include "rest/OutputStatistics.h"
#include "RESTTestSupport.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

std::string Utf8(const String& text) { return text.ToUtf8(); }

TEST(StatisticTypeTest, KeywordsInAnyCaseAndNothingElse) {
  // A code of -1 marks a keyword that must be refused. Case does not matter, but the match is
  // otherwise exact: "count " with its trailing space is refused, so the keyword is not trimmed.
  const std::pair<const wchar_t*, int32_t> cases[] = {
      {L"COUNT", 0},         {L"Sum", 1},           {L"stddev", 5},      {L"PERCENTILE_CONT", 7},
      {L"percentile_disc", 8}, {L"ExceedsLimit", 9}, {L"first_value", 10}, {L"ntile", 16},
      {L"DENSE_RANK", 19},   {L"median", -1},       {L"", -1},           {L"LinRegR2", -1},
      {L"count ", -1},       {L"Slope", -1}};
  for (const auto& [keyword, code] : cases) {
    // 99 is neither a code nor -1, so a refused keyword passes only if the parser itself writes -1
    // to the output.
    int32_t got = 99;
    EXPECT_EQ(code < 0 ? E_INVALIDARG : S_OK, ParseStatisticType(keyword, &got)) << String(keyword).ToUtf8();
    EXPECT_EQ(code, got) << String(keyword).ToUtf8();
  }
}

// One request and what must come of it. For a refused request only hr is compared, so the
// remaining values of such a row are fillers.
struct StatisticsCase {
  const wchar_t* input;
  HRESULT hr;
  size_t parts;
  // Compared only when there is at least one part, which is why the accepted empty array can keep
  // -1 here.
  int32_t firstType;
  const char* groupBy;
  const char* having;
  const char* orderBy;
  bool distinct;
};

TEST(OutputStatisticsTest, ParametersAndRefusals) {
  // The refused rows cover an unknown keyword, a missing or empty field, an element that is no
  // object, and an outStatistics that is an object, a string or absent.
  const StatisticsCase cases[] = {
      {LR"({"outStatistics": [{"statisticType": "COUNT", "onStatisticField": "fid", "outStatisticFieldName": "n"}]})",
       S_OK, 1, 0, "", "", "", false},
      {LR"({"outStatistics": [{"statisticType": "median", "onStatisticField": "pop_est"}]})", E_INVALIDARG, 0, -1,
       "", "", "", false},
      {LR"({"outStatistics": [{"statisticType": "sum"}]})", E_INVALIDARG, 0, -1, "", "", "", false},
      {LR"({"outStatistics": [{"statisticType": "sum", "onStatisticField": ""}]})", E_INVALIDARG, 0, -1, "", "", "",
       false},
      {LR"({"outStatistics": [42]})", E_INVALIDARG, 0, -1, "", "", "", false},
      {LR"({"outStatistics": {"statisticType": "sum"}})", E_INVALIDARG, 0, -1, "", "", "", false},
      {LR"({"outStatistics": "[]"})", E_INVALIDARG, 0, -1, "", "", "", false},
      {LR"({})", E_INVALIDARG, 0, -1, "", "", "", false},
      // exceedslimit beside another statistic, or without maxVertexCount
      {LR"({"outStatistics": [{"statisticType": "exceedslimit", "maxPointCount": 1, "maxRecordCount": 1,
           "maxVertexCount": 1}, {"statisticType": "count", "onStatisticField": "fid"}]})",
       E_INVALIDARG, 0, -1, "", "", "", false},
      {LR"({"outStatistics": [{"statisticType": "exceedslimit", "maxPointCount": 1, "maxRecordCount": 1}]})",
       E_INVALIDARG, 0, -1, "", "", "", false},
      // percentiles need parameters with a value
      {LR"({"outStatistics": [{"statisticType": "percentile_cont", "onStatisticField": "pop_est"}]})", E_INVALIDARG,
       0, -1, "", "", "", false},
      {LR"({"outStatistics": [{"statisticType": "percentile_cont", "onStatisticField": "pop_est",
           "statisticParameters": {"orderBy": "DESC"}}]})",
       E_INVALIDARG, 0, -1, "", "", "", false},
      // the companions: havingClause wins over having; distinct only when true
      {LR"({"outStatistics": [{"statisticType": "avg", "onStatisticField": "pop_est"}],
           "groupByFieldsForStatistics": "continent", "havingClause": "COUNT(*) > 3", "having": "COUNT(*) > 9",
           "orderByFields": "continent DESC", "returnDistinctValues": true})",
       S_OK, 1, 4, "continent", "COUNT(*) > 3", "continent DESC", true},
      {LR"({"outStatistics": [{"statisticType": "max", "onStatisticField": "pop_est"}], "having": "MAX(pop_est) > 9",
           "returnDistinctValues": false})",
       S_OK, 1, 3, "", "MAX(pop_est) > 9", "", false},
      // an empty array still reads the companions
      {LR"({"outStatistics": [], "groupByFieldsForStatistics": "continent"})", S_OK, 0, -1, "continent", "", "",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.input).ToUtf8());
    ComPtr<IJSONObject> input = JsonOf(c.input);
    StatisticsRequest request;
    // No feature class is given, which is enough for ordinary statistics.
    EXPECT_EQ(c.hr, ParseOutStatistics(input, nullptr, request));
    // What a refused request leaves in the structure is not part of the contract tested here.
    if (FAILED(c.hr)) continue;
    ASSERT_EQ(c.parts, request.parts.size());
    if (c.parts) {
      EXPECT_EQ(c.firstType, request.parts[0].type);
    }
    EXPECT_EQ(c.groupBy, Utf8(request.groupBy));
    EXPECT_EQ(c.having, Utf8(request.having));
    EXPECT_EQ(c.orderBy, Utf8(request.orderBy));
    EXPECT_EQ(c.distinct, request.returnDistinctValues);
  }
  // A null input is refused with the same code as a malformed one. The lambda gives the call a
  // fresh request of its own.
  EXPECT_EQ(E_INVALIDARG, [] {
    StatisticsRequest request;
    return ParseOutStatistics(nullptr, nullptr, request);
  }());
}

TEST(OutputStatisticsTest, PercentileOrderAndOutputName) {
  // The first part leaves out orderBy and must come back as "ASC". The second leaves out
  // outStatisticFieldName, and its outName must stay empty instead of receiving a made-up name.
  ComPtr<IJSONObject> input = JsonOf(LR"({"outStatistics": [
      {"statisticType": "percentile_disc", "onStatisticField": "pop_est", "statisticParameters": {"value": 0.25},
       "outStatisticFieldName": "q1"},
      {"statisticType": "PERCENTILE_CONT", "onStatisticField": "pop_est",
       "statisticParameters": {"value": 0.5, "orderBy": "DESC"}}]})");
  StatisticsRequest request;
  ASSERT_EQ(S_OK, ParseOutStatistics(input, nullptr, request));
  ASSERT_EQ(2u, request.parts.size());
  EXPECT_EQ(8, request.parts[0].type);
  EXPECT_DOUBLE_EQ(0.25, request.parts[0].percentile);
  EXPECT_EQ("ASC", Utf8(request.parts[0].order));
  EXPECT_EQ("q1", Utf8(request.parts[0].outName));
  EXPECT_EQ("DESC", Utf8(request.parts[1].order));
  EXPECT_EQ("", Utf8(request.parts[1].outName));
}

class ExceedsLimitTest : public SampleMapFixture {};

TEST_F(ExceedsLimitTest, TheHavingClauseFollowsTheGeometry) {
  // The text also carries groupBy, orderBy and having values, to show that exceedslimit drops the
  // first two and replaces the third with its own clause.
  const wchar_t* text = LR"({"outStatistics": [{"statisticType": "exceedslimit", "maxPointCount": 200,
      "maxRecordCount": 100, "maxVertexCount": 500}], "groupByFieldsForStatistics": "name",
      "orderByFields": "name", "having": "COUNT(*) > 1"})";
  // Layer 0 is held to maxPointCount alone, giving COUNT(*) > 200. Layer 2 is held to
  // maxRecordCount, 100 rows, or to maxVertexCount, 500 points summed over the geometries.
  struct {
    long id;
    const char* having;
  } cases[] = {{0, "COUNT(*) > 200"}, {2, "COUNT(*) > 100 OR sum(ST_NumPoints(geom)) > 500"}};
  for (const auto& c : cases) {
    ComPtr<IFeatureClass> featureClass;
    ASSERT_EQ(S_OK, instance_->engine->Layer(c.id)->get_FeatureClass(&featureClass));
    StatisticsRequest request;
    // Starts as false so that the true expected below must come from the parser.
    bool limit = false;
    ASSERT_EQ(S_OK, ParseOutStatistics(JsonOf(text), featureClass, request, &limit));
    EXPECT_TRUE(limit);
    EXPECT_EQ(c.having, Utf8(request.having));
    EXPECT_EQ("", Utf8(request.groupBy));
    EXPECT_EQ("", Utf8(request.orderBy));
    ASSERT_EQ(1u, request.parts.size());
    // The request names no field, so the parser takes the geometry column from the feature class.
    EXPECT_EQ("geom", Utf8(request.parts[0].field));
  }
  // A standalone table has no geometry to count.
  StatisticsRequest request;
  EXPECT_EQ(E_INVALIDARG, ParseOutStatistics(JsonOf(text), nullptr, request));
}

}  // namespace
}  // namespace ovra
