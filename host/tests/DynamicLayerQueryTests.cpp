// dynamicLayer/query over HTTP on a service with dynamic layers and a declared workspace:
// one query per source type, counted against OGR on the sample GeoPackage, and the
// refusals a client can provoke.
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gdal.h>
#include <ogr_api.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpPost;
using ovra::test::PercentEncode;

// Runs the SQL directly on the sample and returns the first column of the first row. A failed open
// or query gives -1, which no true row count equals, so a broken reference cannot pass for a
// match.
long long OgrCount(const char* sql) {
  QzRegisterGdalDrivers();
  GDALDatasetH data = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").c_str(),
                                 GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!data) return -1;
  long long count = -1;
  if (OGRLayerH result = GDALDatasetExecuteSQL(data, sql, nullptr, nullptr)) {
    if (OGRFeatureH row = OGR_L_GetNextFeature(result)) {
      count = OGR_F_GetFieldAsInteger64(row, 0);
      OGR_F_Destroy(row);
    }
    // The result set belongs to the dataset and has to be released before the dataset is closed.
    GDALDatasetReleaseResultSet(data, result);
  }
  GDALClose(data);
  return count;
}

// Hashes the whole file's bytes. std::hash is only bound to repeat its values within one run of
// the program, so compare results inside a test and never store them.
size_t SampleChecksum() {
  std::ifstream in(ovra::test::SamplesDir() / "naturalearth.gpkg", std::ios::binary);
  return std::hash<std::string>{}(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Starts one server with three services over the same document. Dynamic accepts dynamic layers and
// declares the workspace "ne" on the sample GeoPackage, Internal accepts them but closes its
// internal objects, and Plain does not enable them. The tests choose a service by name through
// Query.
class DynamicLayerQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string document = (ovra::test::SamplesDir() / "countries.msd").string();
    const std::string gpkg = (ovra::test::SamplesDir() / "naturalearth.gpkg").string();
    const std::string output = (dir_ / "output").string();
    // This JSON is itself the value of a JSON string in serve.json, so its quotes carry a
    // backslash that the raw literal keeps. Parsing the configuration turns \"id\" into "id" and
    // leaves a JSON array as the property's text.
    const std::string workspaces = R"([{\"id\": \"ne\", \"WorkspaceFactory\": \"GeoPackage\", \"path\": \")" + gpkg +
                                   R"(\"}])";
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "server": {"threads": 2},
      "services": [
        {"name": "Dynamic", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << output << R"(",
                        "enableDynamicLayers": "true", "dynamicDataWorkspaces": ")" << workspaces << R"("}},
        {"name": "Internal", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << output << R"(",
                        "enableDynamicLayers": "true", "AccessInternalObjects": "false"}},
        {"name": "Plain", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << output << R"("}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
    port_ = server_.Port();
  }
  // Posts the definition as a form field. The layer is encoded here because its JSON holds quotes,
  // braces and spaces; rest is appended as it stands, so callers encode its values themselves.
  Reply Query(const char* service, const std::string& layer, const std::string& rest) {
    return HttpPost(port_, std::string("/rest/services/") + service + "/MapServer/dynamicLayer/query",
                "f=json&layer=" + PercentEncode(layer) + "&" + rest);
  }

  // Declared before server_, so it is destroyed after it: members go in reverse order, and the
  // folder outlives the server that uses it.
  ovra::test::TempDir dir_{"ovra-dynamic"};
  ovra::test::HostServer server_;
  unsigned short port_ = 0;
};

