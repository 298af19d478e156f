// layers/{id}/query through ovra-host serve on the sample service (1 is the countries
// layer), compared with OGR on the GeoPackage: counts and ids, paging against ORDER BY
// LIMIT OFFSET, GeoJSON, protocol buffers, the ETag round trip, and hostile requests that
// get 400s and leave the GeoPackage as it was.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <rapidjson/document.h>

#include <Bufora/FeatureCollection.pb.h>
#include <Formix/OgrBridge.h>

#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpGet;
using ovra::test::FileText;
using ovra::test::PercentEncode;

// Compares the host's query answers for the countries layer with values read straight from the
// sample GeoPackage. Query sends a parameter string to the running server, while OgrColumn or an
// OGR layer with an attribute filter works out the expected answer in the test process, so a
// filter is written once and used on both sides. The tests cover the answer formats and extents,
// the limits on output references, conditional requests, and parameters that must be refused. They
// share only the fixture, which starts a server anew for each test, so their order does not
// matter.
std::string Gpkg() { return (ovra::test::SamplesDir() / "naturalearth.gpkg").string(); }

std::vector<std::string> OgrColumn(const std::string& sql) {
  // Keeps the first field of each row, as text. A failed open or statement gives an empty list, on
  // which at(0) throws and so fails the test, where plain indexing would be undefined.
  std::vector<std::string> values;
  GDALDatasetUniquePtr ds(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (!ds) return values;
  OGRLayer* result = ds->ExecuteSQL(sql.c_str(), nullptr, nullptr);
  if (!result) return values;
  for (auto& feature : *result) values.push_back(feature->GetFieldAsString(0));
  ds->ReleaseResultSet(result);
  return values;
}

class HostQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This process opens the GeoPackage itself for the expected values, so it needs the GDAL
    // drivers before a test body runs.
    QzRegisterGdalDrivers();
    ASSERT_TRUE(server_.Start(ovra::test::WriteCountriesSettings(dir_.Path()))) << server_.Output();
    port_ = server_.Port();
  }
  Reply Query(const std::string& parameters, const std::string& ifNoneMatch = "") {
    // The second argument carries the entity tag of an answer the client already has;
    // EntityTagRoundTrip is the test that passes one.
    return HttpGet(port_, "/rest/services/Countries/MapServer/layers/1/query?" + parameters, ifNoneMatch);
  }

  ovra::test::TempDir dir_{"ovra-query"};
  ovra::test::HostServer server_;
  unsigned short port_ = 0;
};

TEST_F(HostQueryTest, AnswersMatchOgr) {
  // One filter that takes every row, one on a text and one on a number. Each goes percent-encoded
  // into the URL and as it stands into the SQL.
  for (const std::string where : {"1=1", "continent = 'Asia'", "pop_est < 1000000"}) {
    const std::string sql = " FROM countries WHERE " + where;
    Reply count = Query("where=" + PercentEncode(where) + "&returnCountOnly=true&f=json");
    ASSERT_EQ(200u, count.status) << count.body;
    rapidjson::Document doc;
    doc.Parse(count.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("count")) << count.body;
    EXPECT_EQ(std::stol(OgrColumn("SELECT COUNT(*)" + sql).at(0)), doc["count"].GetInt()) << where;

    Reply ids = Query("where=" + PercentEncode(where) + "&returnIdsOnly=true&f=pbf");
    ASSERT_EQ(200u, ids.status);
    EXPECT_EQ("application/octet-stream", ids.contentType);
    bufora::pbf::FeatureCollection collection;
    ASSERT_TRUE(collection.ParseFromString(ids.body));
    std::vector<std::string> got;
    for (uint64_t id : collection.query_result().ids_result().object_ids()) got.push_back(std::to_string(id));
    // No order was requested, so both lists are sorted. They sort as text, which puts 10 before 9,
    // but since both sides do the same the comparison holds, and a missing or repeated id still
    // shows.
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected = OgrColumn("SELECT fid" + sql);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, got) << where;
  }

  // A page of names against ORDER BY LIMIT OFFSET, as JSON and as GeoJSON.
  const std::string page =
      "where=" + PercentEncode("continent = 'Europe'") + "&outFields=name&orderByFields=name&resultOffset=3&resultRecordCount=6";
  // Offset 3 with 6 records means the fourth to the ninth European name. Ordering by name on both
  // sides is what makes the page well defined.
  const std::vector<std::string> expected =
      OgrColumn("SELECT name FROM countries WHERE continent = 'Europe' ORDER BY name LIMIT 6 OFFSET 3");
  // A full page is required, so that the comparison below cannot pass on two short or empty lists.
  ASSERT_EQ(6u, expected.size());
  for (const char* format : {"json", "geojson"}) {
    Reply answer = Query(page + "&f=" + format);
    ASSERT_EQ(200u, answer.status) << answer.body;
    rapidjson::Document doc;
    doc.Parse(answer.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc["features"].IsArray()) << answer.body.substr(0, 200);
    std::vector<std::string> names;
    // Esri-style JSON keeps a feature's fields under "attributes", GeoJSON under "properties"; the
    // names and their order must be the same in both.
    const char* container = std::string(format) == "json" ? "attributes" : "properties";
    for (const auto& feature : doc["features"].GetArray()) names.push_back(feature[container]["name"].GetString());
    EXPECT_EQ(expected, names) << format;
  }

  Reply extent = Query("where=" + PercentEncode("continent = 'Oceania'") + "&returnExtentOnly=true&f=json");
  ASSERT_EQ(200u, extent.status);
  rapidjson::Document box;
  box.Parse(extent.body.c_str());
  GDALDatasetUniquePtr ds(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  OGRLayer* layer = ds->GetLayerByName("countries");
  layer->SetAttributeFilter("continent = 'Oceania'");
  // Starts out empty, so the first Merge takes over that feature's box and later ones widen it.
  OGREnvelope bounds;
  for (auto& feature : *layer) {
    OGREnvelope one;
    feature->GetGeometryRef()->getEnvelope(&one);
    bounds.Merge(one);
  }
  ASSERT_TRUE(box.IsObject() && box["extent"].IsObject()) << extent.body;
  EXPECT_NEAR(bounds.MinY, box["extent"]["ymin"].GetDouble(), 1e-6);
  EXPECT_NEAR(bounds.MaxX, box["extent"]["xmax"].GetDouble(), 1e-6);
}

