// generateRenderer on the sample map (2 countries): unique values equal OGR's SELECT
// DISTINCT, equal-interval and quantile breaks those computed from OGR's sorted values;
// the request's clause is checked and joined with the layer's own, which stays as it is.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "OwnedCountriesFixture.h"
#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "operations/DynamicDataSources.h"
#include "rest/GenerateRendererOperation.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Unique and Classes build the request text, Ask sends it to a generateRenderer route, and Values,
// Breaks, Texts and SymbolColors pull lists out of the renderer that comes back. The expected
// lists come from OgrColumn and OgrNumbers, which run SQL on the sample GeoPackage without going
// through the service. Both sides are compared in order, so the sorting of the classes is tested
// along with their content. Limits, access flags and definition expressions are set on the
// instance or its map before the request that they should affect.
constexpr wchar_t kCapabilities[] = L"Map,Query,Data";

// Gives the first column of each row as text, in the order of the query. A file that does not open
// or a query that fails gives an empty list, so callers that need one value use at(0), which
// throws on it.
std::vector<std::string> OgrColumn(const std::string& sql) {
  std::vector<std::string> out;
  GDALDatasetUniquePtr ds(GDALDataset::Open((test::SamplesDir() / "naturalearth.gpkg").string().c_str(),
                                            GDAL_OF_VECTOR | GDAL_OF_READONLY));
  OGRLayer* result = ds ? ds->ExecuteSQL(sql.c_str(), nullptr, nullptr) : nullptr;
  if (!result) return out;
  for (auto& row : *result) out.push_back(row->GetFieldAsString(0));
  // The result layer belongs to the dataset and has to be handed back before the dataset closes at
  // the end of the function.
  ds->ReleaseResultSet(result);
  return out;
}

// A NULL field reads as empty text, on which std::stod throws, so the queries passed here leave
// NULLs out.
std::vector<double> OgrNumbers(const std::string& sql) {
  std::vector<double> out;
  for (const std::string& text : OgrColumn(sql)) out.push_back(std::stod(text));
  return out;
}

ComPtr<IJSONArray> Array(IJSONObject* object, const wchar_t* name) {
  ComPtr<IJSONArray> array;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetArray(BString(name), &array, &found);
  return array;
}

// A text member of each entry of a renderer's list.
std::vector<std::string> Texts(IJSONObject* renderer, const wchar_t* list, const wchar_t* member) {
  std::vector<std::string> out;
  ComPtr<IJSONArray> infos = Array(renderer, list);
  // Stays 0 when the renderer or the list is missing, so the result is then an empty list.
  LONG count = 0;
  if (infos) infos->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> info;
    VARIANT_BOOL found = VARIANT_FALSE;
    // Declared inside the loop, so an entry without the member cannot repeat the text of the entry
    // before it.
    BString value;
    infos->GetObject(i, &info, &found);
    info->GetString(BString(member), value.Out(), &found);
    out.push_back(value.ToUtf8());
  }
  return out;
}

std::vector<std::string> Values(IJSONObject* renderer) { return Texts(renderer, L"uniqueValueInfos", L"value"); }

std::vector<double> Breaks(IJSONObject* renderer) {
  std::vector<double> out;
  ComPtr<IJSONArray> infos = Array(renderer, L"classBreakInfos");
  LONG count = 0;
  if (infos) infos->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> info;
    VARIANT_BOOL found = VARIANT_FALSE;
    // NaN equals nothing, itself included, so an entry for which no number is read fails the
    // comparison instead of passing by chance.
    double value = NAN;
    infos->GetObject(i, &info, &found);
    info->GetDouble(BString(L"classMaxValue"), &value, &found);
    out.push_back(value);
  }
  return out;
}

// An empty clause leaves the "where" member out entirely. The arguments go in unescaped, so they
// must hold no double quotes or backslashes. Unique("name", "a = 1") gives {"classificationDef":
// {"type": "uniqueValueDef", "uniqueValueFields": ["name"]}, "where": "a = 1"}.
std::string Unique(const char* field, const char* where = "") {
  return std::string("{\"classificationDef\": {\"type\": \"uniqueValueDef\", \"uniqueValueFields\": [\"") + field +
         "\"]}" + (*where ? std::string(", \"where\": \"") + where + "\"" : std::string()) + "}";
}

