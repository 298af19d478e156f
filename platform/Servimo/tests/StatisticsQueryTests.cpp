// Output statistics of the engine against GDAL's SQL on the sample GeoPackage.
#include <cpl_conv.h>

#include <algorithm>
#include <clocale>
#include <cmath>

#include "StatisticsTestSupport.h"

namespace {

using servimotest::Filter;
using servimotest::JsonFormat;
using servimotest::Text;

// Sends statistics requests to the engine and compares the JSON answers with SQL on the same
// countries table, or with percentiles and a regression worked out here from the raw rows. A test
// builds a StatisticsRequest, calls Run, checks `hr_`, then parses the answer and matches rows by
// group key, or by position where the order matters. Each Run overwrites `hr_`, so it has to be
// checked before the next one. The last tests cover independence from the locale and the refusal
// of bad input.
class StatisticsQueryTest : public servimotest::SampleEngineTest {
 protected:
  // The answer's rows keyed by the group fields' texts joined with "|".
  std::map<std::string, const rapidjson::Value*> Rows(const rapidjson::Document& doc, const std::vector<std::string>& keys) {
    std::map<std::string, const rapidjson::Value*> rows;
    // An answer without features gives an empty map, so the caller's size check fails instead of
    // the lookup below.
    if (!doc.HasMember("features")) return rows;
    for (const auto& f : doc["features"].GetArray()) {
      std::string key;
      // Each text is followed by "|", the last one too: one group field gives "Asia|", and no
      // group fields give the empty key of a single total row.
      for (const auto& k : keys) key += Text(f["attributes"][k.c_str()]) + "|";
      // The pointers lead into `doc`, which must outlive the map and stay unchanged. Two rows with
      // the same key would collapse into one and show up as a wrong row count.
      rows[key] = &f["attributes"];
    }
    return rows;
  }
  QueryResult Run(const StatisticsRequest& request, const std::wstring& where, long id = -1) {
    QueryResult result;
    auto filter = Filter(where);
    // A negative id stands for the countries layer.
    hr_ = engine_->QueryStatistics(id < 0 ? countries_ : id, L"", filter, request, JsonFormat(), result);
    return result;
  }
  // Starts as a failure, so a test that checks it without calling Run does not pass.
  HRESULT hr_ = E_FAIL;
};

// Builds a request with one statistic, always named "value" in the answer; the tests read that
// name, and their having and order clauses refer to it.
StatisticsRequest Request(int type, const wchar_t* field, const wchar_t* groupBy, double percentile = 0, const wchar_t* order = L"") {
  StatisticsRequest request;
  request.parts.push_back({String(field), type, String(L"value"), percentile, String(order)});
  request.groupBy = String(groupBy);
  return request;
}

TEST_F(StatisticsQueryTest, AgreesWithSqlByTypeFieldWhereAndGroup) {
  struct Case {
    int type;
    const wchar_t* field;
    const wchar_t* where;
    const wchar_t* groupBy;
    const char* sql;  // the value column, then the group columns
    const char* sqlWhere;
    const char* sqlGroup;
  };
  // The SQL shows what each type number computes. The variance is written out as (sum of squares -
  // square of sum / n) / (n - 1): for 1, 2 and 3 that is (14 - 36 / 3) / 2 = 1. Type 5 uses the
  // same SQL, and its square root is taken below. The last case has no grouping, so SQL answers
  // one row, with a null sum, even if no country passes the filter.
  const Case cases[] = {
      {0, L"*", L"", L"continent", "COUNT(*)", "", "continent"},
      {0, L"iso_a3", L"pop_est > 10000000", L"continent", "COUNT(iso_a3)", "pop_est > 10000000", "continent"},
      {1, L"pop_est", L"", L"continent", "SUM(pop_est)", "", "continent"},
      {2, L"name", L"", L"continent", "MIN(name)", "", "continent"},
      {3, L"gdp_md_est", L"continent = 'Africa'", L"", "MAX(gdp_md_est)", "continent = 'Africa'", ""},
      {4, L"pop_est", L"", L"continent, size_class", "AVG(pop_est)", "", "continent, size_class"},
      {6, L"gdp_md_est", L"", L"continent", "(SUM(gdp_md_est * gdp_md_est) - SUM(gdp_md_est) * SUM(gdp_md_est) / COUNT(gdp_md_est)) / (COUNT(gdp_md_est) - 1)", "", "continent"},
      {5, L"pop_est", L"name LIKE 'S%'", L"", "(SUM(pop_est * pop_est) - SUM(pop_est) * SUM(pop_est) / COUNT(pop_est)) / (COUNT(pop_est) - 1)", "name LIKE 'S%'", ""},
      {1, L"size_class", L"gdp_md_est < 0", L"", "SUM(size_class)", "gdp_md_est < 0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    QueryResult result = Run(Request(c.type, c.field, c.groupBy), c.where);
    ASSERT_EQ(S_OK, hr_) << servimotest::ThreadError();
    rapidjson::Document doc = Parse(result);
    std::vector<std::string> keys;
    std::string group = c.sqlGroup;
    // Splits the group list at its commas and drops leading blanks: "continent, size_class" gives
    // "continent" and "size_class". An empty list skips the loop and leaves no keys.
    for (size_t start = 0; !group.empty();) {
      size_t comma = group.find(',', start);
      std::string k = group.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      k.erase(0, k.find_first_not_of(' '));
      keys.push_back(k);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // The value column comes first, so e[0] is the expected value and e[k + 1] the text of group
    // field k.
    std::string sql = std::string("SELECT ") + c.sql + (group.empty() ? "" : ", " + group) + " FROM countries" +
                      (*c.sqlWhere ? std::string(" WHERE ") + c.sqlWhere : "") + (group.empty() ? "" : " GROUP BY " + group);
    auto expected = Sql(sql);
    auto rows = Rows(doc, keys);
    // Equal counts here and every expected key found below together prove that the answer has no
    // extra groups.
    ASSERT_EQ(expected.size(), rows.size());
    EXPECT_EQ(int(expected.size()), result.recordCount);
    for (const auto& e : expected) {
      std::string key;
      for (size_t k = 0; k < keys.size(); ++k) key += e[k + 1] + "|";
      ASSERT_TRUE(rows.count(key)) << key;
      const rapidjson::Value& value = (*rows[key])["value"];
      if (e[0] == "null") {
        // One value only: the sample variance is 0 here, the SQL divides by zero.
        EXPECT_TRUE(value.IsNull() || (c.type >= 5 && value.GetDouble() == 0)) << key;
        continue;
      }
      // Text is compared exactly; everything after this is compared as a number.
      if (c.type == 2 || (value.IsString())) {
        EXPECT_EQ(e[0], Text(value)) << key;
        continue;
      }
      // CPLAtof reads a decimal point whatever the locale.
      double want = CPLAtof(e[0].c_str());
      if (c.type == 5) want = std::sqrt(want);
      ASSERT_TRUE(value.IsNumber()) << key;
      // The relative part allows for large sums, about 2 on a total of 2000000000; the absolute
      // part keeps the tolerance above zero when the expected value is 0.
      EXPECT_NEAR(want, value.GetDouble(), std::abs(want) * 1e-9 + 1e-9) << key;
    }
  }
}

TEST_F(StatisticsQueryTest, PercentilesAgreeWithTheSortedValues) {
  // Null populations are left out, so they count neither in n nor in the positions worked out
  // below.
  std::map<std::string, std::vector<double>> values;
  for (const auto& row : Sql("SELECT continent, pop_est FROM countries WHERE pop_est IS NOT NULL"))
    values[row[0]].push_back(CPLAtof(row[1].c_str()));
  for (double p : {0.0, 0.1, 0.25, 0.5, 0.9, 1.0}) {
    for (bool descending : {false, true}) {
      for (int type : {7, 8}) {
        SCOPED_TRACE(std::to_string(type) + (descending ? " DESC " : " ASC ") + std::to_string(int(p * 100)));
        QueryResult result = Run(Request(type, L"pop_est", L"continent", p, descending ? L"DESC" : L"ASC"), L"");
        ASSERT_EQ(S_OK, hr_) << servimotest::ThreadError();
        rapidjson::Document doc = Parse(result);
        auto rows = Rows(doc, {"continent"});
        ASSERT_EQ(values.size(), rows.size());
        // The binding copies the list, so sorting and reversing it here leaves `values` as it was
        // for the other runs.
        for (auto [continent, list] : values) {
          std::sort(list.begin(), list.end());
          if (descending) std::reverse(list.begin(), list.end());
          size_t n = list.size();
          double want;
          if (type == 8) {
            // Type 8 picks a value that is in the list. With n = 4, p = 0.5 gives ceil(2) - 1 = 1,
            // the second value, and p = 0.9 gives ceil(3.6) - 1 = 3, the last. For p = 0 the
            // result would be -1, which max raises to 0 before the cast to an unsigned type.
            size_t i = size_t(std::max(0.0, std::ceil(p * double(n)) - 1));
            want = list[std::min(i, n - 1)];
          } else {
            // Type 7 interpolates between neighbours. With n = 4 and p = 0.5 the position is 1.5,
            // halfway between the second and third values. For p = 1 it is the last index, and the
            // limit on `hi` keeps the read inside the list.
            double pos = p * double(n - 1);
            size_t lo = size_t(pos), hi = std::min(n - 1, lo + 1);
            want = list[lo] + (list[hi] - list[lo]) * (pos - double(lo));
          }
          EXPECT_NEAR(want, (*rows[continent + "|"])["value"].GetDouble(), std::abs(want) * 1e-12) << continent;
        }
      }
    }
  }
}

TEST_F(StatisticsQueryTest, RegressionAgreesWithALeastSquaresFit) {
  auto data = Sql("SELECT pop_est, gdp_md_est FROM countries WHERE pop_est IS NOT NULL AND gdp_md_est IS NOT NULL AND continent = 'Asia'");
  ASSERT_GT(data.size(), 10u);
  double n = double(data.size()), sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  for (const auto& r : data) {
    double x = CPLAtof(r[0].c_str()), y = CPLAtof(r[1].c_str());
    sx += x, sy += y, sxx += x * x, sxy += x * y, syy += y * y;
  }
  // The closed form of the least squares line, with population as x and GDP as y. For (1,2), (2,4)
  // and (3,6) the slope is (3 * 28 - 6 * 12) / (3 * 14 - 6 * 6) = 2 and the intercept (12 - 2 * 6)
  // / 3 = 0.
  double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  double intercept = (sy - slope * sx) / n;
  double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
  auto check = [&](const QueryResult& result) {
    rapidjson::Document doc = Parse(result);
    ASSERT_EQ(1u, doc["features"].Size());
    const auto& a = doc["features"][0]["attributes"];
    EXPECT_NEAR(slope, a["Slope"].GetDouble(), std::abs(slope) * 1e-9);
    // The intercept is a difference of two sums and loses digits in the subtraction, hence a wider
    // tolerance than the slope's.
    EXPECT_NEAR(intercept, a["Intercept"].GetDouble(), std::abs(intercept) * 1e-7);
    EXPECT_NEAR(r * r, a["R2"].GetDouble(), 1e-9);
  };
  QueryResult regression;
  ASSERT_EQ(S_OK, engine_->QueryRegression(countries_, L"continent = 'Asia'", L"pop_est", L"gdp_md_est", nullptr, true, JsonFormat(),
                                           regression))
      << servimotest::ThreadError();
  check(regression);
  StatisticsRequest request;
  // Here the dependent field comes first, "gdp_md_est, pop_est", while QueryRegression above takes
  // pop_est first. Swapping them would fit the other line. The output names match those of the
  // regression answer, so `check` can read both.
  for (int type : {20, 21, 22})
    request.parts.push_back({String(L"gdp_md_est, pop_est"), type, String(type == 20 ? L"Slope" : type == 21 ? L"Intercept" : L"R2"), 0, String()});
  QueryResult statistics = Run(request, L"continent = 'Asia'");
  ASSERT_EQ(S_OK, hr_) << servimotest::ThreadError();
  check(statistics);
}

TEST_F(StatisticsQueryTest, HavingAndOrderByAgreeWithSql) {
  StatisticsRequest request;
  request.parts.push_back({String(L"*"), 0, String(L"cnt"), 0, String()});
  request.parts.push_back({String(L"pop_est"), 1, String(L"total"), 0, String()});
  request.groupBy = String(L"continent");
  // Mixes an aggregate that is also an output, one in lower case, and the output name `total`. AND
  // binds tighter than OR, as in the SQL below.
  request.having = String(L"COUNT(*) > 5 AND sum(pop_est) > 1000000 OR total < 0");
  request.orderBy = String(L"total DESC");
  QueryResult result = Run(request, L"");
  ASSERT_EQ(S_OK, hr_) << servimotest::ThreadError();
  rapidjson::Document doc = Parse(result);
  auto expected = Sql("SELECT continent, COUNT(*) AS cnt, SUM(pop_est) AS total FROM countries GROUP BY continent "
                      "HAVING COUNT(*) > 5 AND SUM(pop_est) > 1000000 OR SUM(pop_est) < 0 ORDER BY total DESC");
  ASSERT_EQ(expected.size(), doc["features"].Size());
  ASSERT_GT(expected.size(), 2u);
  // Rows are compared by position, not through the keyed map, because the order is under test.
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& a = doc["features"][rapidjson::SizeType(i)]["attributes"];
    EXPECT_EQ(expected[i][0], Text(a["continent"]));
    EXPECT_EQ(CPLAtof(expected[i][1].c_str()), a["cnt"].GetDouble());
    // The three members are continent, cnt and total.
    EXPECT_EQ(3u, a.MemberCount()) << "hidden having statistics are not answered";
  }
  // A vertex-count aggregate, as the exceeds-limit check asks it.
  StatisticsRequest limit;
  limit.parts.push_back({String(L"geom"), 9, String(L"exceedslimit"), 0, String()});
  // There is no grouping, so the answer has one row when the condition holds and none when it does
  // not.
  limit.having = String(L"COUNT(*) > 100 OR sum(ST_NumPoints(geom)) > 500");
  QueryResult exceeded = Run(limit, L"");
  ASSERT_EQ(S_OK, hr_) << servimotest::ThreadError();
  rapidjson::Document answer = Parse(exceeded);
  ASSERT_EQ(1u, answer["features"].Size());
  EXPECT_EQ(1, answer["features"][0]["attributes"]["exceedslimit"].GetInt());
  // Both limits are now far above the first ones, so neither side holds and the row disappears.
  limit.having = String(L"COUNT(*) > 1000 OR sum(ST_NumPoints(geom)) > 100000000");
  answer = Parse(Run(limit, L""));
  EXPECT_EQ(0u, answer["features"].Size());
}

TEST_F(StatisticsQueryTest, AnswersDoNotDependOnTheLocale) {
  StatisticsRequest request = Request(4, L"pop_est", L"continent");
  request.parts.push_back({String(L"pop_est"), 7, String(L"median"), 0.5, String(L"ASC")});
  // The fractions here, in the where clause and in the percentile would break if a number were
  // written or read with the German decimal comma.
  request.having = String(L"value > 2.5 AND AVG(gdp_md_est) > 0.25");
  auto text = [&] {
    QueryResult result = Run(request, L"pop_est > 1.5");
    EXPECT_EQ(S_OK, hr_) << servimotest::ThreadError();
    void* raw = nullptr;
    // Returns an empty string instead of ending the test, so the locale is still restored below.
    if (!result.bytes || FAILED(SafeArrayAccessData(result.bytes, &raw))) return std::string();
    LONG upper = -1;
    SafeArrayGetUBound(result.bytes, 1, &upper);
    // The upper bound is the last index, not the size, hence the + 1. The bytes are copied before
    // the array is released.
    std::string bytes(static_cast<const char*>(raw), size_t(upper + 1));
    SafeArrayUnaccessData(result.bytes);
    return bytes;
  };
  std::string plain = text();
  // setlocale returns a pointer to storage that a later call may overwrite, so the name is copied.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  // A failed setlocale changes nothing, so leaving the test here needs no restoring.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the locale de_DE.UTF-8 is not installed";
  std::string german = text();
  // The locale belongs to the whole process and is put back before the checks, so other tests do
  // not run under it.
  std::setlocale(LC_ALL, saved.c_str());
  // Two failed runs would both give empty text and compare equal.
  EXPECT_FALSE(plain.empty());
  EXPECT_EQ(plain, german);
}

TEST_F(StatisticsQueryTest, RefusesBadInputWithAMessage) {
  struct Case {
    const char* what;
    long id;
    int type;
    const wchar_t* field;
    const wchar_t* groupBy;
    const wchar_t* having;
    const wchar_t* orderBy;
    double percentile;
    int format;
  };
  // An id of -1 means the countries layer, and 3 is the format the valid requests use. In the
  // having and order cases pop_est is a real column but neither an output name nor a group field,
  // which is why it is refused.
  const Case cases[] = {
      {"unknown id", 999, 0, L"*", L"", L"", L"", 0, 3},
      {"unknown type", -1, 42, L"pop_est", L"", L"", L"", 0, 3},
      {"window function as statistic", -1, 15, L"pop_est", L"", L"", L"", 0, 3},
      {"unknown field", -1, 1, L"no_such_field", L"", L"", L"", 0, 3},
      {"expression", -1, 1, L"pop_est / 2", L"", L"", L"", 0, 3},
      {"text summed", -1, 1, L"name", L"", L"", L"", 0, 3},
      {"bad group field", -1, 0, L"*", L"continent; DROP TABLE countries", L"", L"", 0, 3},
      {"having injection", -1, 0, L"*", L"continent", L"COUNT(*) > 1; DROP TABLE countries", L"", 0, 3},
      {"having subquery", -1, 0, L"*", L"continent", L"value IN (SELECT fid FROM countries)", L"", 0, 3},
      {"having unknown name", -1, 0, L"*", L"continent", L"pop_est > 1", L"", 0, 3},
      {"order by unknown", -1, 0, L"*", L"continent", L"", L"pop_est DESC", 0, 3},
      {"order by expression", -1, 0, L"*", L"continent", L"", L"value * 2", 0, 3},
      {"percentile above 1", -1, 7, L"pop_est", L"", L"", L"", 1.5, 3},
      {"not JSON", -1, 0, L"*", L"", L"", L"", 0, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StatisticsRequest request = Request(c.type, c.field, c.groupBy, c.percentile);
    request.having = String(c.having);
    request.orderBy = String(c.orderBy);
    QueryResult result;
    // Cleared for each case, so a message left by the one before cannot satisfy the check below.
    SetErrorInfo(0, nullptr);
    HRESULT hr = engine_->QueryStatistics(c.id < 0 ? countries_ : c.id, L"", nullptr, request, JsonFormat(false, c.format), result);
    EXPECT_TRUE(FAILED(hr));
    // A refusal is reported twice, in the result and in the thread's error info, and leaves no
    // partial answer in `bytes`.
    EXPECT_FALSE(result.errorText.IsEmpty());
    EXPECT_FALSE(servimotest::ThreadError().empty());
    EXPECT_EQ(nullptr, result.bytes);
  }
  // A refused where clause never reaches the data.
  QueryResult result;
  auto filter = Filter(L"1 = 1; DELETE FROM countries");
  EXPECT_TRUE(FAILED(engine_->QueryStatistics(countries_, L"", filter, Request(0, L"*", L""), JsonFormat(), result)));
  EXPECT_FALSE(result.errorText.IsEmpty());
  BString where;
  filter->get_WhereClause(&where);
  EXPECT_EQ(std::wstring(L"1 = 1; DELETE FROM countries"), where.c_str()) << "the caller's filter is given back unchanged";
}

}  // namespace
