// `ovra-host serve` with a dynamic mapping host: MapServer names no configured service
// has are made from the configuration files of the input directory.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"

namespace ovra::test {
namespace {

namespace fs = std::filesystem;

class HostDynamicMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    const std::string document = (SamplesDir() / "countries.msd").string();
    fs::copy_file(document, dir_ / "own.msd");  // its data beside it
    fs::create_symlink(fs::absolute(SamplesDir() / "naturalearth.gpkg"), dir_ / "naturalearth.gpkg");
    Service("a/b", "\"filePath\": \"" + (dir_ / "own.msd").string() + "\"");
    Service("c/hot", "\"filePath\": \"" + document + "\"");
    Service("c/d", "\"filePath\": \"" + document + "\"");
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1,
        "environment": {"directories": [{"path": ")" << (dir_ / "input").string() << R"(", "type": 4}]},
        "services": [
        {"name": "Countries", "type": "MapServer", "instances": 1,
         "properties": {"FilePath": ")" << document << R"("}},
        {"name": "System/DynamicMappingHost", "type": "MapServer", "instances": 2,
         "properties": {"FilePath": ")" << document << R"(", "dynamicMapsOnly": "true",
                        "DmapsServiceCacheSize": 1, "preLoadMapServices": "c/hot"}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
    port_ = server_.Port();
  }

  void Service(const std::string& name, const std::string& properties) {
    fs::create_directories((dir_ / "input" / name).parent_path());
    std::ofstream(dir_ / "input" / (name + ".MapServer.json")) << "{\"properties\": {" << properties << "}}";
  }

  TempDir dir_{"ovra-dynamic-host"};
  HostServer server_;
  unsigned short port_ = 0;
};

TEST_F(HostDynamicMappingTest, RootAndExportMatchTheStaticService) {
  const HttpReply fixed = HttpGet(port_, "/rest/services/Countries/MapServer?f=json");
  ASSERT_EQ(200u, fixed.status) << fixed.body;
  for (const char* name : {"a/b", "c/hot", "c/d", "a/b"}) {
    const HttpReply dynamic = HttpGet(port_, std::string("/rest/services/") + name + "/MapServer?f=json");
    ASSERT_EQ(200u, dynamic.status) << name << ": " << dynamic.body;
    EXPECT_EQ(fixed.body, dynamic.body) << name;
  }
  const HttpReply image =
      HttpGet(port_, "/rest/services/a/b/MapServer/export?bbox=-180,-90,180,90&size=200,100&f=image&format=png");
  ASSERT_EQ(200u, image.status) << image.body;
  EXPECT_EQ(0u, image.body.rfind("\x89PNG", 0));
}

TEST_F(HostDynamicMappingTest, ExportsGoToTheServicesOwnOutputFolder) {
  fs::create_directories(dir_ / "out");
  Service("e/out", "\"filePath\": \"" + (dir_ / "own.msd").string() + "\", \"OutputDir\": \"" +
                       (dir_ / "out").string() + "\"");
  const HttpReply reply =
      HttpGet(port_, "/rest/services/e/out/MapServer/export?bbox=-180,-90,180,90&size=200,100&f=json&format=png");
  ASSERT_EQ(200u, reply.status) << reply.body;
  const fs::path folder = dir_ / "out" / "e" / "out_MapServer";
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::is_empty(folder)) << reply.body;
}

TEST_F(HostDynamicMappingTest, UnknownOrRefusedNamesAre404InTheErrorShape) {
  const std::string targets[] = {
      "/rest/services/x/nothing/MapServer?f=json",   "/rest/services/a/b%5C..%5Cc/MapServer?f=json",
      "/rest/services/a/b.x/MapServer?f=json",
  };
  for (const std::string& target : targets) {
    const HttpReply reply = HttpGet(port_, target);
    EXPECT_EQ(404u, reply.status) << target;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("error")) << target << ": " << reply.body;
    EXPECT_EQ(404, doc["error"]["code"].GetInt());
  }
  // The host still serves afterwards.
  EXPECT_EQ(200u, HttpGet(port_, "/rest/services/a/b/MapServer?f=json").status);
}

TEST_F(HostDynamicMappingTest, RefreshRemakesTheServiceAndKeepsItsOwnMsd) {
  // The source MSD in the host's folder goes with a refresh; the service's own file stays.
  const fs::path source = dir_ / "input" / "System" / "DynamicMappingHost.MapServer" / "a" / "b.MapServer.msd";
  fs::create_directories(source.parent_path());
  std::ofstream(source) << "{}";
  EXPECT_EQ(200u, HttpGet(port_, "/rest/services/a/b/MapServer?f=json").status);
  EXPECT_TRUE(fs::exists(source));
  EXPECT_EQ(200u, HttpGet(port_, "/rest/services/a/b/MapServer?f=json&refresh=true").status);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(200u, HttpGet(port_, "/rest/services/a/b/MapServer?f=json").status);
  EXPECT_TRUE(fs::exists(dir_ / "own.msd"));
}

TEST_F(HostDynamicMappingTest, ConcurrentClientsGetTheirOwnServices) {
  const HttpReply expected = HttpGet(port_, "/rest/services/Countries/MapServer?f=json");
  std::vector<std::thread> clients;
  std::vector<int> failures(4, 0);
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&, c] {
      HttpClient client(port_);
      for (int i = 0; i < 8; ++i) {
        const char* name = (c + i) % 2 ? "a/b" : "c/d";
        const HttpReply reply = client.Get(std::string("/rest/services/") + name + "/MapServer?f=json");
        if (reply.status != 200 || reply.body != expected.body) ++failures[c];
      }
    });
  }
  for (auto& client : clients) client.join();
  for (int c = 0; c < 4; ++c) EXPECT_EQ(0, failures[c]) << "client " << c;
  EXPECT_EQ(0, server_.Interrupt());
  // Nothing generated is left in the host's service folder.
  const fs::path folder = dir_ / "input" / "System" / "DynamicMappingHost.MapServer";
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    EXPECT_FALSE(it->is_regular_file()) << it->path();
}

}  // namespace
}  // namespace ovra::test
