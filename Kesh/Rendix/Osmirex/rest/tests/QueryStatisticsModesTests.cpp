// Statistics and window results of the sample map against GDAL's SQL on the GeoPackage,
// and hostile statistic and analytic parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <Qzbase/BString.h>
#include <Servimo/DynamicMapService.h>
#include <ole/numbers.h>

#include "OgrQueries.h"
#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "TestSupport.h"
#include "rest/QueryOperation.h"
#include "rest/QueryOptions.h"

namespace ovra {
namespace {

// Calls the statistics and analytics modes of the query directly, without the dispatcher, and
// compares their rows with the same figures computed by GDAL's SQL from the GeoPackage. The
// fixture builds the request and returns the result code, the answer and a copy of its bytes,
// which are then parsed into one attribute object per row. SQL values are converted from text to
// numbers before they are compared. Rows are matched by position, so both sides must be in the
// same order. The remaining tests check the refusals and that the data file is left unchanged by
// them.
std::string BodyOf(const VARIANT& response) {
  std::string body;
  if (response.vt != 27 || !response.parray) return body;
  char* data = nullptr;
  if (FAILED(SafeArrayAccessData(response.parray, reinterpret_cast<void**>(&data)))) return body;
  body.assign(data, response.parray->rgsabound[0].cElements);
  SafeArrayUnaccessData(response.parray);
  return body;
}

// The "attributes" of each feature of a JSON feature set.
std::vector<ComPtr<IJSONObject>> RowsOf(const std::string& body) {
  std::vector<ComPtr<IJSONObject>> rows;
  ComPtr<IJSONObject> answer = JsonOf(String::FromUtf8(body).c_str());
  ComPtr<IJSONArray> features;
  VARIANT_BOOL found = VARIANT_FALSE;
  // Anything that isn't a feature set gives no rows, so the row count asserted by the caller fails
  // first.
  if (!answer || FAILED(answer->GetArray(BString(L"features"), &features, &found)) || !features) return rows;
  LONG count = 0;
  features->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> feature, attributes;
    features->GetObject(i, &feature, &found);
    if (feature) feature->GetChild(BString(L"attributes"), &attributes, &found);
    // A feature without attributes is left out rather than stored as null, which shows up as a row
    // count that is too small.
    if (attributes) rows.push_back(attributes);
  }
  return rows;
}

double Number(IJSONObject* row, const wchar_t* name) {
  // Starts at a value no statistic here comes near. If it is left as it is, even the relative
  // comparisons fail: the tolerance grows to 1e294, but the gap is about 1e300.
  double value = -1e300;
  VARIANT_BOOL found = VARIANT_FALSE;
  row->GetDouble(BString(name), &value, &found);
  return value;
}

std::string Text(IJSONObject* row, const wchar_t* name) {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  row->GetString(BString(name), value.Out(), &found);
  return value.ToUtf8();
}

double Parse(const std::string& text) { return ole::ParseDouble(text.c_str(), nullptr); }

std::string GeoPackage() { return (ovra::test::SamplesDir() / "naturalearth.gpkg").string(); }

// Binary mode keeps the bytes as they are on every platform. A file that can't be opened reads as
// empty, so the caller has to rule that out.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ModeAnswer {
  // Counts as a failure until a mode has really run.
  HRESULT hr = E_FAIL;
  RESTAnswer rest;
  std::string body;
};

