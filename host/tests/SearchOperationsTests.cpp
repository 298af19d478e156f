// identify and find over HTTP on the sample service: the rows answered are those OGR
// selects for the same box and the same LIKE, and a record limit of 2 sets the
// exceeded-transfer-limit member.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <cpl_conv.h>
#include <gdal.h>
#include <geos_c.h>
#include <ogr_api.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpPost;

using RowsByLayer = std::map<std::string, std::set<long long>>;

// The fids OGR gives per dataset for the attribute filter and the rectangle (none when
// xmin > xmax).
std::set<long long> OgrRows(const char* dataset, const char* where, double xmin, double ymin, double xmax,
                            double ymax) {
  // GDAL opens a file only through a registered driver, so registration comes before the open.
  QzRegisterGdalDrivers();
  std::set<long long> rows;
  GDALDatasetH data = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").c_str(),
                                 GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  // A dataset that does not open gives an empty set, which looks the same as no match. Tests
  // therefore assert that their expected rows are not empty.
  if (!data) return rows;
  OGRLayerH layer = GDALDatasetGetLayerByName(data, dataset);
  if (layer) {
    if (where) OGR_L_SetAttributeFilter(layer, where);
    // Callers that want no box pass 1, 0, 0, 0: xmin 1 is greater than xmax 0, so the spatial
    // filter is left unset.
    if (xmin <= xmax) OGR_L_SetSpatialFilterRect(layer, xmin, ymin, xmax, ymax);
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
      rows.insert(OGR_F_GetFID(feature));
      // Each feature returned by the read belongs to this loop and must be destroyed, also when
      // more follow.
      OGR_F_Destroy(feature);
    }
  }
  GDALClose(data);
  return rows;
}

// The fids of the countries whose names hold an "a" and whose shapes meet the box
// (xmin, ymin, xmax, ymax) in the DE-9IM `pattern`, by GEOS.
std::set<long long> GeosRelatedCountries(const char* box, const char* pattern) {
  QzRegisterGdalDrivers();
  std::set<long long> rows;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  // Returns before GEOS or the dataset is opened, so there is nothing to release on this path.
  if (std::sscanf(box, "%lf,%lf,%lf,%lf", &xmin, &ymin, &xmax, &ymax) != 4) return rows;
  GEOSContextHandle_t geos = GEOS_init_r();
  GEOSWKTReader* reader = GEOSWKTReader_create_r(geos);
  char wkt[256];
  // The ring repeats its first corner at the end, as WKT polygons require. For -10,40,20,50 it
  // runs -10 40, -10 50, 20 50, 20 40, -10 40. Seventeen significant digits bring each double back
  // unchanged.
  std::snprintf(wkt, sizeof wkt, "POLYGON((%.17g %.17g,%.17g %.17g,%.17g %.17g,%.17g %.17g,%.17g %.17g))", xmin, ymin, xmin,
                ymax, xmax, ymax, xmax, ymin, xmin, ymin);
  GEOSGeometry* rectangle = GEOSWKTReader_read_r(geos, reader, wkt);
  GDALDatasetH data = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").c_str(),
                                 GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  OGRLayerH layer = data ? GDALDatasetGetLayerByName(data, "countries") : nullptr;
  if (layer && rectangle) {
    // Has to select the same names as searchText=a and the where clause of the test that uses this
    // helper, otherwise the sets differ for reasons other than the pattern.
    OGR_L_SetAttributeFilter(layer, "name LIKE '%a%'");
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
      // Starts as null so that the CPLFree below is harmless when the feature has no shape or its
      // export fails.
      char* text = nullptr;
      if (OGRGeometryH shape = OGR_F_GetGeometryRef(feature); shape && OGR_G_ExportToWkt(shape, &text) == OGRERR_NONE) {
        // WKT carries the shape from OGR to GEOS, and a text that GEOS cannot read leaves the
        // country out.
        if (GEOSGeometry* g = GEOSWKTReader_read_r(geos, reader, text)) {
          // The country is the first geometry and the box the second. Swapping them would
          // transpose the matrix, turning "country within box" into "box within country". GEOS
          // returns 1 for a match and 2 for an error, so comparing with 1 keeps errors out of the
          // rows.
          if (GEOSRelatePattern_r(geos, g, rectangle, pattern) == 1) rows.insert(OGR_F_GetFID(feature));
          GEOSGeom_destroy_r(geos, g);
        }
      }
      CPLFree(text);
      OGR_F_Destroy(feature);
    }
  }
  if (data) GDALClose(data);
  // Geometries and the reader are released through the context, so the context itself is finished
  // last.
  if (rectangle) GEOSGeom_destroy_r(geos, rectangle);
  GEOSWKTReader_destroy_r(geos, reader);
  GEOS_finish_r(geos);
  return rows;
}

