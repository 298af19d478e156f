/*
 * Renders a sample map document through DynamicMapService and checks what comes out: pixel
 * colours, file formats, legend patches, coordinates, error codes and log records. The EngineTest
 * fixture opens the document in a fresh engine for each test and gives it a temporary output
 * directory. Most drawing tests follow one path: query layer descriptions, change and apply them,
 * export an image, decode it through GDAL, then compare colours at map coordinates. Applied
 * descriptions stay in the engine until the view is reset, so a loop over cases depends on that
 * reset after each export.
 */
#include <cpl_string.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include "ServimoTestSupport.h"
#include "TestSupport.h"

#include <Formix/OgrBridge.h>
#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGStreams.h>
#include <Modelra/CIMObject.h>
#include <gdal_utils.h>
#include <unistd.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/Streams.h>
#include <Servimo/DynamicMapService.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <Qzbase/GdalDrivers.h>

namespace {

std::string Samples() { return ovra::test::SamplesDir().string(); }

struct Pixel {
  // Held as int so that a failure message prints numbers; streamed as uint8_t the channels would
  // come out as characters.
  int r, g, b;
};

// Owns the document, map, engine and output directory of one test. Tests that need a changed
// document call OpenEdited, which replaces the engine made in SetUp.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's directory,
    // which matters because some tests check that it is empty.
    out_ = std::filesystem::temp_directory_path() / ("servimo_tests_" + std::to_string(getpid()));
    std::filesystem::create_directories(out_);
    // Comes after the directory is made, since Open hands out_ to the new engine.
    Open(Samples() + "/countries.msd");
  }
  // Opens the first map of the document at `path` in a new engine.
  void Open(const std::string& path) {
    servimotest::OpenFirstMap(path, document_, map_);
    // A fatal gtest assertion only leaves the function it stands in, so a failure inside
    // OpenFirstMap has to be looked for here before an engine is built on the map.
    if (HasFatalFailure()) return;
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    // Set on each new engine, because the directory belongs to the engine and not to the map.
    engine_->SetPhysicalOutputDirectory(out_.wstring().c_str());
  }
  void TearDown() override { std::filesystem::remove_all(out_); }

  // Exports at `extent` (EPSG code `epsg`, rotated by `rotation` degrees) and returns the
  // decoded RGB pixels.
  std::vector<uint8_t> Export(int code, WKSEnvelope extent, int epsg, int* w, int* h, double rotation = 0) {
    MapDescription map;
    map.extent = extent;
    map.rotation = rotation;
    // With code 0 the spatial reference stays unset and the extent is read in the map's own
    // coordinates, which are degrees for the sample.
    if (epsg) {
      OGRSpatialReference sr;
      sr.importFromEPSG(epsg);
      ComPtr<ISpatialReference> reference;
      formix::CreateSpatialReference(&sr, &reference);
      map.spatialReference = reference.As<IUnknown>();
    }
    // The view is applied to the engine first; the export below then gets null for its two leading
    // arguments and draws that applied view.
    engine_->ApplyMapDescription(map);
    _ImageDescriptionDef image;
    image.formatCode = code;
    image.width = 1024;
    image.height = 768;
    _MapImageDef result;
    EXPECT_EQ(S_OK, engine_->ExportMapImage(nullptr, nullptr, image, &result));
    // Drops the view and the layer changes applied before this export, so the next case starts
    // from the document's state. It runs before the early return below, so an unreadable image
    // does not leave them behind.
    engine_->ResetToDefaultView();
    QzRegisterGdalDrivers();
    GDALDatasetH ds = GDALOpen(ole::ToUtf8(result.path.c_str()).c_str(), GA_ReadOnly);
    EXPECT_TRUE(ds);
    // Leaves *w and *h untouched. Callers start them at 0 and assert the width first, which stops
    // them before At indexes the empty vector.
    if (!ds) return {};
    *w = GDALGetRasterXSize(ds), *h = GDALGetRasterYSize(ds);
    std::vector<uint8_t> rgb(size_t(*w) * *h * 3);
    GDALDatasetH expanded = ds;
    // A palette image has one band of colour indices, so bands 1 to 3 can't be read from it. It is
    // first expanded to an RGB dataset in memory.
    if (GDALGetRasterColorTable(GDALGetRasterBand(ds, 1))) {
      char* args[] = {(char*)"-expand", (char*)"rgb", nullptr};
      GDALTranslateOptions* options = GDALTranslateOptionsNew(args, nullptr);
      expanded = GDALTranslate("/vsimem/servimo_expanded.tif", ds, options, nullptr);
      GDALTranslateOptionsFree(options);
    }
    int bands[3] = {1, 2, 3};
    // The spacings of 3 bytes per pixel, *w * 3 per row and 1 per band interleave the bands as r,
    // g, b, the layout At expects.
    EXPECT_EQ(CE_None, GDALDatasetRasterIO(expanded, GF_Read, 0, 0, *w, *h, rgb.data(), *w, *h, GDT_Byte, 3, bands, 3, *w * 3, 1));
    // Without a palette both handles are the same dataset, which must be closed once only.
    if (expanded != ds) GDALClose(expanded);
    GDALClose(ds);
    return rgb;
  }
  // Reads the pixel that covers map point (x, y), with rows counted down from YMax. In the extent
  // -10..30, 30..60 at 1024 x 768, the point (2.35, 48.86) gives px = 12.35 / 40 * 1024 = 316 and
  // py = 11.14 / 30 * 768 = 285. The point must lie inside the extent: x equal to XMax would give
  // column w, the start of the next row, and y equal to YMin a row past the buffer. The extent
  // must also have the image's aspect ratio for the result to be exact.
  static Pixel At(const std::vector<uint8_t>& rgb, int w, const WKSEnvelope& e, int h, double x, double y) {
    int px = int((x - e.XMin) / (e.XMax - e.XMin) * w), py = int((e.YMax - y) / (e.YMax - e.YMin) * h);
    const uint8_t* p = &rgb[(size_t(py) * w + px) * 3];
    return Pixel{p[0], p[1], p[2]};
  }

  // Opens the sample document with each (text, replacement) made once, its data named by
  // an absolute path, from a copy beside the outputs.
  void OpenEdited(const std::vector<std::pair<std::string, std::string>>& edits) {
    std::ifstream in(Samples() + "/countries.msd");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& [from, to] : edits) {
      size_t at = text.find(from);
      // An edit whose text isn't in the sample fails here instead of letting the test run on an
      // unchanged document. The match includes line breaks and indentation.
      ASSERT_NE(std::string::npos, at) << from;
      text.replace(at, from.size(), to);
    }
    // The copy lies in another directory, where the relative name would not resolve. The loop ends
    // because the absolute path puts other text right after "DATABASE=", so a replaced entry no
    // longer matches; 26 is the length of the text searched for.
    for (size_t at; (at = text.find("DATABASE=naturalearth.gpkg")) != std::string::npos;)
      text.replace(at, 26, "DATABASE=" + std::filesystem::absolute(Samples() + "/naturalearth.gpkg").string());
    std::string path = (out_ / "edited.msd").string();
    std::ofstream(path) << text;
    Open(path);
    // Leaves only exported files in the output directory. The document is in use after this, so it
    // can't depend on its file still being there.
    std::filesystem::remove(path);
  }

  // Looks up the layer in the current engine, so an id should be fetched again after OpenEdited.
  long IdOf(const std::wstring& name) const { return servimotest::LayerId(*engine_, name); }

  // Members are destroyed in reverse order: the engine goes before the map it draws, and the map
  // before its document.
  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  std::unique_ptr<DynamicMapService> engine_;
  std::filesystem::path out_;
};

