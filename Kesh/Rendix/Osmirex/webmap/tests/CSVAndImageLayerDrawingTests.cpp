// A web map of an image layer under a CSV layer, converted and drawn by the map engine: the
// picture placed on its extent and the CSV rows as points, the CSV fetched from a loopback site.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <Formix/OgrBridge.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/IClone.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>

#include "EngineDrawingSupport.h"
#include "LocalSiteTest.h"
#include "PngBase64.h"
#include "TestSupport.h"
#include "WebMapTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace webmaptest;

// Two pixels, green then blue, as base64 PNG.
std::string TwoPixelPng() { return testsupport::TwoPixelPngBase64("/vsimem/webmap_two_pixels.png"); }

// Each test converts the map from WebMap(), draws it and compares pixels; the tests differ only in
// the converter settings put before that. SetUp() has to run first, because the CSV address
// contains the port it obtains.
class CSVAndImageLayerDrawing : public ovra::test::LocalSiteTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("webmap-file-drawing-" + std::to_string(getpid()));
    fs::create_directories(root_ / "site");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the site starts. The columns are name, y, x: West lies at x 5, East at x 15, both at
    // y 5.
    std::ofstream(root_ / "site" / "cities.csv", std::ios::binary) << "name,y,x\nWest,5,5\nEast,5,15\n";
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    ASSERT_GT(port_, 0);
    Allow(Site());
  }

  // The picture comes first and so lies beneath the cities. Its two pixels stretch over the 20 x
  // 10 extent, green for x 0 to 10 and blue for x 10 to 20.
  std::string WebMap() const {
    return R"({"version":"2.30","spatialReference":{"wkid":4326},"operationalLayers":[
 {"id":"picture","title":"Picture","type":"image","imageData":")" + TwoPixelPng() + R"(",
  "extent":{"xmin":0,"ymin":0,"xmax":20,"ymax":10,"spatialReference":{"wkid":4326}}},
 {"id":"cities","title":"Cities","layerType":"CSV","type":"CSV","url":"http://127.0.0.1:)" + std::to_string(port_) +
           R"(/cities.csv","locationInfo":{"latitudeFieldName":"y","longitudeFieldName":"x"},
  "layerDefinition":{"drawingInfo":{"renderer":{"type":"simple",
   "symbol":{"type":"ovraSMS","style":"ovraSMSSquare","size":12,"color":[220,0,0,255]}}}}}]})";
  }

  // Converts the web map, opens its map in the engine and exports 200 x 100 pixels over x 0..20.
  std::vector<unsigned char> Draw(int* width, int* height) {
    // The checks in this method are EXPECT, since gtest's ASSERT macros can't be used in a
    // function that returns a value.
    std::vector<unsigned char> rgb;
    ComPtr<ICIMMapDocument> converted;
    EXPECT_EQ(converter_.converter->ConvertWebMapToCIM(ParseObject(ole::FromUtf8(WebMap()).c_str()).get(), nullptr,
                                                       converted.GetAddressOf()),
              S_OK);
    // Any message from the converter fails the test, even if the conversion itself returned S_OK.
    for (const auto& message : converter_->Messages()) ADD_FAILURE() << message.text.str().c_str();
    // Returns no pixels and leaves width and height as they were. ExpectPixels() starts both at 0,
    // so its size checks stop it before it reads a colour.
    if (!converted) return rgb;
    EnginePicture picture;
    size_t layers = 0;
    EXPECT_EQ(DrawInEngine(converted, root_ / "files.msd", EngineDrawing{}, &picture, &layers), S_OK);
    EXPECT_EQ(2u, layers);
    *width = picture.width;
    *height = picture.height;
    return picture.rgb;
  }
  void ExpectPixels() {
    int width = 0, height = 0;
    const auto rgb = Draw(&width, &height);
    ASSERT_EQ(width, 200);
    ASSERT_EQ(height, 100);
    // One map unit is 10 pixels and rows count from the top, so West at (5, 5) falls on column 50,
    // row 50, and East on column 150. The picture is sampled at (20, 80) and (180, 20), well away
    // from both symbols.
    ExpectColours(rgb, width, {
                                  {"image, left pixel", 20, 80, {0, 200, 0}},
                                  {"image, right pixel", 180, 20, {0, 0, 200}},
                                  {"city West", 50, 50, {220, 0, 0}},
                                  {"city East", 150, 50, {220, 0, 0}},
                              });
  }

  Converter converter_;
};

TEST_F(CSVAndImageLayerDrawing, FilesInTheConvertersOwnFolderDraw) {
  ExpectPixels();
  // No settings were put, so the converter keeps its layer files in a folder of its own.
  EXPECT_FALSE(converter_->LayerFiles().OwnFolder().empty());
}