TEST_F(DynamicLayerQuery, EachSourceTypeCountsAsOgrDoes) {
  // The where clause goes to the host, while ogr is the complete SQL that must count the same
  // rows.
  struct Case {
    const char* layer;
    const char* where;
    const char* ogr;
  };
  // In order: a map layer, the same source without "type" but with a renderer, a workspace table,
  // an SQL query table and a join. For the query table the where clause narrows the query's own
  // filter, so the OGR side needs both: Africa and more than 10000000 people. The join pairs
  // countries with itself on iso_a3 and must give the plain row count, not a multiple of it.
  const Case cases[] = {
      {R"({"id": 5, "source": {"type": "mapLayer", "mapLayerId": 1}})", "pop_est > 50000000",
       "SELECT COUNT(*) FROM countries WHERE pop_est > 50000000"},
      {R"({"id": 5, "source": {"mapLayerId": 1}, "drawingInfo": {"renderer": {"type": "simple",
          "symbol": {"type": "ovraSFS", "style": "ovraSFSSolid", "color": [10, 20, 30, 255]}}}})",
       "continent = 'Asia'", "SELECT COUNT(*) FROM countries WHERE continent = 'Asia'"},
      {R"({"id": 5, "source": {"type": "dataLayer", "dataSource": {"type": "table", "workspaceId": "ne",
          "dataSourceName": "cities"}}})",
       "1=1", "SELECT COUNT(*) FROM cities"},
      {R"({"id": 5, "source": {"type": "dataLayer", "dataSource": {"type": "queryTable", "workspaceId": "ne",
          "query": "SELECT name, pop_est, continent FROM countries WHERE continent = 'Africa'"}}})",
       "pop_est > 10000000", "SELECT COUNT(*) FROM countries WHERE continent = 'Africa' AND pop_est > 10000000"},
      {R"({"id": 5, "source": {"type": "dataLayer", "dataSource": {"type": "joinTable",
          "leftTableSource": {"type": "mapLayer", "mapLayerId": 1},
          "rightTableSource": {"type": "dataLayer", "dataSource": {"workspaceId": "ne", "dataSourceName": "countries"}},
          "leftTableKey": "iso_a3", "rightTableKey": "iso_a3", "joinType": "ovraLefInnerJoin"}}})",
       "1=1", "SELECT COUNT(*) FROM countries"},
  };
  for (const Case& c : cases) {
    const Reply reply = Query("Dynamic", c.layer, std::string("where=") + PercentEncode(c.where) + "&returnCountOnly=true");
    ASSERT_EQ(200u, reply.status) << c.layer << "\n" << reply.body;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    // Checked before the access below, because RapidJSON's operator[] requires the member to
    // exist.
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("count")) << reply.body;
    EXPECT_EQ(OgrCount(c.ogr), doc["count"].GetInt64()) << c.layer;
  }
}

// A join of a map layer carries the ETag of the layer's own table.
TEST_F(DynamicLayerQuery, AJoinCarriesItsSourceTablesEntityTag) {
  const Reply plain = ovra::test::HttpGet(port_, "/rest/services/Dynamic/MapServer/layers/1/query?f=json&where=1%3D1"
                                                 "&returnCountOnly=true");
  ASSERT_EQ(200u, plain.status) << plain.body;
  // Without this check, two answers that both lacked an ETag would compare as equal.
  ASSERT_FALSE(plain.etag.empty());
  const std::string join = R"({"id": 5, "source": {"type": "dataLayer", "dataSource": {"type": "joinTable",
      "leftTableSource": {"type": "mapLayer", "mapLayerId": 1},
      "rightTableSource": {"type": "dataLayer", "dataSource": {"workspaceId": "ne", "dataSourceName": "countries"}},
      "leftTableKey": "iso_a3", "rightTableKey": "iso_a3", "joinType": "ovraLefInnerJoin"}}})";
  // Both sides of this join read countries, the table behind layer 1, under the same where clause
  // as the plain query.
  const Reply joined = Query("Dynamic", join, "where=1%3D1&returnCountOnly=true");
  ASSERT_EQ(200u, joined.status) << joined.body;
  EXPECT_EQ(plain.etag, joined.etag);
}