// The tolerance applies to each channel by itself, not to their sum: with 1, (184, 215, 254)
// matches (185, 216, 255) but not (186, 215, 254).
bool Same(Pixel a, Pixel b, int tolerance = 6) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Fill colours of the sample's unique value renderer (by continent) and its city marker.
constexpr Pixel kSea{253, 253, 253}, kEurope{115, 178, 255}, kAfrica{230, 152, 0}, kAsia{255, 211, 127}, kCity{168, 0, 0};

TEST_F(EngineTest, ExportsCountriesAndCitiesAsPngAndJpeg) {
  // Western Europe, 40 x 30 degrees: 1024 x 768 keeps the aspect ratio.
  WKSEnvelope e{-10, 30, 30, 60};
  // Three PNG forms and JPEG (1). The same probes have to hold in each, so a fault in one encoder
  // shows up as a failure under its code alone.
  for (int code : {13, 5, 4, 1}) {
    SCOPED_TRACE(code);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = Export(code, e, 0, &w, &h);
    ASSERT_EQ(1024, w);
    ASSERT_EQ(768, h);
    int tolerance = code == 1 ? 12 : 0;  // png8 keeps the frequent colours exactly
    // Points away from labels and borders.
    struct Probe {
      double x, y;
      Pixel expected;
    } probes[] = {{-8, 45, kSea},       {0.5, 47.5, kEurope}, {-3, 39, kEurope}, {10.5, 52.5, kEurope},
                  {3, 33, kAfrica},     {28, 39, kAsia},      {2.35, 48.86, kCity}, {12.5, 41.9, kCity}};
    for (const Probe& p : probes) {
      Pixel got = At(rgb, w, e, h, p.x, p.y);
      EXPECT_TRUE(Same(got, p.expected, tolerance)) << p.x << ", " << p.y << ": " << got.r << " " << got.g << " " << got.b;
    }
  }
}

