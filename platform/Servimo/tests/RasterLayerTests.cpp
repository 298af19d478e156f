// Raster layers: the sample relief under the countries (samples/relief.msd).
#include <gdal.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>

#include "ServimoTestSupport.h"
#include "TestSupport.h"

#include <Formix/OgrBridge.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>
#include <Servimo/DynamicMapService.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <Qzbase/GdalDrivers.h>

namespace {

// The relief raster layer is drawn through the map service and its pixels are compared with values
// worked out independently from the raster file. The fixture opens the sample document and builds
// an engine on its map; tests then change layer state, call Export and examine the decoded image.
// Layer descriptions and resampling are set before Export, since they act on the drawing that
// follows. Expected pixels come from GDAL's warper, from blending arithmetic or from the raster's
// own cells. One test opens an altered document instead, to see how a layer without its raster
// behaves.
std::string Samples() { return ovra::test::SamplesDir().string(); }

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Pixels are stored as RGB triples, row by row, without a bounds check. Export returns an empty
  // image when decoding fails, so tests assert the size before reading pixels.
  int At(int x, int y, int channel = 0) const { return rgb[(size_t(y) * width + x) * 3 + channel]; }
};

class RasterLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    Open(Samples() + "/relief.msd");
  }
  void Open(const std::string& path) {
    servimotest::OpenFirstMap(path, document_, map_);
    // A fatal assertion inside the helper returns only from the helper, so this check keeps the
    // engine from being built on a map that was not opened.
    if (HasFatalFailure()) return;
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    engine_->SetPhysicalOutputDirectory(dir_.Path().wstring().c_str());
  }
  long IdOf(const std::wstring& name) const { return servimotest::LayerId(*engine_, name); }
  // Shows only the relief, with `transparency` (-1: the layer's own).
  void ReliefOnly(double transparency = -1) {
    // Both descriptions are read first and applied back with one field changed, so the layers'
    // other settings stay as they were.
    LayerDescription countries, relief;
    ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Countries"), countries));
    ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Relief"), relief));
    countries.visible = false;
    relief.transparency = transparency;
    engine_->ApplyLayerDescription(countries);
    engine_->ApplyLayerDescription(relief);
  }
  void SetResampling(LONG type) {
    ComPtr<ICIMLayerDefinition> definition;
    ASSERT_EQ(S_OK, engine_->Layer(IdOf(L"Relief"))->get_LayerDefinition(&definition));
    // The type is set on the definition the layer hands out and nothing is passed back, so the
    // tests depend on the next export seeing the change there.
    ASSERT_EQ(S_OK, definition.As<ICIMRasterLayerDefinition>()->put_ResamplingType(type));
  }
  // Exports `extent` (EPSG `epsg`) as a 24-bit PNG of w x h and decodes it.
  Image Export(WKSEnvelope extent, int epsg, int w, int h) {
    MapDescription map;
    map.extent = extent;
    OGRSpatialReference sr;
    sr.importFromEPSG(epsg);
    ComPtr<ISpatialReference> reference;
    formix::CreateSpatialReference(&sr, &reference);
    map.spatialReference = reference.As<IUnknown>();
    engine_->ApplyMapDescription(map);
    _ImageDescriptionDef description;
    description.formatCode = 13;
    description.width = w;
    description.height = h;
    _MapImageDef result;
    // EXPECT is used because a fatal assertion needs a void function; a failed export goes on to
    // the null check below.
    EXPECT_EQ(S_OK, engine_->ExportMapImage(nullptr, nullptr, description, &result));
    Image image;
    QzRegisterGdalDrivers();
    GDALDatasetH ds = GDALOpen(ole::ToUtf8(result.path.c_str()).c_str(), GA_ReadOnly);
    EXPECT_TRUE(ds);
    if (!ds) return image;
    image.width = GDALGetRasterXSize(ds), image.height = GDALGetRasterYSize(ds);
    image.rgb.resize(size_t(image.width) * image.height * 3);
    int bands[3] = {1, 2, 3};
    // A pixel step of 3, a line step of width * 3 and a band step of 1 interleave the three bands
    // into the layout At reads.
    EXPECT_EQ(CE_None, GDALDatasetRasterIO(ds, GF_Read, 0, 0, image.width, image.height, image.rgb.data(), image.width,
                                           image.height, GDT_Byte, 3, bands, 3, image.width * 3, 1));
    GDALClose(ds);
    return image;
  }

  // Declared first and therefore destroyed last, after the engine that writes its images into this
  // directory.
  ovra::test::TempDir dir_{"servimo-raster"};
  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  std::unique_ptr<DynamicMapService> engine_;
};

// The sample map's background.
constexpr int kBackground = 253;

