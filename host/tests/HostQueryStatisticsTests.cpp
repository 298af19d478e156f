// Output statistics and analytics through ovra-host serve on the sample service (1 is the
// countries layer), compared with SQLite on the GeoPackage through GDAL, and hostile
// statistic and analytic parameters that get 400s and leave the GeoPackage as it was.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpGet;
using ovra::test::FileText;
using ovra::test::PercentEncode;

// Checks the host's grouped statistics and window functions against what SQLite computes from the
// sample GeoPackage. A test sends its JSON through Ask, parses the reply, takes the rows out with
// Attributes and sets them against OgrRows, which runs the matching SQL inside the test process.
// Column 0 of that SQL is a label, a continent or an id, and is returned apart from the numbers,
// so column k of the statement is index k - 1 of a row. Counts and ranks must agree exactly, sums
// and averages within Near. The last test expects refusals and an unchanged file instead.
std::string Gpkg() { return (ovra::test::SamplesDir() / "naturalearth.gpkg").string(); }

// Each row's fields as doubles (texts in `texts`), in SQLite's order.
std::vector<std::vector<double>> OgrRows(const std::string& sql, std::vector<std::string>* texts = nullptr) {
  // Stays empty when the dataset does not open or the statement fails, so callers compare sizes
  // before they index.
  std::vector<std::vector<double>> rows;
  GDALDatasetUniquePtr ds(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (!ds) return rows;
  // With no dialect named, GDAL hands the statement to the GeoPackage's own SQLite, which is what
  // makes window functions available here. The result has to go back through ReleaseResultSet
  // before the dataset closes.
  OGRLayer* result = ds->ExecuteSQL(sql.c_str(), nullptr, nullptr);
  EXPECT_TRUE(result) << sql;
  if (!result) return rows;
  for (auto& feature : *result) {
    std::vector<double> row;
    // Starts at 1 because field 0 is the label: SELECT continent, COUNT(fid), SUM(pop_est) gives
    // the row {count, sum}. A null number reads as 0.
    for (int i = 1; i < feature->GetFieldCount(); ++i) row.push_back(feature->GetFieldAsDouble(i));
    // Grows in step with rows, so texts[i] labels rows[i] provided the caller passes an empty
    // vector.
    if (texts) texts->push_back(feature->GetFieldAsString(0));
    rows.push_back(row);
  }
  ds->ReleaseResultSet(result);
  return rows;
}

class HostStatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QzRegisterGdalDrivers();
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no request goes out with
    // port 0.
    ASSERT_TRUE(server_.Start(ovra::test::WriteCountriesSettings(dir_.Path()))) << server_.Output();
    port_ = server_.Port();
  }
  Reply Ask(const std::string& operation, const std::string& parameters) {
    // The parameters enter the URL as they are, so callers percent-encode values that hold spaces,
    // quotes or an ampersand.
    return HttpGet(port_, "/rest/services/Countries/MapServer/layers/1/" + operation + "?" + parameters + "&f=json");
  }

  // Declared before server_ and therefore destroyed after it, so the directory object outlives the
  // server started from its settings.
  ovra::test::TempDir dir_{"ovra-statistics"};
  ovra::test::HostServer server_;
  unsigned short port_ = 0;
};

// The "attributes" objects of a JSON feature set.
std::vector<const rapidjson::Value*> Attributes(const rapidjson::Document& document) {
  // The pointers lead into the document, which must not be parsed again or destroyed while they
  // are in use. A reply of another shape, such as an error object, gives an empty list, and the
  // caller's size check then fails with the body printed.
  std::vector<const rapidjson::Value*> rows;
  if (!document.IsObject() || !document.HasMember("features") || !document["features"].IsArray()) return rows;
  for (const auto& feature : document["features"].GetArray()) {
    if (feature.IsObject() && feature.HasMember("attributes")) rows.push_back(&feature["attributes"]);
  }
  return rows;
}

// Tolerance that is relative for large values and has a small absolute floor: a total of
// 4,000,000,000 may differ by about 4, and an expected 0 still allows 1e-9.
double Near(double a) { return 1e-9 * std::abs(a) + 1e-9; }

