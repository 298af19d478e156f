// The legend resource and queryLegends over HTTP: swatches decode at the asked size in the
// renderer's colours, and a custom patch's swatch file is served from the output folder.
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <ogrsf_frmts.h>

#include <array>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "CountriesServerFixture.h"
#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpGet;

struct Swatch {
  int width = 0, height = 0;
  std::array<int, 3> centre{-1, -1, -1};
};

// The size and centre colour of PNG bytes.
Swatch Decode(const std::string& bytes) {
  static int counter = 0;
  const std::string name = "/vsimem/host-legend-" + std::to_string(++counter) + ".png";
  std::string copy = bytes;
  VSILFILE* file = VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(copy.data()), copy.size(), FALSE);
  Swatch swatch;
  if (!file) return swatch;
  VSIFCloseL(file);
  if (GDALDataset* dataset = GDALDataset::Open(name.c_str(), GDAL_OF_RASTER)) {
    swatch.width = dataset->GetRasterXSize();
    swatch.height = dataset->GetRasterYSize();
    for (int band = 0; band < 3 && band < dataset->GetRasterCount(); ++band) {
      GByte value = 0;
      if (dataset->GetRasterBand(band + 1)->RasterIO(GF_Read, swatch.width / 2, swatch.height / 2, 1, 1, &value, 1, 1,
                                                     GDT_Byte, 0, 0) == CE_None)
        swatch.centre[band] = value;
    }
    GDALClose(dataset);
  }
  VSIUnlink(name.c_str());
  return swatch;
}

std::string Base64Bytes(const char* text) {
  std::string bytes = text;
  bytes.resize(CPLBase64DecodeInPlace(reinterpret_cast<GByte*>(bytes.data())));
  return bytes;
}

class LegendResourceTest : public ovra::test::CountriesServerTest {
 protected:
  LegendResourceTest() : CountriesServerTest("ovra-legend") {}
  void SetUp() override {
    QzRegisterGdalDrivers();
    CountriesServerTest::SetUp();
  }

  // The swatch of the class labelled `label` of the layer named `layer`, or null.
  static const rapidjson::Value* ClassOf(const rapidjson::Document& answer, const char* layer, const char* label) {
    if (!answer.IsObject() || !answer.HasMember("layers")) return nullptr;
    for (const auto& entry : answer["layers"].GetArray()) {
      if (std::string(entry["layerName"].GetString()) != layer) continue;
      for (const auto& swatch : entry["legend"].GetArray())
        if (std::string(swatch["label"].GetString()) == label) return &swatch;
    }
    return nullptr;
  }

  // The labels of the legend of the layer named `layer` (empty when it is not listed).
  static std::set<std::string> LabelsOf(const rapidjson::Document& answer, const char* layer) {
    std::set<std::string> labels;
    if (!answer.IsObject() || !answer.HasMember("layers")) return labels;
    for (const auto& entry : answer["layers"].GetArray())
      if (std::string(entry["layerName"].GetString()) == layer)
        for (const auto& swatch : entry["legend"].GetArray()) labels.insert(swatch["label"].GetString());
    return labels;
  }
};