// Checks the error code and message inside the JSON body, not the HTTP status. The message is
// compared whole, spacing included, so any change of wording in the host has to be made here too.
TEST_F(DynamicLayerQuery, RefusalsAre400sWithTheirMessage) {
  struct Case {
    const char* service;
    const char* layer;
    const char* message;
  };
  // Covers a path in place of a table name, an undeclared workspace, a second SQL statement after
  // a semicolon, a renderer without a symbol, an unknown map layer and a layer that is no object.
  // The last case sends a valid definition to a service without dynamic layers and expects the
  // same message as for bad input. Data layer messages repeat the definition's id, 3, while map
  // layer messages repeat the mapLayerId, such as 77.
  const Case cases[] = {
      {"Dynamic",
       R"({"id": 3, "source": {"type": "dataLayer", "dataSource": {"workspaceId": "ne", "dataSourceName": "../x"}}})",
       "Unable to find the specified 'dataSourceName' in 'dataSource' for dynamic dataLayer with 'id': 3."},
      {"Dynamic",
       R"({"id": 3, "source": {"type": "dataLayer", "dataSource": {"workspaceId": "other", "dataSourceName": "cities"}}})",
       "Unable to find 'workspaceId'in 'dataSource' for dynamic dataLayer with 'id': 3."},
      {"Dynamic",
       R"({"id": 3, "source": {"type": "dataLayer", "dataSource": {"type": "queryTable", "workspaceId": "ne",
          "query": "SELECT name FROM cities; DROP TABLE cities"}}})",
       "Unable to create the 'queryTable' for dynamic dataLayer with 'id': 3."},
      {"Dynamic", R"({"id": 3, "source": {"mapLayerId": 1}, "drawingInfo": {"renderer": {"type": "simple"}}})",
       "Invalid renderer specified for dynamic mapLayer with 'mapLayerId': 1."},
      {"Dynamic", R"({"id": 3, "source": {"mapLayerId": 77}})", "Invalid mapLayer with mapLayerId: 77."},
      {"Dynamic", R"("not an object")", "Invalid or missing input parameters."},
      {"Plain", R"({"source": {"mapLayerId": 1}})", "Invalid or missing input parameters."},
  };
  // Taken before the first refused request, so that the comparison at the end covers the DROP
  // TABLE case and all the others.
  const size_t before = SampleChecksum();
  for (const Case& c : cases) {
    const Reply reply = Query(c.service, c.layer, "where=1%3D1&returnCountOnly=true");
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("error")) << c.layer << "\n" << reply.body;
    EXPECT_EQ(400, doc["error"]["code"].GetInt()) << c.layer;
    EXPECT_EQ(std::string(c.message), doc["error"]["message"].GetString()) << c.layer;
  }
  // A service that keeps its internal objects closed refuses the dynamic layer as it
  // refuses layers/{id}/query.
  const Reply closed = Query("Internal", R"({"source": {"mapLayerId": 1}})", "where=1%3D1&returnCountOnly=true");
  rapidjson::Document refused;
  refused.Parse(closed.body.c_str());
  ASSERT_TRUE(refused.IsObject() && refused.HasMember("error")) << closed.body;
  EXPECT_EQ(403, refused["error"]["code"].GetInt());
  // A refusal must not carry the result beside the error.
  EXPECT_FALSE(refused.HasMember("count"));

  // The GeoPackage still holds every city.
  const Reply reply =
      Query("Dynamic", R"({"source": {"type": "dataLayer", "dataSource": {"workspaceId": "ne", "dataSourceName": "cities"}}})",
            "where=1%3D1&returnCountOnly=true");
  rapidjson::Document doc;
  doc.Parse(reply.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("count")) << reply.body;
  EXPECT_EQ(OgrCount("SELECT COUNT(*) FROM cities"), doc["count"].GetInt64());
  // Stricter than the count above: a write that left the number of cities unchanged would still
  // alter the bytes.
  EXPECT_EQ(before, SampleChecksum());
}

}  // namespace

namespace {

// The dynamicLayer resource describes the fields of the data a definition draws: a map
// layer's copy and a table of the workspace list every field OGR reads in the GeoPackage.
TEST_F(DynamicLayerQuery, TheResourceListsTheFieldsOfItsData) {
  // This test opens the GeoPackage itself instead of through OgrCount, so it has to register the
  // drivers first.
  QzRegisterGdalDrivers();
  GDALDatasetH data = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").c_str(),
                                 GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  ASSERT_TRUE(data);
  // Pairs each definition with the GeoPackage table whose fields it must list; map layer 1 draws
  // countries.
  const struct {
    const char* layer;
    const char* table;
  } cases[] = {{R"({"id": 5, "source": {"mapLayerId": 1}})", "countries"},
               {R"({"id": 5, "source": {"type": "dataLayer", "dataSource": {"workspaceId": "ne",
                   "dataSourceName": "cities"}}})",
                "cities"}};
  for (const auto& c : cases) {
    const Reply reply = HttpPost(port_, "/rest/services/Dynamic/MapServer/dynamicLayer",
                                 "f=json&layer=" + PercentEncode(c.layer));
    ASSERT_EQ(200u, reply.status) << reply.body;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("fields") && doc["fields"].IsArray()) << reply.body;
    std::string listed;
    // Each name ends in a comma, and the searches below put one in front of the list. Looking for
    // ",name," then matches whole names only: a list holding just "name_long" does not contain it.
    for (const auto& field : doc["fields"].GetArray()) listed += std::string(field["name"].GetString()) + ",";
    OGRLayerH table = GDALDatasetGetLayerByName(data, c.table);
    // The layer handle belongs to the dataset and is not freed here; it stays valid until data is
    // closed after the loop.
    ASSERT_TRUE(table);
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(table);
    for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i) {
      const std::string name = OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i));
      EXPECT_NE(std::string::npos, ("," + listed).find("," + name + ",")) << c.table << ": " << listed;
    }
    // OGR keeps the FID column out of the field definitions walked above, so it needs a check of
    // its own.
    EXPECT_NE(std::string::npos, ("," + listed).find(std::string(",") + OGR_L_GetFIDColumn(table) + ","))
        << c.table << ": " << listed;
    ASSERT_TRUE(doc.HasMember("geometryField") && doc["geometryField"].HasMember("name")) << reply.body;
    // The geometry column is likewise no attribute field in OGR; the resource names it under
    // geometryField.
    EXPECT_EQ(std::string(OGR_L_GetGeometryColumn(table)), doc["geometryField"]["name"].GetString());
  }
  GDALClose(data);
}

}  // namespace