// Groups the answered fids by layer name. The document must have "results", and the request must
// ask for field names and unformatted values, since "fid" is read as a number. A layer without
// results gets no key.
RowsByLayer Rows(const rapidjson::Document& doc) {
  RowsByLayer rows;
  for (const auto& result : doc["results"].GetArray())
    rows[result["layerName"].GetString()].insert(static_cast<long long>(result["attributes"]["fid"].GetDouble()));
  return rows;
}

// Starts a host for each test with two services on the same map document. They differ only in the
// MaxRecordCount of 2, so a different answer from "Capped" comes from that limit.
class SearchOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string document = (ovra::test::SamplesDir() / "countries.msd").string();
    const std::string output = (dir_ / "output").string();
    // The stream is a temporary that closes at the end of this statement, so the configuration is
    // completely written before the server starts.
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "server": {"threads": 2},
      "services": [
        {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << output << R"("}},
        {"name": "Capped", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << output << R"(",
                        "MaxRecordCount": "2"}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
    port_ = server_.Port();
  }
  // Posts the form and parses the answer. A function that returns a value cannot use ASSERT, so a
  // bad answer is recorded but still returned, and callers must check for "results" before reading
  // it.
  rapidjson::Document Ask(const char* service, const char* operation, const std::string& form) {
    const Reply reply = HttpPost(port_, std::string("/rest/services/") + service + "/MapServer/" + operation, form);
    rapidjson::Document doc;
    EXPECT_EQ(200u, reply.status) << reply.body;
    doc.Parse(reply.body.c_str());
    EXPECT_TRUE(doc.IsObject() && doc.HasMember("results")) << reply.body;
    return doc;
  }

  // Declared before the server so that it is destroyed after it: the server's configuration and
  // output lie in this folder.
  ovra::test::TempDir dir_{"ovra-search"};
  ovra::test::HostServer server_;
  unsigned short port_ = 0;
};

// 400 x 400 pixels over 20 x 20 degrees: 2 pixels about Paris are the box of 0.1 degrees.
TEST_F(SearchOverHttp, IdentifyAtParisAnswersOgrsRowsOfTheBox) {
  rapidjson::Document doc = Ask("Countries", "identify",
                                "f=json&geometry=2.35,48.85&tolerance=2&mapExtent=-10,40,10,60&"
                                "imageDisplay=400,400,96&layers=all&returnFieldName=true&returnGeometry=false&"
                                "returnUnformattedValues=true");
  if (!doc.IsObject() || !doc.HasMember("results")) return;
  // The box is the point plus and minus 0.1 degrees: 2.35 gives 2.25 to 2.45, and 48.85 gives
  // 48.75 to 48.95.
  RowsByLayer expected{{"Cities", OgrRows("cities", nullptr, 2.25, 48.75, 2.45, 48.95)},
                       {"Countries", OgrRows("countries", nullptr, 2.25, 48.75, 2.45, 48.95)}};
  // Keeps the comparison from passing on two empty answers. The cities need no such check: an
  // empty "Cities" entry would never equal what Rows builds.
  ASSERT_EQ(1u, expected["Countries"].size());
  EXPECT_EQ(expected, Rows(doc));
  EXPECT_FALSE(doc.HasMember("exceededTransferLimit"));
  // A time, range values and a moment leave the sample's rows as they are: none of its
  // layers has time fields, declared ranges or archived data.
  for (const char* extra : {"&time=946684800000", "&time=946684800000,978307200000&timeRelation=ovraTimeRelationWithin",
                            "&mapRangeValues=%5B%7B%22name%22%3A%22a%22%2C%22value%22%3A1%7D%5D&historicMoment=1",
                            "&layerParameterValues=%5B%7B%222%22%3A%7B%22year%22%3A2000%7D%7D%5D"}) {
    // The request is the one above with one addition. Decoded, the range values are
    // [{"name":"a","value":1}] and the layer parameters [{"2":{"year":2000}}].
    rapidjson::Document again = Ask("Countries", "identify",
                                    std::string("f=json&geometry=2.35,48.85&tolerance=2&mapExtent=-10,40,10,60&"
                                                "imageDisplay=400,400,96&layers=all&returnFieldName=true&"
                                                "returnGeometry=false&returnUnformattedValues=true") +
                                        extra);
    if (again.IsObject() && again.HasMember("results")) {
      EXPECT_EQ(expected, Rows(again)) << extra;
    }
  }
}

