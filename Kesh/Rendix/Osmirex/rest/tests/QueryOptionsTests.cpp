// The query parameter readers on their own: paging, result kinds, units, sub-fields,
// the nothing-to-select check, output references, text search, SQL format, feature
// encoding, quantization and the self-comparison where clauses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Workspace.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "rest/QueryOptions.h"
#include "rest/WhereClauseTautology.h"

namespace ovra {
namespace {

// Holds the outcome of one parse with readers for what ended up in the filter. When a refused
// parse leaves no filter the readers return empty text, {-1, -1} or 0, so a test can call them
// without checking first.
struct Parsed {
  HRESULT hr = E_FAIL;
  QueryOptions options;
  ComPtr<IQueryFilter> filter;
  std::wstring error;
  std::wstring SubFields() const {
    BString text;
    if (filter) filter->get_SubFields(text.Out());
    return text.str();
  }
  std::wstring Where() const {
    BString text;
    if (filter) filter->get_WhereClause(text.Out());
    return text.str();
  }
  // Starting from -1 separates "no filter" from {0, 0}, which is what a filter reports when the
  // request asked for no paging.
  std::pair<LONG, LONG> Paging() const {
    LONG offset = -1, count = -1;
    if (auto definition = ComPtr<IQueryFilter>(filter).As<IQueryFilterDefinition>())
      definition->GetPagination(&offset, &count);
    return {offset, count};
  }
  std::wstring Postfix() const {
    BString text;
    if (auto definition = ComPtr<IQueryFilter>(filter).As<IQueryFilterDefinition>())
      definition->get_PostfixClause(text.Out());
    return text.str();
  }
  // The filter keeps its output reference per shape field, so the name here must be the one that
  // Parse passes in. A result of 0 means that no reference was set.
  LONG OutputCode() const {
    ComPtr<ISpatialReference> sr;
    LONG code = 0;
    if (filter) filter->get_OutputSpatialReference(BString(L"Shape"), &sr);
    if (sr) sr->get_FactoryCode(&code);
    return code;
  }
};

// Calls the parser directly, without a map or service. The geometry converter, the reference
// factory and a map reference in 3857 are made anew for each test.
class QueryOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    converter_ = CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
    factory_ = CreateAs<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
    ASSERT_TRUE(converter_ && factory_);
    ASSERT_EQ(S_OK, factory_->CreateSpatialReference(3857, &mapSR_));
  }
  // A layer with the display field "NAME" of type `displayType`, shape field "Shape".
  Parsed Parse(const wchar_t* json, const wchar_t* format = L"json", int32_t displayType = 4,
               const wchar_t* orderField = L"OBJECTID") {
    Parsed out;
    ComPtr<IJSONObject> input = JsonOf(json);
    // Set before parsing, so the parser finds parameters whatever the case of their names.
    input->SetCaseSensitive(VARIANT_FALSE);
    // The parser writes into options that must already hold their defaults, so this has to come
    // first.
    InitQueryOptions(out.options);
    String error;
    // The 1000 is the largest page: a resultRecordCount of 5000 comes out as 1000 in the paging
    // test, and a request with only an offset gets the same limit.
    out.hr = ParseQueryParameters(converter_, input, mapSR_, factory_, String(L"NAME"), displayType, String(L"Shape"),
                                  VARIANT_TRUE, out.options, String(orderField), 1000, String(format), &out.filter,
                                  error);
    out.error = error.c_str();
    return out;
  }
  ComPtr<IJSONConverterGeometry> converter_;
  ComPtr<ISpatialReferenceFactory2> factory_;
  ComPtr<ISpatialReference> mapSR_;
};

