// How many labels the standard engine gives a line or polygon feature, and where a line's
// label goes, through the engine's export: a small GeoPackage of roads and lakes, a
// document over it whose label class carries the case's placement properties, and the
// labels the export placed, checked against the decoded image.
#include <gdal.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ServimoTestSupport.h"

#include <Qzbase/GdalDrivers.h>
#include <Servimo/DynamicMapService.h>

namespace {

// The view of -10..10 in both axes at 800 x 800 pixels: 40 pixels a unit.
constexpr int kSize = 800;
constexpr double kPixelsPerUnit = 40;

class LabelCounts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("servimo_label_counts_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    QzRegisterGdalDrivers();
    ASSERT_NO_FATAL_FAILURE(WriteData());
  }
  void TearDown() override {
    engine_.reset();
    map_ = nullptr;
    document_ = nullptr;
    std::filesystem::remove_all(dir_);
  }

  // Roads: "Main" in two parts 10 units apart (y 5) and again whole (y -5). Paths: one
  // "Main" up and to the right. Lakes: "Lake" in two squares.
  void WriteData() {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    ASSERT_TRUE(driver);
    std::unique_ptr<GDALDataset> ds(driver->Create((dir_ / "labels.gpkg").string().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(ds);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    auto layer = [&](const char* name, OGRwkbGeometryType type, const std::vector<const char*>& wkts) {
      OGRLayer* l = ds->CreateLayer(name, &wgs84, type, nullptr);
      ASSERT_TRUE(l);
      OGRFieldDefn field("name", OFTString);
      ASSERT_EQ(OGRERR_NONE, l->CreateField(&field));
      for (const char* wkt : wkts) {
        OGRFeature f(l->GetLayerDefn());
        OGRGeometry* g = nullptr;
        ASSERT_EQ(OGRERR_NONE, OGRGeometryFactory::createFromWkt(wkt, nullptr, &g));
        f.SetGeometryDirectly(g);
        f.SetField("name", type == wkbMultiLineString ? "Main" : "Lake");
        ASSERT_EQ(OGRERR_NONE, l->CreateFeature(&f));
      }
    };
    layer("roads", wkbMultiLineString, {"MULTILINESTRING((-8 5,-2 5),(2 5,8 5))", "MULTILINESTRING((-8 -5,8 -5))"});
    layer("paths", wkbMultiLineString, {"MULTILINESTRING((-6 -6,6 6))"});
    layer("lakes", wkbMultiPolygon, {"MULTIPOLYGON(((-8 -4,-8 4,-2 4,-2 -4,-8 -4)),((2 -3,2 3,7 3,7 -3,2 -3)))"});
  }

  // Opens a document of the one layer `dataset` labelled by a class of black 10 point text
  // with the standard placement properties `placement` (a JSON object's members).
  void Open(const char* dataset, const std::string& placement) {
    const std::string db = "DATABASE=" + (dir_ / "labels.gpkg").string();
    const bool lines = std::string(dataset) != "lakes";
    const std::string symbol =
        lines ? R"({"type": "CIMLineSymbol", "symbolLayers": [{"type": "CIMSolidStroke", "enable": true, "width": 1,
                    "color": {"type": "CIMRGBColor", "values": [0, 0, 255, 100]}}]})"
              : R"({"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMSolidFill", "enable": true,
                    "color": {"type": "CIMRGBColor", "values": [200, 200, 255, 100]}}]})";
    std::string text = R"({"type": "CIMMapDocument", "name": "Labels", "version": "3.1.0", "mapDefinitions": [{"type": "CIMMap",
      "name": "Labels", "uRI": "CIMPATH=map/map.json", "layers": ["CIMPATH=map/layer.json"],
      "spatialReference": {"wkid": 4326}, "backgroundColor": {"type": "CIMRGBColor", "values": [255, 255, 255, 100]}}],
      "layerDefinitions": [{"type": "CIMFeatureLayer", "name": "Layer", "uRI": "CIMPATH=map/layer.json", "visibility": true,
      "featureTable": {"type": "CIMFeatureTable", "dataConnection": {"type": "CIMStandardDataConnection",
      "workspaceFactory": 4, "workspaceConnectionString": ")" +
                       db + R"(", "dataset": ")" + dataset + R"(", "datasetType": 0}},
      "renderer": {"type": "CIMSimpleRenderer", "symbol": {"type": "CIMSymbolReference", "symbol": )" +
                       symbol + R"(}}, "labelVisibility": true, "labelClasses": [{"type": "CIMLabelClass", "name": "Names",
      "expression": "[name]", "visibility": true, "textSymbol": {"type": "CIMSymbolReference", "symbol": {"type":
      "CIMTextSymbol", "fontFamilyName": "DejaVu Sans", "height": 10, "symbol": {"type": "CIMPolygonSymbol",
      "symbolLayers": [{"type": "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor", "values": [0, 0, 0,
      100]}}]}}}, "standardLabelPlacementProperties": {"type": "CIMStandardLabelPlacementProperties")" +
                       (placement.empty() ? "" : ", " + placement) + "}}]}]}";
    std::ofstream(dir_ / "labels.msd") << text;
    engine_.reset();
    servimotest::OpenFirstMap((dir_ / "labels.msd").string(), document_, map_);
    ASSERT_TRUE(map_);
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    engine_->SetPhysicalOutputDirectory(dir_.wstring().c_str());
  }

  // Exports the view and decodes the image.
  void Export() {
    MapDescription map;
    map.extent = WKSEnvelope{-10, -10, 10, 10};
    engine_->ApplyMapDescription(map);
    _ImageDescriptionDef image;
    image.formatCode = 5;
    image.width = image.height = kSize;
    _MapImageDef result;
    ASSERT_EQ(S_OK, engine_->ExportMapImage(nullptr, nullptr, image, &result));
    std::unique_ptr<GDALDataset> ds(GDALDataset::Open(ole::ToUtf8(result.path.c_str()).c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(ds);
    rgb_.assign(size_t(kSize) * kSize * 3, 0);
    int bands[3] = {1, 2, 3};
    ASSERT_EQ(CE_None, ds->RasterIO(GF_Read, 0, 0, kSize, kSize, rgb_.data(), kSize, kSize, GDT_Byte, 3, bands, 3,
                                    kSize * 3, 1, nullptr));
  }
  // Dark (text) pixels within the box.
  int DarkIn(double x0, double y0, double x1, double y1) const {
    int dark = 0;
    for (int y = std::max(0, int(y0)); y <= std::min(kSize - 1, int(y1)); ++y)
      for (int x = std::max(0, int(x0)); x <= std::min(kSize - 1, int(x1)); ++x) {
        const uint8_t* p = &rgb_[(size_t(y) * kSize + x) * 3];
        dark += p[0] < 100 && p[1] < 100 && p[2] < 100;
      }
    return dark;
  }
  // The placed labels, each checked to show dark text in its box; and no dark pixel
  // outside them.
  std::vector<LabelRecord> Placed() const {
    std::vector<LabelRecord> placed = engine_->LastLabels().placed;
    int inBoxes = 0;
    for (const LabelRecord& r : placed) {
      const int dark = DarkIn(r.xmin, r.ymin, r.xmax, r.ymax);
      EXPECT_GT(dark, 10) << r.text << " at " << r.xmin << "," << r.ymin;
      inBoxes += dark;
    }
    EXPECT_EQ(inBoxes, DarkIn(0, 0, kSize, kSize)) << "dark pixels outside the placed labels' boxes";
    return placed;
  }

  std::filesystem::path dir_;
  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  std::unique_ptr<DynamicMapService> engine_;
  std::vector<uint8_t> rgb_;
};

// The label count: lines get a label on each part (0, 3), one a name (1), or one a feature
// with duplicates removed within 216 points, 288 pixels at 96 dpi (2: the two features lie
// 400 pixels apart); polygons one on the largest part (0, 1, 2) or one a part (3).
TEST_F(LabelCounts, TheCountOptionChoosesTheLabelsOfLinesAndPolygons) {
  const struct {
    const char* dataset;
    int option;
    std::vector<double> xs;  // the labels' centres in map units, sorted
  } cases[] = {
      {"roads", 0, {-5, 0, 5}}, {"roads", 1, {0}}, {"roads", 2, {-5, 0}}, {"roads", 3, {-5, 0, 5}},
      {"roads", 9, {-5, 0}},  // unlisted: the longest part, no removal
      {"lakes", 0, {-5}},     {"lakes", 1, {-5}}, {"lakes", 2, {-5}},     {"lakes", 3, {-5, 4.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dataset) + " " + std::to_string(c.option));
    ASSERT_NO_FATAL_FAILURE(Open(c.dataset, R"("labelCountOption": )" + std::to_string(c.option)));
    ASSERT_NO_FATAL_FAILURE(Export());
    std::vector<double> xs;
    for (const LabelRecord& r : Placed()) xs.push_back((r.xmin + r.xmax) / 2 / kPixelsPerUnit - 10);
    std::sort(xs.begin(), xs.end());
    ASSERT_EQ(c.xs.size(), xs.size());
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(c.xs[i], xs[i], 0.5);
    // One label a name: the longer road's label is placed first, the other's is a duplicate.
    if (std::string(c.dataset) == "roads" && c.option == 1) {
      ASSERT_EQ(1u, engine_->LastLabels().dropped.size());
      EXPECT_EQ("duplicate", engine_->LastLabels().dropped[0].reason);
    }
  }
}

// A line's label goes where the class's line position says: above the line, below it,
// near its start or its end.
TEST_F(LabelCounts, LineLabelsGoWhereTheirPositionSays) {
  const struct {
    const char* position;
    const char* priorities;
    double x;              // the label's centre in map units
    bool above, below;     // the box above the line (y 5, 200 pixels down) or below it
  } cases[] = {
      {R"("above": true, "anywhereAlong": true)", "", -5, true, false},
      {R"("below": true, "anywhereAlong": true)", "", -5, false, true},
      {R"("onLine": true, "atStart": true)", "", -8, false, false},
      {R"("onLine": true, "atEnd": true)", "", -2, false, false},
      // Near the end below the line ranks before on the line near the start.
      {R"("onLine": true, "below": true, "atStart": true, "atEnd": true)", R"("centerStart": 2, "belowEnd": 1)", -2, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    const std::string placement = std::string(R"("labelCountOption": 2, "linePosition": {"type": "CIMStandardLineLabelPosition", )") +
                                  c.position + R"(, "parallel": true}, "linePriorities": {"type": "CIMStandardLineLabelPriorities")" +
                                  (*c.priorities ? std::string(", ") + c.priorities : std::string()) + "}";
    ASSERT_NO_FATAL_FAILURE(Open("roads", placement));
    ASSERT_NO_FATAL_FAILURE(Export());
    const std::vector<LabelRecord> placed = Placed();
    // The upper road's label: the lower road's lies 400 pixels below.
    const LabelRecord* upper = nullptr;
    for (const LabelRecord& r : placed)
      if (r.ymax < 400) upper = &r;
    ASSERT_TRUE(upper);
    const double cx = (upper->xmin + upper->xmax) / 2 / kPixelsPerUnit - 10;
    const double w = (upper->xmax - upper->xmin) / kPixelsPerUnit;
    // At the start or end the label's own end meets the line's.
    const double expected = c.x == -8 ? -8 + w / 2 : c.x == -2 ? -2 - w / 2 : c.x;
    EXPECT_NEAR(expected, cx, 0.05);
    EXPECT_EQ(c.above, upper->ymax <= 200);
    EXPECT_EQ(c.below, upper->ymin >= 200);
    if (!c.above && !c.below) {
      EXPECT_TRUE(upper->ymin < 200 && upper->ymax > 200);
    }
  }
}

// Text along the line turns with it: the text pixels of the decoded image run up and to
// the right with the path, or level when the class asks for level text.
TEST_F(LabelCounts, TextAlongTheLineTurnsWithIt) {
  const struct {
    const char* layout;
    double degrees;  // the text pixels' main direction on the image, y downward
  } cases[] = {{R"("parallel": true)", -45}, {R"("curved": true)", -45}, {R"("horizontal": true, "parallel": true)", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    ASSERT_NO_FATAL_FAILURE(Open("paths", std::string(R"("linePosition": {"type": "CIMStandardLineLabelPosition", "onLine": true,)"
                                                      R"( "anywhereAlong": true, )") + c.layout + "}"));
    ASSERT_NO_FATAL_FAILURE(Export());
    const std::vector<LabelRecord> placed = Placed();
    ASSERT_EQ(1u, placed.size());
    const LabelRecord& r = placed[0];
    // The main axis of the dark pixels in the box.
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = int(r.ymin); y <= int(r.ymax); ++y)
      for (int x = int(r.xmin); x <= int(r.xmax); ++x) {
        if (DarkIn(x, y, x, y) == 0) continue;
        n += 1, sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y, sxy += double(x) * y;
      }
    ASSERT_GT(n, 10);
    const double cxx = sxx / n - sx * sx / n / n, cyy = syy / n - sy * sy / n / n, cxy = sxy / n - sx * sy / n / n;
    EXPECT_NEAR(c.degrees, 0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / M_PI, 8);
    // The text's middle lies on the path (x = -y on the map: x + y = 800 in pixels).
    EXPECT_NEAR(800, sx / n + sy / n, 12);
  }
}

}  // namespace