// GeoJSON answers in a reference that EPSG names; one that another authority of the
// database names is refused with the GeoJSON detail, and JSON still takes it.
TEST_F(HostQueryTest, GeoJsonTakesOnlyAnEpsgOutputReference) {
  const std::string where = "where=" + PercentEncode("continent = 'Oceania'") + "&returnGeometry=true&outFields=name";
  // An EPSG reference other than the GeoJSON default is accepted, so the refusal below is not
  // simply a refusal of outSR.
  Reply mercator = Query(where + "&outSR=3857&f=geojson");
  ASSERT_EQ(200u, mercator.status) << mercator.body.substr(0, 200);
  // The name is taken from the installed database and not fixed here. EQUAL ignores case, and if
  // several other authorities exist the last one listed is used.
  std::string other;
  for (const std::string& authority : formix::DatabaseAuthorities())
    if (!EQUAL(authority.c_str(), "EPSG")) other = authority;
  ASSERT_FALSE(other.empty());
  // WGS 1984 as that authority's code 4326.
  const std::string wkt = R"(GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],)"
                          R"(PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],AUTHORITY[\")" +
                          other + R"(\",\"4326\"]])";
  // The WKT sits inside a JSON string, and the raw literals above keep their backslashes, so each
  // inner quote arrives escaped and the JSON parser turns it back into a plain quote.
  const std::string outSR = "&outSR=" + PercentEncode(R"({"wkt": ")" + wkt + R"("})");
  Reply refused = Query(where + outSR + "&f=geojson");
  EXPECT_EQ(400u, refused.status) << refused.body;
  EXPECT_NE(std::string::npos, refused.body.find("The provided output spatial reference is not supported with geoJSON format."))
      << refused.body;
  // The same reference succeeds as JSON, which pins the refusal on the format and shows that the
  // WKT itself can be read.
  EXPECT_EQ(200u, Query(where + outSR + "&f=json").status);
}

TEST_F(HostQueryTest, EntityTagRoundTrip) {
  // 1%3D1 is 1=1 with its equals sign encoded, so that only the first one separates name from
  // value.
  Reply first = Query("where=1%3D1&returnCountOnly=true&f=json");
  ASSERT_EQ(200u, first.status);
  ASSERT_FALSE(first.etag.empty());
  // Sending the tag back for an unchanged answer must give 304 with no body.
  Reply again = Query("where=1%3D1&returnCountOnly=true&f=json", first.etag);
  EXPECT_EQ(304u, again.status);
  EXPECT_TRUE(again.body.empty());
  // A tag that does not match brings the full answer again, equal to the first.
  Reply stale = Query("where=1%3D1&returnCountOnly=true&f=json", "\"1\"");
  EXPECT_EQ(200u, stale.status);
  EXPECT_EQ(first.body, stale.body);
}