TEST_F(QueryOptionsTest, Paging) {
  // Either paging parameter turns paging on, even an offset of 0, and the other is filled in:
  // offset 20 gives {20, 1000}, count 7 gives {0, 7}. Paging needs a stable order, so the object
  // id field is used unless orderByFields names another. With neither parameter the pair stays {0,
  // 0} and no ORDER BY is added.
  struct Case {
    const wchar_t* input;
    HRESULT hr;
    std::pair<LONG, LONG> paging;
    const wchar_t* postfix;
    const wchar_t* error;
  } cases[] = {
      {L"{\"where\": \"1=1\", \"resultRecordCount\": 5000}", S_OK, {0, 1000}, L"ORDER BY OBJECTID", L""},
      {L"{\"where\": \"1=1\", \"resultOffset\": 20}", S_OK, {20, 1000}, L"ORDER BY OBJECTID", L""},
      {L"{\"where\": \"1=1\", \"resultRecordCount\": 7}", S_OK, {0, 7}, L"ORDER BY OBJECTID", L""},
      {L"{\"where\": \"1=1\", \"resultOffset\": 0, \"orderByFields\": \"NAME DESC\"}", S_OK, {0, 1000},
       L"ORDER BY NAME DESC", L""},
      {L"{\"where\": \"1=1\", \"resultRecordCount\": 0}", E_INVALIDARG, {-1, -1}, L"",
       L"resultRecordCount has to be positive."},
      {L"{\"where\": \"1=1\", \"resultOffset\": -1}", E_INVALIDARG, {-1, -1}, L"", L"resultOffset cannot be negative."},
      {L"{\"where\": \"1=1\"}", S_OK, {0, 0}, L"", L""},
  };
  for (const Case& c : cases) {
    Parsed parsed = Parse(c.input);
    EXPECT_EQ(c.hr, parsed.hr) << c.input;
    EXPECT_EQ(c.error, parsed.error) << c.input;
    // The {-1, -1} and the empty postfix in the refused rows are placeholders and aren't compared.
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(c.paging, parsed.Paging()) << c.input;
      EXPECT_EQ(c.postfix, parsed.Postfix()) << c.input;
    }
  }
  // The order field is empty here and the request names none, so there is nothing to page by and
  // the parse must refuse.
  Parsed noOrder = Parse(L"{\"where\": \"1=1\", \"resultOffset\": 3}", L"json", 4, L"");
  EXPECT_EQ(E_INVALIDARG, noOrder.hr);
  EXPECT_EQ(L"Pagination request requires either orderBy field or the layer/table needs to have OID Field to "
            L"facilitate the request.",
            noOrder.error);
}

// When several result flags are set, count or extent wins over ids. Both of them give kind 2, so
// the countOnly and extentOnly flags have to tell them apart.
TEST_F(QueryOptionsTest, ResultKindsAndUnits) {
  Parsed both = Parse(L"{\"where\": \"1=1\", \"returnIdsOnly\": true, \"returnCountOnly\": true}");
  EXPECT_EQ(2, both.options.resultKind);
  EXPECT_TRUE(both.options.countOnly);
  EXPECT_FALSE(both.options.extentOnly);
  Parsed extent = Parse(L"{\"where\": \"1=1\", \"returnIdsOnly\": true, \"returnExtentOnly\": true}");
  EXPECT_EQ(2, extent.options.resultKind);
  EXPECT_TRUE(extent.options.extentOnly);
  EXPECT_EQ(1, Parse(L"{\"where\": \"1=1\", \"returnIdsOnly\": true}").options.resultKind);
  // An unknown unit name is dropped to empty text, while a known one is kept as written.
  EXPECT_STREQ(L"", Parse(L"{\"where\": \"1=1\", \"units\": \"furlongs\"}").options.units.c_str());
  EXPECT_STREQ(L"ovraSRUnit_Foot", Parse(L"{\"where\": \"1=1\", \"units\": \"ovraSRUnit_Foot\"}").options.units.c_str());
  EXPECT_EQ(VARIANT_FALSE, Parse(L"{\"where\": \"1=1\", \"returnGeometry\": false}").options.returnGeometry);
}

