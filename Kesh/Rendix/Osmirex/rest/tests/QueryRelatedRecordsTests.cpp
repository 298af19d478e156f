// layers/2/queryRelatedRecords on the sample map: the related cities equal OGR's join
// through the mapping table; hostile clauses and field lists, unknown relationships and
// the internal-objects gate of both routes are refused; the output field list; the
// related shapes generalized, rounded and transformed as GEOS and PROJ do it.
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "OgrQueries.h"
#include "RESTTestSupport.h"
#include "RingVertices.h"
#include "SampleMapFixture.h"
#include "rest/QueryRelatedRecordsOperation.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Posts JSON requests to the service's REST dispatcher and holds the answers against results
// worked out separately from the GeoPackage through OGR. The fixture looks up the countries and
// cities relationship in the engine, and its id is spliced into nearly every request, so the tests
// don't depend on the order in which relationships are numbered. Requests start at the countries
// layer by default, and one test starts at the cities to get a country's polygon back. The last
// test calls the function that completes the field list directly, with no service involved.
constexpr wchar_t kCapabilities[] = L"Map,Query,Data";
// Layer ids in the sample map. The request paths repeat them as text, as in "layers/2" and
// "layers/0", so a change in the map's layer order has to be made in both places.
constexpr long kCities = 0, kCountries = 2;

class QueryRelatedRecordsTest : public SampleMapFixture {
 protected:
  // Finds the relationship by the two layers it joins, whichever of them is the origin. Ids 0 to 7
  // are tried, the first match wins, and -1 means that none was found.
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
  // The same filter in two forms: the first goes into the request, the second is appended to the
  // SQL, which already has a WHERE clause, hence its leading AND.
  struct Case {
    const wchar_t* expression;
    const char* ogr;
  } cases[] = {{L"", ""}, {L"name LIKE 'P%'", " AND cities.name LIKE 'P%'"}};
  for (const Case& c : cases) {
    // Country id to the ids of its cities in ascending order. The vectors are compared element by
    // element, so the order of the records within a group counts too.
    std::map<long, std::vector<long>> expected;
    for (long country : {30L, 44L, 156L}) {
      std::vector<long> ids = testsupport::OgrColumn(
          gpkg, "SELECT related_id FROM countries_cities JOIN cities ON cities.fid = related_id WHERE base_id = " +
                    std::to_string(country) + c.ogr + " ORDER BY related_id");
      // A country with no matching city gets no entry, since an empty vector under its key would
      // make the maps differ.
      if (!ids.empty()) expected[country] = ids;
    }
    // Without this, a filter that matches nothing would let two empty maps pass as equal.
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
    // A bad clause, field list, id list or spatial reference gives an error document with its
    // code, while an unknown or absent relationship id shows only in the failing HRESULT. In both
    // cases no body may be written.
    if (c.code) EXPECT_EQ(c.code, answer.ErrorCode()) << ole::ToUtf8(c.input);
    else EXPECT_TRUE(FAILED(answer.hr)) << ole::ToUtf8(c.input);
    EXPECT_TRUE(BytesOf(answer.response).empty());
  }
}

TEST_F(QueryRelatedRecordsTest, BothRoutesHonourTheInternalObjectsGate) {
  // Dynamic layers are switched on first, so that the refusal of the dynamic route further down
  // can't be put down to their being disabled.
  instance_->EnableDynamicLayers = true;
  const std::wstring dynamic =
      L"{\"relationshipId\": 0, \"objectIds\": \"44\", \"layer\": {\"id\": 101, \"source\": {\"type\": \"mapLayer\", "
      L"\"mapLayerId\": 2}}}";
  // The relationship id in this input is a fixed 0, so the check asks only that access isn't
  // denied, not that the request succeeds. It has to run before the gate is closed, or the later
  // denial would prove nothing.
  EXPECT_NE(E_ACCESSDENIED, Related(dynamic, L"dynamicLayer/queryRelatedRecords").hr);
  instance_->AccessInternalObjects = 0;
  const std::wstring input = L"{\"relationshipId\": " + std::to_wstring(CountryCities()) + L", \"objectIds\": \"44\"}";
  EXPECT_EQ(E_ACCESSDENIED, Related(input).hr);
  EXPECT_EQ(E_ACCESSDENIED, Related(dynamic, L"dynamicLayer/queryRelatedRecords").hr);
}