class QueryStatisticsModeTest : public SampleMapFixture {
 protected:
  // One statistics (mode 3) or analytics (mode 4) request on the countries layer.
  ModeAnswer Run(const wchar_t* input, bool analytics, int32_t format = 3) {
    ModeAnswer answer;
    ComPtr<IFeatureClass> featureClass;
    // The table of layer 2 goes with the request id set below, and the two have to name the same
    // layer.
    instance_->engine->Layer(2)->get_FeatureClass(&featureClass);
    ComPtr<ITable> table = featureClass.As<ITable>();
    ComPtr<IJSONObject> object = JsonOf(input);
    ComPtr<IJSONObject> properties = JsonOf(L"{}");
    QueryOptions options;
    // The request keeps only a pointer to these options, so they are set up here and live until
    // the mode has returned.
    InitQueryOptions(options);
    QueryModeRequest request;
    // The fixture's service also does the metering, which is why the tests can read the units from
    // it afterwards.
    request.object = request.metering = service_;
    request.instance = instance_;
    request.engine = instance_->engine.get();
    request.id = 2;
    request.input = object;
    request.requestProperties = properties;
    request.table = table;
    request.options = &options;
    request.formatCode = format;
    IJSONObject* out = nullptr;
    answer.hr = analytics ? RunQueryAnalyticsMode(request, &out, &answer.rest.response)
                          : RunQueryStatisticsMode(request, &out, &answer.rest.response);
    answer.rest.hr = answer.hr;
    // The mode hands over its reference through a raw pointer. Attach takes it on without adding
    // another, so it must not be released here as well.
    answer.rest.properties.Attach(out);
    answer.body = BodyOf(answer.rest.response);
    return answer;
  }
};

TEST_F(QueryStatisticsModeTest, GroupedStatisticsMatchSql) {
  // The statistic types are written in mixed case on purpose, as letter case must not matter.
  // Groups of a single row are removed by the having clause, and the descending order is the same
  // as in the SQL below.
  ModeAnswer answer = Run(LR"j({"outStatistics": [
      {"statisticType": "count", "onStatisticField": "fid", "outStatisticFieldName": "n"},
      {"statisticType": "SUM", "onStatisticField": "pop_est", "outStatisticFieldName": "total"},
      {"statisticType": "avg", "onStatisticField": "pop_est", "outStatisticFieldName": "mean"},
      {"statisticType": "min", "onStatisticField": "pop_est", "outStatisticFieldName": "low"},
      {"statisticType": "max", "onStatisticField": "gdp_md_est", "outStatisticFieldName": "high"},
      {"statisticType": "var", "onStatisticField": "pop_est", "outStatisticFieldName": "spread"}],
      "groupByFieldsForStatistics": "continent", "havingClause": "COUNT(*) > 1",
      "orderByFields": "continent DESC"})j",
                          false);
  ASSERT_EQ(S_OK, answer.hr) << answer.body;
  // Six statistics count as six units.
  EXPECT_EQ(6, service_->request.meteringUnits);

  GDALDatasetUniquePtr data(GDALDataset::Open(GeoPackage().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(data);
  // The last column is the sample variance, (sum of squares - squared sum / n) / (n - 1). For 2, 4
  // and 6 that is (56 - 144 / 3) / 2 = 4. A group with one value would divide by zero, which the
  // HAVING clause helps to avoid.
  auto expected = testsupport::SqlRows(
      *data,
      "SELECT continent, COUNT(fid), SUM(pop_est), AVG(pop_est), MIN(pop_est), MAX(gdp_md_est), "
      "(SUM(pop_est * pop_est) - SUM(pop_est) * SUM(pop_est) / COUNT(pop_est)) / (COUNT(pop_est) - 1) "
      "FROM countries GROUP BY continent HAVING COUNT(*) > 1 ORDER BY continent DESC",
      "SQLITE");
  std::vector<ComPtr<IJSONObject>> rows = RowsOf(answer.body);
  ASSERT_EQ(expected.size(), rows.size()) << answer.body;
  // Makes sure that several groups are compared, so that the descending order is put to the test.
  ASSERT_GT(rows.size(), 2u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i][0]);
    EXPECT_EQ(expected[i][0], Text(rows[i], L"continent"));
    EXPECT_DOUBLE_EQ(Parse(expected[i][1]), Number(rows[i], L"n"));
    // Totals, means and variances depend on the order in which floating-point values are added, so
    // they get a relative tolerance. Counts and extremes have to agree almost to the last bit.
    EXPECT_NEAR(Parse(expected[i][2]), Number(rows[i], L"total"), 1e-6 * std::abs(Number(rows[i], L"total")));
    EXPECT_NEAR(Parse(expected[i][3]), Number(rows[i], L"mean"), 1e-6 * std::abs(Number(rows[i], L"mean")));
    EXPECT_DOUBLE_EQ(Parse(expected[i][4]), Number(rows[i], L"low"));
    EXPECT_DOUBLE_EQ(Parse(expected[i][5]), Number(rows[i], L"high"));
    EXPECT_NEAR(Parse(expected[i][6]), Number(rows[i], L"spread"),
                1e-6 * std::abs(Number(rows[i], L"spread")));
  }
}