TEST_F(HostStatisticsTest, GroupedStatisticsMatchSqlite) {
  // AVG is in capitals and the other types are not, so type names have to be recognised in either
  // case.
  const std::string statistics =
      R"j([{"statisticType": "count", "onStatisticField": "fid", "outStatisticFieldName": "n"},
          {"statisticType": "sum", "onStatisticField": "pop_est", "outStatisticFieldName": "total"},
          {"statisticType": "AVG", "onStatisticField": "gdp_md_est", "outStatisticFieldName": "mean"}])j";
  Reply reply = Ask("query", "where=" + PercentEncode("pop_est > 1000000") + "&outStatistics=" + PercentEncode(statistics) +
                                 "&groupByFieldsForStatistics=continent&orderByFields=" + PercentEncode("continent DESC"));
  ASSERT_EQ(200u, reply.status) << reply.body;
  rapidjson::Document document;
  document.Parse(reply.body.c_str());
  std::vector<std::string> continents;
  // Both sides sort by continent, which is unique per group, so row i of one answers to row i of
  // the other.
  auto expected = OgrRows(
      "SELECT continent, COUNT(fid), SUM(pop_est), AVG(gdp_md_est) FROM countries WHERE pop_est > 1000000 "
      "GROUP BY continent ORDER BY continent DESC",
      &continents);
  auto rows = Attributes(document);
  ASSERT_EQ(expected.size(), rows.size()) << reply.body;
  ASSERT_GT(rows.size(), 3u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const rapidjson::Value& row = *rows[i];
    EXPECT_EQ(continents[i], row["continent"].GetString());
    // A count is a whole number that a double holds exactly, so it needs no tolerance.
    EXPECT_EQ(expected[i][0], row["n"].GetDouble());
    EXPECT_NEAR(expected[i][1], row["total"].GetDouble(), Near(expected[i][1]));
    EXPECT_NEAR(expected[i][2], row["mean"].GetDouble(), Near(expected[i][2]));
  }
}

// A chart's statistics query orders the groups by an output statistic name, or by a
// group-by field before one.
TEST_F(HostStatisticsTest, GroupsOrderedByOutputNameMatchSqlite) {
  const std::string statistics =
      R"j([{"statisticType": "count", "onStatisticField": "fid", "outStatisticFieldName": "n"},
          {"statisticType": "sum", "onStatisticField": "pop_est", "outStatisticFieldName": "total"}])j";
  // The second case settles ties: two continents with equal n come in descending name order. In
  // the third, continent is already unique per group, so total never decides the order but must
  // still be accepted as a sort field.
  const struct {
    const char* orderBy;
    const char* sqlOrder;
  } cases[] = {
      {"total DESC", "total DESC"},
      {"n, continent DESC", "n, continent DESC"},
      {"continent, total", "continent, total"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orderBy);
    Reply reply = Ask("query", "where=1%3D1&outStatistics=" + PercentEncode(statistics) +
                                   "&groupByFieldsForStatistics=continent&orderByFields=" + PercentEncode(c.orderBy));
    ASSERT_EQ(200u, reply.status) << reply.body;
    rapidjson::Document document;
    document.Parse(reply.body.c_str());
    std::vector<std::string> continents;
    // The aliases n and total repeat the request's output names, so the same ORDER BY text works
    // on both sides.
    auto expected = OgrRows(std::string("SELECT continent, COUNT(fid) AS n, SUM(pop_est) AS total FROM countries "
                                        "GROUP BY continent ORDER BY ") + c.sqlOrder,
                            &continents);
    auto rows = Attributes(document);
    ASSERT_EQ(expected.size(), rows.size()) << reply.body;
    ASSERT_GT(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
      const rapidjson::Value& row = *rows[i];
      EXPECT_EQ(continents[i], row["continent"].GetString()) << i;
      EXPECT_EQ(expected[i][0], row["n"].GetDouble()) << i;
      EXPECT_NEAR(expected[i][1], row["total"].GetDouble(), Near(expected[i][1])) << i;
    }
  }
}

TEST_F(HostStatisticsTest, WindowResultsMatchSqlite) {
  // Both windows are partitioned by continent. The frame averages a row with at most two rows
  // before it in fid order: populations 10, 20, 60, 40 in one continent give 10, 15, 30, 40. The
  // rank starts from the largest population, and equal populations share a rank.
  const std::string analytics =
      R"j([{"analyticType": "RANK", "onAnalyticField": "pop_est", "outAnalyticFieldName": "r",
           "analyticParameters": {"orderBy": "pop_est DESC", "partitionBy": "continent"}},
          {"analyticType": "avg", "onAnalyticField": "pop_est", "outAnalyticFieldName": "moving",
           "analyticParameters": {"orderBy": "fid", "partitionBy": "continent", "windowFrame": {"type": "ROWS",
           "extent": {"extentType": "PRECEDING", "PRECEDING": {"type": "NUMERIC_CONSTANT", "value": 2}}}}}])j";
  Reply reply = Ask("queryAnalytic", "where=1%3D1&outFields=fid&returnGeometry=false&orderByFields=fid&outAnalytics=" +
                                         PercentEncode(analytics));
  ASSERT_EQ(200u, reply.status) << reply.body;
  rapidjson::Document document;
  document.Parse(reply.body.c_str());
  auto rows = Attributes(document);
  auto expected = OgrRows(
      "SELECT * FROM (SELECT fid + 0 AS id, RANK() OVER byPopulation AS r, AVG(pop_est) OVER (byId ROWS 2 "
      "PRECEDING) AS moving FROM countries WINDOW byPopulation AS (PARTITION BY continent ORDER BY pop_est DESC), "
      "byId AS (PARTITION BY continent ORDER BY fid)) WHERE id IS NOT NULL");
  std::vector<std::string> ids;
  OgrRows("SELECT * FROM (SELECT fid + 0 AS id, 0 AS x FROM countries) WHERE id IS NOT NULL", &ids);
  ASSERT_EQ(expected.size(), rows.size()) << reply.body.substr(0, 300);
  // SQLite answers in window order: index its rows by id.
  std::map<long, std::vector<double>> byId;
  std::vector<std::string> order;
  // The ids land in order during the same pass that yields the numbers, so order[i] belongs to
  // again[i] whatever sequence SQLite returns.
  auto again = OgrRows(
      "SELECT * FROM (SELECT fid + 0 AS id, RANK() OVER byPopulation AS r, AVG(pop_est) OVER (byId ROWS 2 "
      "PRECEDING) AS moving FROM countries WINDOW byPopulation AS (PARTITION BY continent ORDER BY pop_est DESC), "
      "byId AS (PARTITION BY continent ORDER BY fid)) WHERE id IS NOT NULL",
      &order);
  // Each entry is {rank, moving average} under its fid.
  for (size_t i = 0; i < again.size(); ++i) byId[std::stol(order[i])] = again[i];
  for (const rapidjson::Value* row : rows) {
    // GetDouble takes the fid whether the JSON writes it as an integer or with a decimal point.
    const long id = static_cast<long>((*row)["fid"].GetDouble());
    // Checked before the lookups because operator[] would insert an empty vector for an unknown
    // id, and reading its element 0 would be out of bounds.
    ASSERT_TRUE(byId.count(id)) << id;
    EXPECT_EQ(byId[id][0], (*row)["r"].GetDouble()) << id;
    EXPECT_NEAR(byId[id][1], (*row)["moving"].GetDouble(), Near(byId[id][1])) << id;
  }
}

