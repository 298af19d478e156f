// The query's time window, range and parameter values, historic moment, datum
// transformation, GeoJSON extent and exceeds-limit shortcut, on a copy of the sample
// GeoPackage whose cities gain two time fields and a level, compared with SQLite through
// OGR.
#include <cmath>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <Plandra/JSONDeserializerCarto.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "rest/QueryTimeClause.h"
#include "rest/TimeRelation.h"
#include "service/ServiceInstance.h"
#include "RingVertices.h"

namespace ovra {
namespace {

// Runs queries through the REST dispatcher against a private copy of the sample map and compares
// the answers with what OGR and SQLite compute from the same GeoPackage. SetUp copies the data,
// adds the time and level columns and only then builds the map engine, because the layer
// definition names those columns. The tests send JSON through Query or Count and take their
// reference values from OgrCount, CityPoints or a dataset they open themselves. Plain counts and
// extents come back as a JSON object, while feature rows come back as bytes that have to be parsed
// first.
constexpr wchar_t kCapabilities[] = L"Map,Query,Data";
// Layer ids as they appear in the request path: kCities becomes "layers/0". The cities layer has
// points and the added time and range settings; countries has neither setting.
constexpr long kCities = 0, kCountries = 1;
// Milliseconds in a day, 24 * 3600 * 1000. Times in requests are milliseconds since 1970, so
// window bounds can be built directly from this and k2000.
constexpr long long kDay = 86400000LL;
constexpr long long k2000 = 946684800000LL;  // 2000-01-01T00:00:00Z

// City f opens at 06:00 on day 10 f after 2000-01-01; it closes (f % 5) * 40 days later,
// except every seventh, which has no end; its level is f % 10.
void AddTimeFields(const std::string& gpkg) {
  GDALDatasetUniquePtr ds(GDALDataset::Open(gpkg.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
  // The ASSERT macros return from the function they stand in, so this helper has to return void,
  // and a failure here ends the helper but not its caller.
  ASSERT_TRUE(ds);
  OGRLayer* cities = ds->GetLayerByName("cities");
  ASSERT_TRUE(cities);
  // The two times are stored as date-times rather than numbers, so the service must turn request
  // milliseconds into timestamps to compare them.
  OGRFieldDefn opened("opened", OFTDateTime), closed("closed", OFTDateTime), level("level", OFTReal);
  ASSERT_EQ(OGRERR_NONE, cities->CreateField(&opened));
  ASSERT_EQ(OGRERR_NONE, cities->CreateField(&closed));
  ASSERT_EQ(OGRERR_NONE, cities->CreateField(&level));
  // The features are cloned into memory first, so that the reading cursor on the layer is finished
  // before SetFeature starts to change the same rows.
  std::vector<std::unique_ptr<OGRFeature>> features;
  for (auto& feature : *cities) features.emplace_back(feature->Clone());
  // One transaction covers all the updates; otherwise SQLite would commit each row on its own,
  // which is much slower.
  ASSERT_EQ(OGRERR_NONE, ds->StartTransaction());
  for (auto& feature : features) {
    const GIntBig f = feature->GetFID();
    auto setTime = [&](const char* field, long long ms) {
      // OGR takes the date in parts, so the milliseconds are cut to whole seconds and split in
      // UTC. The tm struct counts years from 1900 and months from 0, hence the two corrections
      // below. The last argument, 100, is OGR's time zone flag for UTC; with another flag the
      // stored times would no longer equal the milliseconds the tests calculate.
      const time_t seconds = static_cast<time_t>(ms / 1000);
      struct tm t {};
      gmtime_r(&seconds, &t);
      feature->SetField(field, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                        static_cast<float>(t.tm_sec), 100);
    };
    // For city 8 this gives day 80 at 06:00, which is 2000-03-21. It closes 3 * 40 = 120 days
    // later, on 2000-07-19, and has level 8.
    const long long open = k2000 + f * 10 * kDay + kDay / 4;
    setTime("opened", open);
    // City 7, 14 and so on keep a null "closed", which tests the fallback to the opening time.
    // Cities whose id divides by 5 close at the moment they open, so they are instants with both
    // ends filled in.
    if (f % 7 != 0) setTime("closed", open + (f % 5) * 40 * kDay);
    feature->SetField("level", static_cast<double>(f % 10));
    ASSERT_EQ(OGRERR_NONE, cities->SetFeature(feature.get()));
  }
  ASSERT_EQ(OGRERR_NONE, ds->CommitTransaction());
}

// GoogleTest makes a new fixture object and calls SetUp for each test, so each one works on its
// own freshly timed GeoPackage and cannot disturb the shared samples.
class QueryTimeRangeTest : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    // Both files go into the same directory under their own names, and the map document is later
    // opened from there rather than from the samples.
    std::filesystem::copy_file(test::SamplesDir() / "countries.msd", dir_ / "countries.msd");
    std::filesystem::copy_file(test::SamplesDir() / "naturalearth.gpkg", dir_ / "naturalearth.gpkg");
    // This has to come before the engine is built: the layer definition refers to "opened",
    // "closed" and "level", and the columns must exist by then.
    AddTimeFields(Gpkg());
    // Replaces the engine that queries are answered from. A null from OpenTimedEngine stops SetUp
    // at the next line.
    instance_->engine = OpenTimedEngine();
    ASSERT_TRUE(instance_->engine);
  }

  std::string Gpkg() const { return (dir_ / "naturalearth.gpkg").string(); }

  // The document of the copy with the cities timed by "opened" to "closed" and a range
  // "Level" on "level".
  std::shared_ptr<DynamicMapService> OpenTimedEngine() {
    ComPtr<IProjectDocument> document = CreateProjectDocument();
    if (!document || FAILED(document->Open(ole::FromUtf8((dir_ / "countries.msd").string()).c_str(), 0)))
      return nullptr;
    ComPtr<ICIMRepository> repository = document.As<ICIMRepository>();
    ComPtr<IEnumCIMItems> items;
    // The first item of kind map is taken as the map definition; its layers are looked up
    // separately in the repository by path.
    document->GetItems(ovraProjectItemMap, &items);
    ComPtr<IUnknown> item;
    items->Next(&item);
    ComPtr<ICIMMapDefinition> definition = item.As<ICIMMapDefinition>();
    ComPtr<ICIMDefinition> cities;
    // The failure code is not looked at here: if the path finds nothing, the conversion below
    // yields null and the function returns null.
    repository->GetDefinition(L"CIMPATH=map/cities.json", &cities);
    ComPtr<ICIMLayerDefinition> layer = cities.As<ICIMLayerDefinition>();
    if (!layer) return nullptr;
    ComPtr<ICIMTimeDimension> time = CreateAs<ICIMTimeDimension>(CLSID_CIMTimeTableDefinition);
    // The time and range settings are put on the definition held by the repository before
    // CreateMEMap reads it, so the map is built with them in place.
    time->put_UseTime(VARIANT_TRUE);
    time->put_StartTimeField(L"opened");
    time->put_EndTimeField(L"closed");
    layer->putref_TimeDimension(time);
    ComPtr<IArrayOfCIMLayerRange> ranges = CreateAs<IArrayOfCIMLayerRange>(CLSID_ArrayOfCIMLayerRange);
    ComPtr<ICIMLayerRange> range = CreateAs<ICIMLayerRange>(CLSID_CIMLayerRange);
    // The range is called "Level" while its field is "level". Requests address the range by its
    // name, so the two spellings let the tests check that case does not matter.
    range->put_Name(L"Level");
    range->put_FieldName(L"level");
    // The bounds 0 and 9 match the values AddTimeFields writes, f % 10.
    range->put_Minimum(0);
    range->put_Maximum(9);
    ranges->Add(range);
    layer->putref_LayerRanges(ranges);
    ComPtr<IMEMap> map;
    if (FAILED(CreateMEMap(definition, repository, &map))) return nullptr;
    // The fixture keeps a reference, as the local one ends with this function while the returned
    // service goes on using the map and repository that came from the document.
    timedDocument_ = document;
    return std::make_shared<DynamicMapService>(map, ConfigurationParameters{}, repository, false);
  }

  // `input` is the whole JSON object of the request as text. The defaults ask the cities layer for
  // plain JSON, so tests name a layer or format only where it matters.
  RESTAnswer Query(const std::wstring& input, long id = kCities, const wchar_t* format = L"json") {
    const std::wstring path = L"layers/" + std::to_wstring(id);
    return Dispatch(service_, kCapabilities, path.c_str(), L"query", input.c_str(), format, CreateJSONObject());
  }
  // The cities' points by their ids, as OGR reads them.
  std::map<long long, std::pair<double, double>> CityPoints() {
    GDALDatasetUniquePtr ds(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    std::map<long long, std::pair<double, double>> points;
    // Every city is read without a filter, so a test can look up any id that an answer returns.
    for (auto& feature : *ds->GetLayerByName("cities")) {
      OGRPoint* p = feature->GetGeometryRef()->toPoint();
      points[feature->GetFID()] = {p->getX(), p->getY()};
    }
    return points;
  }
  // Calls `visit` with the "fid" and the geometry of each of the answer's features.
  static void ForEachFeature(IJSONArray* features, const std::function<void(LONG fid, IJSONObject* geometry)>& visit) {
    // Runs over the array by index and hands over raw pointers that are valid only during the
    // call. An ASSERT inside `visit` leaves just that call, and the loop carries on with the next
    // feature.
    LONG n = 0;
    features->GetCount(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IJSONObject> feature, attributes, geometry;
      VARIANT_BOOL found = VARIANT_FALSE;
      features->GetObject(i, &feature, &found);
      if (feature) feature->GetChild(BString(L"attributes"), &attributes, &found);
      if (feature) feature->GetChild(BString(L"geometry"), &geometry, &found);
      // If "fid" cannot be read the id stays -1, which no city has; a lookup with points.at(-1)
      // then throws and fails the test instead of comparing against a wrong point.
      LONG fid = -1;
      if (attributes) attributes->GetLong(BString(L"fid"), &fid, &found);
      // A feature lacking attributes or geometry is recorded as a failure and skipped, so the
      // remaining ones are still checked.
      EXPECT_TRUE(attributes && geometry) << i;
      if (attributes && geometry) visit(fid, geometry.get());
    }
  }
  // The JSON of an answer given as bytes; null (and a failure) for any other answer.
  static ComPtr<IJSONObject> BytesBody(const RESTAnswer& answer, std::string* text = nullptr) {
    // Shows the service's own error message when the answer is of another kind, since a refused
    // request is the likeliest reason.
    EXPECT_EQ(27, answer.response.vt) << ole::ToUtf8(answer.ErrorMessage());
    if (answer.response.vt != 27) return nullptr;
    void* data = nullptr;
    EXPECT_EQ(S_OK, SafeArrayAccessData(answer.response.parray, &data));
    // The length is taken from the array bound because the bytes need not end in a zero. They are
    // copied into the string before the array is released from access.
    const std::string bytes(static_cast<const char*>(data), answer.response.parray->rgsabound[0].cElements);
    SafeArrayUnaccessData(answer.response.parray);
    if (text) *text = bytes;
    return JsonOf(ole::FromUtf8(bytes).c_str());
  }

  // `members` is pasted in front of returnCountOnly with a comma between, so it must hold at least
  // one JSON member. A failed request is reported here, and the result is then -1, which no valid
  // reference count equals.
  LONG Count(const std::wstring& members, long id = kCities) {
    RESTAnswer answer = Query(L"{" + members + L", \"returnCountOnly\": true}", id);
    EXPECT_EQ(S_OK, answer.hr) << ole::ToUtf8(members);
    EXPECT_EQ(0, answer.ErrorCode()) << ole::ToUtf8(answer.ErrorMessage());
    LONG count = -1;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (ComPtr<IJSONObject> body = answer.Object()) body->GetLong(BString(L"count"), &count, &found);
    return count;
  }

  // The reference side of the comparisons: the condition is run by SQLite itself, outside the
  // service. It must be a complete expression; "1" selects all rows. A result of -1 means the
  // dataset or the SQL failed.
  long OgrCount(const std::string& condition) {
    GDALDatasetUniquePtr ds(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    if (!ds) return -1;
    const std::string sql = "SELECT COUNT(*) FROM cities WHERE " + condition;
    OGRLayer* result = ds->ExecuteSQL(sql.c_str(), nullptr, "SQLITE");
    if (!result) return -1;
    long count = -1;
    for (auto& feature : *result) count = static_cast<long>(feature->GetFieldAsInteger64(0));
    // A result layer belongs to its dataset and has to be given back before the dataset closes at
    // the end of the function.
    ds->ReleaseResultSet(result);
    return count;
  }

  test::TempDir dir_{"ovra-query-time"};
  // Keeps the document alive for the length of a test. Members are destroyed in reverse order, so
  // it is released before dir_.
  ComPtr<IProjectDocument> timedDocument_;
};

TEST(TimeRelationTest, KeywordsInAnyCase) {
  const struct {
    const wchar_t* input;
    int32_t code;
    bool given;
  } cases[] = {{L"{\"timeRelation\": \"ovratimerelationwithin\"}", 3, true},
               {L"{\"timeRelation\": \"OVRATIMERELATIONAFTERSTARTOVERLAPSEND\"}", 2, true},
               {L"{\"timeRelation\": \"ovraTimeRelationOverlapsStartWithinEnd\"}", 1, true},
               {L"{\"timeRelation\": \"ovraTimeRelationOverlaps\"}", 0, true},
               {L"{\"timeRelation\": \"Overlaps\"}", 7, false},
               {L"{\"timeRelation\": \"\"}", 7, false},
               {L"{\"timeRelation\": 3}", 7, false},
               {L"{}", 7, false}};
  for (const auto& c : cases) {
    // 7 is not one of the codes 0 to 3 in the table, so finding it afterwards proves that the
    // parser left the output alone for an unknown, empty, non-text or absent keyword.
    int32_t code = 7;
    bool given = false;
    ParseTimeRelation(JsonOf(c.input), &code, &given);
    EXPECT_EQ(c.code, code) << ole::ToUtf8(c.input);
    EXPECT_EQ(c.given, given) << ole::ToUtf8(c.input);
  }
  int32_t code = 7;
  bool given = false;
  // A null object is accepted as well and leaves the code as it was.
  ParseTimeRelation(nullptr, &code, &given);
  EXPECT_EQ(7, code);
}

// Every relation and window shape against the same condition written over the seconds
// SQLite reads from the stored times.
TEST_F(QueryTimeRangeTest, TimeWindowsMatchSqlite) {
  const std::string s = "(CAST(strftime('%s', opened) AS INTEGER) * 1000)";
  // A city without a closing time is treated as an instant: its end is its start. City 7 therefore
  // runs from day 70 to day 70.
  const std::string e = "(CAST(strftime('%s', COALESCE(closed, opened)) AS INTEGER) * 1000)";
  // The bounds are midnight of 2001-02-04 and 2002-06-19. Cities open and close at 06:00, so none
  // of them touches these bounds; the exact window below covers that case.
  const long long t0 = k2000 + 400 * kDay, t1 = k2000 + 900 * kDay;
  // This is 2001-05-15 06:00. City 50 both opens and closes then, and cities 34, 38 and 46 close
  // at that same moment (460 + 40 = 500 days for city 46), so the result depends on both ends of a
  // window being inclusive.
  const long long exact = k2000 + 50 * 10 * kDay + kDay / 4;  // city 50 opens then
  // An open end is written as null in the request. Its number in the table is then unused, because
  // the flag replaces the conditions on that side with "1". The third entry also has a space after
  // the comma, which must be tolerated.
  const struct {
    std::wstring time;
    bool open0, open1;
    long long a, b;
  } windows[] = {{std::to_wstring(t0) + L"," + std::to_wstring(t1), false, false, t0, t1},
                 {L"null," + std::to_wstring(t1), true, false, 0, t1},
                 {std::to_wstring(t0) + L", null", false, true, t0, 0},
                 {std::to_wstring(exact), false, false, exact, exact}};
  const wchar_t* keywords[] = {L"ovraTimeRelationOverlaps", L"ovraTimeRelationOverlapsStartWithinEnd",
                               L"ovraTimeRelationAfterStartOverlapsEnd", L"ovraTimeRelationWithin"};
  for (const auto& w : windows) {
    const std::string a = std::to_string(w.a), b = std::to_string(w.b);
    const std::string startsBeforeEnd = w.open1 ? "1" : s + " <= " + b;
    const std::string endsAfterStart = w.open0 ? "1" : e + " >= " + a;
    const std::string startsAfterStart = w.open0 ? "1" : s + " >= " + a;
    const std::string endsBeforeEnd = w.open1 ? "1" : e + " <= " + b;
    // The order follows `keywords`, so index r picks the same relation in both arrays. For a city
    // lasting from day 390 to day 550 and the window of days 400 to 900, the first two conditions
    // hold: it overlaps, and it starts before the window and ends inside it. The other two fail
    // because it starts too early.
    const std::string expected[] = {
        startsBeforeEnd + " AND " + endsAfterStart,
        endsBeforeEnd + " AND " + endsAfterStart + " AND " + (w.open0 ? "1" : s + " <= " + a),
        startsAfterStart + " AND " + startsBeforeEnd + " AND " + (w.open1 ? "1" : e + " >= " + b),
        startsAfterStart + " AND " + startsBeforeEnd + " AND " + endsBeforeEnd + " AND " + endsAfterStart};
    for (int r = 0; r < 4; ++r) {
      const long reference = OgrCount("opened IS NOT NULL AND " + expected[r]);
      // Catches a reference query that failed, which would otherwise show up as a confusing
      // difference in counts.
      ASSERT_GE(reference, 0);
      EXPECT_EQ(reference, Count(L"\"time\": \"" + w.time + L"\", \"timeRelation\": \"" + keywords[r] + L"\""))
          << ole::ToUtf8(w.time) << " relation " << r;
    }
  }
  // Without a relation the window overlaps; an unknown keyword is the same.
  const std::wstring window = L"\"time\": \"" + std::to_wstring(t0) + L"," + std::to_wstring(t1) + L"\"";
  const LONG overlaps = Count(window);
  // Guards against an empty comparison: the window must keep some of the 243 cities but not all of
  // them, or equal counts would prove nothing.
  EXPECT_GT(overlaps, 0);
  EXPECT_LT(overlaps, 243);
  EXPECT_EQ(overlaps, Count(window + L", \"timeRelation\": \"Overlaps\""));
  // A time on a layer without time fields selects everything; unreadable times are refused.
  EXPECT_EQ(177, Count(window, kCountries));
  // In turn: not a number, too many values, both ends open, and a start after its end.
  for (const wchar_t* bad : {L"soon", L"1,2,3", L"null,null", L"5,1"}) {
    RESTAnswer answer = Query(L"{\"time\": \"" + std::wstring(bad) + L"\", \"returnCountOnly\": true}");
    EXPECT_EQ(400, answer.ErrorCode()) << ole::ToUtf8(bad);
  }
}

TEST_F(QueryTimeRangeTest, TimeClauseRefusesWhatItCannotWrite) {
  ComPtr<IJSONArray> times = CreateJSONArray();
  ASSERT_EQ(S_OK, times->FromJSONString(BString(L"[0, 1000]")));
  ComPtr<ITimeValue> value;
  ASSERT_EQ(S_OK, plandra::JSONDeserializerCarto::GetTimeValue(times, &value));
  ITable* table = instance_->engine->Table(kCities);
  ASSERT_TRUE(table);
  String clause;
  // Relation codes run from 0 to 3, so 4 is refused even though both fields exist. The next two
  // calls use a valid code with an unknown start field and then an unknown end field.
  EXPECT_EQ(E_INVALIDARG, CreateTimeWhereClause(value, table, String(L"opened"), String(L"closed"), 4, clause));
  EXPECT_EQ(E_INVALIDARG, CreateTimeWhereClause(value, table, String(L"nowhere"), String(), 0, clause));
  EXPECT_EQ(E_INVALIDARG, CreateTimeWhereClause(value, table, String(L"opened"), String(L"gone"), 0, clause));
  // Without an end field the start field alone is tested, so "within" comes down to two
  // comparisons. The values 0 and 1000 ms become the first and second second of 1970, written with
  // milliseconds.
  EXPECT_EQ(S_OK, CreateTimeWhereClause(value, table, String(L"opened"), String(), 3, clause));
  EXPECT_EQ(std::wstring(L"opened IS NOT NULL AND opened >= TIMESTAMP '1970-01-01 00:00:00.000' AND opened <= "
                         L"TIMESTAMP '1970-01-01 00:00:01.000'"),
            std::wstring(clause.c_str()));
  // Holds because OpenTimedEngine gave the cities layer its time fields.
  EXPECT_TRUE(MapHasTimeAwareContent(instance_->engine->GetMap()));
}

TEST_F(QueryTimeRangeTest, RangeValuesRestrictTheDeclaredField) {
  // A pair is an inclusive interval, a single number means equality, and a null leaves that side
  // open. With [2, 4], cities whose ids end in 2, 3 or 4 remain, and isExclusion keeps the others.
  // Both the member "name" and its value match in any case. A range name the layer does not
  // declare restricts nothing, hence the condition "1".
  const struct {
    const wchar_t* range;
    const char* condition;
  } cases[] = {{L"{\"name\": \"level\", \"value\": [2, 4]}", "level >= 2 AND level <= 4"},
               {L"{\"NAME\": \"LEVEL\", \"value\": 5}", "level = 5"},
               {L"{\"name\": \"Level\", \"value\": [null, 3]}", "level <= 3"},
               {L"{\"name\": \"Level\", \"value\": [7, null]}", "level >= 7"},
               {L"{\"name\": \"Level\", \"value\": [2, 4], \"isExclusion\": true}", "NOT (level >= 2 AND level <= 4)"},
               {L"{\"name\": \"depth\", \"value\": [2, 4]}", "1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(OgrCount(c.condition), Count(L"\"where\": \"1=1\", \"rangeValues\": [" + std::wstring(c.range) + L"]"))
        << ole::ToUtf8(c.range);
  }
  // Two ranges of one name: the later one counts.
  EXPECT_EQ(OgrCount("level >= 8"),
            Count(L"\"where\": \"1=1\", \"rangeValues\": [{\"name\": \"level\", \"value\": 1}, {\"name\": \"LEVEL\", "
                  L"\"value\": [8, null]}]"));
  // Joined with the client's clause and with the time.
  EXPECT_EQ(OgrCount("level = 5 AND fid > 100"),
            Count(L"\"where\": \"fid > 100\", \"rangeValues\": [{\"name\": \"level\", \"value\": 5}]"));

  // The messages are compared word for word, so changing their text in the service breaks this
  // test. A parameter value given as an array is refused even when it holds one element, and the
  // member "parametervalues" is recognised in lower case too.
  const struct {
    const wchar_t* members;
    const wchar_t* message;
  } refusals[] = {
      {L"\"rangeValues\": [{\"name\": \"level\", \"value\": [null, null]}]", L"incorrect range 'value' specified."},
      {L"\"rangeValues\": [{\"name\": \"level\", \"value\": \"3\"}]", L"incorrect range 'value' specified."},
      {L"\"rangeValues\": [{\"value\": 3}]", L"'name' is required."},
      {L"\"rangeValues\": [3]", L"Invalid input: missing valid range input."},
      {L"\"parameterValues\": {\"region\": [1, 2]}", L"When allowMultiple is false, a single input is expected."},
      {L"\"parametervalues\": {\"region\": [\"x' OR 1=1 --\"]}",
       L"When allowMultiple is false, a single input is expected."}};
  for (const auto& r : refusals) {
    RESTAnswer answer = Query(L"{\"where\": \"1=1\", " + std::wstring(r.members) + L", \"returnCountOnly\": true}");
    EXPECT_EQ(400, answer.ErrorCode()) << ole::ToUtf8(r.members);
    EXPECT_EQ(std::wstring(r.message), answer.ErrorMessage()) << ole::ToUtf8(r.members);
  }
  // A value for a bind variable the data source does not define is taken and binds nothing.
  EXPECT_EQ(243, Count(L"\"where\": \"1=1\", \"parameterValues\": {\"region\": \"north\"}"));
}

TEST_F(QueryTimeRangeTest, DistinctValuesMatchSelectDistinct) {
  GDALDatasetUniquePtr ds(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  // Returns the first column of a SQLite query as text, in row order. A query that fails gives an
  // empty vector, so the at(0) below throws rather than reading past the end.
  auto column = [&](const std::string& sql) {
    std::vector<std::string> values;
    OGRLayer* result = ds->ExecuteSQL(sql.c_str(), nullptr, "SQLITE");
    if (!result) return values;
    for (auto& feature : *result) values.push_back(feature->GetFieldAsString(0));
    ds->ReleaseResultSet(result);
    return values;
  };
  const std::wstring distinct = L"\"returnDistinctValues\": true, \"returnGeometry\": false";
  // The expected number is that of the different continents, not of the countries that pass the
  // filter: returnCountOnly has to count after duplicates are removed.
  EXPECT_EQ(std::stol(column("SELECT COUNT(*) FROM (SELECT DISTINCT continent FROM countries WHERE pop_est > 1000000)")
                          .at(0)),
            Count(L"\"where\": \"pop_est > 1000000\", \"outFields\": \"continent\", " + distinct, kCountries));
  RESTAnswer rows = Query(L"{\"where\": \"1=1\", \"outFields\": \"continent\", " + distinct + L"}", kCountries);
  ASSERT_EQ(S_OK, rows.hr);
  ASSERT_EQ(27, rows.response.vt) << ole::ToUtf8(rows.ErrorMessage());
  void* data = nullptr;
  ASSERT_EQ(S_OK, SafeArrayAccessData(rows.response.parray, &data));
  const std::string text(static_cast<const char*>(data), rows.response.parray->rgsabound[0].cElements);
  SafeArrayUnaccessData(rows.response.parray);
  ComPtr<IJSONObject> body = JsonOf(ole::FromUtf8(text).c_str());
  ComPtr<IJSONArray> features;
  VARIANT_BOOL found = VARIANT_FALSE;
  body->GetArray(BString(L"features"), &features, &found);
  ASSERT_TRUE(features) << text;
  std::vector<std::string> got;
  LONG n = 0;
  features->GetCount(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IJSONObject> feature, attributes;
    features->GetObject(i, &feature, &found);
    if (feature) feature->GetChild(BString(L"attributes"), &attributes, &found);
    BString value;
    if (attributes) attributes->GetString(BString(L"continent"), value.Out(), &found);
    got.push_back(value.ToUtf8());
  }
  // The vectors are compared element by element, so the service must also return the values
  // sorted, as ORDER BY does here.
  EXPECT_EQ(column("SELECT DISTINCT continent FROM countries ORDER BY continent"), got);
  // Shapes are never distinct: asking with them is refused, as is asking for geojson rows.
  EXPECT_EQ(400, Query(L"{\"where\": \"1=1\", \"outFields\": \"continent\", \"returnDistinctValues\": true, "
                       L"\"returnCountOnly\": true}",
                       kCountries)
                     .ErrorCode());
  EXPECT_EQ(400, Query(L"{\"where\": \"1=1\", \"outFields\": \"continent\", " + distinct + L"}", kCountries,
                       L"geojson")
                     .ErrorCode());
}

// Quantized shapes are the cells of the grid from the extent's corner, as computed from
// OGR's coordinates.
TEST_F(QueryTimeRangeTest, QuantizedShapesSitOnTheGrid) {
  const std::map<long long, std::pair<double, double>> points = CityPoints();
  const std::wstring extent = L"\"extent\": {\"xmin\": -180, \"ymin\": -90, \"xmax\": 180, \"ymax\": 90, "
                              L"\"spatialReference\": {\"wkid\": 4326}}";
  // The grid can start at the upper left, which is the default, or at the lower left. Rows are
  // counted away from that corner, so y grows downwards in the first case and upwards in the
  // second.
  for (const bool upper : {true, false}) {
    const std::wstring origin = upper ? L"" : L", \"originPosition\": \"lowerLeft\"";
    // The output and the extent both use 4326, the system the points are compared in, so no
    // projection stands between OGR's coordinates and the grid cells.
    RESTAnswer answer = Query(L"{\"where\": \"fid < 40\", \"outFields\": \"fid\", \"outSR\": 4326, "
                              L"\"quantizationParameters\": {\"tolerance\": 0.001, " + extent + origin + L"}}");
    std::string text;
    ComPtr<IJSONObject> body = BytesBody(answer, &text), transform;
    ASSERT_TRUE(body);
    ComPtr<IJSONArray> features, translate;
    VARIANT_BOOL found = VARIANT_FALSE;
    body->GetArray(BString(L"features"), &features, &found);
    body->GetChild(BString(L"transform"), &transform, &found);
    ASSERT_TRUE(features && transform) << text;
    transform->GetArray(BString(L"translate"), &translate, &found);
    double y0 = 0;
    ASSERT_TRUE(translate);
    // Index 1 of "translate" is the y of the grid's origin: the top of the extent, 90, or its
    // bottom, -90.
    translate->GetDouble(1, &y0, &found);
    EXPECT_EQ(upper ? 90.0 : -90.0, y0);
    LONG n = 0;
    features->GetCount(&n);
    EXPECT_EQ(39, n);
    ForEachFeature(features, [&](LONG fid, IJSONObject* geometry) {
      LONGLONG x = 0, y = 0;
      // Cell numbers are read as 64-bit integers, and the check on `found` for x makes sure that
      // the value was there to read.
      ComPtr<IJSONObjectInt64> wide = ComPtr<IJSONObject>(geometry).As<IJSONObjectInt64>();
      ASSERT_TRUE(wide);
      wide->GetInt64(BString(L"x"), &x, &found);
      ASSERT_EQ(VARIANT_TRUE, found) << text;
      wide->GetInt64(BString(L"y"), &y, &found);
      const auto [px, py] = points.at(fid);
      // A point at (10.5, 50.25) lands in column (10.5 + 180) / 0.001 = 190500. Its row is 39750
      // counted from the top or 140250 counted from the bottom. Rounding is to the nearest cell,
      // so truncating in the service would put many points one cell off.
      EXPECT_EQ(std::llround((px + 180) / 0.001), x) << fid;
      EXPECT_EQ(std::llround((upper ? 90 - py : py + 90) / 0.001), y) << fid;
    });
  }
  // In turn: an unknown origin, a zero tolerance, which would mean dividing by zero, and
  // quantization together with GeoJSON.
  const struct {
    std::wstring parameters;
    const wchar_t* format;
  } refused[] = {{L"{\"tolerance\": 0.001, " + extent + L", \"originPosition\": \"middle\"}", L"json"},
                 {L"{\"tolerance\": 0, " + extent + L"}", L"json"},
                 {L"{\"tolerance\": 0.001, " + extent + L"}", L"geojson"}};
  for (const auto& r : refused) {
    RESTAnswer answer =
        Query(L"{\"where\": \"1=1\", \"quantizationParameters\": " + r.parameters + L"}", kCities, r.format);
    EXPECT_EQ(400, answer.ErrorCode()) << ole::ToUtf8(r.parameters);
  }
}

// Analytics answers put their shapes on the quantization grid, as features do, unless
// "resultType" asks for the standard result: then the shapes are OGR's own coordinates
// and no transform is written.
TEST_F(QueryTimeRangeTest, ResultTypeStandardAnswersAnalyticsUnquantized) {
  const std::map<long long, std::pair<double, double>> points = CityPoints();
  const std::wstring quantization = L", \"quantizationParameters\": {\"tolerance\": 0.001, \"extent\": {\"xmin\": "
                                    L"-180, \"ymin\": -90, \"xmax\": 180, \"ymax\": 90, \"spatialReference\": "
                                    L"{\"wkid\": 4326}}}";
  // Two spellings of "standard" switch quantization off; no resultType and "tile" both leave it
  // on.
  for (const wchar_t* resultType : {L", \"resultType\": \"standard\"", L", \"resultType\": \"STANDARD\"", L"",
                                    L", \"resultType\": \"tile\""}) {
    SCOPED_TRACE(ole::ToUtf8(resultType));
    // The first letter is left out of the search so that each of the two spellings is found by one
    // of the two tests.
    const bool standard = std::wstring(resultType).find(L"tandard") != std::wstring::npos ||
                          std::wstring(resultType).find(L"TANDARD") != std::wstring::npos;
    // The rank over "fid" is there to make this an analytics request. Its values in "r" are not
    // checked; only the shapes and the transform are.
    ComPtr<IJSONObject> answer = BytesBody(Query(L"{\"where\": \"fid < 40\", \"outFields\": \"fid\", \"outSR\": 4326, "
                                      L"\"outAnalytics\": [{\"analyticType\": \"rank\", \"outAnalyticFieldName\": "
                                      L"\"r\", \"analyticParameters\": {\"orderBy\": \"fid\"}}]" +
                                          quantization + resultType + L"}"));
    ASSERT_TRUE(answer);
    ComPtr<IJSONObject> transform;
    ComPtr<IJSONArray> features;
    VARIANT_BOOL found = VARIANT_FALSE;
    answer->GetChild(BString(L"transform"), &transform, &found);
    // The transform tells a client how to turn cells back into coordinates, so it must be present
    // exactly when the shapes are quantized.
    EXPECT_EQ(!standard, bool(transform));
    answer->GetArray(BString(L"features"), &features, &found);
    ASSERT_TRUE(features);
    LONG n = 0;
    features->GetCount(&n);
    EXPECT_EQ(39, n);
    ForEachFeature(features, [&](LONG fid, IJSONObject* geometry) {
      const auto [px, py] = points.at(fid);
      // Read as doubles in both cases, since the standard result has fractions and the quantized
      // one whole cell numbers. No originPosition is given, so rows count down from 90.
      double x = 0, y = 0;
      geometry->GetDouble(BString(L"x"), &x, &found);
      geometry->GetDouble(BString(L"y"), &y, &found);
      if (standard) {
        EXPECT_DOUBLE_EQ(px, x) << fid;
        EXPECT_DOUBLE_EQ(py, y) << fid;
      } else {
        EXPECT_EQ(double(std::llround((px + 180) / 0.001)), x) << fid;
        EXPECT_EQ(double(std::llround((90 - py) / 0.001)), y) << fid;
      }
    });
  }
}

// The GeoPackage keeps no archive: a moment reads the current data.
TEST_F(QueryTimeRangeTest, HistoricMomentOnUnarchivedDataReadsTheCurrentRows) {
  // The moments 0 and -5 lie before any city opened, yet the same rows are expected: the moment is
  // not compared with the layer's own time fields.
  for (const wchar_t* moment : {L"1600000000000", L"0", L"-5"})
    EXPECT_EQ(OgrCount("level > 4"), Count(L"\"where\": \"level > 4\", \"historicMoment\": " + std::wstring(moment)));
}

TEST_F(QueryTimeRangeTest, DatumTransformationMatchesProj) {
  // Asks for the extent of all cities in 4267 and returns it as xmin, ymin, xmax, ymax. A value
  // that cannot be read stays 0 and then shows up in the comparisons.
  auto extentOf = [&](const std::wstring& extra) {
    RESTAnswer answer = Query(L"{\"where\": \"1=1\", \"returnExtentOnly\": true, \"outSR\": 4267" + extra + L"}");
    EXPECT_EQ(0, answer.ErrorCode()) << ole::ToUtf8(answer.ErrorMessage());
    std::vector<double> box;
    ComPtr<IJSONObject> body = answer.Object(), extent;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (body) body->GetChild(BString(L"extent"), &extent, &found);
    for (const wchar_t* name : {L"xmin", L"ymin", L"xmax", L"ymax"}) {
      double v = 0;
      if (extent) {
        extent->GetDouble(BString(name), &v, &found);
      }
      box.push_back(v);
    }
    return box;
  };
  const std::vector<double> through = extentOf(L", \"datumTransformation\": 1173");
  // The same points through PROJ with the same operation, reversed (WGS 84 to NAD27).
  std::unique_ptr<OGRCoordinateTransformation> ct = Wgs84ToNad27Through1173();
  ASSERT_TRUE(ct) << CPLGetLastErrorMsg();
  GDALDatasetUniquePtr ds(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  OGREnvelope expected;
  // Each point is transformed before it is merged. Transforming the corners of the finished extent
  // could give a different box, because the datum shift varies from place to place.
  for (auto& feature : *ds->GetLayerByName("cities")) {
    OGRPoint* point = feature->GetGeometryRef()->toPoint();
    double x = point->getX(), y = point->getY();
    ASSERT_TRUE(ct->Transform(1, &x, &y));
    expected.Merge(x, y);
  }
  ASSERT_EQ(4u, through.size());
  // 1e-7 of a degree is about one centimetre on the ground, well below the size of the datum shift
  // being checked.
  EXPECT_NEAR(expected.MinX, through[0], 1e-7);
  EXPECT_NEAR(expected.MinY, through[1], 1e-7);
  EXPECT_NEAR(expected.MaxX, through[2], 1e-7);
  EXPECT_NEAR(expected.MaxY, through[3], 1e-7);
  // One that joins other systems is not used; one that cannot be built is refused.
  const std::vector<double> plain = extentOf(L"");
  // Exact equality is intended: an operation that does not apply must leave the query on the same
  // path as one without it.
  EXPECT_EQ(plain, extentOf(L", \"datumTransformation\": 1188"));
  // In turn: an unknown id, text, a negative id, and an id followed by other text. These requests
  // have no outSR, so the refusal does not depend on another system being asked for.
  for (const wchar_t* bad : {L"999999", L"\"x\"", L"-3", L"{\"wkid\": \"1173; DROP\"}"}) {
    RESTAnswer answer =
        Query(L"{\"where\": \"1=1\", \"returnExtentOnly\": true, \"datumTransformation\": " + std::wstring(bad) + L"}");
    EXPECT_EQ(400, answer.ErrorCode()) << ole::ToUtf8(bad);
  }
}

TEST_F(QueryTimeRangeTest, GeoJsonExtentIsABoundingBox) {
  RESTAnswer answer = Query(L"{\"where\": \"level > 4\", \"returnExtentOnly\": true}", kCities, L"geojson");
  ASSERT_EQ(S_OK, answer.hr);
  ComPtr<IJSONObject> body = answer.Object(), extent, crs, properties;
  ASSERT_TRUE(body);
  VARIANT_BOOL found = VARIANT_FALSE;
  body->GetChild(BString(L"extent"), &extent, &found);
  ASSERT_TRUE(extent);
  ComPtr<IJSONArray> bbox;
  extent->GetArray(BString(L"bbox"), &bbox, &found);
  ASSERT_TRUE(bbox);
  GDALDatasetUniquePtr ds(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  OGRLayer* cities = ds->GetLayerByName("cities");
  // Uses the same condition as the request, so both boxes cover the same cities.
  cities->SetAttributeFilter("level > 4");
  OGREnvelope expected;
  for (auto& feature : *cities) {
    OGREnvelope one;
    feature->GetGeometryRef()->getEnvelope(&one);
    expected.Merge(one);
  }
  // GeoJSON orders a bounding box as both minimums and then both maximums, x before y.
  const double want[] = {expected.MinX, expected.MinY, expected.MaxX, expected.MaxY};
  for (LONG i = 0; i < 4; ++i) {
    double v = 0;
    bbox->GetDouble(i, &v, &found);
    EXPECT_NEAR(want[i], v, 1e-9) << i;
  }
  extent->GetChild(BString(L"crs"), &crs, &found);
  ASSERT_TRUE(crs);
  crs->GetChild(BString(L"properties"), &properties, &found);
  BString name;
  if (properties) properties->GetString(BString(L"name"), name.Out(), &found);
  EXPECT_EQ(std::wstring(L"EPSG:4326"), name.str());
}

TEST_F(QueryTimeRangeTest, ExceedsLimitAnsweredFromTheEstimate) {
  // Wraps the limits in the single exceedslimit statistic that all the requests below use; they
  // differ only in limits, estimate, layer and where clause.
  auto statistics = [](const std::wstring& members) {
    return L"\"outStatistics\": [{\"statisticType\": \"exceedslimit\", \"outStatisticFieldName\": \"exceeds\", " +
           members + L"}]";
  };
  // The estimate must be greater than the limit for the shortcut: 5000 against 2000 takes it, but
  // 5000 against 5000 does not. For the cities maxPointCount decides, so 200 against 300 runs the
  // query although maxRecordCount is 1. The last case has no estimate and relies on the 177
  // countries exceeding 100.
  const struct {
    long id;
    std::wstring members;
    bool shortcut;
  } cases[] = {
      {kCountries, L"\"maxPointCount\": 10, \"maxRecordCount\": 2000, \"maxVertexCount\": 100000000, "
                   L"\"fs_estimatedRowCount\": 5000", true},
      {kCountries, L"\"maxPointCount\": 10, \"maxRecordCount\": 5000, \"maxVertexCount\": 100000000, "
                   L"\"fs_estimatedRowCount\": 5000", false},
      // A point layer is limited by its points, even below the record limit.
      {kCities, L"\"maxPointCount\": 100, \"maxRecordCount\": 1, \"maxVertexCount\": 1, \"fs_estimatedRowCount\": 200",
       true},
      {kCities, L"\"maxPointCount\": 300, \"maxRecordCount\": 1, \"maxVertexCount\": 1, \"fs_estimatedRowCount\": 200",
       false},
      // Without a client estimate the GeoPackage's own count decides.
      {kCountries, L"\"maxPointCount\": 10, \"maxRecordCount\": 100, \"maxVertexCount\": 100000000", true},
  };
  for (const auto& c : cases) {
    // The capture has to exist before the request, as the log entry 17003 is what reveals that the
    // shortcut was used. A new one per case keeps the entries apart.
    LogCapture log;
    RESTAnswer answer = Query(L"{" + statistics(c.members) + L"}", c.id);
    ASSERT_EQ(S_OK, answer.hr) << ole::ToUtf8(c.members);
    EXPECT_EQ(0, answer.ErrorCode()) << ole::ToUtf8(answer.ErrorMessage());
    EXPECT_EQ(c.shortcut ? 1u : 0u, log.WithCode(17003).size()) << ole::ToUtf8(c.members);
    ASSERT_EQ(27, answer.response.vt);
    void* data = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(answer.response.parray, &data));
    const std::string body(static_cast<const char*>(data), answer.response.parray->rgsabound[0].cElements);
    SafeArrayUnaccessData(answer.response.parray);
    // The statistic's value is checked only for the shortcut, where the answer must be 1. In the
    // other cases the real query runs and only its success matters.
    if (c.shortcut) {
      EXPECT_NE(std::string::npos, body.find("\"exceeds\":1")) << body;
    }
  }
  // A where clause, or the service's setting, always takes the query.
  {
    // The limits of 1 against an estimate of 5000 would otherwise trigger the shortcut, so its
    // absence comes from the where clause alone. The block ends this capture before the next one
    // begins.
    LogCapture log;
    RESTAnswer answer = Query(L"{\"where\": \"pop_est > 0\", " +
                                  statistics(L"\"maxPointCount\": 1, \"maxRecordCount\": 1, \"maxVertexCount\": 1, "
                                             L"\"fs_estimatedRowCount\": 5000") +
                                  L"}",
                              kCountries);
    EXPECT_EQ(0, answer.ErrorCode());
    EXPECT_TRUE(log.WithCode(17003).empty());
  }
  // Must come after the cases above, which need the setting on. This request has the same limits
  // and no where clause, so only the setting can hold the shortcut back.
  instance_->UseEstimateForExceedsLimit = false;
  LogCapture log;
  RESTAnswer answer = Query(L"{" +
                                statistics(L"\"maxPointCount\": 1, \"maxRecordCount\": 1, \"maxVertexCount\": 1, "
                                           L"\"fs_estimatedRowCount\": 5000") +
                                L"}",
                            kCountries);
  EXPECT_EQ(0, answer.ErrorCode());
  EXPECT_TRUE(log.WithCode(17003).empty());
}

}  // namespace
}  // namespace ovra
