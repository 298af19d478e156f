// Layer ranges over the host: the sample "Stations" keeps its range on the layer, a copy of it
// keeps the range on the layer's feature table (where converted web maps put it). Both layer
// documents announce the range and both queries filter by it as SQLite counts the rows, and every
// kind of `webmap export` writes the range once.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using ovra::test::HttpGet;
using ovra::test::PercentEncode;

long SqliteCount(const std::string& where) {
  GDALDatasetUniquePtr ds(GDALDataset::Open((ovra::test::SamplesDir() / "stations.gpkg").string().c_str(),
                                            GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (!ds) return -1;
  OGRLayer* result = ds->ExecuteSQL(("SELECT COUNT(*) FROM stations WHERE " + where).c_str(), nullptr, "SQLITE");
  if (!result) return -1;
  long count = -1;
  for (auto& feature : *result) count = static_cast<long>(feature->GetFieldAsInteger64(0));
  ds->ReleaseResultSet(result);
  return count;
}

class LayerRangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QzRegisterGdalDrivers();
    ASSERT_FALSE(dir_.Path().empty());
    // The copy: the layer's "layerRanges" moved into its feature table.
    std::string text = ovra::test::ReadText(ovra::test::SamplesDir() / "stations.msd");
    const std::string ranges = R"("layerRanges": [{"type": "CIMLayerRange", "name": "Elevation", "fieldName": "elevation"}],)";
    const size_t at = text.find(ranges);
    ASSERT_NE(std::string::npos, at);
    text.erase(at, ranges.size());
    const std::string table = R"("type": "CIMFeatureTable",)";
    const size_t tableAt = text.find(table);
    ASSERT_NE(std::string::npos, tableAt);
    text.insert(tableAt + table.size(), ranges);
    std::ofstream(dir_ / "moved.msd") << text;
    // A second copy holds a range on the layer and another on its feature table: the table's is the one.
    std::string both = text;
    both.insert(both.find(table) + table.size(),
                R"("layerRanges": [{"type": "CIMLayerRange", "name": "Band", "fieldName": "band"}],)");
    both.erase(both.find(ranges), ranges.size());
    both.insert(both.find(R"("type": "CIMFeatureLayer",)") + std::string(R"("type": "CIMFeatureLayer",)").size(), ranges);
    std::ofstream(dir_ / "both.msd") << both;
    std::error_code ec;
    std::filesystem::copy_file(ovra::test::SamplesDir() / "stations.gpkg", dir_ / "stations.gpkg", ec);
    ASSERT_FALSE(ec);

    const std::string output = (dir_ / "output").string();
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [
        {"name": "Stations", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << (ovra::test::SamplesDir() / "stations.msd").string()
                                       << R"(", "OutputDir": ")" << output << R"("}},
        {"name": "Moved", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << (dir_ / "moved.msd").string() << R"(", "OutputDir": ")"
                                       << output << R"("}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
  }

  rapidjson::Document Get(const std::string& target) {
    rapidjson::Document json;
    const ovra::test::HttpReply reply = HttpGet(server_.Port(), target);
    EXPECT_EQ(200u, reply.status) << reply.body;
    json.Parse(reply.body.c_str());
    EXPECT_TRUE(json.IsObject()) << reply.body;
    return json;
  }

  // The document `webmap export` writes of `document` as `kind`.
  rapidjson::Document Export(const std::filesystem::path& document, const std::string& kind) {
    const std::filesystem::path out = dir_ / ("exported-" + kind + ".json"), err = dir_ / "export.err";
    const std::string command = "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' webmap export '" +
                                document.string() + "' --out '" + out.string() + "' --kind " + kind + " >/dev/null 2>'" +
                                err.string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << ovra::test::ReadText(err);
    rapidjson::Document json;
    json.Parse(ovra::test::ReadText(out).c_str());
    EXPECT_TRUE(json.IsObject()) << ovra::test::ReadText(out);
    return json;
  }

  ovra::test::TempDir dir_{"ovra-layer-ranges"};
  ovra::test::HostServer server_;
};

