// Labels of layers whose renderers draw in a pass of their own (heat maps, dot densities,
// pie charts), and gradient fills, on the decoded pixels.
#include "RendererDrawing.h"

namespace {

using namespace rendererdrawing;

// Europe at 36 pixels a degree, where the cities are drawn.
constexpr WKSEnvelope kEurope{-10, 35, 30, 55};

// Pixels dark enough to be label text (the maps' labels are black).
int DarkPixels(const Picture& picture) {
  return int(std::count_if(picture.pixels.begin(), picture.pixels.end(),
                           [](const Rgb& p) { return p.r < 60 && p.g < 60 && p.b < 60; }));
}

TEST_F(RendererDrawing, LayersDrawnInTheirOwnPassKeepTheirLabels) {
  const std::string red = Color(kRed);
  struct Case {
    const char* what;
    const wchar_t* layer;
    std::string renderer;
    WKSEnvelope extent = WKSEnvelope{-180, -90, 180, 90};
  } cases[] = {
      {"a heat map of the cities", L"Cities",
       R"({"type": "CIMHeatMapRenderer", "radius": 12, "colorScheme": {"type": "CIMLinearContinuousColorRamp",
           "fromColor": )" + red + R"(, "toColor": )" + red + "}}",
       kEurope},
      {"a dot density of the countries", L"Countries",
       R"({"type": "CIMDotDensityRenderer", "dotValue": 10000000, "dotSize": 2, "colorFields": [{"type": "CIMColorField",
           "fieldName": "pop_est", "color": )" + red + R"(}], "backgroundSymbol": )" + Fill(kGrey) + "}"},
      {"pie charts of the countries", L"Countries",
       R"({"type": "CIMChartRenderer", "fields": ["pop_est", "gdp_md_est"], "chartSymbol": {"type": "CIMSymbolReference",
           "symbol": {"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMPieChartMarker", "enable": true, "size": 12,
           "parts": [)" + Fill(kRed) + "," + Fill(Rgb{0, 0, 255}) + "]}]}}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Picture unlabelled = DrawOk(c.renderer, L"", c.layer, false, c.extent);
    const Picture labelled = DrawOk(c.renderer, L"", c.layer, true, c.extent);
    if (labelled.pixels.empty() || unlabelled.pixels.empty()) continue;
    EXPECT_EQ(0, DarkPixels(unlabelled));
    EXPECT_GT(DarkPixels(labelled), 200);
    // The labels lie on what the renderer drew: their pixels differ from the unlabelled
    // picture's only where the text is.
    size_t changed = 0;
    for (size_t i = 0; i < labelled.pixels.size(); ++i) changed += !(labelled.pixels[i] == unlabelled.pixels[i]);
    EXPECT_LT(changed, labelled.pixels.size() / 20);
  }
  // Inside the heat about Paris (36 pixels a degree), its label's text.
  const Picture heat = DrawOk(cases[0].renderer, L"name = 'Paris'", L"Cities", true, kEurope);
  ASSERT_FALSE(heat.pixels.empty());
  const int px = int((2.35 - kEurope.XMin) * 36), py = int((kEurope.YMax - 48.86) * 36);
  EXPECT_EQ(kRed, heat.At(px, py));
  int dark = 0;
  for (int y = py - 24; y <= py + 24; ++y)
    for (int x = px - 60; x <= px + 60; ++x) {
      const Rgb p = heat.At(x, y);
      dark += p.r < 60 && p.g < 60 && p.b < 60;
    }
  EXPECT_GT(dark, 20);
}

// A gradient fill over Brazil: bands of its ramp from red to blue, across the area from
// west to east (linear), or from its edge in (circular).
TEST_F(RendererDrawing, GradientFillsDrawTheirRampsBands) {
  QzRegisterGdalDrivers();
  GDALDatasetH ds = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR, nullptr,
                               nullptr, nullptr);
  ASSERT_TRUE(ds);
  OGRLayerH layer = GDALDatasetGetLayerByName(ds, "countries");
  OGR_L_SetAttributeFilter(layer, "name = 'Brazil'");
  OGRFeatureH brazil = OGR_L_GetNextFeature(layer);
  ASSERT_TRUE(brazil);
  OGRGeometryH shape = OGR_F_GetGeometryRef(brazil);
  OGREnvelope box;
  OGR_G_GetEnvelope(shape, &box);
  // Whether the 5 x 5 pixels about a place lie inside Brazil.
  const auto inside = [&](double lon, double lat) {
    for (double dx : {-0.6, 0.6})
      for (double dy : {-0.6, 0.6}) {
        OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(point, 0, lon + dx, lat + dy);
        const bool in = OGR_G_Contains(shape, point);
        OGR_G_DestroyGeometry(point);
        if (!in) return false;
      }
    return true;
  };
  // Four bands: red, two mixes, blue.
  const Rgb bands[4] = {{255, 0, 0}, {170, 0, 85}, {85, 0, 170}, {0, 0, 255}};
  const auto fill = [&](int method) {
    return R"({"type": "CIMSimpleRenderer", "symbol": {"type": "CIMSymbolReference", "symbol": {"type": "CIMPolygonSymbol",
        "symbolLayers": [{"type": "CIMGradientFill", "enable": true, "gradientMethod": )" + std::to_string(method) +
           R"(, "interval": 4, "angle": 0, "gradientSize": 100, "colorRamp": )" + kRedToBlue + "}]}}}";
  };
  const Picture linear = DrawOk(fill(0), L"name = 'Brazil'");
  ASSERT_FALSE(linear.pixels.empty());
  int probed = 0;
  for (int band = 0; band < 4; ++band) {
    // The middle of the band's stretch of the box, at any latitude inside.
    const double lon = box.MinX + (box.MaxX - box.MinX) * (band + 0.5) / 4;
    for (double lat = box.MinY + 1; lat < box.MaxY - 1; lat += 1)
      if (inside(lon, lat)) {
        const Rgb got = linear.AtLonLat(lon, lat);
        EXPECT_TRUE(Near(got, bands[band], 3)) << band << " at " << lon << "," << lat << ": " << got.r << "," << got.b;
        ++probed;
        break;
      }
  }
  EXPECT_EQ(4, probed);
  // Circular: the edge of the box's circle red, its centre blue.
  const Picture circular = DrawOk(fill(2), L"name = 'Brazil'");
  ASSERT_FALSE(circular.pixels.empty());
  const double cx = (box.MinX + box.MaxX) / 2, cy = (box.MinY + box.MaxY) / 2;
  ASSERT_TRUE(inside(cx, cy));
  EXPECT_TRUE(Near(circular.AtLonLat(cx, cy), bands[3], 3));
  // Far out on the circle, at the west band's probe: not the centre's colour.
  const double west = box.MinX + (box.MaxX - box.MinX) / 8;
  for (double lat = box.MinY + 1; lat < box.MaxY - 1; lat += 1)
    if (inside(west, lat)) {
      EXPECT_FALSE(Near(circular.AtLonLat(west, lat), bands[3], 3));
      break;
    }
  OGR_F_Destroy(brazil);
  GDALClose(ds);
  // A method the fill does not know fails the layer.
  HRESULT hr = S_OK;
  Draw(fill(7), L"name = 'Brazil'", &hr);
  EXPECT_TRUE(FAILED(hr));
}

}  // namespace