// The field is fixed to pop_est. The count is written as given, so that a test can also send 0 and
// expect a refusal.
std::string Classes(const char* method, int count) {
  return std::string("{\"classificationDef\": {\"type\": \"classBreaksDef\", \"classificationField\": \"pop_est\", "
                     "\"classificationMethod\": \"") + method + "\", \"breakCount\": " + std::to_string(count) + "}}";
}

class GenerateRendererTest : public SampleMapFixture {
 protected:
  RESTAnswer Ask(const std::string& input, const wchar_t* path = L"layers/2/generateRenderer",
                 const wchar_t* format = L"json") {
    // A new empty object for each request, so that nothing left from an earlier call in the same
    // test can reach the next one.
    properties_ = JsonOf(L"{}");
    return Dispatch(service_, kCapabilities, path, L"", ole::FromUtf8(input).c_str(), format, properties_);
  }
  ComPtr<IJSONObject> properties_;
};

TEST_F(GenerateRendererTest, UniqueValuesEqualOgrsDistinctValues) {
  // "where" goes to the service and "sql" states the same condition for OGR; the two must be
  // changed together. The first query leaves NULL out because a row without a continent gets no
  // class.
  struct Case {
    const char* field;
    const char* where;
    const char* sql;
  } cases[] = {{"continent", "", "SELECT DISTINCT continent FROM countries WHERE continent IS NOT NULL ORDER BY 1"},
               {"name", "pop_est > 100000000", "SELECT DISTINCT name FROM countries WHERE pop_est > 100000000 ORDER BY 1"}};
  for (const Case& c : cases) {
    RESTAnswer answer = Ask(Unique(c.field, c.where));
    ASSERT_EQ(S_OK, answer.hr) << c.field;
    ASSERT_TRUE(answer.Object()) << c.field;
    EXPECT_EQ(OgrColumn(c.sql), Values(answer.Object())) << c.field;
  }
  EXPECT_EQ("generateRenderer", BString(service_->MeteringOperationName).ToUtf8());
  // Two requests have run by now and the count is still 1: it belongs to the last request and does
  // not add up.
  EXPECT_EQ(1, service_->request.meteringUnits);
}

TEST_F(GenerateRendererTest, BreaksEqualThoseOfOgrsSortedValues) {
  const std::vector<double> sorted =
      OgrNumbers("SELECT pop_est FROM countries WHERE pop_est IS NOT NULL ORDER BY pop_est");
  ASSERT_GT(sorted.size(), 10u);
  // One class is the edge case: both loops below are skipped and the only break is the maximum.
  for (int count : {1, 4, 5}) {
    std::vector<double> equal, quantile;
    const double lo = sorted.front(), hi = sorted.back();
    // Between 0 and 100 with 4 classes this gives 25, 50 and 75. The last break is the maximum
    // itself, added separately so that rounding cannot move it.
    for (int i = 1; i < count; ++i) equal.push_back(lo + (hi - lo) * i / count);
    equal.push_back(hi);
    // The rank is i * n / count rounded up, then less one for the index. With 11 values and 4
    // classes the ranks are 3, 6 and 9, so the indexes are 2, 5 and 8. A break is therefore a
    // value that occurs in the data, not one between two values.
    for (int i = 1; i < count; ++i) quantile.push_back(sorted[(i * sorted.size() + count - 1) / count - 1]);
    quantile.push_back(hi);
    const std::pair<const char*, std::vector<double>> methods[] = {{"ovraClassifyEqualInterval", equal},
                                                                   {"ovraClassifyQuantile", quantile}};
    for (const auto& [method, expected] : methods) {
      RESTAnswer answer = Ask(Classes(method, count));
      ASSERT_EQ(S_OK, answer.hr) << method;
      const std::vector<double> breaks = Breaks(answer.Object());
      // Asserted, because the loop below indexes the expected list by the size of the answered
      // one.
      ASSERT_EQ(expected.size(), breaks.size()) << method << " " << count;
      for (size_t i = 0; i < breaks.size(); ++i) EXPECT_DOUBLE_EQ(expected[i], breaks[i]) << method << " " << i;
      double minimum = NAN;
      VARIANT_BOOL found = VARIANT_FALSE;
      // The breaks are upper bounds only; the lower end of the first class is the renderer's
      // minValue, the smallest value under both methods.
      answer.Object()->GetDouble(BString(L"minValue"), &minimum, &found);
      EXPECT_DOUBLE_EQ(lo, minimum);
    }
  }
}