TEST_F(SearchOverHttp, FindFranAnswersOgrsLikeRows) {
  rapidjson::Document doc = Ask("Countries", "find",
                                "f=json&searchText=Fran&layers=0,1&searchFields=name&returnFieldName=true&"
                                "returnUnformattedValues=true");
  if (!doc.IsObject() || !doc.HasMember("results")) return;
  // Find searches the layers shown at the map's default scale: the cities appear only
  // from 1:100,000,000 on, so the countries alone answer.
  RowsByLayer expected{{"Countries", OgrRows("countries", "name LIKE '%Fran%'", 1, 0, 0, 0)}};
  // Cities matching the text do exist, so their absence from the answer is due to the scale and
  // not to a lack of matches.
  ASSERT_FALSE(OgrRows("cities", "name LIKE '%Fran%'", 1, 0, 0, 0).empty());
  ASSERT_FALSE(expected["Countries"].empty());
  EXPECT_EQ(expected, Rows(doc));
  for (const auto& result : doc["results"].GetArray()) {
    EXPECT_STREQ("name", result["foundFieldName"].GetString());
    std::string value = result["value"].GetString();
    // The match ignores letter case, so the value is lowered before the search. The cast to
    // unsigned char is needed because tolower is undefined for negative values, which bytes of
    // UTF-8 names can be.
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(std::string::npos, value.find("fran"));
  }
}

// A spatial filter of relation 9 keeps the features that meet its geometry in the pattern's
// intersection matrix, in find as in query.
TEST_F(SearchOverHttp, ARelationPatternSelectsWhatGeosRelates) {
  // The same text goes into both requests and into the GEOS helper, so all three work on one box.
  const char* box = "-10,40,20,50";
  // With the country first, these ask for interiors that meet, a country within the box, a country
  // apart from it, and a partial overlap of areas. The third selects countries outside the box, so
  // a search narrowed to the box beforehand would lose them.
  for (const char* pattern : {"T********", "T*F**F***", "FF*FF****", "T*T***T**"}) {
    SCOPED_TRACE(pattern);
    const std::set<long long> expected = GeosRelatedCountries(box, pattern);
    // Decoded, this is a JSON object with geometryType, geometry, spatialRel and relationParam,
    // the box being given as a string.
    const std::string filter = std::string("%7B%22geometryType%22%3A%22ovraGeometryEnvelope%22%2C%22geometry%22%3A%22") +
                               box + "%22%2C%22spatialRel%22%3A%22ovraSpatialRelRelation%22%2C%22relationParam%22%3A%22" +
                               pattern + "%22%7D";
    rapidjson::Document doc = Ask("Countries", "find",
                                  "f=json&searchText=a&layers=1&searchFields=name&returnFieldName=true&"
                                  "returnUnformattedValues=true&spatialFilter=" + filter);
    if (!doc.IsObject() || !doc.HasMember("results")) continue;
    // Indexing yields an empty set when the layer is missing from the answer, so a pattern without
    // matches still compares correctly.
    EXPECT_EQ(expected, Rows(doc)["Countries"]);
    // The layer's query answers the same count.
    const Reply count = HttpPost(port_, "/rest/services/Countries/MapServer/1/query",
                                 std::string("f=json&where=name%20LIKE%20%27%25a%25%27&geometry=") + box +
                                     "&geometryType=ovraGeometryEnvelope&spatialRel=ovraSpatialRelRelation&"
                                     "relationParam=" + pattern + "&returnCountOnly=true");
    rapidjson::Document counted;
    counted.Parse(count.body.c_str());
    ASSERT_TRUE(counted.IsObject() && counted.HasMember("count")) << count.body;
    // Find and query must agree in number: the where clause decodes to name LIKE '%a%', the filter
    // the helper uses.
    EXPECT_EQ(expected.size(), counted["count"].GetUint64());
  }
  // Without a pattern, or with one that is none, the relation cannot be tested.
  for (const char* pattern : {"", "T*T"}) {
    // "T*T" fills only three of the nine cells of the matrix, and the empty text none.
    const std::string filter = std::string("%7B%22geometryType%22%3A%22ovraGeometryEnvelope%22%2C%22geometry%22%3A%22") +
                               box + "%22%2C%22spatialRel%22%3A%22ovraSpatialRelRelation%22%2C%22relationParam%22%3A%22" +
                               pattern + "%22%7D";
    // Posted directly because Ask would report the expected refusal as a failure.
    const Reply reply = HttpPost(port_, "/rest/services/Countries/MapServer/find",
                                 "f=json&searchText=a&layers=1&searchFields=name&spatialFilter=" + filter);
    EXPECT_NE(std::string::npos, reply.body.find("\"error\"")) << pattern << ": " << reply.body;
  }
}

TEST_F(SearchOverHttp, RecordLimitSetsTheExceededMember) {
  rapidjson::Document doc = Ask("Capped", "find", "f=json&searchText=a&layers=1&searchFields=name");
  if (!doc.IsObject() || !doc.HasMember("results")) return;
  // More than two country names hold an "a", so exactly two results show that the limit cut the
  // answer.
  EXPECT_EQ(2u, doc["results"].Size());
  // Must stop the test when the member is missing, since rapidjson does not allow reading an
  // absent member. The identify test checks the opposite case, where the member is left out.
  ASSERT_TRUE(doc.HasMember("exceededTransferLimit"));
  EXPECT_TRUE(doc["exceededTransferLimit"].GetBool());
}

}  // namespace
