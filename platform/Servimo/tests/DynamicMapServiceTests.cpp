#include <gdal.h>
#include <gtest/gtest.h>

#include <Formix/OgrBridge.h>
#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGStreams.h>
#include <gdal_utils.h>
#include <unistd.h>
#include <Qzbase/ClassRegistry.h>
#include <Servimo/DynamicMapService.h>

#include <cstdlib>
#include <filesystem>

namespace {

std::string Samples() {
  const char* dir = std::getenv("OVRA_SAMPLES");
  return dir ? dir : "samples";
}

struct Pixel {
  int r, g, b;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, document_.OutVoid()));
    std::wstring path = ole::FromUtf8(Samples() + "/countries.msd");
    ASSERT_EQ(S_OK, document_->Open(path.c_str(), 0));
    ComPtr<IEnumCIMItems> items;
    ASSERT_EQ(S_OK, document_->GetItems(ovraProjectItemMap, &items));
    ComPtr<IUnknown> item;
    ASSERT_EQ(S_OK, items->Next(&item));
    ComPtr<ICIMMapDefinition> definition = item.As<ICIMMapDefinition>();
    ASSERT_EQ(S_OK, CreateMEMap(definition, document_.As<ICIMRepository>(), &map_));
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    out_ = std::filesystem::temp_directory_path() / ("servimo_tests_" + std::to_string(getpid()));
    std::filesystem::create_directories(out_);
    engine_->SetPhysicalOutputDirectory(out_.wstring().c_str());
  }
  void TearDown() override { std::filesystem::remove_all(out_); }

  // Exports at `extent` (EPSG code `epsg`) and returns the decoded RGB pixels.
  std::vector<uint8_t> Export(int code, WKSEnvelope extent, int epsg, int* w, int* h) {
    MapDescription map;
    map.extent = extent;
    if (epsg) {
      OGRSpatialReference sr;
      sr.importFromEPSG(epsg);
      ComPtr<ISpatialReference> reference;
      formix::CreateSpatialReference(&sr, &reference);
      map.spatialReference = reference.As<IUnknown>();
    }
    engine_->ApplyMapDescription(map);
    _ImageDescriptionDef image;
    image.formatCode = code;
    image.width = 1024;
    image.height = 768;
    _MapImageDef result;
    EXPECT_EQ(S_OK, engine_->ExportMapImage(nullptr, nullptr, image, &result));
    engine_->ResetToDefaultView();
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(ole::ToUtf8(result.path.c_str()).c_str(), GA_ReadOnly);
    EXPECT_TRUE(ds);
    if (!ds) return {};
    *w = GDALGetRasterXSize(ds), *h = GDALGetRasterYSize(ds);
    std::vector<uint8_t> rgb(size_t(*w) * *h * 3);
    GDALDatasetH expanded = ds;
    if (GDALGetRasterColorTable(GDALGetRasterBand(ds, 1))) {
      char* args[] = {(char*)"-expand", (char*)"rgb", nullptr};
      GDALTranslateOptions* options = GDALTranslateOptionsNew(args, nullptr);
      expanded = GDALTranslate("/vsimem/servimo_expanded.tif", ds, options, nullptr);
      GDALTranslateOptionsFree(options);
    }
    int bands[3] = {1, 2, 3};
    EXPECT_EQ(CE_None, GDALDatasetRasterIO(expanded, GF_Read, 0, 0, *w, *h, rgb.data(), *w, *h, GDT_Byte, 3, bands, 3, *w * 3, 1));
    if (expanded != ds) GDALClose(expanded);
    GDALClose(ds);
    return rgb;
  }
  static Pixel At(const std::vector<uint8_t>& rgb, int w, const WKSEnvelope& e, int h, double x, double y) {
    int px = int((x - e.XMin) / (e.XMax - e.XMin) * w), py = int((e.YMax - y) / (e.YMax - e.YMin) * h);
    const uint8_t* p = &rgb[(size_t(py) * w + px) * 3];
    return Pixel{p[0], p[1], p[2]};
  }

  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  std::unique_ptr<DynamicMapService> engine_;
  std::filesystem::path out_;
};

bool Same(Pixel a, Pixel b, int tolerance = 6) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST_F(EngineTest, ExportsCountriesAndCitiesAsPngAndJpeg) {
  // Western Europe, 40 x 30 degrees: 1024 x 768 keeps the aspect ratio.
  WKSEnvelope e{-10, 30, 30, 60};
  for (int code : {13, 5, 4, 1}) {
    SCOPED_TRACE(code);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = Export(code, e, 0, &w, &h);
    ASSERT_EQ(1024, w);
    ASSERT_EQ(768, h);
    int tolerance = code == 1 ? 12 : code == 4 ? 10 : 2;
    Pixel sea = At(rgb, w, e, h, -8, 45);  // Bay of Biscay
    EXPECT_TRUE(Same(sea, Pixel{253, 253, 253}, tolerance));
    Pixel france = At(rgb, w, e, h, 2.5, 46.5), spain = At(rgb, w, e, h, -4, 40), germany = At(rgb, w, e, h, 10, 51);
    EXPECT_FALSE(Same(france, sea, tolerance));
    // A unique value renderer: neighbours of different classes differ.
    EXPECT_FALSE(Same(france, spain, 2) && Same(france, germany, 2));
    Pixel paris = At(rgb, w, e, h, 2.35, 48.86);
    EXPECT_FALSE(Same(paris, france, 2));
  }
}

