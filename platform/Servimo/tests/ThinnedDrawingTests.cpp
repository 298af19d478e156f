// Thinned paths draw the sample map as the full vertices do: the image matches one drawn
// at four times the resolution (where thinning drops next to nothing) and scaled down.
#include <gdal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ServimoTestSupport.h"
#include "TestSupport.h"

#include <Qzbase/ClassRegistry.h>
#include <Servimo/DynamicMapService.h>
#include <Qzbase/GdalDrivers.h>

namespace {

class ThinnedDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::filesystem::temp_directory_path() / ("servimo_thinning_" + std::to_string(getpid()));
    std::filesystem::create_directories(out_);
    servimotest::OpenFirstMap((ovra::test::SamplesDir() / "countries.msd").string(), document_, map_);
    if (HasFatalFailure()) return;
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    engine_->SetPhysicalOutputDirectory(out_.wstring().c_str());
  }
  void TearDown() override { std::filesystem::remove_all(out_); }

  // Grey levels of an antialiased export of `extent`, `scale` times 1024 x 768 pixels at
  // `scale` times 96 dpi, averaged over scale x scale blocks.
  std::vector<double> Export(const WKSEnvelope& extent, int scale) {
    MapDescription map;
    map.extent = extent;
    engine_->ApplyMapDescription(map);
    _ImageDescriptionDef image;
    image.formatCode = 13;
    image.width = 1024 * scale;
    image.height = 768 * scale;
    image.dpi = 96.0 * scale;  // lines and outlines as wide on the map
    image.antialiasingMode = 8;
    _MapImageDef result;
    EXPECT_EQ(S_OK, engine_->ExportMapImage(nullptr, nullptr, image, &result));
    QzRegisterGdalDrivers();
    GDALDatasetH ds = GDALOpen(ole::ToUtf8(result.path.c_str()).c_str(), GA_ReadOnly);
    EXPECT_TRUE(ds);
    std::vector<double> grey(1024 * 768, 0.0);
    if (!ds) return grey;
    const int w = image.width, h = image.height;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    int bands[3] = {1, 2, 3};
    EXPECT_EQ(CE_None, GDALDatasetRasterIO(ds, GF_Read, 0, 0, w, h, rgb.data(), w, h, GDT_Byte, 3, bands, 3, w * 3, 1));
    GDALClose(ds);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
        grey[size_t(y / scale) * 1024 + x / scale] += (p[0] + p[1] + p[2]) / 3.0 / (scale * scale);
      }
    return grey;
  }

  std::filesystem::path out_;
  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  std::unique_ptr<DynamicMapService> engine_;
};

TEST_F(ThinnedDrawing, MatchesTheDrawingOfAllVertices) {
  // The countries only: markers and labels keep their size in pixels at any image size.
  for (long id : engine_->LayerIds()) {
    LayerDescription layer;
    ASSERT_TRUE(engine_->QueryLayerDescription(id, layer));
    BSTR name = nullptr;
    engine_->Layer(id)->get_Name(&name);
    layer.visible = std::wstring(name ? name : L"") == L"Countries";
    layer.showLabels = false;
    SysFreeString(name);
    engine_->ApplyLayerDescription(layer);
  }
  for (const WKSEnvelope& extent : {WKSEnvelope{-180, -90, 180, 90}, WKSEnvelope{-10, 35, 30, 65}}) {
    SCOPED_TRACE(extent.XMin);
    std::vector<double> thinned = Export(extent, 1), full = Export(extent, 4);
    double total = 0;
    size_t far = 0, drawn = 0;
    for (size_t i = 0; i < thinned.size(); ++i) {
      double d = std::abs(thinned[i] - full[i]);
      total += d;
      far += d > 48;
      drawn += thinned[i] < 250;
    }
    EXPECT_GT(drawn, thinned.size() / 10);  // countries were drawn
    EXPECT_LT(total / thinned.size(), 0.6);
    EXPECT_LT(far, thinned.size() / 5000);
  }
}

}  // namespace
