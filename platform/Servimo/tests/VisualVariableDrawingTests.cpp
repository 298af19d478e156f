// What a renderer's visual variables, its background and its point symbols on areas draw:
// colours along the ramp, marker sizes and angles, transparency, proportional symbols,
// class breaks by size and unclassed colours, checked on the decoded pixels against the
// countries' values and inner points read with OGR.
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <unistd.h>

#include "ServimoTestSupport.h"
#include "TestSupport.h"

#include <Qzbase/GdalDrivers.h>
#include <Servimo/DynamicMapService.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using servimotest::FromJson;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A country's values and the point OGR finds inside it.
struct Country {
  double population = 0, gdp = 0, lon = 0, lat = 0;
};

Country ReadCountry(const char* name) {
  Country country;
  QzRegisterGdalDrivers();
  GDALDatasetH ds = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR, nullptr,
                               nullptr, nullptr);
  EXPECT_TRUE(ds);
  if (!ds) return country;
  OGRLayerH layer = GDALDatasetGetLayerByName(ds, "countries");
  OGR_L_SetAttributeFilter(layer, (std::string("name = '") + name + "'").c_str());
  if (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
    country.population = OGR_F_GetFieldAsDouble(feature, OGR_F_GetFieldIndex(feature, "pop_est"));
    country.gdp = OGR_F_GetFieldAsDouble(feature, OGR_F_GetFieldIndex(feature, "gdp_md_est"));
    if (OGRGeometryH inside = OGR_G_PointOnSurface(OGR_F_GetGeometryRef(feature))) {
      country.lon = OGR_G_GetX(inside, 0), country.lat = OGR_G_GetY(inside, 0);
      OGR_G_DestroyGeometry(inside);
    }
    OGR_F_Destroy(feature);
  } else {
    ADD_FAILURE() << name;
  }
  GDALClose(ds);
  return country;
}

// The decoded picture of a world drawn 1440 x 720 (a quarter degree a pixel) at 96 dpi.
struct Picture {
  static constexpr int kWidth = 1440, kHeight = 720;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[size_t(y) * kWidth + size_t(x)]; }
  static int X(double lon) { return int((lon + 180) * 4); }
  static int Y(double lat) { return int((90 - lat) * 4); }
  Rgb AtLonLat(double lon, double lat) const { return At(X(lon), Y(lat)); }
  // The box of the pixels of `rgb` within `reach` pixels of (x, y): width and height.
  std::pair<int, int> Extent(int x, int y, int reach, const Rgb& rgb) const {
    int x0 = kWidth, x1 = -1, y0 = kHeight, y1 = -1;
    for (int py = std::max(0, y - reach); py <= std::min(kHeight - 1, y + reach); ++py)
      for (int px = std::max(0, x - reach); px <= std::min(kWidth - 1, x + reach); ++px)
        if (Near(At(px, py), rgb, 8)) x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
    return x1 < 0 ? std::pair{0, 0} : std::pair{x1 - x0 + 1, y1 - y0 + 1};
  }
  // The angle (degrees anticlockwise from the image's x axis, 0 to 180) of the long axis of
  // the pixels of `rgb` within `reach` of (x, y).
  double Axis(int x, int y, int reach, const Rgb& rgb) const {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int py = std::max(0, y - reach); py <= std::min(kHeight - 1, y + reach); ++py)
      for (int px = std::max(0, x - reach); px <= std::min(kWidth - 1, x + reach); ++px)
        if (Near(At(px, py), rgb, 8)) {
          const double u = px, v = -py;  // y up
          ++n, sx += u, sy += v, sxx += u * u, syy += v * v, sxy += u * v;
        }
    if (n < 3) return std::nan("");
    const double cxx = sxx / n - (sx / n) * (sx / n), cyy = syy / n - (sy / n) * (sy / n), cxy = sxy / n - (sx / n) * (sy / n);
    double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / M_PI;
    return angle < 0 ? angle + 180 : angle;
  }
};

class VisualVariableDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::filesystem::temp_directory_path() / ("servimo_visual_variables_" + std::to_string(getpid()));
    std::filesystem::create_directories(out_);
    servimotest::OpenFirstMap(ovra::test::SamplesDir().string() + "/countries.msd", document_, map_);
    if (HasFatalFailure()) return;
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    engine_->SetPhysicalOutputDirectory(out_.wstring().c_str());
  }
  void TearDown() override { std::filesystem::remove_all(out_); }

  // The countries `definition` selects drawn alone with the renderer of `json`, unlabelled;
  // the export's answer in `hr`.
  Picture Draw(const std::string& json, const std::wstring& definition, HRESULT* hr) {
    Picture picture;
    ComPtr<IUnknown> renderer = FromJson(json);
    EXPECT_TRUE(renderer) << json;
    LayerDescription countries, cities;
    EXPECT_TRUE(engine_->QueryLayerDescription(servimotest::LayerId(*engine_, L"Countries"), countries));
    EXPECT_TRUE(engine_->QueryLayerDescription(servimotest::LayerId(*engine_, L"Cities"), cities));
    countries.renderer = renderer;
    countries.definitionExpression = definition.c_str();
    countries.showLabels = false;
    cities.visible = false;
    engine_->ApplyLayerDescription(countries);
    engine_->ApplyLayerDescription(cities);
    MapDescription map;
    map.extent = WKSEnvelope{-180, -90, 180, 90};
    engine_->ApplyMapDescription(map);
    _ImageDescriptionDef image;
    image.formatCode = 13;
    image.width = Picture::kWidth;
    image.height = Picture::kHeight;
    _MapImageDef result;
    *hr = engine_->ExportMapImage(nullptr, nullptr, image, &result);
    engine_->ResetToDefaultView();
    GDALDatasetH ds = FAILED(*hr) ? nullptr : GDALOpen(ole::ToUtf8(result.path.c_str()).c_str(), GA_ReadOnly);
    if (!ds) return picture;
    std::vector<uint8_t> rgb(size_t(Picture::kWidth) * Picture::kHeight * 3);
    int bands[3] = {1, 2, 3};
    if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, Picture::kWidth, Picture::kHeight, rgb.data(), Picture::kWidth,
                            Picture::kHeight, GDT_Byte, 3, bands, 3, Picture::kWidth * 3, 1) == CE_None)
      for (size_t i = 0; i < rgb.size(); i += 3) picture.pixels.push_back(Rgb{rgb[i], rgb[i + 1], rgb[i + 2]});
    GDALClose(ds);
    return picture;
  }
  Picture DrawOk(const std::string& json, const std::wstring& definition) {
    HRESULT hr = E_FAIL;
    Picture picture = Draw(json, definition, &hr);
    EXPECT_EQ(S_OK, hr) << json;
    EXPECT_EQ(size_t(Picture::kWidth) * Picture::kHeight, picture.pixels.size());
    return picture;
  }

  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  std::unique_ptr<DynamicMapService> engine_;
  std::filesystem::path out_;
};

constexpr Rgb kBackground{253, 253, 253}, kRed{255, 0, 0}, kGrey{200, 200, 200};

std::string Color(const Rgb& c) {
  return R"({"type": "CIMRGBColor", "values": [)" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " +
         std::to_string(c.b) + ", 100]}";
}
std::string Fill(const Rgb& c) {
  return R"({"type": "CIMSymbolReference", "symbol": {"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMSolidFill",
    "enable": true, "color": )" + Color(c) + "}]}}";
}
// A marker of `size` points: a square, or a bar a fifth as wide as it is high.
std::string Marker(double size, const Rgb& c, bool bar = false) {
  const char* ring = bar ? "[[-1, -5], [-1, 5], [1, 5], [1, -5], [-1, -5]]" : "[[-5, -5], [-5, 5], [5, 5], [5, -5], [-5, -5]]";
  return R"({"type": "CIMSymbolReference", "symbol": {"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMVectorMarker",
    "enable": true, "size": )" + std::to_string(size) + R"(, "frame": {"xmin": -5, "ymin": -5, "xmax": 5, "ymax": 5},
    "markerGraphics": [{"type": "CIMMarkerGraphic", "geometry": {"rings": [)" + ring + R"(]}, "symbol":
    {"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMSolidFill", "enable": true, "color": )" + Color(c) + "}]}}]}]}}";
}
std::string Simple(const std::string& symbol, const std::string& variables) {
  return R"({"type": "CIMSimpleRenderer", "symbol": )" + symbol + R"(, "visualVariables": [)" + variables + "]}";
}
const std::string kRedToBlue = R"({"type": "CIMLinearContinuousColorRamp", "fromColor": {"type": "CIMRGBColor", "values":
    [255, 0, 0, 100]}, "toColor": {"type": "CIMRGBColor", "values": [0, 0, 255, 100]}})";

// Points are 4/3 pixels at 96 dpi.
int Pixels(double points) { return int(std::lround(points * 96.0 / 72.0)); }