// The colour of each class's symbol, [r, g, b, a].
std::vector<std::vector<int>> SymbolColors(IJSONObject* renderer, const wchar_t* list) {
  std::vector<std::vector<int>> out;
  ComPtr<IJSONArray> infos = Array(renderer, list);
  LONG count = 0;
  if (infos) infos->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> info, symbol;
    VARIANT_BOOL found = VARIANT_FALSE;
    infos->GetObject(i, &info, &found);
    info->GetChild(BString(L"symbol"), &symbol, &found);
    ComPtr<IJSONArray> color = Array(symbol, L"color");
    std::vector<int> rgba;
    // A symbol without a colour gives an empty entry, otherwise there are four numbers, so a
    // missing colour shows up as a mismatch in length.
    for (LONG c = 0; color && c < 4; ++c) {
      LONG v = -1;
      color->GetLong(c, &v, &found);
      rgba.push_back(int(v));
    }
    out.push_back(rgba);
  }
  return out;
}

// The sample limit holds for class breaks too: the breaks of the first rows read (in the
// table's order) as SQLite gives them.
TEST_F(GenerateRendererTest, ClassBreaksClassifyAtMostTheSampleOfRows) {
  // Set before the request and well below the number of countries, so that the limit takes effect.
  instance_->MaxSampleSize = 20;
  // The limit is applied inside and the NULLs are dropped outside, so a row without a population
  // still uses up one of the 20 places.
  const std::vector<double> sample = OgrNumbers(
      "SELECT pop_est FROM (SELECT pop_est FROM countries ORDER BY fid LIMIT 20) WHERE pop_est IS NOT NULL "
      "ORDER BY pop_est");
  const std::vector<double> all = OgrNumbers("SELECT pop_est FROM countries WHERE pop_est IS NOT NULL ORDER BY pop_est");
  ASSERT_GE(sample.size(), 10u);
  // If the sample held the overall maximum, the last break would be the same with or without the
  // limit and would prove nothing.
  ASSERT_NE(sample.back(), all.back());
  RESTAnswer answer = Ask(Classes("ovraClassifyEqualInterval", 4));
  ASSERT_EQ(S_OK, answer.hr);
  const std::vector<double> breaks = Breaks(answer.Object());
  ASSERT_EQ(4u, breaks.size());
  const double lo = sample.front(), hi = sample.back();
  // The last bound is compared with the maximum itself and the others with even steps: from 0 to
  // 100 they are 25, 50, 75 and then 100.
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(i == 3 ? hi : lo + (hi - lo) * (i + 1) / 4, breaks[size_t(i)]) << i;
  double minimum = NAN;
  VARIANT_BOOL found = VARIANT_FALSE;
  answer.Object()->GetDouble(BString(L"minValue"), &minimum, &found);
  EXPECT_DOUBLE_EQ(lo, minimum);
}

// Labels write every bound the same way, as plain decimals that read back as the bound.
TEST_F(GenerateRendererTest, QuantileLabelsWriteTheBoundsAlike) {
  RESTAnswer answer = Ask(Classes("ovraClassifyQuantile", 5));
  ASSERT_EQ(S_OK, answer.hr);
  const std::vector<double> breaks = Breaks(answer.Object());
  const std::vector<std::string> labels = Texts(answer.Object(), L"classBreakInfos", L"label");
  ASSERT_EQ(breaks.size(), labels.size());
  // The first label starts at the smallest value. After that each label must start where the one
  // before it ended, so the labels form a chain without gaps.
  double lower = OgrNumbers("SELECT MIN(pop_est) FROM countries").at(0);
  for (size_t i = 0; i < labels.size(); ++i) {
    // Searched with its spaces, so a minus sign in front of a number is not taken for the
    // separator; the upper bound starts three characters further on.
    const size_t dash = labels[i].find(" - ");
    ASSERT_NE(std::string::npos, dash) << labels[i];
    // std::stod reads exponents as well, so a bound written as 1.4e+09 would pass the checks
    // below; this one demands plain digits.
    EXPECT_EQ(std::string::npos, labels[i].find_first_of("eE")) << labels[i];
    EXPECT_DOUBLE_EQ(lower, std::stod(labels[i].substr(0, dash))) << labels[i];
    EXPECT_DOUBLE_EQ(breaks[i], std::stod(labels[i].substr(dash + 3))) << labels[i];
    lower = breaks[i];
  }
}

