// The statistics query of chart series: group-by fields, output statistics under made-up
// names, ordering; and the sample countries' sums through the geodatabase's statistics.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include <OgrQueries.h>
#include <Tabulon/StatisticsSession.h>
#include <ole/numbers.h>

#include "ChartTestSupport.h"
#include "FakeEngineLayer.h"
#include "JSONWriterTestSupport.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using Query = JSONSerializerRendix::ChartSeriesQuery;

// Checks the statistics query built for a chart series: its JSON, the text looked up for a "y"
// value, and the sums it yields on sample data. Series wraps members into a bar series, Build
// reads that JSON into a series object and runs the query builder, and Normalized replaces the
// generated output names so that the texts can be compared. The last test runs a query against the
// sample countries table and compares the sums with those from OGR.
Query Build(const std::string& series, ITable* table = nullptr) {
  Query result;
  ComPtr<ICIMChartSeries> cim = json_test::FromJSON<ICIMChartSeries>(series);
  EXPECT_TRUE(cim) << series;
  EXPECT_EQ(S_OK, JSONSerializerRendix::QueryJSONChartSeriesQuery(cim.get(), table, &result)) << series;
  return result;
}

// Output names ("f" and 32 hex digits) replaced by F1, F2 ... in order of first appearance.
std::string Normalized(const std::string& text, std::map<std::string, std::string>* names = nullptr) {
  // Matches upper-case hex digits only, so a change in how output names are spelled would leave
  // them unreplaced and fail the comparisons.
  static const std::regex guid("f[0-9A-F]{32}");
  std::map<std::string, std::string> seen;
  std::string out;
  auto begin = std::sregex_iterator(text.begin(), text.end(), guid);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    // emplace keeps an entry that already exists, so a name that returns in "orderByFields" gets
    // the placeholder it had in "outStatistics". The first name finds an empty map and becomes F1.
    auto found = seen.emplace(it->str(), "F" + std::to_string(seen.size() + 1)).first;
    out += text.substr(last, it->position() - last) + found->second;
    last = it->position() + it->length();
  }
  // The rest after the last match, or the whole text when there was none.
  out += text.substr(last);
  if (names) *names = seen;
  return out;
}

// The members follow the type directly, so non-empty text must begin with a comma.
std::string Series(const std::string& members) { return R"({"type":"CIMChartBarSeries")" + members + "}"; }

struct Case {
  const char* name;
  std::string members;
  std::string query;
};

// Statistic names are matched regardless of case, and a median becomes a percentile of 0.5. Sort
// order 1 gives DESC, 0 gives ASC, and 2 or a missing entry gives no suffix. "SUM(POP)" reuses the
// output F1 of the listed statistic, but "sum(POP)" differs as a key and adds F2. Without group
// fields an aggregate in the ordering still gets a generated name, though no statistics are
// written.
TEST(ChartSeriesQueryJSON, QueryCases) {
  const Case cases[] = {
      {"nothing", "", "{}"},
      {"where only", R"(,"whereClause":"POP > 10")", R"({"where":"POP > 10"})"},
      {"statistic names",
       R"(,"fields":["STATE","A","B","C","D"],"fieldAggregations":["","Median","MEAN","StdDev","SUM"],"groupFields":["STATE"])",
       R"({"groupByFieldsForStatistics":["STATE"],"outStatistics":[)"
       R"({"onStatisticField":"A","outStatisticFieldName":"F1","statisticType":"percentile_cont","statisticParameters":{"value":0.5,"orderBy":"asc"}},)"
       R"({"onStatisticField":"B","outStatisticFieldName":"F2","statisticType":"avg"},)"
       R"({"onStatisticField":"C","outStatisticFieldName":"F3","statisticType":"stddev"},)"
       R"({"onStatisticField":"D","outStatisticFieldName":"F4","statisticType":"sum"}]})"},
      {"count of an empty field", R"(,"fields":["",""],"fieldAggregations":["COUNT","count"],"groupFields":["STATE"])",
       R"({"groupByFieldsForStatistics":["STATE"],"outStatistics":[)"
       R"({"onStatisticField":"","outStatisticFieldName":"F1","statisticType":"count"},)"
       R"({"onStatisticField":"OBJECTID","outStatisticFieldName":"F2","statisticType":"count"}]})"},
      {"aggregate order-by: known and new key",
       R"j(,"fields":["STATE","POP"],"fieldAggregations":["","SUM"],"groupFields":["STATE"],"orderFields":["SUM(POP)","sum(POP)"],"sortOrders":[1,0])j",
       R"({"groupByFieldsForStatistics":["STATE"],"outStatistics":[)"
       R"({"onStatisticField":"POP","outStatisticFieldName":"F1","statisticType":"sum"},)"
       R"({"onStatisticField":"POP","outStatisticFieldName":"F2","statisticType":"sum"}],)"
       R"("orderByFields":["F1 DESC","F2 ASC"]})"},
      {"plain order-by and directions",
       R"(,"groupFields":["STATE","REGION"],"orderFields":["STATE","REGION","NAME"],"sortOrders":[0,2,0])",
       R"({"groupByFieldsForStatistics":["STATE","REGION"],"outStatistics":[],"orderByFields":["STATE ASC","REGION","NAME ASC"]})"},
      {"aggregate order-by without category fields", R"j(,"orderFields":["SUM(POP)"],"sortOrders":[1])j",
       R"({"orderByFields":["F1 DESC"]})"},
      {"short lists and broken entries",
       R"j(,"fields":["STATE","POP","AREA"],"fieldAggregations":["","SUM"],"orderFields":["SUM(",")","A","B"],"sortOrders":[1])j",
       R"({"orderByFields":["F1 DESC","F2","A","B"]})"},
  };
  for (const Case& c : cases) {
    // No table is passed, so a count that needs an object id field is expected to use "OBJECTID".
    Query q = Build(Series(c.members));
    EXPECT_EQ(c.query, Normalized(json_test::ToText(q.query.get()))) << c.name;
  }
}