using servimotest::FromJson;

// A class breaks renderer on the population: up to 45 million red, 70 million green,
// beyond blue.
ComPtr<IUnknown> PopulationBreaks() {
  // Wraps "r, g, b" in a solid polygon fill. The 100 appended as fourth value is the alpha in
  // percent, so the fill is opaque and can be compared exactly.
  auto fill = [](const char* rgb) {
    return std::string(R"({"type": "CIMSymbolReference", "symbol": {"type": "CIMPolygonSymbol", "symbolLayers": [)") +
           R"({"type": "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor", "values": [)" + rgb + ", 100]}}]}}";
  };
  std::string json = R"({"type": "CIMClassBreaksRenderer", "field": "pop_est", "minimumBreak": 0, "breaks": [)";
  // The upper bounds ascend, each class starting where the one before it ends: 67 million is past
  // 45 but within 70 million, so France turns green.
  json += R"({"type": "CIMClassBreak", "upperBound": 45000000, "symbol": )" + fill("255, 0, 0") + "},";
  json += R"({"type": "CIMClassBreak", "upperBound": 70000000, "symbol": )" + fill("0, 255, 0") + "},";
  json += R"({"type": "CIMClassBreak", "upperBound": 2000000000, "symbol": )" + fill("0, 0, 255") + "}]}";
  return FromJson(json);
}