TEST_F(LayerRangesTest, RangesOnTheLayerOrItsTableAreAnnouncedAndFilterTheQuery) {
  struct Case {
    const char* rangeValues;
    const char* where;
  } cases[] = {
      {"", "basin IN ('north', 'south') AND band >= 1"},
      {R"([{"name": "Elevation", "value": [250, null]}])", "basin IN ('north', 'south') AND band >= 1 AND elevation >= 250"},
      {R"([{"name": "elevation", "value": 300}])", "basin IN ('north', 'south') AND band >= 1 AND elevation = 300"},
  };
  for (const char* service : {"Stations", "Moved"}) {
    SCOPED_TRACE(service);
    const std::string base = std::string("/rest/services/") + service + "/MapServer/0";
    rapidjson::Document layer = Get(base + "?f=json");
    ASSERT_TRUE(layer.IsObject());
    ASSERT_TRUE(layer.HasMember("rangeInfos") && layer["rangeInfos"].IsArray());
    ASSERT_EQ(1u, layer["rangeInfos"].Size());
    EXPECT_STREQ("Elevation", layer["rangeInfos"][0]["name"].GetString());
    EXPECT_STREQ("elevation", layer["rangeInfos"][0]["field"].GetString());

    for (const Case& c : cases) {
      SCOPED_TRACE(c.rangeValues);
      const long expected = SqliteCount(c.where);
      ASSERT_GE(expected, 0);
      std::string target = base + "/query?f=json&where=1%3D1&returnCountOnly=true";
      if (*c.rangeValues) target += "&rangeValues=" + PercentEncode(c.rangeValues);
      rapidjson::Document answer = Get(target);
      ASSERT_TRUE(answer.IsObject() && answer.HasMember("count") && answer["count"].IsInt64());
      EXPECT_EQ(expected, answer["count"].GetInt64());
    }
  }
  EXPECT_NE(SqliteCount("basin IN ('north', 'south') AND band >= 1"),
            SqliteCount("basin IN ('north', 'south') AND band >= 1 AND elevation >= 250"));
}

// The range the document holds, on the layer or on its feature table (the table's when both hold one), is
// exported once under the layer's "layerDefinition" by the web map, web scene and mobile writers alike.
TEST_F(LayerRangesTest, EveryExportWritesTheLayersRangeOnce) {
  const struct Case {
    std::filesystem::path document;
    const char* name;
    const char* field;
  } cases[] = {{ovra::test::SamplesDir() / "stations.msd", "Elevation", "elevation"},
               {dir_ / "moved.msd", "Elevation", "elevation"},
               {dir_ / "both.msd", "Band", "band"}};
  for (const Case& c : cases) {
    for (const char* kind : {"webmap", "webscene", "mobilemap", "mobilescene"}) {
      SCOPED_TRACE(c.document.filename().string() + " " + kind);
      const rapidjson::Document exported = Export(c.document, kind);
      ASSERT_TRUE(exported.IsObject());
      // A mobile map holds its web map under "map", a mobile scene its web scene under "scene".
      const rapidjson::Value& map = exported.HasMember("map")     ? exported["map"]
                                    : exported.HasMember("scene") ? exported["scene"]
                                                                  : exported;
      ASSERT_TRUE(map.HasMember("operationalLayers") && map["operationalLayers"].IsArray() &&
                  map["operationalLayers"].Size() == 1u);
      const rapidjson::Value& layer = map["operationalLayers"][0];
      ASSERT_TRUE(layer.HasMember("layerDefinition") && layer["layerDefinition"].IsObject());
      const rapidjson::Value& definition = layer["layerDefinition"];
      int written = 0;
      for (const auto& member : definition.GetObject()) written += std::string(member.name.GetString()) == "rangeInfos";
      ASSERT_EQ(1, written);
      const rapidjson::Value& ranges = definition["rangeInfos"];
      ASSERT_TRUE(ranges.IsArray() && ranges.Size() == 1u);
      EXPECT_STREQ(c.name, ranges[0]["name"].GetString());
      EXPECT_STREQ(c.field, ranges[0]["field"].GetString());
    }
  }
}

}  // namespace