// "y" texts: the output name of an aggregated field; the field itself when the series has
// no category fields (no output statistics) or no statistic; the later of two equal keys.
TEST(ChartSeriesQueryJSON, YTexts) {
  // The same field and statistic twice make two outputs under one key, which shows which of the
  // two the lookup returns.
  Query grouped = Build(Series(R"(,"fields":["STATE","POP","POP"],"fieldAggregations":["","SUM","SUM"],"groupFields":["STATE"])"));
  std::map<std::string, std::string> names;
  const std::string text = Normalized(json_test::ToText(grouped.query.get()), &names);
  ASSERT_EQ(2u, names.size()) << text;
  std::string second;
  // The map runs from generated name to placeholder, so finding the name behind F2 takes a search
  // by value.
  for (const auto& [guid, placeholder] : names)
    if (placeholder == "F2") second = guid;
  EXPECT_EQ(ole::FromUtf8(second), grouped.YText(L"POP", L"SUM"));
  // A group field has no statistic and so appears under its own name.
  EXPECT_EQ(L"STATE", grouped.YText(L"STATE", L""));

  // Without group fields the query stays empty, and the lookup gives the plain field although a
  // sum was requested.
  Query plain = Build(Series(R"(,"fields":["STATE","POP"],"fieldAggregations":["","SUM"])"));
  EXPECT_EQ("{}", json_test::ToText(plain.query.get()));
  EXPECT_EQ(L"POP", plain.YText(L"POP", L"SUM"));
}

TEST(ChartSeriesQueryJSON, ObjectIdFieldOfTheTable) {
  ComPtr<ITable> countries = drawing_test::SampleTable(L"countries");
  ASSERT_TRUE(countries);
  // The empty field with a count is replaced by the table's object id field, "fid", in place of
  // the default used without a table.
  Query q = Build(Series(R"(,"fields":["continent",""],"fieldAggregations":["","COUNT"],"groupFields":["continent"])"),
                  countries.get());
  EXPECT_EQ(L"fid", q.objectIdFieldName);
  EXPECT_NE(std::string::npos, json_test::ToText(q.query.get()).find(R"("onStatisticField":"fid")"));
  EXPECT_EQ(E_POINTER, JSONSerializerRendix::QueryJSONChartSeriesQuery(nullptr, nullptr, &q));
}

// Sums of population by continent: the series' query run through the geodatabase's
// statistics gives what OGR's SQL gives.
TEST(ChartSeriesQueryJSON, SampleCountriesSumsMatchOgr) {
  ComPtr<ITable> countries = drawing_test::SampleTable(L"countries");
  ASSERT_TRUE(countries);
  Query q = Build(Series(R"(,"fields":["continent","pop_est"],"fieldAggregations":["","SUM"],"groupFields":["continent"],"orderFields":["continent"],"sortOrders":[0])"),
                  countries.get());
  rapidjson::Document doc;
  const std::string text = json_test::ToText(q.query.get());
  // Fatal on a parse error, because the lookups below index straight into the document.
  ASSERT_FALSE(doc.Parse(text.c_str()).HasParseError()) << text;
  // "continent" has an empty aggregation and is only grouped by, so the population sum is the
  // single statistic.
  ASSERT_EQ(1u, doc["outStatistics"].Size());
  // The name is generated anew for a query, so it is compared with the lookup instead of a fixed
  // text; a chart finds its "y" values through this match.
  EXPECT_EQ(ole::FromUtf8(doc["outStatistics"][0]["outStatisticFieldName"].GetString()), q.YText(L"pop_est", L"SUM"));
  EXPECT_STREQ("continent ASC", doc["orderByFields"][0].GetString());
  chart_test::ExpectSumsMatchOgr(countries.get(), "countries", doc);
}

}  // namespace
}  // namespace ovra