TEST_F(QueryRelatedRecordsTest, AMatchingETagOfTheRelatedTableAnswersNotModified) {
  const std::wstring input = L"{\"relationshipId\": " + std::to_wstring(CountryCities()) + L", \"objectIds\": \"44\"}";
  // An empty property object sends no tag, so the first request gets a full answer together with
  // the tag that the cases below send back.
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
    // Each case has its own property object, so the tag of one case can't reach the next.
    ComPtr<IJSONObject> properties = JsonOf(L"{}");
    properties->AddString(BString(L"ETAG"), BString(c.tag.c_str()));
    RESTAnswer answer =
        Dispatch(service_, kCapabilities, L"layers/2/queryRelatedRecords", L"", input.c_str(), L"json", properties);
    ASSERT_EQ(S_OK, answer.hr);
    VARIANT_BOOL notModified = VARIANT_FALSE;
    answer.properties->GetBoolean(BString(L"Not-Modified"), &notModified, &found);
    EXPECT_EQ(c.notModified, notModified != VARIANT_FALSE);
    // A match is still a success with S_OK, but the response stays VT_EMPTY. The stale tag must
    // bring a body.
    EXPECT_EQ(c.notModified, answer.response.vt == VT_EMPTY);
  }
}

// The first related record of the answer's first group.
ComPtr<IJSONObject> FirstRelated(const RESTAnswer& answer) {
  ComPtr<IJSONObject> body = JsonOf(ole::FromUtf8(BytesOf(answer.response)).c_str()), group, record;
  ComPtr<IJSONArray> groups, records;
  VARIANT_BOOL found = VARIANT_FALSE;
  // The chain stops at the first step that fails or yields null, so no later call is made on a
  // null pointer. An unreadable body or an answer without groups gives nullptr.
  if (!body || FAILED(body->GetArray(BString(L"relatedRecordGroups"), &groups, &found)) || !groups ||
      FAILED(groups->GetObject(0, &group, &found)) || !group ||
      FAILED(group->GetArray(BString(L"relatedRecords"), &records, &found)) || !records ||
      FAILED(records->GetObject(0, &record, &found)))
    return nullptr;
  return record;
}