TEST_F(HostStatisticsTest, HostileStatisticAndAnalyticParametersGet400AndLeaveTheData) {
  const std::string before = FileText(Gpkg());
  // Two empty texts would compare equal at the end and prove nothing.
  ASSERT_FALSE(before.empty());
  // The same count that GroupedStatisticsMatchSqlite gets answered, so in the entries built on it
  // the added grouping, having or ordering text is the part to refuse.
  const std::string count = PercentEncode(R"j([{"statisticType": "count", "onStatisticField": "fid", "outStatisticFieldName": "n"}])j");
  const std::string rank = PercentEncode(R"j([{"analyticType": "rank", "analyticParameters": {"orderBy": "pop_est"}}])j");
  // Pairs of operation and query string, with the injected SQL moving from slot to slot: field,
  // percentile order, grouping, having, ordering, partition, filter. The j delimiter is needed
  // because the closing parenthesis and quote after SELECT 1 would end a plain raw string early.
  const std::vector<std::pair<std::string, std::string>> corpus = {
      {"query", "outStatistics=" + PercentEncode(R"j([{"statisticType": "sum", "onStatisticField": "pop_est) FROM countries; DROP TABLE countries; --"}])j")},
      {"query", "outStatistics=" + PercentEncode(R"j([{"statisticType": "percentile_cont", "onStatisticField": "pop_est", "statisticParameters": {"value": 0.5, "orderBy": "ASC; DELETE FROM countries"}}])j")},
      {"query", "outStatistics=" + count + "&groupByFieldsForStatistics=" + PercentEncode("continent UNION SELECT name FROM sqlite_master")},
      {"query", "outStatistics=" + count + "&havingClause=" + PercentEncode("COUNT(*) > 0; DROP TABLE countries")},
      {"query", "outStatistics=" + count + "&having=" + PercentEncode("COUNT(*) > (SELECT COUNT(*) FROM sqlite_master)")},
      {"query", "outStatistics=" + count + "&orderByFields=" + PercentEncode("n; DROP TABLE countries")},
      {"queryAnalytic", "outAnalytics=" + PercentEncode(R"j([{"analyticType": "lag", "onAnalyticField": "pop_est; DROP TABLE countries", "analyticParameters": {"orderBy": "fid"}}])j")},
      {"queryAnalytic", "outAnalytics=" + PercentEncode(R"j([{"analyticType": "rank", "analyticParameters": {"orderBy": "pop_est", "partitionBy": "continent) FROM countries --"}}])j")},
      {"queryAnalytic", "outAnalytics=" + PercentEncode(R"j([{"analyticType": "rank", "analyticParameters": {"orderBy": "pop_est; DELETE FROM countries"}}])j")},
      {"queryAnalytic", "outAnalytics=" + rank + "&analyticWhere=" + PercentEncode("1=1 UNION SELECT sql FROM sqlite_master")},
      {"queryAnalytic", "outAnalytics=" + rank + "&orderByFields=" + PercentEncode("fid); DELETE FROM countries; --")},
      {"query", "outAnalytics=" + PercentEncode(R"j([{"analyticType": "LinRegR2", "onAnalyticField": "pop_est, (SELECT 1)"}])j")},
  };
  for (const auto& [operation, request] : corpus) {
    Reply answer = Ask(operation, request);
    EXPECT_EQ(400u, answer.status) << operation << " " << request << " " << answer.body;
  }
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binary files.
  EXPECT_TRUE(before == FileText(Gpkg()));
}

}  // namespace
