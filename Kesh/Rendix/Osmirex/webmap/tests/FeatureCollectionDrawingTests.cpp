// A web map whose data travel with it, converted and drawn by the map engine: continents in
// their unique value colours and two capitals with symbols of their own, from memory and from
// a "GDBPath" GeoPackage.
#include <gdal.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <Formix/OgrBridge.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>
#include <ogr_spatialref.h>

#include "EngineDrawingSupport.h"
#include "TestSupport.h"
#include "WebMapTestSupport.h"

namespace {

using namespace webmaptest;

// Two continents side by side (x 0..10 and 10..20, y 0..10) coloured by "continent", and two
// capitals, one of them drawn with a symbol of its own.
const char* kWebMap = R"({"version":"2.30","spatialReference":{"wkid":4326},"operationalLayers":[
 {"id":"countries","title":"Countries","featureCollection":{"layers":[
  {"layerDefinition":{"name":"Countries","geometryType":"ovraGeometryPolygon",
    "fields":[{"name":"OBJECTID","type":"ovraFieldTypeOID"},{"name":"continent","type":"ovraFieldTypeString"}],
    "drawingInfo":{"renderer":{"type":"uniqueValue","field1":"continent","uniqueValueInfos":[
      {"value":"Africa","label":"Africa","symbol":{"type":"ovraSFS","style":"ovraSFSSolid","color":[230,120,20,255]}},
      {"value":"Europe","label":"Europe","symbol":{"type":"ovraSFS","style":"ovraSFSSolid","color":[30,90,200,255]}}]}}},
   "featureSet":{"geometryType":"ovraGeometryPolygon","spatialReference":{"wkid":4326},"features":[
    {"geometry":{"rings":[[[0,0],[0,10],[10,10],[10,0],[0,0]]]},"attributes":{"OBJECTID":1,"continent":"Africa"}},
    {"geometry":{"rings":[[[10,0],[10,10],[20,10],[20,0],[10,0]]]},"attributes":{"OBJECTID":2,"continent":"Europe"}}]}}]}},
 {"id":"capitals","title":"Capitals","featureCollection":{"layers":[
  {"layerDefinition":{"name":"Capitals","geometryType":"ovraGeometryPoint",
    "fields":[{"name":"OBJECTID","type":"ovraFieldTypeOID"},{"name":"name","type":"ovraFieldTypeString"}],
    "drawingInfo":{"renderer":{"type":"simple","symbol":{"type":"ovraSMS","style":"ovraSMSSquare","size":12,"color":[0,0,0,255]}}}},
   "featureSet":{"geometryType":"ovraGeometryPoint","spatialReference":{"wkid":4326},"features":[
    {"geometry":{"x":5,"y":5},"attributes":{"OBJECTID":1,"name":"South"}},
    {"geometry":{"x":15,"y":5},"attributes":{"OBJECTID":2,"name":"North"},
     "symbol":{"type":"ovraSMS","style":"ovraSMSSquare","size":12,"color":[240,0,200,255]}}]}}]}}]})";

class FeatureCollectionDrawing : public ::testing::Test {
 protected:
  // Converts the web map, opens its map in the engine and exports 200 x 100 pixels over x 0..20.
  // `countriesDefinition` goes into the countries' layer definition.
  std::vector<unsigned char> Draw(int* width, int* height, HRESULT* exported = nullptr,
                                  const std::string& countriesDefinition = "") {
    std::vector<unsigned char> rgb;
    std::string text = webMap_;
    if (!countriesDefinition.empty()) {
      const std::string anchor = R"("name":"Countries",)";
      text.replace(text.find(anchor), anchor.size(), anchor + countriesDefinition + ",");
    }
    ComPtr<ICIMMapDocument> converted;
    EXPECT_EQ(converter_.converter->ConvertWebMapToCIM(ParseObject(ole::FromUtf8(text).c_str()).get(), nullptr,
                                                       converted.GetAddressOf()),
              S_OK);
    if (!converted) return rgb;
    EnginePicture picture;
    const HRESULT hr =
        DrawInEngine(converted, dir_.Path() / "collected.msd", EngineDrawing{extent_, imageWidth_, reopen_}, &picture);
    if (exported) *exported = hr;
    else EXPECT_EQ(hr, S_OK);
    *width = picture.width;
    *height = picture.height;
    return picture.rgb;
  }
  void ExpectPixels() {
    int width = 0, height = 0;
    const auto rgb = Draw(&width, &height);
    ASSERT_EQ(width, 200);
    ASSERT_EQ(height, 100);
    ExpectColours(rgb, width, {
                                  {"Africa", 20, 80, {230, 120, 20}},
                                  {"Europe", 180, 20, {30, 90, 200}},
                                  {"capital of the simple renderer", 50, 50, {0, 0, 0}},
                                  {"capital with its own symbol", 150, 50, {240, 0, 200}},
                              });
  }

  ovra::test::TempDir dir_;
  Converter converter_;
  bool reopen_ = false;
  std::string webMap_ = kWebMap;
  WKSEnvelope extent_{0, 0, 20, 10};
  int imageWidth_ = 200;
};

TEST_F(FeatureCollectionDrawing, InMemoryFeatureClassesDraw) { ExpectPixels(); }

// A text layer drawn as its annotation: dark glyphs just above the text's point (x 10, y 5:
// pixel 100, 50), nothing far from it; in memory and from a GeoPackage.
const char* kTextWebMap = R"({"version":"2.30","spatialReference":{"wkid":4326},"operationalLayers":[
 {"id":"names","title":"Names","featureCollection":{"layers":[
  {"layerDefinition":{"name":"Names","geometryType":"ovraGeometryPoint","fields":[{"name":"OBJECTID","type":"ovraFieldTypeOID"}]},
   "featureSet":{"geometryType":"ovraGeometryPoint","spatialReference":{"wkid":4326},"features":[
    {"geometry":{"x":10,"y":5},"attributes":{"OBJECTID":1},
     "symbol":{"type":"ovraTS","color":[10,10,10,255],"font":{"family":"DejaVu Sans","size":20},"text":"MWMW"}}]}}]}}]})";