TEST_F(RasterLayerTest, ReprojectedRasterMatchesTheWarper) {
  ReliefOnly();
  // The extent is 4:3 like each of the image sizes, so pixels are square: 62500 m at 512 wide and
  // 250000 m at 128.
  const WKSEnvelope e{-16e6, -12e6, 16e6, 12e6};
  // The smaller images read the raster's overviews of a half and a quarter.
  for (auto [resampling, w, h] :
       {std::tuple{"near", 512, 384}, {"bilinear", 512, 384}, {"bilinear", 256, 192}, {"bilinear", 128, 96}}) {
    SCOPED_TRACE(std::string(resampling) + " " + std::to_string(w));
    SetResampling(std::string(resampling) == "near" ? ovraCIMRasterResamplingNearestNeighbor
                                                     : ovraCIMRasterResamplingBilinearInterpolation);
    Image drawn = Export(e, 3857, w, h);
    ASSERT_EQ(w, drawn.width);
    ASSERT_EQ(h, drawn.height);

    // The same raster through the warping tool, with an alpha band of its coverage.
    GDALDatasetH source = GDALOpen((Samples() + "/relief.tif").c_str(), GA_ReadOnly);
    ASSERT_TRUE(source);
    const std::string te[] = {std::to_string(e.XMin), std::to_string(e.YMin), std::to_string(e.XMax), std::to_string(e.YMax)};
    const std::string ws = std::to_string(w), hs = std::to_string(h);
    // The list holds bare pointers into te, ws and hs, so those strings must live until the
    // options are parsed; the final nullptr ends it.
    const char* args[] = {"-of", "MEM", "-t_srs", "EPSG:3857", "-te", te[0].c_str(), te[1].c_str(), te[2].c_str(), te[3].c_str(),
                          "-ts", ws.c_str(), hs.c_str(), "-r", resampling, "-dstalpha", nullptr};
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(args), nullptr);
    ASSERT_TRUE(options);
    int usageError = FALSE;
    GDALDatasetH warped = GDALWarp("", nullptr, 1, &source, options, &usageError);
    GDALWarpAppOptionsFree(options);
    ASSERT_TRUE(warped);
    std::vector<uint8_t> gray(size_t(w) * h), alpha(size_t(w) * h);
    ASSERT_EQ(CE_None, GDALRasterIO(GDALGetRasterBand(warped, 1), GF_Read, 0, 0, w, h, gray.data(), w, h, GDT_Byte, 0, 0));
    ASSERT_EQ(CE_None, GDALRasterIO(GDALGetRasterBand(warped, 2), GF_Read, 0, 0, w, h, alpha.data(), w, h, GDT_Byte, 0, 0));
    GDALClose(warped);
    GDALClose(source);

    // Composited over the background, within rounding.
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        size_t i = size_t(y) * w + x;
        // Adding 127 rounds the division to nearest. Gray 100 with alpha 128 gives (12800 + 32131
        // + 127) / 255 = 176, and alpha 0 leaves the background's 253.
        int expected = (gray[i] * alpha[i] + kBackground * (255 - alpha[i]) + 127) / 255;
        // All three channels are held to the one gray value, so a colour tint would fail as well.
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(drawn.At(x, y, c) - expected));
      }
    EXPECT_LE(worst, 1);
  }
}

TEST_F(RasterLayerTest, TransparencyBlendsWithWhatIsBelow) {
  const WKSEnvelope e{-40, -30, 40, 30};
  ReliefOnly();
  Image opaque = Export(e, 4326, 400, 300);
  ReliefOnly(50);
  Image half = Export(e, 4326, 400, 300);
  ASSERT_EQ(400, half.width);
  int off = 0, shaded = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      int g = opaque.At(x, y);
      // Counting darker pixels guards the comparison: a picture of background alone would blend
      // into itself and pass.
      shaded += g < 200;
      // At 50 percent the result is the mean with the background, rounded up: 100 becomes (100 +
      // 253 + 1) / 2 = 177.
      off += std::abs(half.At(x, y) - (g + kBackground + 1) / 2) > 1;
    }
  EXPECT_GT(shaded, 100);  // the relief shows darker slopes
  EXPECT_EQ(0, off);
}