// A colour ramp colours the base symbol of each class in turn, the base symbol's alpha kept;
// a ramp that cannot be read is refused.
TEST_F(GenerateRendererTest, AColourRampColoursTheClassSymbols) {
  // A fragment of two members without outer braces, to be placed inside a classificationDef. The
  // base symbol's alpha of 200 differs from the ramp's 255, which shows whose alpha is used.
  const std::string ramp = R"("baseSymbol": {"type": "ovraSFS", "style": "ovraSFSSolid", "color": [0, 0, 0, 200]},)"
                           R"( "colorRamp": {"type": "algorithmic", "algorithm": "ovraCIELabAlgorithm",)"
                           R"( "fromColor": [255, 0, 0, 255], "toColor": [0, 0, 255, 255]})";
  RESTAnswer classes = Ask(R"({"classificationDef": {"type": "classBreaksDef", "classificationField": "pop_est",)"
                           R"( "classificationMethod": "ovraClassifyQuantile", "breakCount": 5, )" + ramp + "}}");
  ASSERT_EQ(S_OK, classes.hr);
  std::vector<std::vector<int>> expected;
  // The colours are evenly spaced in RGB between the two ends, rounded per channel. For i = 1 red
  // is 191.25 and blue 63.75, giving 191, 0, 64, 200; for i = 2 both are 127.5 and round to 128.
  for (int i = 0; i < 5; ++i)
    expected.push_back({int(std::lround(255 * (1 - i / 4.0))), 0, int(std::lround(255 * i / 4.0)), 200});
  EXPECT_EQ(expected, SymbolColors(classes.Object(), L"classBreakInfos"));

  RESTAnswer unique = Ask(R"({"classificationDef": {"type": "uniqueValueDef", "uniqueValueFields": ["continent"], )" +
                          ramp + "}}");
  ASSERT_EQ(S_OK, unique.hr);
  const std::vector<std::vector<int>> colors = SymbolColors(unique.Object(), L"uniqueValueInfos");
  ASSERT_GE(colors.size(), 3u);
  // The number of continents is left open here, so only the ends are compared: the first class has
  // exactly the ramp's start colour and the last its end colour.
  EXPECT_EQ((std::vector<int>{255, 0, 0, 200}), colors.front());
  EXPECT_EQ((std::vector<int>{0, 0, 255, 200}), colors.back());

  // The start colour has two channels instead of a full colour, which must give an error and not a
  // renderer with a guessed colour.
  RESTAnswer refused = Ask(R"({"classificationDef": {"type": "uniqueValueDef", "uniqueValueFields": ["continent"],)"
                           R"( "colorRamp": {"type": "algorithmic", "fromColor": [255, 0]}}})");
  EXPECT_EQ(400, refused.ErrorCode());
  EXPECT_EQ("Invalid 'colorRamp'.", ole::ToUtf8(refused.ErrorMessage()));
}

TEST_F(GenerateRendererTest, TheClauseIsJoinedWithTheLayersOwnWhichStaysAsItIs) {
  ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(*instance_->engine, 2);
  // The layer's own filter is set on the live map. The request's clause must narrow it further, so
  // the expected names meet both conditions.
  ASSERT_EQ(S_OK, display->put_DefinitionExpression(BString(L"continent = 'Europe'")));
  RESTAnswer answer = Ask(Unique("name", "name LIKE 'F%'"));
  ASSERT_EQ(S_OK, answer.hr);
  EXPECT_EQ(OgrColumn("SELECT DISTINCT name FROM countries WHERE continent = 'Europe' AND name LIKE 'F%' ORDER BY 1"),
            Values(answer.Object()));
  // Read only after the request, to show that the joined clause was used for that request and not
  // left on the layer.
  BString after;
  display->get_DefinitionExpression(after.Out());
  EXPECT_EQ("continent = 'Europe'", after.ToUtf8());
}