TEST_F(QueryOptionsTest, SubFields) {
  // Without outFields the display field is fetched. The shape field is added when geometry is
  // wanted and it isn't already listed; "shape" counts as listed despite its case, so "NAME,shape"
  // stays unchanged. A plain count fetches "*" whatever outFields says. A distinct count needs
  // exactly one named field, hence the three refusals for none, "*" and two.
  struct Case {
    const wchar_t* input;
    HRESULT hr;
    const wchar_t* subFields;
    const wchar_t* error;
  } cases[] = {
      {L"{\"where\": \"1=1\"}", S_OK, L"NAME,Shape", L""},
      {L"{\"where\": \"1=1\", \"returnGeometry\": false}", S_OK, L"NAME", L""},
      {L"{\"where\": \"1=1\", \"outFields\": \"*\"}", S_OK, L"*", L""},
      {L"{\"where\": \"1=1\", \"outFields\": \"NAME,shape\"}", S_OK, L"NAME,shape", L""},
      {L"{\"where\": \"1=1\", \"outFields\": \"NAME,POP\"}", S_OK, L"NAME,POP,Shape", L""},
      {L"{\"where\": \"1=1\", \"outFields\": \"NAME\", \"returnCountOnly\": true}", S_OK, L"*", L""},
      {L"{\"where\": \"1=1\", \"returnCountOnly\": true, \"returnDistinctValues\": true}", E_INVALIDARG, L"",
       L"When returnCountOnly and returnDistinctValues are true, empty outFields is not supported."},
      {L"{\"where\": \"1=1\", \"outFields\": \"*\", \"returnCountOnly\": true, \"returnDistinctValues\": true}",
       E_INVALIDARG, L"",
       L"When returnCountOnly and returnDistinctValues are true, it is not allowed to use '*' in outFields."},
      {L"{\"where\": \"1=1\", \"outFields\": \"A,B\", \"returnCountOnly\": true, \"returnDistinctValues\": true}",
       E_INVALIDARG, L"",
       L"When returnCountOnly and returnDistinctValues are true, more than one field specified in outFields is not "
       L"supported."},
      {L"{\"where\": \"1=1\", \"outFields\": \"NAME\", \"returnCountOnly\": true, \"returnDistinctValues\": true}",
       S_OK, L"NAME,Shape", L""},
  };
  for (const Case& c : cases) {
    Parsed parsed = Parse(c.input);
    EXPECT_EQ(c.hr, parsed.hr) << c.input;
    EXPECT_EQ(c.error, parsed.error) << c.input;
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(c.subFields, parsed.SubFields()) << c.input;
    }
  }
}

TEST_F(QueryOptionsTest, NothingToSelectAndTextSearch) {
  // Fields alone select no rows. The parse fails without a text of its own, which leaves the
  // wording to the caller.
  Parsed nothing = Parse(L"{\"outFields\": \"*\"}");
  EXPECT_EQ(E_INVALIDARG, nothing.hr);
  EXPECT_EQ(L"", nothing.error);
  // Each of these is enough by itself to count as a selection, even an empty outStatistics or
  // outAnalytics array or a time range with an open end.
  for (const wchar_t* input :
       {L"{\"geometry\": \"0,0,10,10\"}", L"{\"time\": \"946684800000,null\"}", L"{\"text\": \"x\"}",
        L"{\"outStatistics\": []}", L"{\"outAnalytics\": []}", L"{\"objectIds\": \"1,2\"}"})
    EXPECT_EQ(S_OK, Parse(input).hr) << input;
  EXPECT_EQ(E_INVALIDARG, Parse(L"{\"time\": \"yesterday\"}").hr);

  // A text search on the display field becomes a LIKE with wildcards on both sides, and the quote
  // in O'Hare is doubled so that it stays inside the literal.
  EXPECT_EQ(L"NAME LIKE '%O''Hare%'", Parse(L"{\"text\": \"O'Hare\"}").Where());
  // With display type 1 the text has to be a number and is compared by equality, without quotes.
  EXPECT_EQ(L"NAME = 42", Parse(L"{\"text\": \"42\"}", L"json", 1).Where());
  // Text that isn't a number can't match a numeric field, so the clause becomes one that is false
  // for each row instead of an error.
  EXPECT_EQ(L"1 = 0", Parse(L"{\"text\": \"forty\"}", L"json", 1).Where());
  // An explicit where clause takes precedence, and the text is then ignored.
  EXPECT_EQ(L"POP > 1", Parse(L"{\"text\": \"x\", \"where\": \"POP > 1\"}").Where());
}