TEST_F(EngineTest, DescriptionsChangeTheDrawing) {
  WKSEnvelope europe{-10, 30, 30, 60}, world{-180, -90, 180, 90};
  ComPtr<IUnknown> breaks = PopulationBreaks();
  ASSERT_TRUE(breaks);
  struct Probe {
    double x, y;
    Pixel expected;
  };
  // One change to the descriptions and its visible effect. The probes are given in the unrotated
  // extent, because At knows nothing of the rotation: with 180 degrees about (10, 45), the point
  // (17, 57) shows what lies at (20 - 17, 90 - 57) = (3, 33). The transparency case expects the
  // average of fill and background: (115 + 253) / 2 = 184, (178 + 253) / 2 = 215 and (255 + 253) /
  // 2 = 254. The world extent comes to about 1:148,000,000 at 96 dpi, beyond the limit of the
  // cities, while Europe is near 1:16,000,000.
  struct Case {
    const char* name;
    WKSEnvelope extent;
    double rotation;
    std::function<void(LayerDescription& countries, LayerDescription& cities)> change;
    std::vector<Probe> probes;
    // Whether the exact marker colour occurs anywhere in the image, checked apart from the probes.
    bool citiesDrawn;
  } cases[] = {
      {"definition expression", europe, 0, [](auto& c, auto&) { c.definitionExpression = L"continent = 'Africa'"; },
       {{0.5, 47.5, kSea}, {3, 33, kAfrica}}, true},
      {"transparency", europe, 0, [](auto& c, auto&) { c.transparency = 50; }, {{0.5, 47.5, Pixel{184, 215, 254}}}, true},
      {"hidden layer", europe, 0, [](auto&, auto& p) { p.visible = false; }, {{2.35, 48.86, kEurope}}, false},
      // Turned about the centre (10, 45): Africa shows where the Baltic was.
      {"rotation", europe, 180, [](auto&, auto&) {}, {{17, 57, kAfrica}, {20 - 0.5, 90 - 47.5, kEurope}}, true},
      // Turned by 45 degrees the bottom right corner shows (13.7, 21.7) in Niger, south of
      // the extent: features beyond the extent are drawn too.
      {"oblique rotation", europe, 45, [](auto&, auto&) {}, {{29.06, 31.1, kAfrica}}, true},
      // Algeria 43, Spain 47, France 67 and Germany 83 million.
      {"class breaks renderer", europe, 0, [&](auto& c, auto&) { c.renderer = breaks; },
       {{3, 33, Pixel{255, 0, 0}}, {-3, 39, Pixel{0, 255, 0}}, {0.5, 47.5, Pixel{0, 255, 0}}, {10.5, 52.5, Pixel{0, 0, 255}}},
       true},
      // The cities are drawn below 1:100,000,000 only.
      {"scale range", world, 0, [](auto&, auto&) {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayerDescription countries, cities;
    // Queried anew for each case, after the reset in Export. That keeps cases apart: the cities
    // hidden in one must be drawn again in the next.
    ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Countries"), countries));
    ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Cities"), cities));
    c.change(countries, cities);
    engine_->ApplyLayerDescription(countries);
    engine_->ApplyLayerDescription(cities);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = Export(13, c.extent, 0, &w, &h, c.rotation);
    ASSERT_EQ(1024, w);
    for (const Probe& p : c.probes) {
      Pixel got = At(rgb, w, c.extent, h, p.x, p.y);
      EXPECT_TRUE(Same(got, p.expected, 1)) << p.x << ", " << p.y << ": " << got.r << " " << got.g << " " << got.b;
    }
    bool citiesDrawn = false;
    // Scans whole pixels and stops at the first hit. The PNG is lossless, so one pixel of the
    // exact marker colour proves that a marker was drawn.
    for (size_t i = 0; i + 2 < rgb.size() && !citiesDrawn; i += 3)
      citiesDrawn = Same(Pixel{rgb[i], rgb[i + 1], rgb[i + 2]}, kCity, 0);
    EXPECT_EQ(c.citiesDrawn, citiesDrawn);
  }
}

// The first edit puts the group in the map's layer list in place of the countries; the second
// defines the group, hidden, with the countries as its member. The cities stay outside it.
TEST_F(EngineTest, GroupsHideAndFadeTheirMembers) {
  // The sample with its countries inside a group layer.
  OpenEdited({{R"("CIMPATH=map/countries.json"
      ],)", R"("CIMPATH=map/group.json"
      ],)"},
              {R"("layerDefinitions": [)", R"("layerDefinitions": [{"type": "CIMGroupLayer", "name": "Group",
    "uRI": "CIMPATH=map/group.json", "visibility": false, "layers": ["CIMPATH=map/countries.json"]},)"}});
  WKSEnvelope e{-10, 30, 30, 60};
  struct Case {
    bool visible;
    double transparency;
    // Expected at (0.5, 47.5): background when the group is hidden, the plain fill with
    // transparency -1, and the half-faded fill at 50. Only the group is changed, so its state must
    // reach the member layer when drawing.
    Pixel france;
  } cases[] = {{false, -1, kSea}, {true, -1, kEurope}, {true, 50, Pixel{184, 215, 254}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transparency);
    LayerDescription group;
    ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Group"), group));
    LayerDescription countries;
    ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Countries"), countries));
    // The link from member to group is exposed as the parent's layer id.
    EXPECT_EQ(group.layerId, countries.parentLayerId);
    group.visible = c.visible;
    group.transparency = c.transparency;
    engine_->ApplyLayerDescription(group);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = Export(13, e, 0, &w, &h);
    ASSERT_EQ(1024, w);
    EXPECT_TRUE(Same(At(rgb, w, e, h, 0.5, 47.5), c.france, 1));
    // The cities are no members of the group, so their marker keeps its exact colour in each case.
    EXPECT_TRUE(Same(At(rgb, w, e, h, 2.35, 48.86), kCity, 0));
  }
}

TEST_F(EngineTest, BrokenLayerIsInvalidAndLeftOut) {
  OpenEdited({{R"("dataset": "cities")", R"("dataset": "no_such_cities")"}});
  IMELayer* cities = engine_->Layer(IdOf(L"Cities"));
  ASSERT_TRUE(cities);
  // Starts as true, so a getter that left the value alone would fail the check.
  VARIANT_BOOL valid = VARIANT_TRUE;
  cities->get_Valid(&valid);
  EXPECT_EQ(VARIANT_FALSE, valid);
  BSTR error = nullptr;
  cities->get_ConnectionError(&error);
  // The message must name the missing dataset. A null BSTR is turned into an empty string first,
  // as std::wstring can't be built from null.
  EXPECT_NE(std::wstring::npos, std::wstring(error ? error : L"").find(L"no_such_cities"));
  SysFreeString(error);
  // The dataset still doesn't exist, so reconnecting this layer has to fail, while refreshing the
  // whole schema below succeeds in spite of it.
  EXPECT_TRUE(FAILED(ComPtr<IMELayer>(cities).As<IMEDataReconnect>()->Reconnect()));
  EXPECT_EQ(S_OK, engine_->RefreshSchema());
  // The map still draws, without the broken layer.
  WKSEnvelope e{-10, 30, 30, 60};
  int w = 0, h = 0;
  std::vector<uint8_t> rgb = Export(13, e, 0, &w, &h);
  ASSERT_EQ(1024, w);
  // The point of a city marker now shows the country fill beneath it.
  EXPECT_TRUE(Same(At(rgb, w, e, h, 2.35, 48.86), kEurope, 0));
}

// Code 4 gives one band with a palette, code 5 three bands, and code 13 three or four, depending
// on whether the background is transparent.
TEST_F(EngineTest, PngDepthFollowsTheFormatCode) {
  // The module hands one PNG export object for png8, png24 and png32.
  struct Case {
    int code, transparentBackground, bands;
    bool palette;
  } cases[] = {{4, 0, 1, true}, {5, 0, 3, false}, {13, 0, 3, false}, {13, 1, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    _ImageDescriptionDef image;
    image.formatCode = c.code;
    // The same kind of object goes in for each case, so only the format code and the background
    // flag can account for the difference in bands.
    image.exportObject = KRG::CreateExport(KRG::ImageFormat::PNG).As<IUnknown>();
    image.transparentBackground = c.transparentBackground;
    image.width = 64;
    image.height = 48;
    _MapImageDef result;
    ASSERT_EQ(S_OK, engine_->ExportMapImage(nullptr, nullptr, image, &result));
    QzRegisterGdalDrivers();
    GDALDatasetH ds = GDALOpen(ole::ToUtf8(result.path.c_str()).c_str(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    EXPECT_EQ(c.bands, GDALGetRasterCount(ds));
    EXPECT_EQ(c.palette, GDALGetRasterColorTable(GDALGetRasterBand(ds, 1)) != nullptr);
    GDALClose(ds);
  }
}

TEST_F(EngineTest, MimeDataComesBackAsBytes) {
  _ImageDescriptionDef image;
  image.formatCode = 5;
  // Asks for the image in memory: the result then carries imageData, its path is empty and no file
  // is written.
  image.returnType = 1;
  image.width = 64;
  image.height = 48;
  _MapImageDef result;
  ASSERT_EQ(S_OK, engine_->ExportMapImage(nullptr, nullptr, image, &result));
  EXPECT_TRUE(result.path.IsEmpty());
  EXPECT_TRUE(std::filesystem::is_empty(out_));
  ASSERT_TRUE(result.imageData);
  void* raw = nullptr;
  ASSERT_EQ(S_OK, SafeArrayAccessData(result.imageData, &raw));
  // Copies the bytes while the array is locked, since raw points into it and is invalid once the
  // array is released. The element count serves as the byte count.
  std::string bytes(static_cast<const char*>(raw), result.imageData->rgsabound[0].cElements);
  SafeArrayUnaccessData(result.imageData);
  // The caller owns the returned array and has to destroy it.
  SafeArrayDestroy(result.imageData);
  std::unique_ptr<KRG::Image> decoded;
  ASSERT_EQ(S_OK, KRG::Image::Decode(bytes, &decoded));
  EXPECT_EQ(64, decoded->Width());
  EXPECT_EQ(48, decoded->Height());
}

TEST_F(EngineTest, VectorDocumentsMayLeaveTheBackgroundOut) {
  for (int transparent : {0, 1}) {
    SCOPED_TRACE(transparent);
    _ImageDescriptionDef image;
    image.formatCode = 11;  // SVG
    image.transparentBackground = transparent;
    image.width = 64;
    image.height = 48;
    _MapImageDef result;
    ASSERT_EQ(S_OK, engine_->ExportMapImage(nullptr, nullptr, image, &result));
    std::ifstream in(ole::ToUtf8(result.path.c_str()));
    std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(std::string::npos, svg.find("<svg"));
    // The background colour (253, 253, 253) as Cairo writes it.
    EXPECT_EQ(transparent == 0, svg.find("99.215686%") != std::string::npos);
  }
}

// The extent is given in metres, so the map's data in degrees must be projected while drawing.
// Probe points are converted by hand: one degree of longitude is about 111,319.5 m, so -8 degrees
// is close to -890,000.
TEST_F(EngineTest, ProjectsOnTheFly) {
  WKSEnvelope e{-1113195, 3503549, 3339585, 6446275};  // about -10..30 E, 30..50 N in EPSG:3857
  int w = 0, h = 0;
  std::vector<uint8_t> rgb = Export(13, e, 3857, &w, &h);
  ASSERT_EQ(1024, w);
  Pixel sea = At(rgb, w, e, h, -890000, 5620000);          // -8 E, 45 N
  Pixel spain = At(rgb, w, e, h, -445000, 4865942);       // -4 E, 40 N
  EXPECT_TRUE(Same(sea, kSea, 0));
  EXPECT_TRUE(Same(spain, kEurope, 0));
}

// Map and image descriptions are passed straight to the conversions here; nothing is applied to
// the engine and nothing is drawn. The image sets no dpi, so the default of 96 is under test too.
TEST_F(EngineTest, ScaleAndPointConversionsAt96Dpi) {
  MapDescription map;
  map.extent = WKSEnvelope{0, 0, 10, 5};
  _ImageDescriptionDef image;
  image.width = 1000;
  image.height = 500;
  // 10 degrees on the WGS 84 equator over 1000 / 96 inches.
  double expected = 10 * 6378137.0 * M_PI / 180.0 / (1000.0 / 96.0 * 0.0254);
  // The extent is about 1,113,195 m wide and the image 0.2646 m, which gives a scale near
  // 1:4,207,000. The tolerance is relative, one part in a million.
  EXPECT_NEAR(expected, engine_->ComputeScale(map, image), 1e-6 * expected);
  std::vector<WKSPoint> screen{{0, 0}, {500, 250}, {1000, 500}}, mapped, back;
  ASSERT_EQ(S_OK, engine_->ToMapPoints(map, image, screen, mapped));
  // Screen y runs down and map y up, so the image's top left corner (0, 0) is the map's (0, 5).
  EXPECT_DOUBLE_EQ(0.0, mapped[0].X);
  EXPECT_DOUBLE_EQ(5.0, mapped[0].Y);
  EXPECT_DOUBLE_EQ(5.0, mapped[1].X);
  EXPECT_DOUBLE_EQ(2.5, mapped[1].Y);
  ASSERT_EQ(S_OK, engine_->FromMapPoints(map, image, mapped, back));
  // Converting the mapped points back must return the screen points that they came from.
  EXPECT_DOUBLE_EQ(1000.0, back[2].X);
  EXPECT_DOUBLE_EQ(500.0, back[2].Y);
  // A wider image widens the extent around its centre.
  image.width = 2000;
  ASSERT_EQ(S_OK, engine_->ToMapPoints(map, image, screen, mapped));
  // 2000 x 500 pixels is 4:1, so the 10 x 5 extent grows to 20 x 5 about x = 5, from -5 to 15. The
  // output vector is replaced, not appended to: its first point was 0 before.
  EXPECT_DOUBLE_EQ(-5.0, mapped[0].X);
}

// A zero, a negative and an excessive size, an unknown format code, and an output directory that
// doesn't exist.
TEST_F(EngineTest, RefusesBadRequestsWithoutWritingFiles) {
  struct Case {
    int code, width, height;
    bool missingDirectory;
  } cases[] = {{13, 0, 100, false}, {13, 100, -1, false}, {13, 20000, 100, false}, {99, 100, 100, false},
               {13, 100, 100, true}};
  for (const Case& c : cases) {
    _ImageDescriptionDef image;
    image.formatCode = c.code;
    image.width = c.width;
    image.height = c.height;
    // The engine keeps this directory from here on, so this case must stay last in the table.
    if (c.missingDirectory) engine_->SetPhysicalOutputDirectory(L"/no/such/output/directory");
    _MapImageDef result;
    EXPECT_TRUE(FAILED(engine_->ExportMapImage(nullptr, nullptr, image, &result)));
    // The failure is reported twice, as the return value and inside the result.
    EXPECT_TRUE(FAILED(result.result));
    EXPECT_TRUE(result.path.IsEmpty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(out_));
}

// A simple renderer drawing a picture marker of a grey PNG of w x h pixels.
ComPtr<IUnknown> PictureMarkerRenderer(int w, int h) {
  QzRegisterGdalDrivers();
  // GDAL's PNG driver can't create an empty image to write into, only copy an existing dataset, so
  // the picture is made in memory first.
  GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", w, h, 1, GDT_Byte, nullptr);
  GDALDatasetH png = GDALCreateCopy(GDALGetDriverByName("PNG"), "/vsimem/servimo_grey.png", mem, FALSE, nullptr, nullptr, nullptr);
  GDALClose(mem);
  // Closing finishes the file, which has to happen before its bytes are fetched.
  if (png) GDALClose(png);
  vsi_l_offset size = 0;
  // With FALSE the buffer still belongs to the in-memory file. It must be encoded before VSIUnlink
  // frees it, whereas the base64 text is a separate allocation for CPLFree.
  GByte* data = VSIGetMemFileBuffer("/vsimem/servimo_grey.png", &size, FALSE);
  char* text = CPLBase64Encode(int(size), data);
  std::string json = std::string(R"({"type": "CIMSimpleRenderer", "symbol": {"type": "CIMSymbolReference", "symbol":
    {"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMPictureMarker", "enable": true, "size": 12,
    "uRL": "data:image/png;base64,)") + text + R"("}]}}})";
  CPLFree(text);
  VSIUnlink("/vsimem/servimo_grey.png");
  return FromJson(json);
}