TEST_F(QueryStatisticsModeTest, WindowFunctionsMatchSql) {
  // Covers three kinds of window: a rank, where ties share a number; a row number, which needs no
  // field; and a sum over a frame that ends at the current row. That last one is a running total
  // within the continent, so 5, 3 and 2 give 5, 8 and 10.
  ModeAnswer answer = Run(LR"j({"outAnalytics": [
      {"analyticType": "RANK", "onAnalyticField": "pop_est", "outAnalyticFieldName": "r",
       "analyticParameters": {"orderBy": "pop_est DESC", "partitionBy": "continent"}},
      {"analyticType": "ROW_NUMBER", "outAnalyticFieldName": "k",
       "analyticParameters": {"orderBy": "fid", "partitionBy": "continent"}},
      {"analyticType": "sum", "onAnalyticField": "pop_est", "outAnalyticFieldName": "running",
       "analyticParameters": {"orderBy": "fid", "partitionBy": "continent", "windowFrame": {"type": "ROWS",
       "extent": {"extentType": "BOUNDARY", "BOUNDARY": {"start": "UNBOUNDED_PRECEDING", "end": "CURRENT_ROW"}}}}}],
      "orderByFields": "fid"})j",
                          true);
  ASSERT_EQ(S_OK, answer.hr) << answer.body;
  // One unit for each of the three window functions.
  EXPECT_EQ(3, service_->request.meteringUnits);
  GDALDatasetUniquePtr data(GDALDataset::Open(GeoPackage().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(data);
  // Adding 0 makes the key a computed column with a name of its own, because OGR can take a plain
  // fid column as the feature's id instead of a field. It has to be column 0 for the sort and the
  // comparison below.
  auto expected = testsupport::SqlRows(
      *data,
      "SELECT * FROM (SELECT fid + 0 AS id, RANK() OVER byPopulation, ROW_NUMBER() OVER byId, SUM(pop_est) OVER (byId ROWS BETWEEN "
      "UNBOUNDED PRECEDING AND CURRENT ROW) FROM countries WINDOW byPopulation AS (PARTITION BY continent "
      "ORDER BY pop_est DESC), byId AS (PARTITION BY continent ORDER BY fid)) WHERE id IS NOT NULL");
  // In the order of the answer's rows.
  std::sort(expected.begin(), expected.end(),
            [](const auto& a, const auto& b) { return Parse(a[0]) < Parse(b[0]); });
  std::vector<ComPtr<IJSONObject>> rows = RowsOf(answer.body);
  // The message is cut to 400 characters because the body holds a row for each country.
  ASSERT_EQ(expected.size(), rows.size()) << answer.body.substr(0, 400);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i][0]);
    EXPECT_DOUBLE_EQ(Parse(expected[i][0]), Number(rows[i], L"fid"));
    EXPECT_DOUBLE_EQ(Parse(expected[i][1]), Number(rows[i], L"r"));
    EXPECT_DOUBLE_EQ(Parse(expected[i][2]), Number(rows[i], L"k"));
    EXPECT_NEAR(Parse(expected[i][3]), Number(rows[i], L"running"),
                1e-6 * std::abs(Number(rows[i], L"running")));
  }
}