TEST_F(EngineTest, ProjectsOnTheFly) {
  WKSEnvelope e{-1113195, 3503549, 3339585, 6446275};  // about -10..30 E, 30..50 N in EPSG:3857
  int w = 0, h = 0;
  std::vector<uint8_t> rgb = Export(13, e, 3857, &w, &h);
  ASSERT_EQ(1024, w);
  Pixel sea = At(rgb, w, e, h, -890000, 5620000);          // -8 E, 45 N
  Pixel spain = At(rgb, w, e, h, -445000, 4865942);       // -4 E, 40 N
  EXPECT_TRUE(Same(sea, Pixel{253, 253, 253}, 2));
  EXPECT_FALSE(Same(spain, sea, 2));
}

TEST_F(EngineTest, ScaleAndPointConversionsAt96Dpi) {
  MapDescription map;
  map.extent = WKSEnvelope{0, 0, 10, 5};
  _ImageDescriptionDef image;
  image.width = 1000;
  image.height = 500;
  // 10 degrees on the WGS 84 equator over 1000 / 96 inches.
  double expected = 10 * 6378137.0 * M_PI / 180.0 / (1000.0 / 96.0 * 0.0254);
  EXPECT_NEAR(expected, engine_->ComputeScale(map, image), 1e-6 * expected);
  std::vector<WKSPoint> screen{{0, 0}, {500, 250}, {1000, 500}}, mapped, back;
  ASSERT_EQ(S_OK, engine_->ToMapPoints(map, image, screen, mapped));
  EXPECT_DOUBLE_EQ(0.0, mapped[0].X);
  EXPECT_DOUBLE_EQ(5.0, mapped[0].Y);
  EXPECT_DOUBLE_EQ(5.0, mapped[1].X);
  EXPECT_DOUBLE_EQ(2.5, mapped[1].Y);
  ASSERT_EQ(S_OK, engine_->FromMapPoints(map, image, mapped, back));
  EXPECT_DOUBLE_EQ(1000.0, back[2].X);
  EXPECT_DOUBLE_EQ(500.0, back[2].Y);
  // A wider image widens the extent around its centre.
  image.width = 2000;
  ASSERT_EQ(S_OK, engine_->ToMapPoints(map, image, screen, mapped));
  EXPECT_DOUBLE_EQ(-5.0, mapped[0].X);
}

TEST_F(EngineTest, RefusesBadRequestsWithoutWritingFiles) {
  struct Case {
    int code, width, height;
    bool missingDirectory;
  } cases[] = {{13, 0, 100, false}, {13, 100, -1, false}, {13, 20000, 100, false}, {6, 100, 100, false}, {13, 100, 100, true}};
  for (const Case& c : cases) {
    _ImageDescriptionDef image;
    image.formatCode = c.code;
    image.width = c.width;
    image.height = c.height;
    if (c.missingDirectory) engine_->SetPhysicalOutputDirectory(L"/no/such/output/directory");
    _MapImageDef result;
    EXPECT_TRUE(FAILED(engine_->ExportMapImage(nullptr, nullptr, image, &result)));
    EXPECT_TRUE(FAILED(result.result));
    EXPECT_TRUE(result.path.IsEmpty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(out_));
}

TEST_F(EngineTest, LayersLegendsAndPatches) {
  IMELayer* countries = nullptr;
  for (long id : engine_->LayerIds()) {
    BSTR name = nullptr;
    engine_->Layer(id)->get_Name(&name);
    if (std::wstring(name) == L"Countries") countries = engine_->Layer(id);
    SysFreeString(name);
    VARIANT_BOOL valid = VARIANT_FALSE;
    engine_->Layer(id)->get_Valid(&valid);
    EXPECT_EQ(VARIANT_TRUE, valid);
  }
  ASSERT_TRUE(countries);
  std::vector<LegendGroupInfo> groups;
  ASSERT_TRUE(engine_->GetLegend(countries, &groups));
  ASSERT_FALSE(groups[0].classes.empty());
  _ImageDescriptionDef image;
  image.formatCode = 13;
  SIZE size{40, 20}, written{};
  ComPtr<IStream> stream;
  ASSERT_EQ(S_OK, KRG::CreateKRGMemoryStream(0, &stream));
  ASSERT_EQ(S_OK, engine_->CreateLegendPatch(countries, groups[0].classes[0], 0, &size, nullptr, nullptr, image, &written,
                                             0, stream));
  EXPECT_EQ(40, written.cx);
  std::string bytes;
  KRG::ReadAll(stream, &bytes);
  std::unique_ptr<KRG::Image> decoded;
  ASSERT_EQ(S_OK, KRG::Image::Decode(bytes, &decoded));
  EXPECT_EQ(40, decoded->Width());
  EXPECT_EQ(20, decoded->Height());
}

}  // namespace
