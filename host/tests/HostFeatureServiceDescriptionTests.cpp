// `ovra-host serve` with a dynamic mapping host whose service is a hosted feature service
// description: the generator writes its map service definition over the hostile-names
// sample, and a description with a connection value that would add properties is refused.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"

namespace ovra::test {
namespace {

namespace fs = std::filesystem;

// Turns text into a JSON string literal, so that a whole JSON document can be the value of one
// property. {"a":1} becomes "{\"a\":1}", and a backslash already in the text is doubled. Other
// characters pass unchanged, so the text must hold no control characters.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// SetUp writes two service descriptions below input/ and starts the host on that directory. The
// test then talks to the host over HTTP alone, and looks into dir_ for what it wrote.
class HostFeatureServiceDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    fs::copy_file(SamplesDir() / "hostile-names.gpkg", dir_ / "hostile.gpkg");
    // This one layer goes into both descriptions, so they differ in name and connection alone. Its
    // table and field names hold quotes, a bracket, a semicolon, a comment mark and an SQL
    // keyword, which the host must treat as plain names.
    const std::string layer =
        R"({"type":"Feature Layer","id":0,"name":"Odd","geometryType":"ovraGeometryPoint","objectIdField":"objectid",)"
        R"("adminLayerInfo":{"tableName":"odd \"name\"]; -- FROM x","geometryField":{"name":"shape","srid":4326}},)"
        R"("fields":[{"name":"objectid","type":"ovraFieldTypeOID"},{"name":"a\"b","type":"ovraFieldTypeInteger"},)"
        R"({"name":"i j","type":"ovraFieldTypeString"},{"name":"FROM","type":"ovraFieldTypeString"}]})";
    const std::string good = R"({"adminServiceInfo":{"name":"Odd","database":{"cimWorkspaceFactory":"Sqlite",)"
                             R"("cimConnectionString":"DATABASE=)" + (dir_ / "hostile.gpkg").string() +
                             R"("}},"layers":[)" + layer + "]}";
    // The semicolon in serverName would end that value and start a USER property if it were copied
    // as it stands into a list of key=value pairs.
    const std::string hostile =
        R"({"adminServiceInfo":{"name":"Bad","database":{"connectionAttributes":{"serverName":"db;USER=admin",)"
        R"("instance":"i","databaseName":"d","userName":"u","password":"p","authenticationMode":"DBMS"}}},"layers":[)" +
        layer + "]}";
    Service("h/odd", Quoted(good));
    Service("h/bad", Quoted(hostile));
    // The stream is a temporary that closes at the end of the statement, so the settings are
    // complete on disk before Start reads them.
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1,
        "environment": {"directories": [{"path": ")" << (dir_ / "input").string() << R"(", "type": 4}]},
        "services": [
        {"name": "System/DynamicMappingHost", "type": "MapServer", "instances": 1,
         "properties": {"FilePath": ")" << (SamplesDir() / "countries.msd").string()
                                       << R"(", "dynamicMapsOnly": "true"}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
    port_ = server_.Port();
  }

  // The name carries its folder: h/odd goes to input/h/odd.MapServer.json and is requested as
  // h/odd/MapServer. The description is inserted raw and must already be a JSON literal from
  // Quoted.
  void Service(const std::string& name, const std::string& description) {
    fs::create_directories((dir_ / "input" / name).parent_path());
    std::ofstream(dir_ / "input" / (name + ".MapServer.json"))
        << "{\"properties\": {\"featureServiceDescription\": " << description << "}}";
  }

  TempDir dir_{"ovra-hosted-description"};
  // Declared after dir_ and therefore destroyed before it.
  HostServer server_;
  unsigned short port_ = 0;
};

TEST_F(HostFeatureServiceDescriptionTest, TheDescribedServiceIsServedAndTheHostileOneRefused) {
  const HttpReply root = HttpGet(port_, "/rest/services/h/odd/MapServer?f=json");
  ASSERT_EQ(200u, root.status) << root.body << server_.Output();
  rapidjson::Document doc;
  doc.Parse(root.body.c_str());
  // The member is checked first, because rapidjson's operator[] asserts on a missing one.
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("layers")) << root.body;
  ASSERT_EQ(1u, doc["layers"].Size());
  EXPECT_STREQ("Odd", doc["layers"][0]["name"].GetString());

  const HttpReply query = HttpGet(port_, "/rest/services/h/odd/MapServer/0/query?where=1%3D1&outFields=*&f=json");
  ASSERT_EQ(200u, query.status) << query.body;
  rapidjson::Document rows;
  rows.Parse(query.body.c_str());
  ASSERT_TRUE(rows.IsObject() && rows.HasMember("features")) << query.body;
  ASSERT_EQ(3u, rows["features"].Size());
  // The raw strings include the quotes, so each value must appear as a complete JSON string and
  // not as part of a longer one.
  for (const char* value : {R"("first")", R"("second")", R"("third")", R"("f1")", R"("f3")"})
    EXPECT_NE(std::string::npos, query.body.find(value)) << value;

  const HttpReply image =
      HttpGet(port_, "/rest/services/h/odd/MapServer/export?bbox=-10,40,20,55&size=100,60&f=image&format=png");
  ASSERT_EQ(200u, image.status) << image.body;
  // Searching backwards from position 0 can match only at the start, so this tests the PNG
  // signature as a prefix.
  EXPECT_EQ(0u, image.body.rfind("\x89PNG", 0));

  const HttpReply refused = HttpGet(port_, "/rest/services/h/bad/MapServer?f=json");
  EXPECT_EQ(404u, refused.status) << refused.body;
  std::error_code ec;
  // A refusal must also leave no map document behind, so the whole tree is searched for an .msd
  // with "bad" in its path.
  for (auto it = fs::recursive_directory_iterator(dir_.Path(), ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    if (it->path().extension() == ".msd") {
      EXPECT_EQ(std::string::npos, it->path().string().find("bad")) << it->path();
    }
  EXPECT_EQ(0, server_.Interrupt());
}

}  // namespace
}  // namespace ovra::test