TEST_F(QueryRelatedRecordsTest, RelatedShapesAreGeneralizedRoundedAndTransformed) {
  const std::wstring relationship = std::to_wstring(CountryCities());
  const std::string gpkg = (test::SamplesDir() / "naturalearth.gpkg").string();
  // Declared ahead of the features read from it, so the dataset is destroyed after them.
  GDALDatasetUniquePtr ds(GDALDataset::Open(gpkg.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(ds);
  // A city of France relates France: its rings against GEOS's simplification.
  const std::vector<long> cities = testsupport::OgrColumn(gpkg, "SELECT related_id FROM countries_cities WHERE base_id = 44");
  ASSERT_FALSE(cities.empty());
  OGRFeatureUniquePtr franceFeature(ds->GetLayerByName("countries")->GetFeature(44));
  ASSERT_TRUE(franceFeature && franceFeature->GetGeometryRef());
  std::unique_ptr<OGRGeometry> france(franceFeature->GetGeometryRef()->clone());
  const auto full = OgrRingVertices(*france);
  // Left without its closing brace on purpose: the lambda below appends further members, which
  // start with a comma, and then the brace.
  const std::wstring fromCity = L"{\"relationshipId\": " + relationship + L", \"objectIds\": \"" +
                                std::to_wstring(cities.front()) + L"\", \"outSR\": 4326";
  auto related = [&](const std::wstring& extra) {
    return FirstRelated(Related(fromCity + extra + L"}", L"layers/0/queryRelatedRecords"));
  };
  // The requested reference is that of the data, so the coordinates must come back exactly equal,
  // with no tolerance.
  EXPECT_EQ(full, JsonRingVertices(related(L"")));
  std::unique_ptr<OGRGeometry> simple(france->SimplifyPreserveTopology(1.0));
  const auto generalized = JsonRingVertices(related(L", \"maxAllowableOffset\": 1"));
  // Only the number of vertices is compared here. The next check makes sure that the offset
  // removed some, as equal counts alone would also hold if neither side simplified anything.
  ASSERT_EQ(OgrRingVertices(*simple).size(), generalized.size());
  EXPECT_LT(generalized.size(), full.size());
  // One decimal is kept: 2.3456 becomes 23.456, then 23, then 2.3. The count must stay the same,
  // so vertices that coincide after rounding aren't dropped.
  const auto rounded = JsonRingVertices(related(L", \"geometryPrecision\": 1"));
  ASSERT_EQ(full.size(), rounded.size());
  for (size_t i = 0; i < full.size(); ++i) {
    EXPECT_NEAR(std::round(full[i].first * 10) / 10, rounded[i].first, 1e-9);
    EXPECT_NEAR(std::round(full[i].second * 10) / 10, rounded[i].second, 1e-9);
  }

  // The cities of France in NAD27 through the transformation, against PROJ.
  ComPtr<IJSONObject> city = FirstRelated(Related(L"{\"relationshipId\": " + relationship +
                                                  L", \"objectIds\": \"44\", \"outSR\": 4267, "
                                                  L"\"datumTransformation\": 1173, \"outFields\": \"*\"}"));
  ASSERT_TRUE(city);
  ComPtr<IJSONObject> attributes, point;
  VARIANT_BOOL found = VARIANT_FALSE;
  city->GetChild(BString(L"attributes"), &attributes, &found);
  city->GetChild(BString(L"geometry"), &point, &found);
  ASSERT_TRUE(attributes && point);
  // The record says by its fid which city it is, so the test doesn't rely on which city comes
  // first. If no fid is read, -1 finds no feature and the assertion on the city's geometry stops
  // the test.
  LONG fid = -1;
  attributes->GetLong(BString(L"fid"), &fid, &found);
  double x = 0, y = 0;
  point->GetDouble(BString(L"x"), &x, &found);
  point->GetDouble(BString(L"y"), &y, &found);
  std::unique_ptr<OGRCoordinateTransformation> ct = Wgs84ToNad27Through1173();
  ASSERT_TRUE(ct);
  OGRFeatureUniquePtr cityFeature(ds->GetLayerByName("cities")->GetFeature(fid));
  ASSERT_TRUE(cityFeature && cityFeature->GetGeometryRef());
  const OGRPoint* source = cityFeature->GetGeometryRef()->toPoint();
  // Transform overwrites its arguments, so the source coordinates are copied and the copies become
  // the expected values.
  double ex = source->getX(), ey = source->getY();
  ASSERT_TRUE(ct->Transform(1, &ex, &ey));
  // In degrees, 1e-7 is about a centimetre on the ground.
  EXPECT_NEAR(ex, x, 1e-7);
  EXPECT_NEAR(ey, y, 1e-7);

  // Field types by name, as every other answer writes them.
  ComPtr<IJSONObject> body = JsonOf(ole::FromUtf8(BytesOf(Related(fromCity + L", \"outFields\": \"*\"}",
                                                                 L"layers/0/queryRelatedRecords").response)).c_str());
  ComPtr<IJSONArray> fields;
  body->GetArray(BString(L"fields"), &fields, &found);
  ASSERT_TRUE(fields);
  LONG count = 0;
  fields->GetCount(&count);
  // Keeps the loop from passing on an empty list, and shows that "*" gave more than a single
  // field.
  ASSERT_GT(count, 1);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> field;
    fields->GetObject(i, &field, &found);
    BString type;
    field->GetString(BString(L"type"), type.Out(), &found);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
    // type written as a number gives npos and fails.
    EXPECT_EQ(0u, type.ToUtf8().rfind("ovraFieldType", 0)) << TextOf(field);
  }
}

// An empty list falls back to the display field. When geometry is wanted the shape field is
// appended, unless the list is "*" or names it already in any letter case: "name,pop" becomes
// "name,pop,geom", while "name, GEOM" stays as it is, space included.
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
  // With no shape field there is nothing to append even though geometry is wanted, and no trailing
  // comma may appear.
  EXPECT_EQ(L"name", RelatedOutFields(String(L""), String(L"name"), String(L""), true).str());
}

}  // namespace
}  // namespace ovra