TEST_F(FeatureCollectionDrawing, TextLayersDrawTheirText) {
  for (bool geoPackage : {false, true}) {
    SCOPED_TRACE(geoPackage ? "GeoPackage" : "memory");
    if (geoPackage) {
      ComPtr<IPropertySet> settings = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
      ASSERT_TRUE(settings);
      settings->SetProperty(BString(L"gdbPath"), Variant((dir_.Path() / "names.gpkg").wstring().c_str()));
      ASSERT_EQ(converter_.converter->put_Settings(settings.get()), S_OK);
    }
    webMap_ = kTextWebMap;
    int width = 0, height = 0;
    const auto rgb = Draw(&width, &height);
    ASSERT_EQ(width, 200);
    auto darkIn = [&](int x0, int y0, int x1, int y1) {
      int dark = 0;
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const Rgb p = ColourAt(rgb, width, x, y);
          dark += p.r >= 0 && p.r < 90 && p.g < 90 && p.b < 90;
        }
      return dark;
    };
    EXPECT_GT(darkIn(60, 20, 140, 52), 40) << "the text above its point";
    EXPECT_EQ(darkIn(0, 60, 199, 99), 0) << "nothing below the point";
  }
}

TEST_F(FeatureCollectionDrawing, InMemoryFeatureClassesDrawFromTheSavedDocument) {
  reopen_ = true;
  ExpectPixels();
}

TEST_F(FeatureCollectionDrawing, GeoPackageFeatureClassesDraw) {
  ComPtr<IPropertySet> settings = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
  ASSERT_TRUE(settings);
  settings->SetProperty(BString(L"gdbPath"), Variant((dir_.Path() / "collected.gpkg").wstring().c_str()));
  ASSERT_EQ(converter_.converter->put_Settings(settings.get()), S_OK);
  ExpectPixels();
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "collected.gpkg"));
}

// The sample web map of feature collections (samples/webmaps): continents in their colours and
// the capitals with symbols of their own, over the whole world at one pixel per degree.
TEST_F(FeatureCollectionDrawing, SampleFeatureCollectionsDraw) {
  webMap_ = ovra::test::ReadText(ovra::test::SamplesDir() / "webmaps" / "featurecollections.json");
  ASSERT_FALSE(webMap_.empty());
  extent_ = WKSEnvelope{-180, -90, 180, 90};
  imageWidth_ = 360;
  int width = 0, height = 0;
  const auto rgb = Draw(&width, &height);
  ASSERT_EQ(width, 360);
  auto pixel = [&](double lon, double lat) { return ColourAt(rgb, width, int(lon + 180), int(90 - lat)); };
  struct Expected {
    const char* what;
    double lon, lat;
    Rgb colour;
  } expected[] = {
      {"South America", -55, -12, {220, 200, 40}},
      {"Africa", 18.5, 15.5, {230, 120, 20}},
      {"Asia", 100, 35, {200, 60, 60}},
      {"Europe", 40, 58, {30, 90, 200}},
      {"Lima with its own symbol", -77.05, -12.05, {0, 200, 240}},
  };
  for (const auto& e : expected) {
    const Rgb got = pixel(e.lon, e.lat);
    EXPECT_NEAR(got.r, e.colour.r, 3) << e.what;
    EXPECT_NEAR(got.g, e.colour.g, 3) << e.what;
    EXPECT_NEAR(got.b, e.colour.b, 3) << e.what;
  }
  // The "Names" text layer: dark glyphs above Tokyo, none in as large a stretch of Asia
  // without a name.
  auto darkIn = [&](double lon0, double lat0, double lon1, double lat1) {
    int dark = 0;
    for (double lat = lat0; lat <= lat1; lat += 1)
      for (double lon = lon0; lon <= lon1; lon += 1) {
        const Rgb p = pixel(lon, lat);
        dark += p.r >= 0 && p.r < 90 && p.g < 90 && p.b < 90;
      }
    return dark;
  };
  const int tokyo = darkIn(122, 37, 157, 50), plain = darkIn(75, 37, 110, 50);
  EXPECT_GT(tokyo, 10);
  EXPECT_GT(tokyo, plain + 10);
}

// A definition expression that is no plain where clause never reaches the data: the countries
// are not drawn with it.
TEST_F(FeatureCollectionDrawing, HostileDefinitionExpressionIsRefusedWhenDrawn) {
  int width = 0, height = 0;
  HRESULT exported = S_OK;
  const auto rgb = Draw(&width, &height, &exported,
                        R"("definitionExpression":"continent = 'Africa'; DROP TABLE gpkg_contents --")");
  if (SUCCEEDED(exported)) {
    ASSERT_EQ(width, 200);
    const Rgb africa = ColourAt(rgb, width, 20, 80);
    EXPECT_FALSE(africa.r == 230 && africa.g == 120 && africa.b == 20);
  }
  const auto plain = Draw(&width, &height, nullptr, R"("definitionExpression":"continent = 'Africa'")");
  ASSERT_EQ(width, 200);
  const Rgb africa = ColourAt(plain, width, 20, 80), europe = ColourAt(plain, width, 180, 20);
  EXPECT_EQ(africa.r, 230);
  EXPECT_NE(europe.b, 200) << "a plain clause filters";
}

}  // namespace
