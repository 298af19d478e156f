// Window functions of the engine against SQLite's, run through OGR's SQLite dialect.
#include <cpl_conv.h>

#include <algorithm>
#include <cmath>

#include <Bufora/FeatureCollection.pb.h>

#include "StatisticsTestSupport.h"

namespace {

using servimotest::Filter;
using servimotest::JsonFormat;
using servimotest::Text;

// Builds an unframed part whose output column is named "value", which the checks below look up.
// `type` is the engine's numeric code, for example 18 for ROW_NUMBER and 1 for SUM.
AnalyticRequestPart Part(int type, const wchar_t* field, const wchar_t* partitionBy, const wchar_t* orderBy) {
  AnalyticRequestPart part;
  part.field = String(field);
  part.type = type;
  part.outName = String(L"value");
  part.partitionBy = String(partitionBy);
  part.orderBy = String(orderBy);
  return part;
}

// Adds a frame to a copy of the part. Frame type 1 is ROWS and 2 is RANGE; a start or end kind
// that needs no offset gets -1 as its value. With `boundary` false the part has the short SQL
// form, such as ROWS 3 PRECEDING, and its end kind is not used.
AnalyticRequestPart Framed(AnalyticRequestPart part, int frameType, int startKind, int startValue, int endKind, int endValue,
                           bool boundary = true) {
  part.frameType = frameType;
  part.boundaryForm = boundary;
  part.startKind = startKind;
  part.startValue = startValue;
  part.endKind = endKind;
  part.endValue = endValue;
  return part;
}

class AnalyticQueryTest : public servimotest::SampleEngineTest {
 protected:
  // Queries the countries layer for JSON without shapes; statistics stay empty unless a test
  // passes them.
  HRESULT Run(const AnalyticRequest& request, const std::wstring& where, QueryResult& result, const StatisticsRequest& statistics = {}) {
    auto filter = Filter(where);
    return engine_->QueryAnalytic(countries_, L"", filter, request, statistics, JsonFormat(), result);
  }
};

// Runs each part through the engine and the equivalent OVER clause through SQLite, then compares
// the two results row by row.
TEST_F(AnalyticQueryTest, WindowFunctionsAgreeWithSqlite) {
  struct Case {
    AnalyticRequestPart part;
    const wchar_t* where;
    const char* sql;
  };
  // Functions that depend on the exact sequence of rows need an order without ties, so most of
  // these cases add fid as the last key; otherwise two correct engines could differ. The rank
  // cases order by size_class to produce ties on purpose. LAG sets its offset in a lambda because
  // Part does not take one.
  const Case cases[] = {
      {Part(18, L"", L"continent", L"pop_est DESC, fid"), L"", "ROW_NUMBER() OVER (PARTITION BY continent ORDER BY pop_est DESC, fid)"},
      {Part(15, L"", L"continent", L"size_class"), L"", "RANK() OVER (PARTITION BY continent ORDER BY size_class)"},
      {Part(19, L"", L"", L"size_class DESC"), L"", "DENSE_RANK() OVER (ORDER BY size_class DESC)"},
      {Part(14, L"", L"continent", L"gdp_md_est"), L"", "PERCENT_RANK() OVER (PARTITION BY continent ORDER BY gdp_md_est)"},
      {Part(17, L"", L"continent", L"size_class"), L"pop_est > 5000000", "CUME_DIST() OVER (PARTITION BY continent ORDER BY size_class)"},
      {Part(16, L"4", L"continent", L"pop_est, fid"), L"", "NTILE(4) OVER (PARTITION BY continent ORDER BY pop_est, fid)"},
      {Part(16, L"7", L"", L"name"), L"continent = 'Europe'", "NTILE(7) OVER (ORDER BY name)"},
      {[] { auto p = Part(12, L"name", L"continent", L"name"); p.offset = 2; return p; }(), L"",
       "LAG(name, 2) OVER (PARTITION BY continent ORDER BY name)"},
      {Part(13, L"pop_est", L"", L"pop_est, fid"), L"", "LEAD(pop_est) OVER (ORDER BY pop_est, fid)"},
      {Part(10, L"name", L"continent", L"pop_est DESC, fid"), L"", "FIRST_VALUE(name) OVER (PARTITION BY continent ORDER BY pop_est DESC, fid)"},
      {Framed(Part(11, L"name", L"continent", L"pop_est, fid"), 1, 0, -1, 3, -1), L"",
       "LAST_VALUE(name) OVER (PARTITION BY continent ORDER BY pop_est, fid ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING)"},
      {Framed(Part(1, L"pop_est", L"continent", L"fid"), 1, 1, 2, 4, 1), L"",
       "SUM(pop_est) OVER (PARTITION BY continent ORDER BY fid ROWS BETWEEN 2 PRECEDING AND 1 FOLLOWING)"},
      {Part(4, L"gdp_md_est", L"continent", L""), L"", "AVG(gdp_md_est) OVER (PARTITION BY continent)"},
      {Framed(Part(3, L"pop_est", L"", L"size_class"), 2, 1, 1, 2, -1), L"",
       "MAX(pop_est) OVER (ORDER BY size_class RANGE BETWEEN 1 PRECEDING AND CURRENT ROW)"},
      {Framed(Part(2, L"gdp_md_est", L"", L"size_class DESC"), 2, 2, -1, 4, 2), L"",
       "MIN(gdp_md_est) OVER (ORDER BY size_class DESC RANGE BETWEEN CURRENT ROW AND 2 FOLLOWING)"},
      {Part(0, L"iso_a3", L"continent", L"size_class"), L"", "COUNT(iso_a3) OVER (PARTITION BY continent ORDER BY size_class)"},
      {Framed(Part(2, L"name", L"continent", L"fid"), 1, 1, 3, 2, -1, false), L"",
       "MIN(name) OVER (PARTITION BY continent ORDER BY fid ROWS 3 PRECEDING)"},
      {Framed(Part(1, L"size_class", L"", L"size_class"), 2, 2, -1, 3, -1), L"",
       "SUM(size_class) OVER (ORDER BY size_class RANGE BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING)"},
      {Framed(Part(0, L"", L"continent", L"fid"), 1, 2, -1, 2, -1, false), L"",
       "COUNT(*) OVER (PARTITION BY continent ORDER BY fid ROWS CURRENT ROW)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    AnalyticRequest request;
    request.parts.push_back(c.part);
    QueryResult result;
    // A failed assertion here ends the whole test, so the cases after it do not run; the trace
    // names the SQL of the one that failed.
    ASSERT_EQ(S_OK, Run(request, c.where, result)) << servimotest::ThreadError();
    rapidjson::Document doc = Parse(result);
    std::string where = ole::ToUtf8(c.where);
    auto expected = Sql(std::string("SELECT fid * 1 AS row_id, ") + c.sql + " AS v FROM countries" + (where.empty() ? "" : " WHERE " + where),
                        "SQLite");
    ASSERT_EQ(expected.size(), doc["features"].Size());
    // Guards against a filter that matches next to nothing, where the comparisons below would
    // prove little.
    ASSERT_GT(expected.size(), 10u);
    // Neither query orders its output rows, so they are matched by fid and not by position.
    std::map<std::string, const rapidjson::Value*> byFid;
    for (const auto& f : doc["features"].GetArray()) byFid[Text(f["attributes"]["fid"])] = &f["attributes"]["value"];
    for (const auto& e : expected) {
      // The fid is parsed and printed again as a number, so that its key does not depend on how
      // SQLite's answer spells it.
      std::string fid = ole::FormatDouble(CPLAtof(e[0].c_str()), 'g', 17);
      ASSERT_TRUE(byFid.count(fid)) << fid;
      const rapidjson::Value& value = *byFid[fid];
      // Nulls and texts must match exactly, as text. A null on one side alone is caught here too,
      // since either side being null selects this branch.
      if (e[1] == "null" || value.IsString() || value.IsNull()) {
        EXPECT_EQ(e[1], Text(value)) << "fid " << fid;
      } else {
        double want = CPLAtof(e[1].c_str());
        // The tolerance grows with the expected value, and the fixed part keeps it above zero when
        // that value is 0.
        EXPECT_NEAR(want, value.GetDouble(), std::abs(want) * 1e-12 + 1e-12) << "fid " << fid;
      }
    }
  }
}

// Checks the steps that follow the window function: filtering on its output column, ordering by
// it, and running it over grouped rows.
TEST_F(AnalyticQueryTest, AnalyticWhereAndOrderAgreeWithSqlite) {
  AnalyticRequest request;
  auto part = Part(18, L"", L"continent", L"pop_est DESC, fid");
  part.outName = String(L"rn");
  request.parts.push_back(part);
  // The filter names the analytic's own output, so it must apply after the numbering. SQLite needs
  // a subquery for the same effect.
  request.analyticWhere = String(L"rn <= 3");
  request.orderByFields = String(L"continent, rn DESC");
  QueryResult result;
  ASSERT_EQ(S_OK, Run(request, L"", result)) << servimotest::ThreadError();
  rapidjson::Document doc = Parse(result);
  auto expected = Sql("SELECT fid * 1 AS row_id FROM (SELECT fid, continent, ROW_NUMBER() OVER (PARTITION BY continent ORDER BY pop_est DESC, fid) AS rn "
                      "FROM countries) WHERE rn <= 3 ORDER BY continent, rn DESC",
                      "SQLite");
  ASSERT_EQ(expected.size(), doc["features"].Size());
  // Continent and rn together identify a row, so the sequence is fully determined and can be
  // compared by position.
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(CPLAtof(expected[i][0].c_str()), doc["features"][rapidjson::SizeType(i)]["attributes"]["fid"].GetDouble());

  // Over the rows of statistics.
  StatisticsRequest statistics;
  // Type 1 is a sum, so this part gives each continent's total population under the name "total".
  statistics.parts.push_back({String(L"pop_est"), 1, String(L"total"), 0, String()});
  statistics.groupBy = String(L"continent");
  AnalyticRequest ranked;
  // The ranking orders by "total", a column that exists in the grouped rows and not in the layer,
  // so it passes only if the statistics run first.
  ranked.hasStatistics = true;
  auto rank = Part(15, L"", L"", L"total DESC");
  rank.outName = String(L"place");
  ranked.parts.push_back(rank);
  ranked.orderByFields = String(L"place");
  QueryResult grouped;
  ASSERT_EQ(S_OK, Run(ranked, L"", grouped, statistics)) << servimotest::ThreadError();
  doc = Parse(grouped);
  expected = Sql("SELECT continent, RANK() OVER (ORDER BY SUM(pop_est) DESC) AS place FROM countries GROUP BY continent ORDER BY place",
                 "SQLite");
  ASSERT_EQ(expected.size(), doc["features"].Size());
  // Comparing by position relies on the continents having different totals: equal places could
  // come back in either sequence.
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& a = doc["features"][rapidjson::SizeType(i)]["attributes"];
    EXPECT_EQ(expected[i][0], Text(a["continent"]));
    EXPECT_EQ(CPLAtof(expected[i][1].c_str()), a["place"].GetDouble());
  }
}

// Uses the cities layer, whose points make the shape easy to compare with the coordinates read
// through SQL.
TEST_F(AnalyticQueryTest, AnswersShapesWhenAsked) {
  AnalyticRequest request;
  request.parts.push_back(Part(18, L"", L"", L"name"));
  // Ordering by the row number puts the first city by name at index 0, the same one that the SQL
  // below selects with LIMIT 1.
  request.orderByFields = String(L"value");
  QueryResult result;
  ASSERT_EQ(S_OK, engine_->QueryAnalytic(cities_, L"", nullptr, request, StatisticsRequest{}, JsonFormat(true), result))
      << servimotest::ThreadError();
  rapidjson::Document doc = Parse(result);
  EXPECT_STREQ("ovraGeometryPoint", doc["geometryType"].GetString());
  EXPECT_EQ(4326, doc["spatialReference"]["wkid"].GetInt());
  auto first = Sql("SELECT ST_X(geom), ST_Y(geom) FROM cities ORDER BY name LIMIT 1");
  ASSERT_EQ(1u, first.size());
  const auto& geometry = doc["features"][0]["geometry"];
  EXPECT_NEAR(CPLAtof(first[0][0].c_str()), geometry["x"].GetDouble(), 1e-9);
  EXPECT_NEAR(CPLAtof(first[0][1].c_str()), geometry["y"].GetDouble(), 1e-9);
  EXPECT_EQ(1, doc["features"][0]["attributes"]["value"].GetInt());
}

// Asks the same question in both formats and takes the JSON answer as the reference for the binary
// one.
TEST_F(AnalyticQueryTest, ProtocolBuffersCarryTheSameRows) {
  AnalyticRequest request;
  request.parts.push_back(Part(15, L"", L"continent", L"pop_est DESC"));
  // Both answers are ordered by fid, which lets the loop at the end compare them by index.
  request.orderByFields = String(L"fid");
  QueryResult json, pbf;
  ASSERT_EQ(S_OK, engine_->QueryAnalytic(countries_, L"", nullptr, request, StatisticsRequest{}, JsonFormat(), json));
  // Format 9 selects protocol buffers, whose answer arrives in `bytes` as a SAFEARRAY. Shapes are
  // asked for here and not in the JSON request, because the geometry is checked on this side.
  ASSERT_EQ(S_OK, engine_->QueryAnalytic(countries_, L"", nullptr, request, StatisticsRequest{}, JsonFormat(true, 9), pbf))
      << servimotest::ThreadError();
  rapidjson::Document doc = Parse(json);
  void* raw = nullptr;
  ASSERT_TRUE(pbf.bytes);
  ASSERT_EQ(S_OK, SafeArrayAccessData(pbf.bytes, &raw));
  LONG upper = -1;
  SafeArrayGetUBound(pbf.bytes, 1, &upper);
  bufora::pbf::FeatureCollection collection;
  // The bound is the index of the last byte, so a zero-based array holds upper + 1 bytes.
  bool parsed = collection.ParseFromArray(raw, int(upper + 1));
  // The array is released before the result is asserted, because a failing ASSERT returns from the
  // test and would leave it locked.
  SafeArrayUnaccessData(pbf.bytes);
  ASSERT_TRUE(parsed);
  const auto& features = collection.query_result().feature_result();
  EXPECT_EQ("fid", features.object_id_field_name());
  EXPECT_EQ(bufora::pbf::GEOMETRY_TYPE_POLYGON, features.geometry_type());
  ASSERT_EQ(int(doc["features"].Size()), features.features_size());
  int value = -1;
  // Attributes are found by position here, not by name, so the index of "value" has to come from
  // the list of fields.
  for (int i = 0; i < features.fields_size(); ++i) {
    if (features.fields(i).name() == "value") value = i;
  }
  ASSERT_GE(value, 0);
  for (int i = 0; i < features.features_size(); ++i) {
    EXPECT_EQ(doc["features"][rapidjson::SizeType(i)]["attributes"]["value"].GetInt(), features.features(i).attributes(value).sint_value());
    // The coordinates are a flat run of x and y, so more than 6 numbers means more than three
    // points, as a closed ring needs.
    EXPECT_GT(features.features(i).geometry().coords_size(), 6);
  }
}

// Works out the expected percentiles from the raw values of each continent instead of asking
// SQLite. Type 7 interpolates between values and type 8 picks one of them. Nulls are left out on
// both sides, so the two work on the same lists.
TEST_F(AnalyticQueryTest, PercentilesOfEachPartition) {
  std::map<std::string, std::vector<double>> values;
  for (const auto& row : Sql("SELECT continent, gdp_md_est FROM countries WHERE gdp_md_est IS NOT NULL"))
    values[row[0]].push_back(CPLAtof(row[1].c_str()));
  for (int type : {7, 8}) {
    AnalyticRequest request;
    auto part = Part(type, L"gdp_md_est", L"continent", L"DESC");
    part.value = 0.3;
    request.parts.push_back(part);
    QueryResult result;
    ASSERT_EQ(S_OK, Run(request, L"gdp_md_est IS NOT NULL", result)) << servimotest::ThreadError();
    rapidjson::Document doc = Parse(result);
    for (const auto& f : doc["features"].GetArray()) {
      std::vector<double> list = values[Text(f["attributes"]["continent"])];
      // Sorting through reverse iterators puts the greatest value first, matching the part's DESC
      // order.
      std::sort(list.rbegin(), list.rend());
      size_t n = list.size();
      double want;
      if (type == 8) {
        // Takes the first value at which at least 0.3 of the list is reached: with 5 values,
        // ceil(1.5) - 1 gives index 1, the second greatest.
        want = list[std::min(n - 1, size_t(std::max(0.0, std::ceil(0.3 * double(n)) - 1)))];
      } else {
        // With 5 values the position is 1.2, so the result lies 0.2 of the way from index 1 to
        // index 2. The min keeps `hi` inside a list of one value.
        double pos = 0.3 * double(n - 1);
        size_t lo = size_t(pos), hi = std::min(n - 1, lo + 1);
        want = list[lo] + (list[hi] - list[lo]) * (pos - double(lo));
      }
      EXPECT_NEAR(want, f["attributes"]["value"].GetDouble(), std::abs(want) * 1e-12);
    }
  }
}

// Each bad request must fail with an error code, a text in the result and an error on the thread.
TEST_F(AnalyticQueryTest, RefusesBadInputWithAMessage) {
  struct Case {
    const char* what;
    AnalyticRequestPart part;
    const wchar_t* analyticWhere;
    const wchar_t* orderByFields;
    int format;
    long id;
  };
  // Each case has one thing wrong, so its refusal points at one check. An id of -1 stands for the
  // countries layer. Type 9 has no keyword among the window functions and is refused like the
  // unknown 42; a negative offset is what makes a window inverted.
  const Case cases[] = {
      {"unknown id", Part(18, L"", L"", L"fid"), L"", L"", 3, 999},
      {"unknown type", Part(42, L"pop_est", L"", L"fid"), L"", L"", 3, -1},
      {"exceeds limit as analytic", Part(9, L"pop_est", L"", L"fid"), L"", L"", 3, -1},
      {"tiles not a number", Part(16, L"pop_est", L"", L"fid"), L"", L"", 3, -1},
      {"no tiles", Part(16, L"0", L"", L"fid"), L"", L"", 3, -1},
      {"inverted window", Framed(Part(1, L"pop_est", L"", L"fid"), 1, 1, -2, 2, -1), L"", L"", 3, -1},
      {"inverted window end", Framed(Part(1, L"pop_est", L"", L"fid"), 1, 0, -1, 4, -3), L"", L"", 3, -1},
      {"frame type", Framed(Part(1, L"pop_est", L"", L"fid"), 5, 0, -1, 2, -1), L"", L"", 3, -1},
      {"range offset on text", Framed(Part(1, L"pop_est", L"", L"name"), 2, 1, 1, 2, -1), L"", L"", 3, -1},
      {"unknown partition", Part(18, L"", L"nope", L"fid"), L"", L"", 3, -1},
      {"partition injection", Part(18, L"", L"continent; DROP TABLE countries", L"fid"), L"", L"", 3, -1},
      {"order expression", Part(18, L"", L"", L"pop_est * 2"), L"", L"", 3, -1},
      {"value expression", Part(1, L"pop_est + 1", L"", L"fid"), L"", L"", 3, -1},
      {"analytic where injection", Part(18, L"", L"", L"fid"), L"value < 3; DROP TABLE countries", L"", 3, -1},
      {"analytic where unknown", Part(18, L"", L"", L"fid"), L"nothing < 3", L"", 3, -1},
      {"order by unknown", Part(18, L"", L"", L"fid"), L"", L"nothing", 3, -1},
      {"percentile above 1", [] { auto p = Part(7, L"pop_est", L"", L"ASC"); p.value = 2; return p; }(), L"", L"", 3, -1},
      {"GeoJSON", Part(18, L"", L"", L"fid"), L"", L"", 7, -1},
  };
  VARIANT_BOOL analytic = VARIANT_FALSE, percentile = VARIANT_FALSE;
  engine_->SupportsAnalyticAndPercentileAnalytic(countries_, &analytic, &percentile);
  EXPECT_TRUE(analytic && percentile);
  // Both flags are still true from the call above, so this also shows that an unknown layer resets
  // them instead of leaving them untouched.
  engine_->SupportsAnalyticAndPercentileAnalytic(999, &analytic, &percentile);
  EXPECT_FALSE(analytic || percentile);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AnalyticRequest request;
    request.parts.push_back(c.part);
    request.analyticWhere = String(c.analyticWhere);
    request.orderByFields = String(c.orderByFields);
    QueryResult result;
    // Clears the thread's error object, so that a message left by an earlier case cannot satisfy
    // the last check.
    SetErrorInfo(0, nullptr);
    HRESULT hr = engine_->QueryAnalytic(c.id < 0 ? countries_ : c.id, L"", nullptr, request, StatisticsRequest{},
                                        JsonFormat(false, c.format), result);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(result.errorText.IsEmpty());
    EXPECT_FALSE(servimotest::ThreadError().empty());
  }
}

}  // namespace