// An explicit outSR decides. Without one GeoJSON gets 4326 and JSON gets the map's own reference,
// 3857 in this fixture. A code the factory doesn't know fails the parse instead of falling back to
// either.
TEST_F(QueryOptionsTest, OutputSpatialReference) {
  EXPECT_EQ(4326, Parse(L"{\"where\": \"1=1\"}", L"geojson").OutputCode());
  EXPECT_EQ(3857, Parse(L"{\"where\": \"1=1\"}", L"json").OutputCode());
  EXPECT_EQ(4326, Parse(L"{\"where\": \"1=1\", \"outSR\": 4326}", L"json").OutputCode());
  EXPECT_TRUE(FAILED(Parse(L"{\"where\": \"1=1\", \"outSR\": 999999}").hr));
}

TEST_F(QueryOptionsTest, SqlFormatAndFeatureEncoding) {
  // The format codes are 0 for standard, 1 for native and 2 when nothing is given. Names match in
  // any case. With standardized set, "native" is refused, yet the format already reads 1; the
  // unknown "odbc" leaves it at 2.
  struct Case {
    const wchar_t* input;
    bool standardized;
    HRESULT hr;
    int32_t format;
  } cases[] = {
      {L"{}", false, S_OK, 2},           {L"{\"sqlFormat\": \"\"}", false, S_OK, 2},
      {L"{\"sqlFormat\": \"NATIVE\"}", false, S_OK, 1}, {L"{\"sqlFormat\": \"Standard\"}", true, S_OK, 0},
      {L"{\"sqlFormat\": \"native\"}", true, E_FAIL, 1}, {L"{\"sqlFormat\": \"odbc\"}", false, E_FAIL, 2},
  };
  for (const Case& c : cases) {
    QueryOptions options;
    BString error;
    EXPECT_EQ(c.hr, ParseSqlFormatParameter(options, JsonOf(c.input), c.standardized, error)) << c.input;
    EXPECT_EQ(c.format, options.sqlFormat) << c.input;
    // The error text must be filled exactly when the call fails.
    EXPECT_EQ(SUCCEEDED(c.hr), error.IsEmpty()) << c.input;
  }
  // Starts at 7, a value none of the calls below should return, so the first check proves that the
  // output was written.
  int32_t encoding = 7;
  EXPECT_EQ(S_OK, ParseFeatureEncoding(BString(L"OVRADEFAULT"), &encoding));
  EXPECT_EQ(1, encoding);
  EXPECT_EQ(S_OK, ParseFeatureEncoding(BString(L"ovraCompressedShapeBuffer"), &encoding));
  EXPECT_EQ(2, encoding);
  EXPECT_EQ(E_UNEXPECTED, ParseFeatureEncoding(BString(L"zip"), &encoding));
  // An unknown name must leave the earlier result alone, here the 2 from the compressed encoding.
  EXPECT_EQ(2, encoding);
  // An empty name means the default encoding, so the value goes from 2 back to 1.
  EXPECT_EQ(S_OK, ParseFeatureEncoding(BString(L""), &encoding));
  EXPECT_EQ(1, encoding);
}

