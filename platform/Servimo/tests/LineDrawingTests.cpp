// A line layer (a copy of the sample map with a line of its own GeoPackage): its dash
// effects, and its labels as the Corvane line placement methods lay them, on the decoded
// pixels.
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "RendererDrawing.h"

#include <Qzbase/GdalDrivers.h>
#include <Servimo/DynamicMapService.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using rendererdrawing::Rgb;

// The world drawn 1440 x 720: four pixels a degree both ways.
constexpr int kWidth = 1440, kHeight = 720;

class LineDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("servimo_line_drawing_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    fs::create_symlink(fs::absolute(ovra::test::SamplesDir() / "naturalearth.gpkg"), dir_ / "naturalearth.gpkg");
  }
  void TearDown() override {
    engine_.reset();
    map_ = nullptr;
    document_ = nullptr;
    fs::remove_all(dir_);
  }

  // One line through `points` (degrees), its name the label's text.
  void WriteLines(const std::vector<std::pair<double, double>>& points) {
    QzRegisterGdalDrivers();
    GDALDriverH driver = GDALGetDriverByName("GPKG");
    ASSERT_TRUE(driver);
    GDALDatasetH ds = GDALCreate(driver, (dir_ / "lines.gpkg").string().c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_TRUE(ds);
    OGRSpatialReferenceH sr = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(sr, 4326);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "lines", sr, wkbLineString, nullptr);
    OSRDestroySpatialReference(sr);
    ASSERT_TRUE(layer);
    OGRFieldDefnH field = OGR_Fld_Create("name", OFTString);
    ASSERT_EQ(OGRERR_NONE, OGR_L_CreateField(layer, field, TRUE));
    OGR_Fld_Destroy(field);
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGR_F_SetFieldString(feature, 0, "A label along the diagonal line");
    OGRGeometryH line = OGR_G_CreateGeometry(wkbLineString);
    for (const auto& [x, y] : points) OGR_G_AddPoint_2D(line, x, y);
    OGR_F_SetGeometryDirectly(feature, line);
    ASSERT_EQ(OGRERR_NONE, OGR_L_CreateFeature(layer, feature));
    OGR_F_Destroy(feature);
    GDALClose(ds);
  }

  // The sample document with the line layer on top, drawn in `symbol` and labelled by the
  // Corvane properties `placement` (none: unlabelled); the sample's own layers hidden.
  void Open(const std::string& symbol, const std::string& placement,
            const std::vector<std::pair<double, double>>& points = {{-40, -40}, {40, 40}}) {
    ASSERT_NO_FATAL_FAILURE(WriteLines(points));
    std::ifstream in(ovra::test::SamplesDir() / "countries.msd");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    ASSERT_FALSE(doc.HasParseError());
    auto& allocator = doc.GetAllocator();
    for (auto& layer : doc["layerDefinitions"].GetArray()) layer["visibility"] = false;
    const std::string labels =
        placement.empty() ? "" : R"(, "labelVisibility": true, "labelClasses": [{"type": "CIMLabelClass", "name": "Names",
          "expression": "[name]", "visibility": true, "textSymbol": {"type": "CIMSymbolReference", "symbol":
          {"type": "CIMTextSymbol", "fontFamilyName": "DejaVu Sans", "fontStyleName": "Regular", "height": 14, "symbol":
          {"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMSolidFill", "enable": true, "color":
          {"type": "CIMRGBColor", "values": [0, 0, 0, 100]}}]}}}, "corvaneLabelPlacementProperties":
          {"type": "CIMCorvaneLabelPlacementProperties", "featureType": 1, )" + placement + "}}]";
    const std::string layer = R"({"type": "CIMFeatureLayer", "name": "Lines", "uRI": "CIMPATH=map/lines.json",
        "visibility": true, "featureTable": {"type": "CIMFeatureTable", "dataConnection": {"type": "CIMStandardDataConnection",
        "workspaceFactory": 4, "workspaceConnectionString": "DATABASE=lines.gpkg", "dataset": "lines", "datasetType": 0}},
        "renderer": {"type": "CIMSimpleRenderer", "symbol": {"type": "CIMSymbolReference", "symbol": )" + symbol + "}}" +
                              labels + "}";
    rapidjson::Document added;
    added.Parse(layer.c_str());
    ASSERT_FALSE(added.HasParseError()) << layer;
    doc["layerDefinitions"].PushBack(rapidjson::Value(added, allocator), allocator);
    auto& layers = doc["mapDefinitions"][0]["layers"];
    rapidjson::Value first(layers[0], allocator);
    layers[0].SetString("CIMPATH=map/lines.json", allocator);
    layers.PushBack(first, allocator);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    std::ofstream(dir_ / "lines.msd") << buffer.GetString();
    servimotest::OpenFirstMap((dir_ / "lines.msd").string(), document_, map_);
    if (HasFatalFailure()) return;
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    engine_->SetPhysicalOutputDirectory(dir_.wstring().c_str());
  }

  std::vector<Rgb> Draw() {
    MapDescription map;
    map.extent = WKSEnvelope{-180, -90, 180, 90};
    engine_->ApplyMapDescription(map);
    _ImageDescriptionDef image;
    image.formatCode = 13;
    image.width = kWidth;
    image.height = kHeight;
    _MapImageDef result;
    EXPECT_EQ(S_OK, engine_->ExportMapImage(nullptr, nullptr, image, &result));
    return rendererdrawing::ReadRgb(result.path.c_str(), kWidth, kHeight);
  }

  fs::path dir_;
  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  std::unique_ptr<DynamicMapService> engine_;
};