// The continents of the sample's countries meeting a box (longitudes and latitudes), by OGR.
std::set<std::string> ContinentsIn(double xmin, double ymin, double xmax, double ymax) {
  std::set<std::string> continents;
  GDALDataset* data = GDALDataset::Open((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR);
  if (!data) return continents;
  OGRLayer* countries = data->GetLayerByName("countries");
  OGRPolygon box;
  OGRLinearRing ring;
  for (const auto& [x, y] : {std::pair{xmin, ymin}, {xmin, ymax}, {xmax, ymax}, {xmax, ymin}, {xmin, ymin}})
    ring.addPoint(x, y);
  box.addRing(&ring);
  if (countries) {
    countries->SetSpatialFilter(&box);
    for (auto& feature : *countries)
      if (feature->GetGeometryRef() && feature->GetGeometryRef()->Intersects(&box))
        continents.insert(feature->GetFieldAsString("continent"));
  }
  GDALClose(data);
  return continents;
}

TEST_F(LegendResourceTest, AViewsLegendListsOnlyTheClassesInsideIt) {
  const struct {
    double xmin, ymin, xmax, ymax;
  } boxes[] = {
      {-75, -35, -45, -5},   // South America alone
      {20, 20, 50, 50},      // where three continents meet
      {-40, -50, -20, -40},  // open sea: no country
      {-180, -90, 180, 90},  // the world
  };
  // Every class the renderer has, listed without a view.
  const std::set<std::string> classes =
      LabelsOf(Get("/rest/services/Countries/MapServer/queryLegends?f=json&returnVisibleOnly=false"), "Countries");
  EXPECT_EQ(6u, classes.size());
  for (const auto& b : boxes) {
    const std::string bbox = std::to_string(b.xmin) + "," + std::to_string(b.ymin) + "," + std::to_string(b.xmax) +
                             "," + std::to_string(b.ymax);
    SCOPED_TRACE(bbox);
    const int width = 400, height = static_cast<int>(400 * (b.ymax - b.ymin) / (b.xmax - b.xmin));
    const rapidjson::Document answer = Get("/rest/services/Countries/MapServer/queryLegends?f=json&bbox=" + bbox +
                                           "&size=" + std::to_string(width) + "," + std::to_string(height));
    std::set<std::string> expected;
    for (const std::string& continent : ContinentsIn(b.xmin, b.ymin, b.xmax, b.ymax))
      if (classes.count(continent)) expected.insert(continent);
    EXPECT_EQ(expected, LabelsOf(answer, "Countries"));
  }
}

TEST_F(LegendResourceTest, SwatchesShowTheRenderersColoursAtTheAskedSize) {
  const struct {
    const char* target;
    const char* label;
    int width, height;
    std::array<int, 3> colour;
  } cases[] = {
      {"/rest/services/Countries/MapServer/legend?f=json", "Africa", 20, 20, {230, 152, 0}},
      {"/rest/services/Countries/MapServer/legend?f=json&size=30,21", "Europe", 40, 28, {115, 178, 255}},
      {"/rest/services/Countries/MapServer/queryLegends?f=json&bbox=-180,-90,180,90&size=400,200", "Asia", 20, 20,
       {255, 211, 127}},
      {"/rest/services/Countries/MapServer/queryLegends?f=json&bbox=-180,-90,180,90&size=400,200&patchSize=24,24",
       "Oceania", 32, 32, {255, 190, 232}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const rapidjson::Document answer = Get(c.target);
    const rapidjson::Value* swatch = ClassOf(answer, "Countries", c.label);
    ASSERT_TRUE(swatch);
    const Swatch decoded = Decode(Base64Bytes((*swatch)["imageData"].GetString()));
    EXPECT_EQ(c.width, decoded.width);
    EXPECT_EQ(c.height, decoded.height);
    EXPECT_EQ(c.colour, decoded.centre);
    EXPECT_EQ(c.width, (*swatch)["width"].GetInt());
  }
}

TEST_F(LegendResourceTest, ACustomPatchsSwatchIsServedAndBadInputIsRefused) {
  const rapidjson::Document answer = Get("/rest/services/Countries/MapServer/legend?f=json&size=30,30&dpi=120");
  const rapidjson::Value* swatch = ClassOf(answer, "Countries", "Asia");
  ASSERT_TRUE(swatch);
  // The url is the service's virtual output folder and the swatch file's name.
  const std::string url = (*swatch)["url"].GetString();
  const size_t path = url.find("/rest/directories/Countries/_qvs_legend_");
  ASSERT_NE(std::string::npos, path) << url;
  const Reply file = HttpGet(port_, url.substr(path));
  EXPECT_EQ(200u, file.status);
  EXPECT_EQ(Base64Bytes((*swatch)["imageData"].GetString()), file.body);
  EXPECT_EQ(50, Decode(file.body).width);

  for (const char* target : {"/rest/services/Countries/MapServer/legend?f=json&dpi=0",
                             "/rest/services/Countries/MapServer/queryLegends?f=json&dpi=-2"}) {
    SCOPED_TRACE(target);
    const Reply reply = HttpGet(port_, target);
    rapidjson::Document refused;
    refused.Parse(reply.body.c_str());
    ASSERT_TRUE(refused.IsObject() && refused.HasMember("error")) << reply.body;
    EXPECT_EQ(400, refused["error"]["code"].GetInt());
    EXPECT_STREQ("Invalid argument 'dpi'.", refused["error"]["message"].GetString());
  }
}

}  // namespace