TEST_F(CSVAndImageLayerDrawing, FilesBesideTheGeodatabasePathDraw) {
  ComPtr<IPropertySet> settings = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
  ASSERT_TRUE(settings);
  // The test never creates features.gpkg; what counts is the folder its path names. The setting
  // has to be in place before ExpectPixels(), which does the conversion.
  settings->SetProperty(BString(L"GDBPath"), Variant((root_ / "features.gpkg").wstring().c_str()));
  ASSERT_EQ(converter_.converter->put_Settings(settings.get()), S_OK);
  ExpectPixels();
  EXPECT_TRUE(converter_->LayerFiles().OwnFolder().empty());
  size_t csv = 0, png = 0;
  // The iterator doesn't enter subfolders, so the served site/cities.csv is not counted and the
  // one .csv found is the converter's file. PNGs count only if their names start with "image_".
  for (const auto& entry : fs::directory_iterator(root_)) {
    csv += entry.path().extension() == ".csv";
    png += entry.path().extension() == ".png" && entry.path().filename().string().starts_with("image_");
  }
  EXPECT_EQ(1u, csv);
  EXPECT_EQ(1u, png);
}

// A black and a green pixel, with an opaque alpha band as the fourth when `bands` is 4.
std::string BlackAndGreenPng(int bands) {
  // The drivers have to be registered before "MEM" can be looked up by name.
  QzRegisterGdalDrivers();
  GDALDataset* mem = GetGDALDriverManager()->GetDriverByName("MEM")->Create("", 2, 1, bands, GDT_Byte, nullptr);
  // Rows are bands and columns are pixels: the first pixel is (0, 0, 0), the second (0, 200, 0).
  // The fourth row makes both opaque and is used only with four bands.
  const unsigned char values[4][2] = {{0, 0}, {0, 200}, {0, 0}, {255, 255}};
  for (int b = 0; b < bands; ++b)
    EXPECT_EQ(CE_None, mem->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, 2, 1, const_cast<unsigned char*>(values[b]),
                                                           2, 1, GDT_Byte, 0, 0, nullptr));
  // Marks the fourth band as transparency; its values alone don't say so.
  if (bands == 4) mem->GetRasterBand(4)->SetColorInterpretation(GCI_AlphaBand);
  const std::string out = testsupport::PngBase64Of(mem, "/vsimem/webmap_black_green.png");
  // Closed only after encoding, which reads the dataset.
  GDALClose(mem);
  return out;
}

// A picture's black pixels are its background and are not drawn, unless it is a four-band PNG,
// which carries its own transparency.
TEST(ImageLayerDrawing, BlackIsBackgroundUnlessAFourBandPngCarriesItsOwnTransparency) {
  ovra::test::TempDir dir;
  for (int bands : {3, 4}) {
    Converter converter;
    const std::string webMap =
        R"({"version":"2.30","spatialReference":{"wkid":4326},"operationalLayers":[
 {"id":"picture","title":"Picture","type":"image","imageData":")" + BlackAndGreenPng(bands) + R"(",
  "extent":{"xmin":0,"ymin":0,"xmax":20,"ymax":10,"spatialReference":{"wkid":4326}}}]})";
    ComPtr<ICIMMapDocument> converted;
    ASSERT_EQ(converter.converter->ConvertWebMapToCIM(ParseObject(ole::FromUtf8(webMap).c_str()).get(), nullptr,
                                                      converted.GetAddressOf()),
              S_OK);
    EnginePicture picture;
    // Each pass draws to its own file name, as both share one temporary folder.
    ASSERT_EQ(DrawInEngine(converted, dir.Path() / ("bands" + std::to_string(bands) + ".msd"), EngineDrawing{}, &picture),
              S_OK);
    // Checked before sampling, because the width is used to find a pixel in the buffer.
    ASSERT_EQ(picture.width, 200);
    const Rgb left = ColourAt(picture.rgb, picture.width, 20, 50);
    const Rgb right = ColourAt(picture.rgb, picture.width, 180, 50);
    // The green pixel must appear with either band count, which shows that the picture was drawn
    // at all before the black one is judged.
    EXPECT_EQ(right.g, 200) << bands << " bands";
    // With three bands the left half must be white, 255 + 255 + 255 = 765. With four, the alpha of
    // 255 makes the same black pixel opaque and the sum is 0.
    if (bands == 3)
      EXPECT_EQ(left.r + left.g + left.b, 3 * 255) << "the background shows through";
    else
      EXPECT_EQ(left.r + left.g + left.b, 0) << "the black pixel is drawn";
  }
}

}  // namespace
