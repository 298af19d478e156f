// Drawing one layer of the sample map with a renderer given as CIM JSON, the picture
// decoded with GDAL, and the values of the sample's countries read with OGR.
#pragma once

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

namespace rendererdrawing {


using servimotest::FromJson;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The pixels of the image at `path` (width x height, row by row) as GDAL decodes them;
// none when it cannot be read.
inline std::vector<Rgb> ReadRgb(const std::wstring& path, int width, int height) {
  std::vector<Rgb> pixels;
  QzRegisterGdalDrivers();
  GDALDatasetH ds = GDALOpen(ole::ToUtf8(path).c_str(), GA_ReadOnly);
  if (!ds) return pixels;
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  int bands[3] = {1, 2, 3};
  if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, width, height, rgb.data(), width, height, GDT_Byte, 3, bands, 3, width * 3, 1) ==
      CE_None)
    for (size_t i = 0; i < rgb.size(); i += 3) pixels.push_back(Rgb{rgb[i], rgb[i + 1], rgb[i + 2]});
  GDALClose(ds);
  return pixels;
}

// A country's values and the point OGR finds inside it.
struct Country {
  double population = 0, gdp = 0, lon = 0, lat = 0;
};

inline Country ReadCountry(const char* name) {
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

// The decoded picture of a drawing 1440 x 720 at 96 dpi; the places in degrees are those
// of the world drawn at a quarter degree a pixel.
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

class RendererDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::filesystem::temp_directory_path() / ("servimo_renderer_drawing_" + std::to_string(getpid()));
    std::filesystem::create_directories(out_);
    servimotest::OpenFirstMap(ovra::test::SamplesDir().string() + "/countries.msd", document_, map_);
    if (HasFatalFailure()) return;
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    engine_->SetPhysicalOutputDirectory(out_.wstring().c_str());
  }
  void TearDown() override { std::filesystem::remove_all(out_); }

  // The features of `layer` ("Countries" or "Cities") that `definition` selects drawn alone
  // with the renderer of `json`, labelled by the layer's own classes when `labels`; the
  // export's answer in `hr`.
  // `extent`: the box drawn (the world when not given).
  Picture Draw(const std::string& json, const std::wstring& definition, HRESULT* hr, const wchar_t* layer = L"Countries",
               bool labels = false, const WKSEnvelope& extent = WKSEnvelope{-180, -90, 180, 90}) {
    Picture picture;
    ComPtr<IUnknown> renderer = FromJson(json);
    EXPECT_TRUE(renderer) << json;
    LayerDescription drawn, other;
    const bool countries = std::wstring(layer) == L"Countries";
    EXPECT_TRUE(engine_->QueryLayerDescription(servimotest::LayerId(*engine_, layer), drawn));
    EXPECT_TRUE(engine_->QueryLayerDescription(servimotest::LayerId(*engine_, countries ? L"Cities" : L"Countries"), other));
    drawn.renderer = renderer;
    drawn.definitionExpression = definition.c_str();
    drawn.showLabels = labels;
    other.visible = false;
    engine_->ApplyLayerDescription(drawn);
    engine_->ApplyLayerDescription(other);
    MapDescription map;
    map.extent = extent;
    engine_->ApplyMapDescription(map);
    _ImageDescriptionDef image;
    image.formatCode = 13;
    image.width = Picture::kWidth;
    image.height = Picture::kHeight;
    _MapImageDef result;
    *hr = engine_->ExportMapImage(nullptr, nullptr, image, &result);
    engine_->ResetToDefaultView();
    if (SUCCEEDED(*hr)) picture.pixels = ReadRgb(result.path.c_str(), Picture::kWidth, Picture::kHeight);
    return picture;
  }
  Picture DrawOk(const std::string& json, const std::wstring& definition, const wchar_t* layer = L"Countries",
                 bool labels = false, const WKSEnvelope& extent = WKSEnvelope{-180, -90, 180, 90}) {
    HRESULT hr = E_FAIL;
    Picture picture = Draw(json, definition, &hr, layer, labels, extent);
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

inline std::string Color(const Rgb& c) {
  return R"({"type": "CIMRGBColor", "values": [)" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " +
         std::to_string(c.b) + ", 100]}";
}
inline std::string Fill(const Rgb& c) {
  return R"({"type": "CIMSymbolReference", "symbol": {"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMSolidFill",
    "enable": true, "color": )" + Color(c) + "}]}}";
}
// A marker of `size` points: a square, or a bar a fifth as wide as it is high.
inline std::string Marker(double size, const Rgb& c, bool bar = false) {
  const char* ring = bar ? "[[-1, -5], [-1, 5], [1, 5], [1, -5], [-1, -5]]" : "[[-5, -5], [-5, 5], [5, 5], [5, -5], [-5, -5]]";
  return R"({"type": "CIMSymbolReference", "symbol": {"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMVectorMarker",
    "enable": true, "size": )" + std::to_string(size) + R"(, "frame": {"xmin": -5, "ymin": -5, "xmax": 5, "ymax": 5},
    "markerGraphics": [{"type": "CIMMarkerGraphic", "geometry": {"rings": [)" + ring + R"(]}, "symbol":
    {"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMSolidFill", "enable": true, "color": )" + Color(c) + "}]}}]}]}}";
}
inline std::string Simple(const std::string& symbol, const std::string& variables) {
  return R"({"type": "CIMSimpleRenderer", "symbol": )" + symbol + R"(, "visualVariables": [)" + variables + "]}";
}
const std::string kRedToBlue = R"({"type": "CIMLinearContinuousColorRamp", "fromColor": {"type": "CIMRGBColor", "values":
    [255, 0, 0, 100]}, "toColor": {"type": "CIMRGBColor", "values": [0, 0, 255, 100]}})";

// Points are 4/3 pixels at 96 dpi.
inline int Pixels(double points) { return int(std::lround(points * 96.0 / 72.0)); }

}  // namespace rendererdrawing