TEST_F(RasterLayerTest, MissingRasterMakesTheLayerInvalid) {
  IMELayer* relief = engine_->Layer(IdOf(L"Relief"));
  ASSERT_TRUE(relief);
  VARIANT_BOOL valid = VARIANT_FALSE;
  relief->get_Valid(&valid);
  EXPECT_EQ(VARIANT_TRUE, valid);
  LONG flags = 0;
  relief->get_Capabilities(&flags);
  // Equality, not a bit test: the layer must report drawing and no other capability.
  EXPECT_EQ(ovraMELayerCanDraw, flags);
  ComPtr<IEnvelope> extent;
  ASSERT_EQ(S_OK, relief->get_Extent(&extent));
  double x0, y0, x1, y1;
  extent->QueryCoords(&x0, &y0, &x1, &y1);
  EXPECT_EQ(-180, x0);
  EXPECT_EQ(90, y1);

  // The document naming a raster that is not there, beside the sample's data.
  std::ifstream in(Samples() + "/relief.msd");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The copy is saved in another directory, so the relative database paths are made absolute and
  // only the raster's name leads nowhere. The second pattern includes the closing quote, which
  // keeps it from matching the geopackage entry.
  for (auto [from, to] : {std::pair<std::string, std::string>{"\"relief.tif\"", "\"no_such_relief.tif\""},
                          {"DATABASE=.\"", "DATABASE=" + std::filesystem::absolute(Samples()).string() + "\""},
                          {"DATABASE=naturalearth.gpkg", "DATABASE=" + std::filesystem::absolute(Samples() + "/naturalearth.gpkg").string()}}) {
    size_t at = text.find(from);
    // A pattern missing from the sample stops the test here, before replace is given an invalid
    // position.
    ASSERT_NE(std::string::npos, at) << from;
    text.replace(at, from.size(), to);
  }
  const std::string path = (dir_.Path() / "missing.msd").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before Open
  // reads it.
  std::ofstream(path) << text;
  Open(path);
  // Open has replaced the engine, so the layer pointer is fetched again from the new one.
  relief = engine_->Layer(IdOf(L"Relief"));
  ASSERT_TRUE(relief);
  relief->get_Valid(&valid);
  EXPECT_EQ(VARIANT_FALSE, valid);
  BSTR error = nullptr;
  relief->get_ConnectionError(&error);
  EXPECT_NE(std::wstring::npos, std::wstring(error ? error : L"").find(L"no_such_relief.tif")) << (error ? error : L"");
  // The string belongs to the caller and is freed after its last use in the failure message.
  SysFreeString(error);
  EXPECT_TRUE(FAILED(ComPtr<IMELayer>(relief).As<IMEDataReconnect>()->Reconnect()));
  // The countries still draw over the background.
  Image image = Export(WKSEnvelope{-10, 30, 30, 60}, 4326, 400, 300);
  ASSERT_EQ(400, image.width);
  // A pixel is 0.1 degree here, so (20, 150) lies at longitude -8, latitude 45.
  EXPECT_EQ(kBackground, image.At(20, 150));  // the Atlantic
}

TEST_F(RasterLayerTest, NearestKeepsPixelsBilinearBlends) {
  // 8 image pixels a raster pixel, aligned with the raster's grid.
  ReliefOnly();
  // 20 degrees over 320 pixels are 16 pixels a degree, or 8 for each half-degree raster cell.
  // Longitude 0 starts column 360 and latitude 55 starts row 70.
  const WKSEnvelope e{0, 40, 20, 55};
  SetResampling(ovraCIMRasterResamplingNearestNeighbor);
  Image nearest = Export(e, 4326, 320, 240);
  SetResampling(ovraCIMRasterResamplingBilinearInterpolation);
  Image bilinear = Export(e, 4326, 320, 240);
  ASSERT_EQ(320, nearest.width);
  ASSERT_EQ(320, bilinear.width);

  // The raster's own pixels of the extent: columns 360-399, rows 70-99.
  GDALDatasetH source = GDALOpen((Samples() + "/relief.tif").c_str(), GA_ReadOnly);
  ASSERT_TRUE(source);
  std::vector<uint8_t> own(40 * 30);
  ASSERT_EQ(CE_None, GDALRasterIO(GDALGetRasterBand(source, 1), GF_Read, 360, 70, 40, 30, own.data(), 40, 30, GDT_Byte, 0, 0));
  GDALClose(source);

  int nearestOff = 0, differ = 0, nearestStep = 0, bilinearStep = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      // Integer division maps each 8 x 8 block to its cell: pixel (17, 9) reads row 1, column 2,
      // which is own[42].
      nearestOff += nearest.At(x, y) != own[size_t(y / 8) * 40 + x / 8];
      differ += std::abs(bilinear.At(x, y) - nearest.At(x, y)) > 1;
      if (x > 0) {
        nearestStep = std::max(nearestStep, std::abs(nearest.At(x, y) - nearest.At(x - 1, y)));
        bilinearStep = std::max(bilinearStep, std::abs(bilinear.At(x, y) - bilinear.At(x - 1, y)));
      }
    }
  EXPECT_EQ(0, nearestOff);  // every image pixel is its raster pixel
  // At least 5 percent of the pixels, 3840 of 76800, must differ, which shows that the resampling
  // setting took effect.
  EXPECT_GT(differ, 320 * 240 / 20);
  // Bilinear spreads each step over the eight pixels between two raster pixels' centres.
  EXPECT_GT(nearestStep, 16);
  // A nearest step of 40 becomes about 5 a pixel when spread over eight; the limit of a quarter,
  // 10, leaves room for rounding.
  EXPECT_LE(bilinearStep, nearestStep / 4);
}

}  // namespace