// Needs no service or map. A single clause passes through unchanged, and two are joined with
// exactly these brackets and spaces. The brackets matter once a clause holds an OR: a = 1 OR c = 3
// joined bare with b = 2 would be read as a = 1 OR (c = 3 AND b = 2).
TEST(GenerateRendererClause, JoinsAsWritten) {
  const std::tuple<const wchar_t*, const wchar_t*, const wchar_t*> cases[] = {
      {L"", L"", L""}, {L"a = 1", L"", L"a = 1"}, {L"", L"b = 2", L"b = 2"}, {L"a = 1", L"b = 2", L" ( ( a = 1) AND (b = 2 ) )"}};
  for (const auto& [current, where, expected] : cases)
    EXPECT_EQ(expected, GenerateRendererClause(current, where).str());
}

TEST_F(GenerateRendererTest, RefusedRequests) {
  // There are two kinds of refusal. Faults in a readable request, such as an unknown field,
  // method, version or layer number, give an error object with code 400. An unsupported format,
  // input that is not JSON and a layer id that is not a number make the call itself fail. The hr
  // column is compared only for the second kind.
  struct Case {
    std::string input;
    const wchar_t* path;
    const wchar_t* format;
    HRESULT hr;
    const char* message;  // null: any 400; "": the handler's failure `hr`
  } cases[] = {
      {Unique("continent", "1=1; DROP TABLE countries"), L"layers/2/generateRenderer", L"json", S_OK, nullptr},
      {Unique("continent", "nosuchfield = 1"), L"layers/2/generateRenderer", L"json", S_OK, nullptr},
      {"{}", L"layers/2/generateRenderer", L"json", S_OK, "Missing 'classificationDef'."},
      {"{\"classificationDef\": {\"type\": \"other\"}}", L"layers/2/generateRenderer", L"json", S_OK, nullptr},
      {Unique("nosuchfield"), L"layers/2/generateRenderer", L"json", S_OK, nullptr},
      {Classes("ovraClassifyNoSuch", 5), L"layers/2/generateRenderer", L"json", S_OK, nullptr},
      {Classes("ovraClassifyQuantile", 0), L"layers/2/generateRenderer", L"json", S_OK, nullptr},
      {Classes("ovraClassifyQuantile", 5), L"layers/77/generateRenderer", L"json", S_OK, "Invalid layer/ table 'id'."},
      {"{\"classificationDef\": {\"type\": \"uniqueValueDef\", \"uniqueValueFields\": [\"name\"]}, \"gdbVersion\": "
       "\"x\"}",
       L"layers/2/generateRenderer", L"json", S_OK, "Unable to find the specified 'gdbVersion'."},
      {Unique("continent"), L"layers/2/generateRenderer", L"kmz", E_INVALIDARG, ""},
      {"{not json", L"layers/2/generateRenderer", L"json", E_INVALIDARG, ""},
      {Unique("continent"), L"layers/x/generateRenderer", L"json", E_INVALIDARG, ""}};
  for (const Case& c : cases) {
    RESTAnswer answer = Ask(c.input, c.path, c.format);
    // An empty message marks a failing call, which is judged by its HRESULT alone, so the checks
    // on the error object are skipped.
    if (c.message && !*c.message) {
      EXPECT_EQ(c.hr, answer.hr) << c.input;
      continue;
    }
    EXPECT_EQ(400, answer.ErrorCode()) << c.input;
    if (c.message) {
      EXPECT_EQ(c.message, ole::ToUtf8(answer.ErrorMessage())) << c.input;
    }
  }
}

TEST_F(GenerateRendererTest, InternalObjectsGateBothRoutes) {
  instance_->EnableDynamicLayers = true;
  // Layer 101 exists only in the request and points to map layer 2, so it must give the same
  // continents as the layer itself.
  const std::string dynamic = "{\"classificationDef\": {\"type\": \"uniqueValueDef\", \"uniqueValueFields\": "
                              "[\"continent\"]}, \"layer\": {\"id\": 101, \"source\": {\"type\": \"mapLayer\", "
                              "\"mapLayerId\": 2}}}";
  RESTAnswer open = Ask(dynamic, L"dynamicLayer/generateRenderer");
  ASSERT_EQ(S_OK, open.hr);
  EXPECT_EQ(OgrColumn("SELECT DISTINCT continent FROM countries WHERE continent IS NOT NULL ORDER BY 1"),
            Values(open.Object()));
  // Changed only after the dynamic route has answered once, so the denials below come from this
  // setting and not from a faulty request.
  instance_->AccessInternalObjects = 0;
  EXPECT_EQ(E_ACCESSDENIED, Ask(Unique("continent")).hr);
  EXPECT_EQ(E_ACCESSDENIED, Ask(dynamic, L"dynamicLayer/generateRenderer").hr);
}

