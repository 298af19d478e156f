// The layers resource and the queryDomains operation over HTTP: every document of the
// sample service at once, and the domains of the sample GeoPackage, each once.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpGet;

class LayersResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    const std::string document = (ovra::test::SamplesDir() / "countries.msd").string();
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [
        {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << (dir_ / "output").string() << R"("}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
    port_ = server_.Port();
  }

  rapidjson::Document Get(const std::string& target, unsigned status = 200) {
    const Reply reply = HttpGet(port_, target);
    EXPECT_EQ(status, reply.status) << reply.body;
    rapidjson::Document document;
    document.Parse(reply.body.c_str());
    EXPECT_FALSE(document.HasParseError()) << reply.body;
    return document;
  }

  static std::vector<std::string> Names(const rapidjson::Value& array) {
    std::vector<std::string> names;
    if (!array.IsArray()) return names;
    for (const auto& entry : array.GetArray())
      if (entry.IsObject() && entry.HasMember("name") && entry["name"].IsString()) names.push_back(entry["name"].GetString());
    return names;
  }

  ovra::test::TempDir dir_{"ovra-layers-resource"};
  ovra::test::HostServer server_;
  unsigned short port_ = 0;
};

TEST_F(LayersResourceTest, ListsEveryLayerAndTableDocument) {
  const rapidjson::Document all = Get("/rest/services/Countries/MapServer/layers?f=json");
  ASSERT_TRUE(all.IsObject());
  EXPECT_EQ((std::vector<std::string>{"Cities", "Countries"}), Names(all["layers"]));
  EXPECT_EQ((std::vector<std::string>{"Country facts"}), Names(all["tables"]));
  // Full documents: top-level layers have no parent member, and the closing members.
  for (const auto& layer : all["layers"].GetArray()) {
    EXPECT_FALSE(layer.HasMember("parentLayer"));
    ASSERT_TRUE(layer.HasMember("capabilities"));
    EXPECT_STREQ("Map,Query,Data", layer["capabilities"].GetString());
    EXPECT_TRUE(layer.HasMember("advancedQueryCapabilities"));
  }
}

TEST_F(LayersResourceTest, QueryDomainsWritesEachDomainOnce) {
  const std::vector<std::string> expected = {"PopulationRange", "Continents", "SmallPopulation", "LargePopulation"};
  for (const char* layers : {"%5B0,1%5D", "0,1", "1,2,1", "0,1,77,-3,x"}) {
    SCOPED_TRACE(layers);
    const rapidjson::Document answer =
        Get(std::string("/rest/services/Countries/MapServer/queryDomains?f=json&layers=") + layers);
    ASSERT_TRUE(answer.IsObject() && answer.HasMember("domains"));
    EXPECT_EQ(expected, Names(answer["domains"]));
  }
  const rapidjson::Document none = Get("/rest/services/Countries/MapServer/queryDomains?f=json&layers=0");
  EXPECT_TRUE(none["domains"].IsArray() && none["domains"].Empty());
}

}  // namespace