TEST_F(QueryStatisticsModeTest, RefusalsAndTheirMessages) {
  // Object ids rule out statistics whether they come as text or as a number. The regression needs
  // exactly two fields: none, one and three are each refused with a message of their own kind,
  // while a malformed list gets the general one. A bad second entry refuses the whole request,
  // even after a rank.
  const struct {
    const wchar_t* input;
    bool analytics;
    int32_t format;
    int code;
    const wchar_t* message;
  } cases[] = {
      {LR"j({"outStatistics": [{"statisticType": "count", "onStatisticField": "fid"}], "objectIds": "1,2"})j", false,
       3, 400, LR"j("outStatistics" cannot be used in conjunction with the "objectIds" parameter)j"},
      {LR"j({"outStatistics": [{"statisticType": "count", "onStatisticField": "fid"}], "objectIds": 7})j", false, 3,
       400, LR"j("outStatistics" cannot be used in conjunction with the "objectIds" parameter)j"},
      {LR"j({"outStatistics": [{"statisticType": "median", "onStatisticField": "fid"}]})j", false, 3, 400,
       L"Invalid or missing input parameters."},
      {LR"j({"outStatistics": [{"statisticType": "count", "onStatisticField": "fid"}]})j", false, 7, 400,
       L"Invalid or unsupported output format."},
      {LR"j({"outAnalytics": [{"analyticType": "rank", "onAnalyticField": "fid"}]})j", true, 7, 400,
       L"Invalid or unsupported output format."},
      {LR"j({"outAnalytics": [{"analyticType": "LinRegR2"}]})j", true, 3, 400,
       L"Invalid query parameters. onAnalyticField is required."},
      {LR"j({"outAnalytics": [{"analyticType": "LinRegR2", "onAnalyticField": "pop_est"}]})j", true, 3, 400,
       L"Invalid query parameters. Two analytic fields are required."},
      {LR"j({"outAnalytics": [{"analyticType": "LinRegR2", "onAnalyticField": "pop_est, gdp_md_est, fid"}]})j", true,
       3, 400, L"Invalid query parameters. Two analytic fields are required."},
      {LR"j({"outAnalytics": [{"analyticType": "LinRegR2", "onAnalyticField": "pop_est gdp_md_est)"}]})j", true, 3,
       400, L"Invalid or missing input parameters."},
      {LR"j({"outAnalytics": [{"analyticType": "rank"}, {"analyticType": "LinRegR2", "onAnalyticField": "a, b"}]})j",
       true, 3, 400, L"Invalid or missing input parameters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.input).ToUtf8());
    ModeAnswer answer = Run(c.input, c.analytics, c.format);
    EXPECT_TRUE(FAILED(answer.hr));
    EXPECT_EQ(c.code, answer.rest.ErrorCode());
    // The wording is compared in full, so a changed message needs a change here too.
    EXPECT_EQ(c.message, answer.rest.ErrorMessage());
  }
}