// A dynamic layer's definition expression narrows what its operations read, and the
// map's layer keeps its own expression.
TEST_F(GenerateRendererTest, DynamicDefinitionExpressionNarrowsQueryAndClassification) {
  instance_->EnableDynamicLayers = true;
  // Starts with a comma and ends with the brace that closes the whole request, so the texts put
  // before it must leave their object open. The request on the map's own layer does without it and
  // closes itself.
  const std::string layer = ", \"layer\": {\"id\": 7, \"source\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}, "
                            "\"definitionExpression\": \"continent = 'Asia'\"}}";
  // Returns -1 when there is no answer object, which no row count can equal. The status uses
  // EXPECT because gtest's ASSERT macros return without a value and cannot stand in a lambda that
  // returns one.
  auto count = [&](const std::string& input, const wchar_t* path) {
    RESTAnswer answer = Ask(input, path);
    EXPECT_EQ(S_OK, answer.hr) << input;
    LONG value = -1;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (answer.Object()) answer.Object()->GetLong(BString(L"count"), &value, &found);
    return value;
  };
  const long asia = std::stol(OgrColumn("SELECT COUNT(*) FROM countries WHERE continent = 'Asia'").at(0));
  const long all = std::stol(OgrColumn("SELECT COUNT(*) FROM countries").at(0));
  // Without this difference, a definition expression that was ignored would give the same count as
  // one that was applied.
  ASSERT_LT(asia, all);
  EXPECT_EQ(asia, count("{\"where\": \"1=1\", \"returnCountOnly\": true" + layer, L"dynamicLayer/query"));
  // Here the request has its own clause as well; the count is right only if both conditions hold
  // together.
  const long large = std::stol(OgrColumn("SELECT COUNT(*) FROM countries WHERE continent = 'Asia' AND pop_est > 50000000").at(0));
  EXPECT_EQ(large, count("{\"where\": \"pop_est > 50000000\", \"returnCountOnly\": true" + layer, L"dynamicLayer/query"));
  RESTAnswer classes = Ask("{\"classificationDef\": {\"type\": \"uniqueValueDef\", \"uniqueValueFields\": "
                           "[\"continent\"]}" + layer, L"dynamicLayer/generateRenderer");
  ASSERT_EQ(S_OK, classes.hr);
  EXPECT_EQ(std::vector<std::string>{"Asia"}, Values(classes.Object()));
  // The map's own layer answers every country again.
  EXPECT_EQ(all, count("{\"where\": \"1=1\", \"returnCountOnly\": true}", L"layers/2/query"));
  BString own;
  GetDisplayTable(*instance_->engine, 2)->get_DefinitionExpression(own.Out());
  EXPECT_EQ("", own.ToUtf8());
}

// Runs on the ownership fixture, which lacks Ask, so the request is dispatched directly and to
// layer 1.
TEST_F(OwnedCountries, GenerateRendererClassifiesOnlyTheUsersRows) {
  ComPtr<IJSONObject> properties = JsonOf(L"{}");
  RESTAnswer answer = Dispatch(service_, kCapabilities, L"layers/1/generateRenderer", L"",
                               ole::FromUtf8(Unique("name")).c_str(), L"json", properties);
  ASSERT_EQ(S_OK, answer.hr);
  const std::vector<std::string> names = Values(answer.Object());
  // On an empty list the loop below would check nothing and the test would pass.
  ASSERT_FALSE(names.empty());
  // The request sends no clause of its own, so the restriction to names with F can come only from
  // the rows the user owns.
  for (const std::string& name : names) EXPECT_EQ('F', name[0]) << name;
}

}  // namespace
}  // namespace ovra
