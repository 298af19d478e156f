// Layer ranges over the host: the sample "Stations" keeps its range on the layer, a copy of it
// keeps the range on the layer's feature table (where converted web maps put it). Both layer
// documents announce the range and both queries filter by it as SQLite counts the rows.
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

}  // namespace