TEST_F(VisualVariableDrawing, ColourVariablesTakeTheRampsColourForEachValue) {
  const std::string colorInfo = R"({"type": "CIMColorVisualVariable", "field": "pop_est", "minValue": 0,
      "maxValue": 200000000, "colorRamp": )" + kRedToBlue + "}";
  struct Case {
    const char* what;
    std::string renderer;
  } cases[] = {
      {"a simple renderer", Simple(Fill(kGrey), colorInfo)},
      // An unclassed colour renderer's one class spans every value.
      {"an unclassed class breaks renderer", R"({"type": "CIMClassBreaksRenderer", "field": "pop_est", "classBreakType": 2,
          "breaks": [{"type": "CIMClassBreak", "upperBound": 1000, "symbol": )" + Fill(kGrey) + R"(}],
          "visualVariables": [)" + colorInfo + "]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Picture picture = DrawOk(c.renderer, L"name IN ('France', 'Iceland', 'China')");
    if (picture.pixels.empty()) continue;
    for (const char* name : {"France", "Iceland", "China"}) {
      SCOPED_TRACE(name);
      const Country country = ReadCountry(name);
      const double t = std::clamp(country.population / 2e8, 0.0, 1.0);
      const Rgb expected{int(std::lround(255 * (1 - t))), 0, int(std::lround(255 * t))};
      const Rgb got = picture.AtLonLat(country.lon, country.lat);
      EXPECT_TRUE(Near(got, expected, 3)) << got.r << "," << got.g << "," << got.b;
    }
  }
}