// NormalizeQuantizationParameters rewrites the object it is given, so the checks read the results
// back from the input. It takes the target reference from the parsed filter, which is why a
// request with an outSR is parsed first.
TEST_F(QueryOptionsTest, QuantizationParameters) {
  Parsed parsed = Parse(L"{\"where\": \"1=1\", \"outSR\": 3857}");
  ASSERT_EQ(S_OK, parsed.hr);
  ComPtr<IJSONObject> given = JsonOf(
      L"{\"mode\": \"edit\", \"originPosition\": \"lowerLeft\", \"extent\": {\"xmin\": 0, \"ymin\": 0, \"xmax\": 10, "
      L"\"ymax\": 10, \"spatialReference\": {\"wkid\": 4326}}}");
  ASSERT_EQ(S_OK, NormalizeQuantizationParameters(given, parsed.filter, nullptr, mapSR_));
  BString mode, origin;
  VARIANT_BOOL found = VARIANT_FALSE;
  given->GetString(BString(L"mode"), mode.Out(), &found);
  given->GetString(BString(L"originPosition"), origin.Out(), &found);
  // The mode comes out as "view" although "edit" was asked for, while a given origin position is
  // kept.
  EXPECT_EQ(L"view", mode.str());
  EXPECT_EQ(L"lowerLeft", origin.str());
  // The extent went into the filter's output reference, web mercator metres.
  ComPtr<IJSONObject> extent;
  given->GetChild(BString(L"extent"), &extent, &found);
  ASSERT_TRUE(extent);
  double xmax = 0;
  extent->GetDouble(BString(L"xmax"), &xmax, &found);
  // Ten degrees of longitude on the equator are 10 × π / 180 × 6378137, about 1113194.9 metres. An
  // xmax still at 10 would mean that the extent was never projected.
  EXPECT_NEAR(1113194.9, xmax, 1.0);

  ComPtr<IJSONObject> bare =
      JsonOf(L"{\"extent\": {\"xmin\": 0, \"ymin\": 0, \"xmax\": 1, \"ymax\": 1, \"spatialReference\": {\"wkid\": 3857}}}");
  ASSERT_EQ(S_OK, NormalizeQuantizationParameters(bare, parsed.filter, nullptr, mapSR_));
  // The variable still holds "lowerLeft" from the first object, so "upperLeft" can only come from
  // the default filled in here.
  bare->GetString(BString(L"originPosition"), origin.Out(), &found);
  EXPECT_EQ(L"upperLeft", origin.str());
  EXPECT_TRUE(FAILED(NormalizeQuantizationParameters(JsonOf(L"{\"extent\": 5}"), parsed.filter, nullptr, mapSR_)));
}

// Uses the sample map because the check needs a real table: whether a field compared with itself
// is always true depends on the field being non-nullable.
class TautologyTest : public SampleMapFixture {};

TEST_F(TautologyTest, OnlyLiteralsAndNonNullableFieldsCompareWithThemselves) {
  ITable* countries = instance_->engine->Table(2);
  ASSERT_TRUE(countries);
  // The whole clause has to be a single comparison with equal sides. Outer blanks and the case of
  // field names don't matter. "name = name" fails because the field can be null, "1 = 11" because
  // the sides differ, and a clause with AND or OR fails even if one part is 1=1. "1==1" and the
  // empty clause aren't accepted either.
  struct Case {
    const wchar_t* where;
    bool tautology;
  } cases[] = {
      {L"1=1", true},           {L"  1 = 1 ", true},      {L"fid = FID", true},  {L"2.5=2.5", true},
      {L"name = name", false},  {L"a = b", false},        {L"x > 1 AND 1=1", false}, {L"1=1 OR name = 'x'", false},
      {L"1 = 11", false},       {L"", false},             {L"1==1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.tautology, IsSelfComparisonTautology(c.where, countries)) << c.where;
}

}  // namespace
}  // namespace ovra