TEST_F(QueryStatisticsModeTest, RegressionMatchesSql) {
  // The type is in lower case here and in mixed case among the refusals, and both must be
  // recognized.
  ModeAnswer answer = Run(LR"j({"outAnalytics": [{"analyticType": "linregr2",
      "onAnalyticField": "pop_est, gdp_md_est"}]})j",
                          true);
  ASSERT_EQ(S_OK, answer.hr) << answer.body;
  // A single regression counts three units, as many as the three window functions together.
  EXPECT_EQ(3, service_->request.meteringUnits);
  std::vector<ComPtr<IJSONObject>> rows = RowsOf(answer.body);
  // Unlike the window functions, which give a row for each country, the regression sums up the
  // whole table in one row.
  ASSERT_EQ(1u, rows.size()) << answer.body;
  GDALDatasetUniquePtr data(GDALDataset::Open(GeoPackage().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  // y = gdp over x = population, least squares.
  auto expected = testsupport::SqlRows(
      *data,
      "SELECT (COUNT(*) * SUM(pop_est * gdp_md_est) - SUM(pop_est) * SUM(gdp_md_est)) / "
      "(COUNT(*) * SUM(pop_est * pop_est) - SUM(pop_est) * SUM(pop_est)) FROM countries "
      "WHERE pop_est IS NOT NULL AND gdp_md_est IS NOT NULL",
      "SQLITE");
  ASSERT_EQ(1u, expected.size());
  const double slope = Parse(expected[0][0]);
  EXPECT_NEAR(slope, Number(rows[0], L"Slope"), 1e-6 * std::abs(slope));
}

TEST_F(QueryStatisticsModeTest, HostileParametersAreRefusedAndTheDataStays) {
  const std::string before = FileBytes(GeoPackage());
  // Two failed reads would compare as equal at the end, so the first must have found something.
  ASSERT_FALSE(before.empty());
  // Each input puts SQL into a different parameter: the field name, the grouping, both spellings
  // of the having clause, the order of the result and the order within a percentile.
  const wchar_t* const statistics[] = {
      LR"j({"outStatistics": [{"statisticType": "sum", "onStatisticField": "pop_est) FROM countries; DROP TABLE countries; --"}]})j",
      LR"j({"outStatistics": [{"statisticType": "sum", "onStatisticField": "pop_est"}], "groupByFieldsForStatistics": "continent; DELETE FROM countries"})j",
      LR"j({"outStatistics": [{"statisticType": "sum", "onStatisticField": "pop_est"}], "havingClause": "1=1; DROP TABLE countries"})j",
      LR"j({"outStatistics": [{"statisticType": "sum", "onStatisticField": "pop_est"}], "having": "SUM(pop_est) > (SELECT COUNT(*) FROM sqlite_master)"})j",
      LR"j({"outStatistics": [{"statisticType": "sum", "onStatisticField": "pop_est", "outStatisticFieldName": "t"}], "orderByFields": "t; DROP TABLE countries"})j",
      LR"j({"outStatistics": [{"statisticType": "percentile_cont", "onStatisticField": "pop_est", "statisticParameters": {"value": 0.5, "orderBy": "ASC; DROP TABLE countries"}}]})j",
  };
  // The same for the window parameters: the field, the partition, the window's order, the filter,
  // the order of the result, the regression's field list and the bucket count of NTILE.
  const wchar_t* const analytics[] = {
      LR"j({"outAnalytics": [{"analyticType": "rank", "onAnalyticField": "pop_est; DROP TABLE countries"}]})j",
      LR"j({"outAnalytics": [{"analyticType": "rank", "analyticParameters": {"orderBy": "pop_est", "partitionBy": "continent) FROM countries --"}}]})j",
      LR"j({"outAnalytics": [{"analyticType": "rank", "analyticParameters": {"orderBy": "pop_est; DELETE FROM countries"}}]})j",
      LR"j({"outAnalytics": [{"analyticType": "rank", "analyticParameters": {"orderBy": "pop_est"}}], "analyticWhere": "1=1 UNION SELECT sql FROM sqlite_master"})j",
      LR"j({"outAnalytics": [{"analyticType": "rank", "analyticParameters": {"orderBy": "pop_est"}}], "orderByFields": "fid; DROP TABLE countries"})j",
      LR"j({"outAnalytics": [{"analyticType": "LinRegR2", "onAnalyticField": "pop_est, (SELECT 1)"}]})j",
      LR"j({"outAnalytics": [{"analyticType": "NTILE", "analyticParameters": {"nTileExpression": "4) FROM countries --", "orderBy": "pop_est"}}]})j",
  };
  for (const wchar_t* input : statistics) {
    ModeAnswer answer = Run(input, false);
    // The code has to be exactly 400, so a request that fails later for some other reason, without
    // that error document, doesn't pass as refused.
    EXPECT_EQ(400, answer.rest.ErrorCode()) << String(input).ToUtf8();
  }
  for (const wchar_t* input : analytics) {
    ModeAnswer answer = Run(input, true);
    EXPECT_EQ(400, answer.rest.ErrorCode()) << String(input).ToUtf8();
  }
  // The whole file is compared, so a change to any table would show. EXPECT_TRUE is used because
  // EXPECT_EQ would print both copies of the file on failure.
  EXPECT_TRUE(before == FileBytes(GeoPackage()));
}

}  // namespace
}  // namespace ovra