std::string Line(const std::string& effects) {
  return R"({"type": "CIMLineSymbol", "symbolLayers": [{"type": "CIMSolidStroke", "enable": true, "width": 3, "capStyle": 0,
      "color": {"type": "CIMRGBColor", "values": [0, 0, 255, 100]})" + effects + "}]}";
}

bool Blue(const Rgb& p) { return p.b > 200 && p.r < 80 && p.g < 80; }
bool Dark(const Rgb& p) { return p.r < 60 && p.g < 60 && p.b < 60; }

// The share of the line's middle 80 % whose pixels are blue, walked a pixel at a time.
double BlueShare(const std::vector<Rgb>& pixels) {
  int blue = 0, walked = 0;
  for (int step = -128; step <= 128; ++step, ++walked) {
    const int x = kWidth / 2 + step, y = kHeight / 2 - step;  // 45 degrees up to the right
    blue += Blue(pixels[size_t(y) * kWidth + size_t(x)]);
  }
  return double(blue) / walked;
}

TEST_F(LineDrawing, DashEffectsDashTheLine) {
  struct Case {
    const char* what;
    std::string symbol;
    double low, high;
  } cases[] = {
      {"solid", Line(""), 0.95, 1.0},
      // 6 points on, 6 off: half the line.
      {"a dashed stroke", Line(R"(, "effects": [{"type": "CIMGeometricEffectDashes", "dashTemplate": [6, 6]}])"), 0.4, 0.6},
      // 3 on, 9 off: a quarter, the symbol's effect dashing its strokes.
      {"a dashed symbol",
       R"({"type": "CIMLineSymbol", "effects": [{"type": "CIMGeometricEffectDashes", "dashTemplate": [3, 9]}],)" +
           Line("").substr(std::string(R"({"type": "CIMLineSymbol",)").size()),
       0.15, 0.35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Open(c.symbol, ""));
    const std::vector<Rgb> pixels = Draw();
    ASSERT_EQ(size_t(kWidth) * kHeight, pixels.size());
    const double share = BlueShare(pixels);
    EXPECT_GE(share, c.low);
    EXPECT_LE(share, c.high);
    TearDown();
    SetUp();
  }
}

TEST_F(LineDrawing, CorvaneLineMethodsLayTheTextAsTheyName) {
  // The long axis of the label's dark pixels (degrees anticlockwise from the image's x
  // axis), and their centre.
  struct Case {
    const char* placement;
    double angle;
    int side;  // the label's centre: 0 on the line, 1 below it
  } cases[] = {
      {R"("linePlacementMethod": 0)", 0, 0},    // level
      {R"("linePlacementMethod": 1)", 45, 0},   // straight along the line
      {R"("linePlacementMethod": 2)", 45, 0},   // following the line
      {R"("linePlacementMethod": 3)", 135, 0},  // across it
      {R"("linePlacementMethod": 6, "lineOffsetSide": 2, "offsetDistance": 4)", 45, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.placement);
    ASSERT_NO_FATAL_FAILURE(Open(Line(""), c.placement));
    const std::vector<Rgb> pixels = Draw();
    ASSERT_EQ(size_t(kWidth) * kHeight, pixels.size());
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (Dark(pixels[size_t(y) * kWidth + size_t(x)])) {
          const double u = x, v = -y;
          ++n, sx += u, sy += v, sxx += u * u, syy += v * v, sxy += u * v;
        }
    ASSERT_GT(n, 100);
    const double mx = sx / n, my = sy / n;
    const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
    double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / M_PI;
    if (angle < 0) angle += 180;
    EXPECT_LT(std::fabs(std::remainder(angle - c.angle, 180)), 4) << angle;
    // The line is y = x about the image's centre (y up): the centre's distance below it.
    const double below = ((mx - kWidth / 2.0) - (my + kHeight / 2.0)) / std::sqrt(2.0);
    if (c.side == 0) EXPECT_LT(std::fabs(below), 4) << below;
    else EXPECT_GT(below, 8) << below;
    TearDown();
    SetUp();
  }
}

// Along an arch the text of method 2 bends with the line: every character stays on it,
// where straight text along it (method 1) leaves it at both ends.
TEST_F(LineDrawing, CurvedLabelsFollowTheLinesBends) {
  // An arch of 40 degrees about (0, -30), from 150 to 30 degrees: the image's pixels of
  // the circle lie 160 pixels from its centre.
  std::vector<std::pair<double, double>> arch;
  for (int a = 150; a >= 30; a -= 2) arch.emplace_back(40 * std::cos(a * M_PI / 180), -30 + 40 * std::sin(a * M_PI / 180));
  const double cx = kWidth / 2.0, cy = kHeight / 2.0 + 30 * 4;
  for (const auto& [method, bent] : {std::pair{2, true}, std::pair{1, false}}) {
    SCOPED_TRACE(method);
    ASSERT_NO_FATAL_FAILURE(Open(Line(""), R"("linePlacementMethod": )" + std::to_string(method), arch));
    const std::vector<Rgb> pixels = Draw();
    ASSERT_EQ(size_t(kWidth) * kHeight, pixels.size());
    double farthest = 0;
    int dark = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (Dark(pixels[size_t(y) * kWidth + size_t(x)])) {
          ++dark;
          farthest = std::max(farthest, std::fabs(std::hypot(x - cx, y - cy) - 160));
        }
    EXPECT_GT(dark, 100);
    if (bent) EXPECT_LT(farthest, 16);
    else EXPECT_GT(farthest, 25);
    TearDown();
    SetUp();
  }
}

}  // namespace