TEST_F(VisualVariableDrawing, SizeVariablesAndProportionalSymbolsSizeTheMarkersAtTheAreasInnerPoints) {
  // Sizes from 4 points (no people) to 40 (100 million and more).
  const std::string sized = Simple(Marker(10, kRed), R"({"type": "CIMSizeVisualVariable", "field": "pop_est",
      "minSize": 4, "maxSize": 40, "minValue": 0, "maxValue": 100000000})");
  // A 4 point symbol over 1 to 100 million people grows to 4 x sqrt(100) = 40 points, over
  // a grey background.
  const std::string proportional = R"({"type": "CIMProportionalRenderer", "field": "pop_est", "minDataValue": 1000000,
      "maxDataValue": 100000000, "symbol": )" + Marker(4, kRed) + R"(, "backgroundSymbol": )" + Fill(kGrey) + "}";
  struct Case {
    const char* what;
    std::string renderer;
    double (*size)(double population);
    bool background;
  } cases[] = {
      {"a size variable", sized, [](double p) { return 4 + 36 * std::min(p / 1e8, 1.0); }, false},
      {"a proportional renderer", proportional,
       [](double p) { return 4 + 36 * std::clamp((p - 1e6) / 99e6, 0.0, 1.0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Picture picture = DrawOk(c.renderer, L"name IN ('France', 'Mongolia', 'Brazil')");
    if (picture.pixels.empty()) continue;
    for (const char* name : {"France", "Mongolia", "Brazil"}) {
      SCOPED_TRACE(name);
      const Country country = ReadCountry(name);
      const int side = Pixels(c.size(country.population));
      const auto [w, h] = picture.Extent(Picture::X(country.lon), Picture::Y(country.lat), 60, kRed);
      EXPECT_NEAR(side, w, 2);
      EXPECT_NEAR(side, h, 2);
    }
    // Beside the marker, inside Brazil: the background, or nothing.
    EXPECT_EQ(c.background ? kGrey : kBackground, picture.AtLonLat(-60, -5));
  }
}

TEST_F(VisualVariableDrawing, ClassBreaksBySizeDrawTheirMarkersOnTheAreasOverTheBackground) {
  const std::string renderer = R"({"type": "CIMClassBreaksRenderer", "field": "pop_est", "classBreakType": 1,
      "minimumBreak": 0, "breaks": [{"type": "CIMClassBreak", "upperBound": 10000000, "symbol": )" + Marker(8, kRed) +
                               R"(}, {"type": "CIMClassBreak", "upperBound": 1e10, "symbol": )" + Marker(30, kRed) +
                               R"(}], "backgroundSymbol": )" + Fill(kGrey) + "}";
  const Picture picture = DrawOk(renderer, L"name IN ('Mongolia', 'Brazil')");
  ASSERT_FALSE(picture.pixels.empty());
  for (const auto& [name, size] : {std::pair{"Mongolia", 8.0}, std::pair{"Brazil", 30.0}}) {
    SCOPED_TRACE(name);
    const Country country = ReadCountry(name);
    const auto [w, h] = picture.Extent(Picture::X(country.lon), Picture::Y(country.lat), 60, kRed);
    EXPECT_NEAR(Pixels(size), w, 2);
    EXPECT_NEAR(Pixels(size), h, 2);
  }
  EXPECT_EQ(kGrey, picture.AtLonLat(-60, -5));
  EXPECT_EQ(kGrey, picture.AtLonLat(95, 47.5));
}

TEST_F(VisualVariableDrawing, RotationVariablesTurnTheMarkersByTheirValues) {
  // A bar 30 points high turned by the GDP's value: clockwise from north, or anticlockwise
  // from east.
  for (const auto& [type, geographic] : {std::pair{0, true}, std::pair{1, false}}) {
    SCOPED_TRACE(type);
    const std::string renderer = Simple(Marker(30, kRed, true), R"({"type": "CIMRotationVisualVariable",
        "visualVariableInfoZ": {"type": "CIMVisualVariableInfo", "field": "gdp_md_est"}, "rotationTypeZ": )" +
                                                                       std::to_string(type) + "}");
    const Picture picture = DrawOk(renderer, L"name IN ('Mongolia', 'Chad')");
    if (picture.pixels.empty()) continue;
    for (const char* name : {"Mongolia", "Chad"}) {
      SCOPED_TRACE(name);
      const Country country = ReadCountry(name);
      // The bar stands at 90 degrees unturned.
      const double turned = geographic ? 90 - country.gdp : country.gdp;
      const double expected = std::fmod(std::fmod(turned, 180) + 180, 180);
      const double got = picture.Axis(Picture::X(country.lon), Picture::Y(country.lat), 40, kRed);
      const double off = std::fabs(std::remainder(got - expected, 180));
      EXPECT_LT(off, 3) << got << " for " << expected;
    }
  }
}

TEST_F(VisualVariableDrawing, TransparencyVariablesFadeTheSymbolByTheirStops) {
  // No transparency without people, 80 % at 100 million and more.
  const std::string renderer = Simple(Fill(kRed), R"({"type": "CIMTransparencyVisualVariable", "field": "pop_est",
      "dataValues": [0, 100000000], "transparencyValues": [0, 80]})");
  const Picture picture = DrawOk(renderer, L"name IN ('France', 'Iceland', 'Brazil')");
  ASSERT_FALSE(picture.pixels.empty());
  for (const char* name : {"France", "Iceland", "Brazil"}) {
    SCOPED_TRACE(name);
    const Country country = ReadCountry(name);
    const double opacity = 1 - 0.8 * std::min(country.population / 1e8, 1.0);
    const Rgb expected{int(std::lround(255 * opacity + 253 * (1 - opacity))), int(std::lround(253 * (1 - opacity))),
                       int(std::lround(253 * (1 - opacity)))};
    const Rgb got = picture.AtLonLat(country.lon, country.lat);
    EXPECT_TRUE(Near(got, expected, 3)) << got.r << "," << got.g << "," << got.b;
  }
}

TEST_F(VisualVariableDrawing, VariablesThatCannotBeDrawnFailTheLayer) {
  for (const std::string& variable :
       {std::string(R"({"type": "CIMColorVisualVariable", "field": "no_such_field", "minValue": 0, "maxValue": 1,
            "colorRamp": )") + kRedToBlue + "}",
        std::string(R"({"type": "CIMSizeVisualVariable", "valueExpressionInfo": {"type": "CIMExpressionInfo",
            "expression": "$feature.pop_est * 2"}, "minSize": 1, "maxSize": 9, "minValue": 0, "maxValue": 9})"),
        std::string(R"({"type": "CIMSizeVisualVariable", "field": "pop_est", "minSize": 1, "maxSize": 9, "minValue": 0,
            "maxValue": 9, "valueUnit": 9})")}) {
    HRESULT hr = S_OK;
    Draw(Simple(Marker(10, kRed), variable), L"", &hr);
    EXPECT_TRUE(FAILED(hr)) << variable;
  }
  // A variable whose expression is one field reads that field.
  const Picture picture = DrawOk(Simple(Marker(10, kRed), R"({"type": "CIMSizeVisualVariable", "valueExpressionInfo":
      {"type": "CIMExpressionInfo", "expression": "$feature[\"pop_est\"]"}, "minSize": 4, "maxSize": 40, "minValue": 0,
      "maxValue": 100000000})"), L"name = 'Brazil'");
  ASSERT_FALSE(picture.pixels.empty());
  const Country brazil = ReadCountry("Brazil");
  EXPECT_NEAR(Pixels(40), picture.Extent(Picture::X(brazil.lon), Picture::Y(brazil.lat), 60, kRed).first, 2);
}

}  // namespace
