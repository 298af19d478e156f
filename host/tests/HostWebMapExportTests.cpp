// ovra-host webmap export: a web map naming the sample service that `ovra-host serve` answers is converted
// to a map document and exported again; the exported operational layers name the same URLs in the same
// order. A missing document is refused.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "CountriesServerFixture.h"

namespace {

using ovra::test::ReadText;

class HostWebMapExportTest : public ovra::test::CountriesServerTest {
 protected:
  HostWebMapExportTest() : CountriesServerTest("host-webmap-export") {}

  int Run(const std::string& arguments, std::string& err) {
    const std::filesystem::path errPath = dir_ / "run.err";
    const std::string command = "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' webmap " + arguments +
                                " >/dev/null 2>'" + errPath.string() + "'";
    const int status = std::system(command.c_str());
    err = ReadText(errPath);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::vector<std::string> LayerURLs(const rapidjson::Value& layers) {
    std::vector<std::string> urls;
    if (!layers.IsArray()) return urls;
    for (const auto& layer : layers.GetArray())
      urls.push_back(layer.IsObject() && layer.HasMember("url") && layer["url"].IsString() ? layer["url"].GetString() : "");
    return urls;
  }
};

TEST_F(HostWebMapExportTest, ConvertedWebMapExportsTheSameLayerURLs) {
  const std::string service = "http://127.0.0.1:" + std::to_string(port_) + "/rest/services/Countries/MapServer";
  const std::string webMap = R"({"version": "2.31", "operationalLayers": [
      {"id": "cities", "title": "Cities", "layerType": "ZintarFeatureLayer", "url": ")" + service + R"(/0"},
      {"id": "countries", "title": "Country shapes", "layerType": "ZintarFeatureLayer", "url": ")" + service +
                             R"(/1"}]})";
  const std::filesystem::path in = dir_ / "web.json", msd = dir_ / "out.msd", out = dir_ / "exported.json";
  std::ofstream(in, std::ios::binary) << webMap;
  std::string err;
  ASSERT_EQ(Run("convert '" + in.string() + "' --out '" + msd.string() + "'", err), 0) << err;
  ASSERT_EQ(Run("export '" + msd.string() + "' --out '" + out.string() + "'", err), 0) << err;

  rapidjson::Document original, exported;
  original.Parse(webMap.c_str());
  const std::string text = ReadText(out);
  exported.Parse(text.c_str());
  ASSERT_FALSE(exported.HasParseError()) << text;
  ASSERT_TRUE(exported.IsObject() && exported.HasMember("operationalLayers")) << text;
  EXPECT_EQ(LayerURLs(exported["operationalLayers"]), LayerURLs(original["operationalLayers"])) << text;
  EXPECT_STREQ(exported["authoringApp"].GetString(), "Zintar Orrin");
}

TEST_F(HostWebMapExportTest, MissingDocumentIsRefused) {
  std::string err;
  EXPECT_EQ(Run("export '" + (dir_ / "none.msd").string() + "' --out '" + (dir_ / "x.json").string() + "'", err), 1);
  EXPECT_NE(err.find("none.msd"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.json"));
}

TEST_F(HostWebMapExportTest, SceneKindWritesAWebScene) {
  const std::filesystem::path out = dir_ / "scene.json";
  std::string err;
  ASSERT_EQ(Run("export '" + (ovra::test::SamplesDir() / "countries.msd").string() + "' --out '" + out.string() +
                    "' --kind webscene --setting 3DViewingMode_GlobalScene=false",
                err),
            0)
      << err;
  rapidjson::Document exported;
  const std::string text = ReadText(out);
  exported.Parse(text.c_str());
  ASSERT_FALSE(exported.HasParseError()) << text;
  ASSERT_TRUE(exported.IsObject() && exported.HasMember("viewingMode") && exported.HasMember("ground")) << text;
  EXPECT_STREQ(exported["viewingMode"].GetString(), "local");
  ASSERT_TRUE(exported.HasMember("baseMap") && exported["baseMap"].HasMember("elevationLayers")) << text;
  EXPECT_TRUE(exported["baseMap"]["elevationLayers"].IsArray());
  EXPECT_FALSE(exported.HasMember("bookmarks")) << text;
}

TEST_F(HostWebMapExportTest, KindIsCheckedAndOnlyForExport) {
  std::string err;
  const std::string msd = (ovra::test::SamplesDir() / "countries.msd").string();
  EXPECT_EQ(Run("export '" + msd + "' --out '" + (dir_ / "k.json").string() + "' --kind scene", err), 2);
  EXPECT_NE(err.find("--kind"), std::string::npos) << err;
  EXPECT_EQ(Run("convert '" + msd + "' --out '" + (dir_ / "k.msd").string() + "' --kind webscene", err), 2);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "k.json"));
}

}  // namespace
