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

#include "LocalSiteTest.h"
#include "PngBase64.h"
#include "TestSupport.h"
#include "WebMapTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace webmaptest;

struct Rgb {
  int r = -1, g = -1, b = -1;
};

// Two pixels, green then blue, as base64 PNG.
std::string TwoPixelPng() { return testsupport::TwoPixelPngBase64("/vsimem/webmap_two_pixels.png"); }

class CSVAndImageLayerDrawing : public ovra::test::LocalSiteTest {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("webmap-file-drawing-" + std::to_string(getpid()));
    fs::create_directories(root_ / "site");
    std::ofstream(root_ / "site" / "cities.csv", std::ios::binary) << "name,y,x\nWest,5,5\nEast,5,15\n";
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    ASSERT_GT(port_, 0);
    Allow(L"127.0.0.1");
  }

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
    std::vector<unsigned char> rgb;
    ComPtr<ICIMMapDocument> converted;
    EXPECT_EQ(converter_.converter->ConvertWebMapToCIM(ParseObject(ole::FromUtf8(WebMap()).c_str()).get(), nullptr,
                                                       converted.GetAddressOf()),
              S_OK);
    for (const auto& message : converter_->Messages()) ADD_FAILURE() << message.text.str().c_str();
    if (!converted) return rgb;
    ComPtr<IProjectDocument> project = ovra::CreateProjectDocument();
    EXPECT_EQ(project->New((root_ / "files.msd").wstring().c_str()), S_OK);
    ComPtr<ICIMMapDocument> held;
    EXPECT_EQ(project->get_Document(held.GetAddressOf()), S_OK);
    EXPECT_EQ(held.As<IClone>()->Assign(converted.As<IClone>().get()), S_OK);
    ComPtr<IEnumCIMItems> items;
    ComPtr<IUnknown> item;
    EXPECT_EQ(project->GetItems(ovraProjectItemMap, &items), S_OK);
    EXPECT_EQ(items->Next(&item), S_OK);
    ComPtr<IMEMap> map;
    EXPECT_EQ(CreateMEMap(item.As<ICIMMapDefinition>().get(), project.As<ICIMRepository>().get(), &map), S_OK);
    if (!map) return rgb;
    DynamicMapService engine(map.get(), ConfigurationParameters{}, project.As<ICIMRepository>().get(), false);
    engine.SetPhysicalOutputDirectory(root_.wstring().c_str());
    EXPECT_EQ(2u, engine.LayerIds().size());
    for (long id : engine.LayerIds()) {
      VARIANT_BOOL valid = VARIANT_FALSE;
      engine.Layer(id)->get_Valid(&valid);
      BString error;
      engine.Layer(id)->get_ConnectionError(error.Out());
      EXPECT_EQ(valid, VARIANT_TRUE) << error.ToUtf8();
    }
    MapDescription description;
    description.extent = WKSEnvelope{0, 0, 20, 10};
    OGRSpatialReference sr;
    sr.importFromEPSG(4326);
    sr.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    ComPtr<ISpatialReference> reference;
    formix::CreateSpatialReference(&sr, &reference);
    description.spatialReference = reference.As<IUnknown>();
    engine.ApplyMapDescription(description);
    _ImageDescriptionDef image;
    image.formatCode = 13;
    image.width = 200;
    image.height = 100;
    _MapImageDef result;
    EXPECT_EQ(engine.ExportMapImage(nullptr, nullptr, image, &result), S_OK);
    GDALDatasetH ds = GDALOpen(ole::ToUtf8(result.path.c_str()).c_str(), GA_ReadOnly);
    EXPECT_TRUE(ds);
    if (!ds) return rgb;
    *width = GDALGetRasterXSize(ds);
    *height = GDALGetRasterYSize(ds);
    rgb.resize(size_t(*width) * size_t(*height) * 3);
    int bands[3] = {1, 2, 3};
    EXPECT_EQ(GDALDatasetRasterIO(ds, GF_Read, 0, 0, *width, *height, rgb.data(), *width, *height, GDT_Byte, 3, bands, 3,
                                  *width * 3, 1),
              CE_None);
    GDALClose(ds);
    return rgb;
  }
  void ExpectPixels() {
    int width = 0, height = 0;
    const auto rgb = Draw(&width, &height);
    ASSERT_EQ(width, 200);
    ASSERT_EQ(height, 100);
    struct Expected {
      const char* what;
      int x, y;
      Rgb colour;
    } expected[] = {
        {"image, left pixel", 20, 80, {0, 200, 0}},
        {"image, right pixel", 180, 20, {0, 0, 200}},
        {"city West", 50, 50, {220, 0, 0}},
        {"city East", 150, 50, {220, 0, 0}},
    };
    for (const auto& e : expected) {
      const size_t at = (size_t(e.y) * size_t(width) + size_t(e.x)) * 3;
      ASSERT_LT(at + 2, rgb.size());
      EXPECT_NEAR(rgb[at], e.colour.r, 3) << e.what;
      EXPECT_NEAR(rgb[at + 1], e.colour.g, 3) << e.what;
      EXPECT_NEAR(rgb[at + 2], e.colour.b, 3) << e.what;
    }
  }

  Converter converter_;
};

TEST_F(CSVAndImageLayerDrawing, FilesInTheConvertersOwnFolderDraw) {
  ExpectPixels();
  EXPECT_FALSE(converter_->LayerFiles().OwnFolder().empty());
}

TEST_F(CSVAndImageLayerDrawing, FilesBesideTheGeodatabasePathDraw) {
  ComPtr<IPropertySet> settings = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
  ASSERT_TRUE(settings);
  settings->SetProperty(BString(L"GDBPath"), Variant((root_ / "features.gpkg").wstring().c_str()));
  ASSERT_EQ(converter_.converter->put_Settings(settings.get()), S_OK);
  ExpectPixels();
  EXPECT_TRUE(converter_->LayerFiles().OwnFolder().empty());
  size_t csv = 0, png = 0;
  for (const auto& entry : fs::directory_iterator(root_)) {
    csv += entry.path().extension() == ".csv";
    png += entry.path().extension() == ".png" && entry.path().filename().string().starts_with("image_");
  }
  EXPECT_EQ(1u, csv);
  EXPECT_EQ(1u, png);
}

}  // namespace