TEST_F(EngineTest, LayersThatFailToDrawAreLeftOutAndLogged) {
  // Created before the table because one case captures it by reference.
  ComPtr<IUnknown> giantPicture = PictureMarkerRenderer(40000, 1);
  ASSERT_TRUE(giantPicture);
  auto sink = std::make_shared<QzCapturingLogSink>();
  // Sink and level are global, so the previous ones are kept and put back at the end for later
  // tests.
  std::shared_ptr<QzLogSink> previousSink = QzGetLogSink();
  int previousLevel = QzGetLogLevel();
  QzSetLogSink(sink);
  QzSetLogLevel(1);
  WKSEnvelope e{-10, 30, 30, 60};
  struct Case {
    const char* name;
    std::function<void(LayerDescription& countries, LayerDescription& cities)> change;
    bool countriesFail, citiesFail;
    const wchar_t* message;  // part of each failed layer's log text
  } cases[] = {
      {"bad expression on every layer", [](auto& c, auto& p) { c.definitionExpression = L"continent ="; p.definitionExpression = L"name ="; },
       true, true, L"queried"},
      {"bad expression on one layer", [](auto& c, auto&) { c.definitionExpression = L"continent ="; }, true, false, L"queried"},
      {"picture too large to decode", [&](auto&, auto& p) { p.renderer = giantPicture; }, false, true, L"4096"},
      {"all well", [](auto&, auto&) {}, false, false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the records of the case before, so the counts below belong to this one export.
    sink->Clear();
    LayerDescription countries, cities;
    ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Countries"), countries));
    ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Cities"), cities));
    c.change(countries, cities);
    engine_->ApplyLayerDescription(countries);
    engine_->ApplyLayerDescription(cities);
    MapDescription map;
    map.extent = e;
    engine_->ApplyMapDescription(map);
    _ImageDescriptionDef image;
    image.formatCode = 13;
    image.width = 400;
    image.height = 300;
    _MapImageDef result;
    HRESULT hr = engine_->ExportMapImage(nullptr, nullptr, image, &result);
    engine_->ResetToDefaultView();
    EXPECT_EQ(hr, result.result);
    // Nothing drawn fails the export; some layers drawn give the image, answered S_FALSE.
    HRESULT expected = c.countriesFail && c.citiesFail ? hr : c.countriesFail || c.citiesFail ? S_FALSE : S_OK;
    // If both layers fail, no particular error code is required: expected is then hr itself, and
    // the next check is the one that demands a failure.
    EXPECT_EQ(expected, hr);
    EXPECT_EQ(c.countriesFail && c.citiesFail, FAILED(hr));
    EXPECT_EQ(FAILED(hr), result.path.IsEmpty());
    // Layer names are searched with their quotation marks. Each failed layer must be logged
    // exactly once with the text of its case, and a layer that drew not at all.
    for (const auto& [layer, failed] : {std::pair{L"\"Countries\"", c.countriesFail}, std::pair{L"\"Cities\"", c.citiesFail}}) {
      size_t logged = 0;
      for (const QzLogRecord& record : sink->Records())
        if (record.code == 10837 && record.level == 1 && record.text.find(layer) != std::wstring::npos &&
            record.text.find(c.message) != std::wstring::npos)
          ++logged;
      EXPECT_EQ(failed ? 1u : 0u, logged) << ole::ToUtf8(layer);
    }
    // Only S_FALSE goes on to the pixels: a failed export has no image, and a complete one is
    // covered by other tests.
    if (FAILED(hr) || hr == S_OK) continue;
    // The layer left out is not drawn; the other one is.
    GDALDatasetH ds = GDALOpen(ole::ToUtf8(result.path.c_str()).c_str(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    std::vector<uint8_t> rgb(400 * 300 * 3);
    int bands[3] = {1, 2, 3};
    ASSERT_EQ(CE_None, GDALDatasetRasterIO(ds, GF_Read, 0, 0, 400, 300, rgb.data(), 400, 300, GDT_Byte, 3, bands, 3, 400 * 3, 1));
    GDALClose(ds);
    // 400 x 300 has the 4:3 shape of the extent, so At can use it unchanged. (0.5, 47.5) is column
    // 105, row 125.
    EXPECT_TRUE(Same(At(rgb, 400, e, 300, 0.5, 47.5), c.countriesFail ? kSea : kEurope, 1));
    bool citiesDrawn = false;
    for (size_t i = 0; i + 2 < rgb.size() && !citiesDrawn; i += 3) citiesDrawn = Same(Pixel{rgb[i], rgb[i + 1], rgb[i + 2]}, kCity, 0);
    EXPECT_EQ(!c.citiesFail, citiesDrawn);
  }
  QzSetLogSink(previousSink);
  QzSetLogLevel(previousLevel);
}

TEST_F(EngineTest, LayersLegendsAndPatches) {
  // Layers are valid and answer their name as datasets too (the map as well).
  auto datasetName = [](IUnknown* object) {
    ComPtr<IDataset> dataset = ComPtr<IUnknown>(object).As<IDataset>();
    BSTR name = nullptr;
    if (dataset) dataset->get_Name(&name);
    std::wstring text = name ? name : L"";
    SysFreeString(name);
    return text;
  };
  EXPECT_EQ(L"World", datasetName(map_));
  for (long id : engine_->LayerIds()) {
    VARIANT_BOOL valid = VARIANT_FALSE;
    engine_->Layer(id)->get_Valid(&valid);
    EXPECT_EQ(VARIANT_TRUE, valid);
    // Goes from id to dataset name and back to the id, which also needs the sample's layer names
    // to be unique.
    EXPECT_EQ(id, IdOf(datasetName(engine_->Layer(id))));
  }
  // Patches of the first legend class, decoded: their size and the colour at the centre.
  struct Case {
    const wchar_t* layer;
    int code, width, height;
    Pixel centre;
    // The JPEG patch gets 40, because lossy compression shifts the colour of a small marker; the
    // PNG patches must match exactly.
    int tolerance;
  } cases[] = {{L"Countries", 13, 40, 20, kAfrica, 0}, {L"Cities", 1, 16, 16, kCity, 40}, {L"Cities", 5, 30, 30, kCity, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    IMELayer* layer = engine_->Layer(IdOf(c.layer));
    ASSERT_TRUE(layer);
    std::vector<LegendGroupInfo> groups;
    ASSERT_TRUE(engine_->GetLegend(layer, &groups));
    ASSERT_FALSE(groups[0].classes.empty());
    _ImageDescriptionDef image;
    image.formatCode = c.code;
    SIZE size{c.width, c.height}, written{};
    ComPtr<IStream> stream;
    // The patch is written into a memory stream, so its bytes can be decoded without a file.
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid()));
    ASSERT_EQ(S_OK, engine_->CreateLegendPatch(layer, groups[0].classes[0], 0, &size, nullptr, nullptr, image, &written, 0,
                                               stream));
    EXPECT_EQ(c.width, written.cx);
    EXPECT_EQ(c.height, written.cy);
    std::string bytes;
    KRG::ReadAll(stream, &bytes);
    std::unique_ptr<KRG::Image> decoded;
    ASSERT_EQ(S_OK, KRG::Image::Decode(bytes, &decoded));
    EXPECT_EQ(c.width, decoded->Width());
    EXPECT_EQ(c.height, decoded->Height());
    // The stride is in bytes, so the row is added to the byte pointer before the cast; the column
    // then counts 4-byte pixels. For 40 x 20 that is row 10, column 20. Cairo keeps a pixel as a
    // native 32-bit value with red in bits 16 to 23, so an opaque (168, 0, 0) reads 0xFFA80000.
    uint32_t p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(decoded->Surface()) +
                                                   c.height / 2 * cairo_image_surface_get_stride(decoded->Surface()))[c.width / 2];
    Pixel centre{int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
    EXPECT_TRUE(Same(centre, c.centre, c.tolerance)) << centre.r << " " << centre.g << " " << centre.b;
  }
}

// A rule renderer draws like unique values on the rule-id field of its rule class: the
// sample's "CityRules" give San Marino (rule 2) its blue, Monaco (no rule) the colour of
// invalid rules, or nothing when invalid rules are not drawn.
TEST_F(EngineTest, RuleRendererDrawsByRuleId) {
  WKSEnvelope europe{-10, 30, 30, 60};
  // The second colour must agree with invalidRuleColor in the JSON below.
  const Pixel port{0, 92, 230}, invalid{255, 0, 255};
  for (bool drawInvalid : {true, false}) {
    SCOPED_TRACE(drawInvalid);
    LayerDescription cities;
    ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Cities"), cities));
    cities.renderer = FromJson(std::string(R"({"type": "CIMRuleRenderer", "ruleClassName": "CityRules", "drawInvalidRules": )") +
                               (drawInvalid ? "true" : "false") +
                               R"(, "invalidRuleColor": {"type": "CIMRGBColor", "values": [255, 0, 255, 100]}})");
    ASSERT_TRUE(cities.renderer);
    engine_->ApplyLayerDescription(cities);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = Export(13, europe, 0, &w, &h);
    ASSERT_EQ(1024, w);
    // Exact coordinates are needed because a marker covers just a few pixels: San Marino falls on
    // column 574, row 411, and Monaco on column 445, row 416.
    Pixel sanMarino = At(rgb, w, europe, h, 12.4417702, 43.9360958), monaco = At(rgb, w, europe, h, 7.4069132, 43.7396457);
    EXPECT_TRUE(Same(sanMarino, port, 1)) << sanMarino.r << " " << sanMarino.g << " " << sanMarino.b;
    if (drawInvalid) {
      EXPECT_TRUE(Same(monaco, invalid, 1)) << monaco.r << " " << monaco.g << " " << monaco.b;
    } else {
      // In a negative check a wide tolerance is the stricter one: even a colour merely close to
      // magenta would fail.
      EXPECT_FALSE(Same(monaco, invalid, 60)) << monaco.r << " " << monaco.g << " " << monaco.b;
    }
  }
}

}  // namespace
