// A query reads its data as it stands: after another writer removed rows from the served
// GeoPackage, the exceeds-limit statistic answers from the rows the file now holds (counted
// with OGR), not from an estimate read before the change.
#include <filesystem>
#include <fstream>
#include <string>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <rapidjson/document.h>

#include "CountriesServerFixture.h"
#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;
using ovra::test::HttpGet;
using ovra::test::HttpReply;
using ovra::test::PercentEncode;

class FreshReadsTest : public ovra::test::CountriesServerTest {
 protected:
  FreshReadsTest() : CountriesServerTest("ovra-fresh-reads") {}
  void SetUp() override {
    QzRegisterGdalDrivers();
    ASSERT_FALSE(dir_.Path().empty());
    // The served document over a copy of its data, which the test writes to.
    fs::copy_file(ovra::test::SamplesDir() / "countries.msd", dir_.Path() / "countries.msd");
    fs::copy_file(ovra::test::SamplesDir() / "naturalearth.gpkg", dir_.Path() / "naturalearth.gpkg");
    document_ = dir_.Path() / "countries.msd";
    CountriesServerTest::SetUp();
  }
  GDALDatasetUniquePtr Data(unsigned flags) {
    return GDALDatasetUniquePtr(GDALDataset::Open((dir_.Path() / "naturalearth.gpkg").c_str(), GDAL_OF_VECTOR | flags));
  }
  // The exceeds-limit statistic of the cities over `limit` points.
  int Exceeds(int limit) {
    const std::string statistic = R"([{"statisticType": "exceedslimit", "outStatisticFieldName": "exceeds",
        "maxPointCount": )" + std::to_string(limit) + R"(, "maxRecordCount": 100000, "maxVertexCount": 100000000}])";
    const HttpReply reply = HttpGet(server_.Port(), "/rest/services/Countries/MapServer/0/query?f=json&outStatistics=" +
                                                        PercentEncode(statistic));
    EXPECT_EQ(200u, reply.status) << reply.body;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    if (!doc.IsObject() || !doc.HasMember("features") || !doc["features"].IsArray()) {
      ADD_FAILURE() << reply.body;
      return -1;
    }
    // Within the limit the statistic answers no row.
    if (doc["features"].Size() == 0) return 0;
    if (doc["features"].Size() != 1 || !doc["features"][0]["attributes"]["exceeds"].IsInt()) {
      ADD_FAILURE() << reply.body;
      return -1;
    }
    return doc["features"][0]["attributes"]["exceeds"].GetInt();
  }
};

TEST_F(FreshReadsTest, AQueryAnswersFromTheRowsAsTheyStand) {
  long long rows = 0;
  {
    GDALDatasetUniquePtr data = Data(GDAL_OF_READONLY);
    ASSERT_TRUE(data);
    rows = data->GetLayerByName("cities")->GetFeatureCount(TRUE);
  }
  ASSERT_GT(rows, 100);
  const int limit = int(rows) - 20;
  EXPECT_EQ(1, Exceeds(limit));

  // Another writer removes 40 cities.
  {
    GDALDatasetUniquePtr data = Data(GDAL_OF_UPDATE);
    ASSERT_TRUE(data);
    OGRLayer* cities = data->GetLayerByName("cities");
    std::vector<GIntBig> ids;
    for (auto& feature : *cities)
      if (ids.size() < 40) ids.push_back(feature->GetFID());
    for (GIntBig id : ids) ASSERT_EQ(OGRERR_NONE, cities->DeleteFeature(id));
  }
  {
    GDALDatasetUniquePtr data = Data(GDAL_OF_READONLY);
    ASSERT_EQ(rows - 40, data->GetLayerByName("cities")->GetFeatureCount(TRUE));
  }
  EXPECT_EQ(0, Exceeds(limit));
  EXPECT_EQ(1, Exceeds(int(rows) - 41));
}

}  // namespace