// The exceeds-limit shortcut, the GeoJSON extent and a datum transformation over HTTP.
TEST_F(HostQueryTest, ShortcutsExtentsAndTransformations) {
  // The estimate of 5000 rows is above both maxPointCount 10 and maxRecordCount 2000, and the
  // statistic is expected to answer 1.
  const std::string statistic = "[{\"statisticType\": \"exceedslimit\", \"outStatisticFieldName\": \"exceeds\", "
                                "\"maxPointCount\": 10, \"maxRecordCount\": 2000, \"maxVertexCount\": 100000000, "
                                "\"fs_estimatedRowCount\": 5000}]";
  Reply exceeds = Query("outStatistics=" + PercentEncode(statistic) + "&f=json");
  ASSERT_EQ(200u, exceeds.status) << exceeds.body;
  rapidjson::Document doc;
  doc.Parse(exceeds.body.c_str());
  // The checks run left to right and stop at the first failure, because RapidJSON asserts when a
  // missing member is indexed.
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("features") && doc["features"].Size() == 1) << exceeds.body;
  EXPECT_EQ(1, doc["features"][0]["attributes"]["exceeds"].GetInt()) << exceeds.body;
  // One field, the statistic's, and nothing else.
  ASSERT_TRUE(doc.HasMember("fields") && doc["fields"].Size() == 1) << exceeds.body;
  EXPECT_STREQ("exceeds", doc["fields"][0]["name"].GetString());
  EXPECT_EQ(1u, doc["features"][0]["attributes"].MemberCount()) << exceeds.body;

  Reply geojson = Query("where=" + PercentEncode("continent = 'Asia'") + "&returnExtentOnly=true&f=geojson");
  ASSERT_EQ(200u, geojson.status) << geojson.body;
  // Parsing into the same document replaces the statistic's content, so no reference to it may be
  // used from here on.
  doc.Parse(geojson.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("extent") && doc["extent"].HasMember("bbox")) << geojson.body;
  GDALDatasetUniquePtr ds(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  OGRLayer* countries = ds->GetLayerByName("countries");
  countries->SetAttributeFilter("continent = 'Asia'");
  OGREnvelope expected;
  for (auto& feature : *countries) {
    OGREnvelope one;
    feature->GetGeometryRef()->getEnvelope(&one);
    expected.Merge(one);
  }
  // A GeoJSON bbox lists west, south, east, north, and the array follows that order so that index
  // i means the same side in both.
  const double want[] = {expected.MinX, expected.MinY, expected.MaxX, expected.MaxY};
  for (rapidjson::SizeType i = 0; i < 4; ++i) EXPECT_NEAR(want[i], doc["extent"]["bbox"][i].GetDouble(), 1e-9);
  EXPECT_STREQ("EPSG:4326", doc["extent"]["crs"]["properties"]["name"].GetString());

  Reply plain = Query("where=1%3D1&returnExtentOnly=true&outSR=4267&f=json");
  // Differs from the request before it only in datumTransformation, so a different body shows that
  // the parameter takes effect. Which coordinates are right is not tested.
  Reply through = Query("where=1%3D1&returnExtentOnly=true&outSR=4267&datumTransformation=1173&f=json");
  ASSERT_EQ(200u, plain.status) << plain.body;
  ASSERT_EQ(200u, through.status) << through.body;
  EXPECT_NE(plain.body, through.body);
}

TEST_F(HostQueryTest, HostileRequestsGet400AndLeaveTheData) {
  const std::string before = FileText(Gpkg());
  ASSERT_FALSE(before.empty());
  // Not every entry carries SQL: some are malformed or out of range, such as a ring vertex with a
  // text coordinate, a time of "soon" or a record count of 0. They must get the same 400 as the
  // injected statements.
  const std::vector<std::string> corpus = {
      "where=" + PercentEncode("1=1; DROP TABLE countries"),
      "where=" + PercentEncode("name = '' OR 1=1 --"),
      "where=" + PercentEncode("1=1") + "&orderByFields=" + PercentEncode("name; DELETE FROM countries"),
      "where=" + PercentEncode("1=1") + "&outFields=" + PercentEncode("name,(SELECT sql FROM sqlite_master)"),
      "objectIds=" + PercentEncode("1,2); DELETE FROM countries; --"),
      "geometry=" + PercentEncode("{\"rings\": [[[0, 0], [1, \"x\"]]]}") + "&geometryType=ovraGeometryPolygon",
      "where=1%3D1&time=" + PercentEncode("soon"),
      "where=1%3D1&quantizationParameters=" + PercentEncode("not json"),
      "where=1%3D1&outSR=123456789",
      "where=1%3D1&resultRecordCount=0",
      "where=1%3D1&rangeValues=" + PercentEncode("[{\"name\": \"x') OR 1=1 --\", \"value\": \"1 OR 1=1\"}]"),
      "where=1%3D1&rangeValues=" + PercentEncode("[\"pop_est > 0\"]"),
      "where=1%3D1&parameterValues=" + PercentEncode("{\"region\": [\"' OR 1=1 --\"]}"),
      "where=1%3D1&returnExtentOnly=true&datumTransformation=" + PercentEncode("1; DROP TABLE countries"),
  };
  for (const std::string& request : corpus) {
    Reply answer = Query(request + "&f=json");
    // EXPECT lets the loop go on after a failure, so one run reports every request that was not
    // refused, each with its text and answer.
    EXPECT_EQ(400u, answer.status) << request << " " << answer.body;
  }
  // The whole file is compared byte for byte, so a change outside the countries table would show
  // as well.
  EXPECT_TRUE(before == FileText(Gpkg()));
}

}  // namespace
