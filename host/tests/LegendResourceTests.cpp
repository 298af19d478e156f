// The legend resource and queryLegends over HTTP: swatches decode at the asked size in the
// renderer's colours, and a custom patch's swatch file is served from the output folder.
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <ogrsf_frmts.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "CountriesServerFixture.h"
#include "DecodedPicture.h"
#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpGet;

// The defaults stand for a failed decode: a real picture is at least one pixel wide and a colour
// byte is never -1, so a swatch that could not be read fails the comparisons of size and colour.
struct Swatch {
  int width = 0, height = 0;
  std::array<int, 3> centre{-1, -1, -1};
};

// The size and centre colour of PNG bytes.
Swatch Decode(const std::string& bytes) {
  // GDAL's in-memory files share one process-wide namespace, so a running number gives each call a
  // file of its own.
  static int counter = 0;
  const std::string name = "/vsimem/host-legend-" + std::to_string(++counter) + ".png";
  // With FALSE as its last argument the in-memory file borrows this buffer instead of owning it,
  // so the copy has to stay alive until VSIUnlink below. The copy also supplies the writable
  // memory that the call asks for.
  std::string copy = bytes;
  VSILFILE* file = VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(copy.data()), copy.size(), FALSE);
  Swatch swatch;
  if (!file) return swatch;
  // Closing the handle does not remove the file: it stays in /vsimem under its name, which is how
  // GDALDataset::Open finds it next.
  VSIFCloseL(file);
  if (GDALDataset* dataset = GDALDataset::Open(name.c_str(), GDAL_OF_RASTER)) {
    swatch.width = dataset->GetRasterXSize();
    swatch.height = dataset->GetRasterYSize();
    // GDAL numbers bands from 1 while the array counts from 0, hence band + 1. A picture with
    // fewer than three bands keeps -1 in the entries it cannot fill.
    for (int band = 0; band < 3 && band < dataset->GetRasterCount(); ++band) {
      GByte value = 0;
      // Reads a window of one pixel at half the width and half the height, for example pixel (10,
      // 10) of a 20 by 20 swatch.
      if (dataset->GetRasterBand(band + 1)->RasterIO(GF_Read, swatch.width / 2, swatch.height / 2, 1, 1, &value, 1, 1,
                                                     GDT_Byte, 0, 0) == CE_None)
        swatch.centre[band] = value;
    }
    GDALClose(dataset);
  }
  // Comes after GDALClose, so no open dataset still reads the file when its name is dropped.
  VSIUnlink(name.c_str());
  return swatch;
}

std::string Base64Bytes(const char* text) {
  std::string bytes = text;
  // The decoder overwrites the text with the bytes and returns their count, which is smaller than
  // the text's length. Resizing to it cuts off the leftover characters, so the result can be
  // compared byte for byte with a served file.
  bytes.resize(CPLBase64DecodeInPlace(reinterpret_cast<GByte*>(bytes.data())));
  return bytes;
}

class LegendResourceTest : public ovra::test::CountriesServerTest {
 protected:
  LegendResourceTest() : CountriesServerTest("ovra-legend") {}
  void SetUp() override {
    // This process opens the swatches and the sample's GeoPackage itself, in Decode and
    // ContinentsIn, so it needs the drivers registered besides whatever the server does.
    QzRegisterGdalDrivers();
    CountriesServerTest::SetUp();
  }

  // The swatch of the class labelled `label` of the layer named `layer`, or null.
  static const rapidjson::Value* ClassOf(const rapidjson::Document& answer, const char* layer, const char* label) {
    // The pointer returned leads into the answer's own tree, so it is good only while that
    // document lives and is not parsed again. An answer without layers, such as an error reply,
    // gives null, which callers have to check before reading from it.
    if (!answer.IsObject() || !answer.HasMember("layers")) return nullptr;
    for (const auto& entry : answer["layers"].GetArray()) {
      if (std::string(entry["layerName"].GetString()) != layer) continue;
      for (const auto& swatch : entry["legend"].GetArray())
        if (std::string(swatch["label"].GetString()) == label) return &swatch;
    }
    return nullptr;
  }

  // The labels of the legend of the layer named `layer` (empty when it is not listed).
  static std::set<std::string> LabelsOf(const rapidjson::Document& answer, const char* layer) {
    // A set drops the order and any repeated label, so comparisons made with it ask only which
    // classes are listed.
    std::set<std::string> labels;
    if (!answer.IsObject() || !answer.HasMember("layers")) return labels;
    for (const auto& entry : answer["layers"].GetArray())
      if (std::string(entry["layerName"].GetString()) == layer)
        for (const auto& swatch : entry["legend"].GetArray()) labels.insert(swatch["label"].GetString());
    return labels;
  }
};

// The continents of the sample's countries meeting a box (longitudes and latitudes), by OGR.
std::set<std::string> ContinentsIn(double xmin, double ymin, double xmax, double ymax) {
  // The result is empty both when no country meets the box and when the sample cannot be opened or
  // has no such layer.
  std::set<std::string> continents;
  GDALDataset* data = GDALDataset::Open((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR);
  if (!data) return continents;
  OGRLayer* countries = data->GetLayerByName("countries");
  OGRPolygon box;
  OGRLinearRing ring;
  // The first corner is repeated at the end because a polygon's ring has to be closed. Only the
  // first element spells out std::pair; the type of the list is deduced from it.
  for (const auto& [x, y] : {std::pair{xmin, ymin}, {xmin, ymax}, {xmax, ymax}, {xmax, ymin}, {xmin, ymin}})
    ring.addPoint(x, y);
  box.addRing(&ring);
  if (countries) {
    // The filter only narrows the candidates, since a driver may let a feature through when just
    // its bounding box meets the area. The Intersects test in the loop makes the decision exact.
    countries->SetSpatialFilter(&box);
    for (auto& feature : *countries)
      if (feature->GetGeometryRef() && feature->GetGeometryRef()->Intersects(&box))
        continents.insert(feature->GetFieldAsString("continent"));
  }
  // The layer belongs to the dataset, so it must not be used after this; the names gathered are
  // copies and remain.
  GDALClose(data);
  return continents;
}

TEST_F(LegendResourceTest, AViewsLegendListsOnlyTheClassesInsideIt) {
  const struct {
    double xmin, ymin, xmax, ymax;
  } boxes[] = {
      {-75, -35, -45, -5},   // South America alone
      {20, 20, 50, 50},      // where three continents meet
      {-40, -50, -20, -40},  // open sea: no country
      {-180, -90, 180, 90},  // the world
  };
  // Every class the renderer has, listed without a view.
  const std::set<std::string> classes =
      LabelsOf(Get("/rest/services/Countries/MapServer/queryLegends?f=json&returnVisibleOnly=false"), "Countries");
  // Pins the full list first. If it came back empty, the filter below would empty every expected
  // set too, and the comparisons would prove nothing.
  EXPECT_EQ(6u, classes.size());
  for (const auto& b : boxes) {
    const std::string bbox = std::to_string(b.xmin) + "," + std::to_string(b.ymin) + "," + std::to_string(b.xmax) +
                             "," + std::to_string(b.ymax);
    SCOPED_TRACE(bbox);
    // The height follows the box's proportions at a fixed width of 400: the 30 by 30 degree box
    // gives 400, and the world, 360 by 180 degrees, gives 200.
    const int width = 400, height = static_cast<int>(400 * (b.ymax - b.ymin) / (b.xmax - b.xmin));
    const rapidjson::Document answer = Get("/rest/services/Countries/MapServer/queryLegends?f=json&bbox=" + bbox +
                                           "&size=" + std::to_string(width) + "," + std::to_string(height));
    std::set<std::string> expected;
    // A continent found in the data counts only if the renderer has a class labelled with it. Over
    // open sea nothing is found, so the expected set is empty and the legend must list no class.
    for (const std::string& continent : ContinentsIn(b.xmin, b.ymin, b.xmax, b.ymax))
      if (classes.count(continent)) expected.insert(continent);
    EXPECT_EQ(expected, LabelsOf(answer, "Countries"));
  }
}

TEST_F(LegendResourceTest, SwatchesShowTheRenderersColoursAtTheAskedSize) {
  // The sizes asked for are points and the expected ones pixels, at 96 dots per inch: 30 by 21
  // points become 30 * 96 / 72 = 40 by 21 * 96 / 72 = 28 pixels, and 24 points become 32. Without
  // a size the swatch is 20 by 20 pixels.
  const struct {
    const char* target;
    const char* label;
    int width, height;
    std::array<int, 3> colour;
  } cases[] = {
      {"/rest/services/Countries/MapServer/legend?f=json", "Africa", 20, 20, {230, 152, 0}},
      {"/rest/services/Countries/MapServer/legend?f=json&size=30,21", "Europe", 40, 28, {115, 178, 255}},
      {"/rest/services/Countries/MapServer/queryLegends?f=json&bbox=-180,-90,180,90&size=400,200", "Asia", 20, 20,
       {255, 211, 127}},
      {"/rest/services/Countries/MapServer/queryLegends?f=json&bbox=-180,-90,180,90&size=400,200&patchSize=24,24",
       "Oceania", 32, 32, {255, 190, 232}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const rapidjson::Document answer = Get(c.target);
    const rapidjson::Value* swatch = ClassOf(answer, "Countries", c.label);
    // Fatal on purpose: the pointer is dereferenced just below, so the test must stop when the
    // class is not in the answer.
    ASSERT_TRUE(swatch);
    const Swatch decoded = Decode(Base64Bytes((*swatch)["imageData"].GetString()));
    EXPECT_EQ(c.width, decoded.width);
    EXPECT_EQ(c.height, decoded.height);
    EXPECT_EQ(c.colour, decoded.centre);
    // The width stated in the JSON has to agree with the width of the picture it describes.
    EXPECT_EQ(c.width, (*swatch)["width"].GetInt());
  }
}

TEST_F(LegendResourceTest, ACustomPatchsSwatchIsServedAndBadInputIsRefused) {
  // Both the patch size and the resolution differ from the defaults: 30 points at 120 dots per
  // inch are 30 * 120 / 72 = 50 pixels, the width checked on the served file.
  const rapidjson::Document answer = Get("/rest/services/Countries/MapServer/legend?f=json&size=30,30&dpi=120");
  const rapidjson::Value* swatch = ClassOf(answer, "Countries", "Asia");
  ASSERT_TRUE(swatch);
  // The url is the service's virtual output folder and the swatch file's name.
  const std::string url = (*swatch)["url"].GetString();
  // HttpGet takes a port and a path, so whatever stands before the virtual folder in the url is
  // cut off.
  const size_t path = url.find("/rest/directories/Countries/_qvs_legend_");
  ASSERT_NE(std::string::npos, path) << url;
  const Reply file = HttpGet(port_, url.substr(path));
  EXPECT_EQ(200u, file.status);
  // The file in the output folder and the picture embedded in the answer must be the same bytes,
  // not merely look alike.
  EXPECT_EQ(Base64Bytes((*swatch)["imageData"].GetString()), file.body);
  EXPECT_EQ(50, Decode(file.body).width);

  // Zero and a negative number cover both ways a resolution can fail to be positive, one on each
  // operation. The refusal is read from the error object in the body.
  for (const char* target : {"/rest/services/Countries/MapServer/legend?f=json&dpi=0",
                             "/rest/services/Countries/MapServer/queryLegends?f=json&dpi=-2"}) {
    SCOPED_TRACE(target);
    const Reply reply = HttpGet(port_, target);
    rapidjson::Document refused;
    refused.Parse(reply.body.c_str());
    ASSERT_TRUE(refused.IsObject() && refused.HasMember("error")) << reply.body;
    EXPECT_EQ(400, refused["error"]["code"].GetInt());
    EXPECT_STREQ("Invalid argument 'dpi'.", refused["error"]["message"].GetString());
  }
}

std::string Rgb(int r, int g, int b) {
  return R"({"type":"CIMRGBColor","values":[)" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) +
         ",100]}";
}
// The colour is spliced in as JSON text, so callers pass a whole colour object such as Rgb
// returns. The result is a complete symbol reference, ready to stand as a renderer's symbol, a
// break's symbol or a pie chart's part.
std::string FillOf(const std::string& color) {
  return R"({"type":"CIMSymbolReference","symbol":{"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill",)"
         R"("enable":true,"color":)" + color + "}]}}";
}
// The square covers the whole 10 by 10 frame, so the size in points is also the side of the
// painted square. That lets a test measure the marker's width by counting pixels of its colour.
std::string SquareLayer(double size, const std::string& color) {
  return R"({"type":"CIMVectorMarker","enable":true,"size":)" + std::to_string(size) +
         R"(,"frame":{"xmin":-5,"ymin":-5,"xmax":5,"ymax":5},"markerGraphics":[{"type":"CIMMarkerGraphic",)"
         R"("geometry":{"rings":[[[-5,-5],[-5,5],[5,5],[5,-5],[-5,-5]]]},"symbol":{"type":"CIMPolygonSymbol",)"
         R"("symbolLayers":[{"type":"CIMSolidFill","enable":true,"color":)" + color + "}]}}]}";
}
// Wraps a single marker layer. The dot density renderer needs two layers in one symbol and
// therefore builds its own from SquareLayer.
std::string SquareOf(double size, const std::string& color) {
  return R"({"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol","symbolLayers":[)" + SquareLayer(size, color) +
         "]}}";
}
// Red is the low end and blue the high end. The colour and heat map tests depend on this
// direction.
const std::string kRedToBlue = R"({"type":"CIMLinearContinuousColorRamp","fromColor":)" + Rgb(255, 0, 0) +
                               R"(,"toColor":)" + Rgb(0, 0, 255) + "}";

// Layers of varied renderers added to a copy of the sample, their legends read over REST.
class VariedLegendTest : public ::testing::Test {
 protected:
  // The source is an index into the sample's layerDefinitions, so it relies on the order in which
  // the sample document defines its layers. The name is what the tests look for in the legend.
  struct Layer {
    const char* name;
    int source;  // 0 the cities, 1 the countries
    std::string renderer;
  };
  static std::vector<Layer> Layers() {
    return {
        {"Coloured", 1,
         R"({"type":"CIMSimpleRenderer","symbol":)" + FillOf(Rgb(200, 200, 200)) +
             R"(,"visualVariables":[{"type":"CIMColorVisualVariable","field":"pop_est","minValue":0,"maxValue":1000000000,)"
             R"("colorRamp":)" + kRedToBlue + R"(,"authoringInfo":{"type":"CIMVisualVariableAuthoringInfo",)"
             R"("showLegend":true,"heading":"People"}}]})"},
        {"Sized", 1,
         R"({"type":"CIMSimpleRenderer","symbol":)" + SquareOf(6, Rgb(255, 0, 0)) +
             R"(,"visualVariables":[{"type":"CIMSizeVisualVariable","field":"pop_est","stopValues":[1000000,100000000],)"
             R"("stopSizes":[3,12]}]})"},
        {"Proportional", 1,
         R"({"type":"CIMProportionalRenderer","field":"pop_est","minDataValue":1000000,"maxDataValue":4000000,)"
         R"("showInAscendingOrder":true,"symbol":)" + SquareOf(4, Rgb(0, 0, 255)) + "}"},
        {"Heat", 0,
         R"({"type":"CIMHeatMapRenderer","radius":12,"heading":"Density","minLabel":"Sparse","maxLabel":"Dense",)"
         R"("colorScheme":)" + kRedToBlue + "}"},
        {"Dots", 1,
         R"({"type":"CIMDotDensityRenderer","dotValue":10000000,"dotSize":2,"fields":["pop_est","gdp_md_est"],)"
         R"("labels":["People","Wealth"],"dotSymbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol",)"
         R"("symbolLayers":[)" + SquareLayer(2, Rgb(255, 0, 0)) + "," + SquareLayer(2, Rgb(0, 0, 255)) + "]}}}"},
        {"Charts", 1,
         R"({"type":"CIMChartRenderer","fields":["pop_est","gdp_md_est"],"labels":["People","Wealth"],)"
         R"("chartSymbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol","symbolLayers":[)"
         R"({"type":"CIMPieChartMarker","enable":true,"size":12,"parts":[)" + FillOf(Rgb(255, 0, 0)) + "," +
             FillOf(Rgb(0, 0, 255)) + "]}]}}}"},
        {"Broken", 1,
         R"({"type":"CIMClassBreaksRenderer","field":"pop_est","classBreakType":0,"minimumBreak":0,)"
         R"("showInAscendingOrder":true,"breaks":[)"
         R"({"type":"CIMClassBreak","label":"Few","upperBound":12345678.5,"symbol":)" + FillOf(Rgb(255, 0, 0)) +
             R"(},{"type":"CIMClassBreak","label":"Some","upperBound":150000000,"symbol":)" + FillOf(Rgb(0, 255, 0)) +
             R"(},{"type":"CIMClassBreak","label":"Many","upperBound":2000000000,"symbol":)" + FillOf(Rgb(0, 0, 255)) +
             "}]}"},
    };
  }

  // A fatal failure in here keeps the test body from running, so the tests can rely on a started
  // server and a parsed legend.
  void SetUp() override {
    QzRegisterGdalDrivers();
    std::filesystem::copy_file(ovra::test::SamplesDir() / "naturalearth.gpkg", dir_ / "naturalearth.gpkg");
    rapidjson::Document document;
    document.Parse(ovra::test::FileText((ovra::test::SamplesDir() / "countries.msd").string()).c_str());
    ASSERT_FALSE(document.HasParseError());
    // Everything added to the document has to be allocated from its own allocator, so that the
    // nodes live as long as the document does.
    auto& a = document.GetAllocator();
    auto& definitions = document["layerDefinitions"];
    auto& listed = document["mapDefinitions"][0]["layers"];
    for (const Layer& layer : Layers()) {
      // A deep copy, because the layer definition it starts from must stay unchanged: several of
      // the added layers are made from the same one.
      rapidjson::Value copy(definitions[layer.source], a);
      // The map refers to its layers by this URI, so each added layer needs a distinct one. The
      // text is a local of the loop, which is why it is copied with the allocator wherever it is
      // stored.
      const std::string uri = std::string("CIMPATH=map/") + layer.name + ".json";
      copy["name"].SetString(layer.name, a);
      copy["uRI"].SetString(uri.c_str(), a);
      rapidjson::Document renderer;
      renderer.Parse(layer.renderer.c_str());
      ASSERT_FALSE(renderer.HasParseError()) << layer.renderer;
      // The parsed renderer has an allocator of its own that ends with this iteration; CopyFrom
      // moves nothing but duplicates the tree into the document's memory.
      copy["renderer"].CopyFrom(renderer, a);
      copy.RemoveMember("labelClasses");
      // PushBack moves the value and leaves the copy null, so every change to the layer has to
      // come before it.
      definitions.PushBack(copy, a);
      // A definition alone does not put a layer on the map; the map's own list must name its URI
      // too.
      listed.PushBack(rapidjson::Value(uri.c_str(), a), a);
    }
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    document.Accept(writer);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the server is started on it. The configuration below is written the same way.
    std::ofstream(dir_ / "varied.msd") << text.GetString();
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [{"name": "Varied", "type": "MapServer",
        "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                                       << (dir_ / "varied.msd").string() << R"(", "OutputDir": ")"
                                       << (dir_ / "output").string() << R"("}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
    const Reply reply = HttpGet(server_.Port(), "/rest/services/Varied/MapServer/legend?f=json");
    ASSERT_EQ(200u, reply.status) << reply.body;
    legend_.Parse(reply.body.c_str());
    ASSERT_TRUE(legend_.IsObject() && legend_.HasMember("layers")) << reply.body;
  }

  // The legend classes of a layer: label and decoded swatch.
  struct Class {
    std::string label;
    ovra::test::DecodedPicture picture;
    // The picture holds three bytes per pixel, row after row. The index counts pixels, not bytes,
    // and has to be below width times height, as it is not checked here.
    std::array<int, 3> Pixel(size_t index) const {
      const unsigned char* p = &picture.rgb[index * 3];
      return {p[0], p[1], p[2]};
    }
    std::array<int, 3> Centre() const {
      // An undecoded picture yields a colour that no pixel can have, so the comparison fails
      // instead of reading outside the buffer.
      if (picture.rgb.empty()) return {-1, -1, -1};
      return Pixel(size_t(picture.width) * picture.height / 2 + size_t(picture.width) / 2);
    }
    // The pixels of `rgb` along the middle row.
    int Run(const std::array<int, 3>& rgb) const {
      if (picture.rgb.empty()) return 0;
      int run = 0;
      const size_t row = size_t(picture.height) / 2;
      // Only exact matches count, each adding one. A pixel at the marker's edge that is blended
      // with the background is left out, so the result can fall slightly short of the drawn width.
      for (int x = 0; x < picture.width; ++x) run += Pixel(row * size_t(picture.width) + size_t(x)) == rgb;
      return run;
    }
  };
  // Reads whatever legend_ holds at the moment, so parsing another answer into it changes the
  // result. The classes keep the answer's order, and a layer that is not listed gives an empty
  // vector.
  std::vector<Class> ClassesOf(const char* layer) {
    std::vector<Class> classes;
    for (const auto& entry : legend_["layers"].GetArray()) {
      if (std::string(entry["layerName"].GetString()) != layer) continue;
      for (const auto& swatch : entry["legend"].GetArray()) {
        Class c;
        c.label = swatch["label"].GetString();
        c.picture = ovra::test::DecodedPicture::Decode(Base64Bytes(swatch["imageData"].GetString()));
        classes.push_back(std::move(c));
      }
    }
    return classes;
  }
  // Keeps order and repetitions, so comparing the result also checks the sequence of the classes.
  static std::vector<std::string> Labels(const std::vector<Class>& classes) {
    std::vector<std::string> labels;
    for (const Class& c : classes) labels.push_back(c.label);
    return labels;
  }

  // Members are destroyed in reverse order, so the server goes before the directory that holds the
  // files it serves.
  ovra::test::TempDir dir_{"ovra-legend-varied"};
  ovra::test::HostServer server_;
  rapidjson::Document legend_;
};

constexpr std::array<int, 3> kRed{255, 0, 0}, kBlue{0, 0, 255};

// The colour variable's ramp at its least, middle and greatest value, not the base grey.
TEST_F(VariedLegendTest, AColourVariableShowsItsRamp) {
  // These classes own their labels and pictures, so they remain usable for comparison after
  // legend_ is parsed anew below.
  const auto classes = ClassesOf("Coloured");
  // The variable runs from 0 to 1000000000, so the middle class stands at 500000000, written
  // 5e+08.
  ASSERT_EQ((std::vector<std::string>{"0", "5e+08", "1e+09"}), Labels(classes));
  EXPECT_EQ(kRed, classes[0].Centre());
  EXPECT_EQ(kBlue, classes[2].Centre());
  // The middle swatch only has to differ from both ends and from the base grey; the exact mix is
  // not fixed by this test.
  EXPECT_NE(kRed, classes[1].Centre());
  EXPECT_NE(kBlue, classes[1].Centre());
  EXPECT_NE((std::array<int, 3>{200, 200, 200}), classes[1].Centre());
  // The legend of a view lists the ramp where a country shows, none over open sea.
  for (const auto& [bbox, expected] : {std::pair<std::string, size_t>{"-180,-90,180,90", 3}, {"-40,-50,-20,-40", 0}}) {
    SCOPED_TRACE(bbox);
    const Reply reply = HttpGet(server_.Port(), "/rest/services/Varied/MapServer/queryLegends?f=json&bbox=" + bbox +
                                                    "&size=400,200");
    ASSERT_EQ(200u, reply.status) << reply.body;
    // Replaces the legend read in SetUp, so the ClassesOf calls that follow see the answer for
    // this view.
    legend_.Parse(reply.body.c_str());
    ASSERT_TRUE(legend_.IsObject() && legend_.HasMember("layers")) << reply.body;
    EXPECT_EQ(expected, ClassesOf("Coloured").size());
    if (expected) {
      EXPECT_EQ(Labels(classes), Labels(ClassesOf("Coloured")));
    }
  }
}

// Size stops and proportional sizes: one class per size, the marker as wide as it is drawn.
TEST_F(VariedLegendTest, SizesShowTheirMarkersAtTheirSizes) {
  const struct {
    const char* layer;
    std::vector<std::string> labels;
    std::array<int, 3> colour;
    std::vector<double> points;
  } cases[] = {
      {"Sized", {"1e+06", "1e+08"}, kRed, {3, 12}},
      // 4 points at the least value, growing as the square root of the values' ratio.
      {"Proportional", {"1e+06", "4e+06"}, kBlue, {4, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layer);
    const auto classes = ClassesOf(c.layer);
    // Equal labels also mean an equal number of classes, which keeps the index into the expected
    // points within range.
    ASSERT_EQ(c.labels, Labels(classes));
    for (size_t i = 0; i < classes.size(); ++i) {
      EXPECT_EQ(c.colour, classes[i].Centre()) << i;
      // Points become pixels at 96 dots per inch: 3 and 12 points are 4 and 16 pixels, 4 and 8
      // points about 5.3 and 10.7. The tolerance absorbs fractions and blended edge pixels.
      EXPECT_NEAR(c.points[i] * 96 / 72, classes[i].Run(c.colour), 1.5) << i;
    }
  }
}

// The renderers drawn in a pass of their own list what they paint with.
TEST_F(VariedLegendTest, OwnPassRenderersListTheirColours) {
  // The heat map lists its dense end first, and that end is blue because the ramp runs from red to
  // blue. For dots and charts the symbol layer or pie part at a position colours the field at the
  // same position.
  const struct {
    const char* layer;
    std::vector<std::string> labels;
    std::vector<std::array<int, 3>> colours;
  } cases[] = {
      {"Heat", {"Dense", "Sparse"}, {kBlue, kRed}},
      {"Dots", {"People", "Wealth"}, {kRed, kBlue}},
      {"Charts", {"People", "Wealth"}, {kRed, kBlue}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layer);
    const auto classes = ClassesOf(c.layer);
    ASSERT_EQ(c.labels, Labels(classes));
    for (size_t i = 0; i < classes.size(); ++i) EXPECT_EQ(c.colours[i], classes[i].Centre()) << i;
  }
}

// A class's values as a legend answers them: a text or a number each.
using ClassValue = std::variant<std::string, double>;
using ClassValues = std::vector<std::vector<ClassValue>>;

ClassValues AnsweredValues(const rapidjson::Document& legend, const char* layer) {
  ClassValues out;
  for (const auto& entry : legend["layers"].GetArray()) {
    if (std::string(entry["layerName"].GetString()) != layer) continue;
    for (const auto& swatch : entry["legend"].GetArray()) {
      // An entry is added before looking for values, so a class without them still holds its place
      // and later classes do not shift against the expected list.
      std::vector<ClassValue>& values = out.emplace_back();
      if (!swatch.HasMember("values")) continue;
      for (const auto& value : swatch["values"].GetArray()) {
        // Text and number stay distinct alternatives, so the string "5" does not equal the number
        // 5. Whole numbers are read as double as well, to match how the expected values are read.
        if (value.IsString()) values.emplace_back(std::string(value.GetString()));
        else if (value.IsNumber()) values.emplace_back(value.GetDouble());
        else ADD_FAILURE() << layer << ": a value neither text nor number";
      }
    }
  }
  return out;
}

// The schema of the WSDL the host serves for the service.
xmlSchemaPtr ServedSchema(unsigned short port, const std::string& service) {
  const Reply wsdl = HttpGet(port, "/soap/services/" + service + "/MapServer?wsdl");
  // Only the schema element is cut out of the WSDL, so it must itself declare the prefixes it
  // uses; declarations on the elements around it are lost.
  const size_t begin = wsdl.body.find("<xs:schema"), end = wsdl.body.find("</xs:schema>");
  // Null stands for a failed request, a WSDL without a schema or, further down, a schema that does
  // not parse. Otherwise the caller owns the result and frees it with xmlSchemaFree.
  if (wsdl.status != 200 || begin == std::string::npos || end == std::string::npos) return nullptr;
  // The 12 is the length of the closing tag, which find places at its first character and which
  // has to be part of the text.
  const std::string xsd = wsdl.body.substr(begin, end + 12 - begin);
  // The parser context reads from this buffer without copying it, so the string must outlive
  // xmlSchemaParse.
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewMemParserCtxt(xsd.data(), static_cast<int>(xsd.size()));
  xmlSchemaPtr schema = parser ? xmlSchemaParse(parser) : nullptr;
  if (parser) xmlSchemaFreeParserCtxt(parser);
  return schema;
}

// Each class's values as the document holds them: a class break's upper bound and a size
// stop as numbers, a unique value's and a field's texts. The SOAP legend gives their texts
// and stays valid against the served schema.
TEST_F(VariedLegendTest, ClassValuesAreTheDocumentsValues) {
  // The expectations come from the very file the server was started with, not from a second list
  // of constants.
  rapidjson::Document document;
  document.Parse(ovra::test::FileText((dir_ / "varied.msd").string()).c_str());
  ASSERT_FALSE(document.HasParseError());
  auto renderer = [&](const char* name) -> const rapidjson::Value& {
    for (const auto& layer : document["layerDefinitions"].GetArray())
      if (std::string(layer["name"].GetString()) == name) return layer["renderer"];
    ADD_FAILURE() << name;
    return document;
  };
  std::map<std::string, ClassValues> expected;
  // One number per break. The first bound, 12345678.5, has a fraction and many digits, so rounding
  // or shortening it on the way to the answer would show.
  for (const auto& item : renderer("Broken")["breaks"].GetArray())
    expected["Broken"].push_back({item["upperBound"].GetDouble()});
  for (const auto& group : renderer("Countries")["groups"].GetArray())
    for (const auto& item : group["classes"].GetArray()) {
      // Each class may hold several values, and each value one text per field. The texts of one
      // value are joined by commas, so the fields "a" and "b" are expected as "a,b", while
      // separate values stay separate entries.
      std::vector<ClassValue>& values = expected["Countries"].emplace_back();
      for (const auto& value : item["values"].GetArray()) {
        std::string joined;
        for (const auto& text : value["fieldValues"].GetArray())
          joined += (joined.empty() ? "" : ",") + std::string(text.GetString());
        values.emplace_back(joined);
      }
    }
  for (const auto& stop : renderer("Sized")["visualVariables"][0]["stopValues"].GetArray())
    expected["Sized"].push_back({stop.GetDouble()});
  // A dot density class has no data value; what is expected is the name of its field, pop_est and
  // then gdp_md_est.
  for (const auto& field : renderer("Dots")["fields"].GetArray())
    expected["Dots"].push_back({std::string(field.GetString())});
  // Guards against empty expectations, which an equally empty answer would match.
  ASSERT_EQ(3u, expected["Broken"].size());
  ASSERT_EQ(6u, expected["Countries"].size());

  // Three ways to the same legend have to give equal values. The view is the whole world, so that
  // no class of the listed layers drops out for lack of a visible feature.
  for (const char* target : {"/rest/services/Varied/MapServer/queryLegends?f=json&returnVisibleOnly=false",
                             "/rest/services/Varied/MapServer/queryLegends?f=json&bbox=-180,-90,180,90&size=400,200",
                             "/rest/services/Varied/MapServer/legend?f=json"}) {
    SCOPED_TRACE(target);
    const Reply reply = HttpGet(server_.Port(), target);
    ASSERT_EQ(200u, reply.status) << reply.body;
    rapidjson::Document answer;
    answer.Parse(reply.body.c_str());
    ASSERT_TRUE(answer.IsObject() && answer.HasMember("layers")) << reply.body.substr(0, 500);
    for (const auto& [layer, values] : expected) EXPECT_EQ(values, AnsweredValues(answer, layer.c_str())) << layer;
  }

  // Over SOAP: the break values as texts, in a body valid against the WSDL's schema.
  long broken = -1;
  for (const auto& entry : legend_["layers"].GetArray())
    if (std::string(entry["layerName"].GetString()) == "Broken") broken = entry["layerId"].GetInt();
  ASSERT_GE(broken, 0);
  // Asks for this one layer only, so every LegendClass element in the reply belongs to it.
  const std::string envelope =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:t=\"http://schemas.ovra.example/mapserver\">"
      "<soap:Body><GetLegendInfo xmlns=\"http://schemas.ovra.example/mapserver\"><MapName>World</MapName>"
      "<LayerIDs xsi:type=\"t:ArrayOfInt\"><Int>" + std::to_string(broken) + "</Int></LayerIDs>"
      "</GetLegendInfo></soap:Body></soap:Envelope>";
  const Reply reply = ovra::test::HttpClient(server_.Port())
                          .Send(boost::beast::http::verb::post, "/soap/services/Varied/MapServer", envelope, "text/xml");
  ASSERT_EQ(200u, reply.status) << reply.body.substr(0, 1000);
  xmlSchemaPtr schema = ServedSchema(server_.Port(), "Varied");
  ASSERT_TRUE(schema);
  // The options keep the parser off the network and silence its messages; a malformed body shows
  // as a null document, which the next check reports together with the text.
  xmlDocPtr answer = xmlReadMemory(reply.body.data(), static_cast<int>(reply.body.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR);
  ASSERT_TRUE(answer) << reply.body.substr(0, 1000);
  xmlXPathContextPtr xpath = xmlXPathNewContext(answer);
  auto nodes = [&](const char* path, xmlNodePtr from) {
    std::vector<xmlNodePtr> found;
    // Sets the starting point for relative paths such as the one that reads a class's own values.
    // The nodes found belong to the document, so freeing the result object leaves them valid until
    // xmlFreeDoc.
    xpath->node = from;
    if (xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST path, xpath)) {
      // An expression that matches nothing may come with no node set at all, hence the null test
      // in the loop's condition.
      for (int i = 0; result->nodesetval && i < result->nodesetval->nodeNr; ++i)
        found.push_back(result->nodesetval->nodeTab[i]);
      xmlXPathFreeObject(result);
    }
    return found;
  };
  // Matching by local name avoids registering namespace prefixes. The body must hold exactly one
  // element, the one validated next.
  const std::vector<xmlNodePtr> body = nodes("/*[local-name()='Envelope']/*[local-name()='Body']/*", nullptr);
  ASSERT_EQ(1u, body.size());
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(schema);
  // Validation starts at the message element because the envelope around it is not what the
  // service's schema describes. Zero means valid.
  EXPECT_EQ(0, xmlSchemaValidateOneElement(validator, body[0])) << reply.body.substr(0, 2000);
  xmlSchemaFreeValidCtxt(validator);
  ClassValues texts;
  for (xmlNodePtr item : nodes("//*[local-name()='LegendClass']", body[0])) {
    std::vector<ClassValue>& values = texts.emplace_back();
    for (xmlNodePtr text : nodes("*[local-name()='Values']/*", item)) {
      xmlChar* content = xmlNodeGetContent(text);
      // Turning the text back into a number lets it be compared with the document's values, so
      // 12345678.5 has to survive the way through text exactly.
      values.emplace_back(std::stod(reinterpret_cast<const char*>(content)));
      xmlFree(content);
    }
  }
  EXPECT_EQ(expected["Broken"], texts) << reply.body.substr(0, 2000);
  // The XPath context refers to the document and is freed before it; the validator that used the
  // schema is already gone when the schema follows.
  xmlXPathFreeContext(xpath);
  xmlFreeDoc(answer);
  xmlSchemaFree(schema);
}

// A service that serves the maps of its jobs: the job's map numbers the sample's layers in
// the other order, and its legends name its own layers under its own ids.
class JobLegendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QzRegisterGdalDrivers();
    std::filesystem::create_directories(dir_ / "jobs");
    std::filesystem::copy_file(ovra::test::SamplesDir() / "naturalearth.gpkg", dir_ / "naturalearth.gpkg");
    std::filesystem::copy_file(ovra::test::SamplesDir() / "naturalearth.gpkg", dir_ / "jobs" / "naturalearth.gpkg");
    std::filesystem::copy_file(ovra::test::SamplesDir() / "countries.msd", dir_ / "countries.msd");
    // The job's result document: the sample's map as "Job7", its layers reversed.
    job_.Parse(ovra::test::FileText((ovra::test::SamplesDir() / "countries.msd").string()).c_str());
    ASSERT_FALSE(job_.HasParseError());
    auto& map = job_["mapDefinitions"][0];
    // The same name is the job's segment in the URLs the test requests.
    map["name"].SetString("Job7", job_.GetAllocator());
    auto& listed = map["layers"];
    // With exactly two layers the single swap below gives each a new position, so a legend
    // numbered by the wrong map cannot pass.
    ASSERT_EQ(2u, listed.Size());
    // Only the map's list is reordered; the layer definitions keep their order, so an id taken
    // from the definitions would also be noticed.
    listed[0].Swap(listed[1]);
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    job_.Accept(writer);
    std::ofstream(dir_ / "jobs" / "Results.msd") << text.GetString();
    // The service's FilePath is the unchanged sample, while the job's map lies in the separate
    // jobs directory named here.
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [{"name": "Jobs", "type": "MapServer",
        "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                                       << (dir_ / "countries.msd").string() << R"(", "OutputDir": ")"
                                       << (dir_ / "output").string() << R"(", "isGPMapService": "true",
        "jobsDirectory": ")" << (dir_ / "jobs").string() << R"("}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
  }

  // Layer id to name as a document's first map numbers its layers (in the order it lists them).
  static std::map<int, std::string> Numbered(const rapidjson::Document& document) {
    std::map<int, std::string> layers;
    // The id advances only when a listed URI has a definition. A map listing B before A yields 0
    // for B and 1 for A, whatever the order of the definitions.
    int id = 0;
    for (const auto& uri : document["mapDefinitions"][0]["layers"].GetArray())
      for (const auto& definition : document["layerDefinitions"].GetArray())
        if (std::string(definition["uRI"].GetString()) == uri.GetString()) layers[id++] = definition["name"].GetString();
    return layers;
  }

  // Layer id to name of a legend answer.
  std::map<int, std::string> Answered(const std::string& target) {
    const Reply reply = HttpGet(server_.Port(), target);
    // Expectations are used instead of assertions because a fatal assertion needs a function
    // returning void. A bad answer is recorded as a failure and gives an empty map.
    EXPECT_EQ(200u, reply.status) << reply.body;
    rapidjson::Document answer;
    answer.Parse(reply.body.c_str());
    std::map<int, std::string> layers;
    if (!answer.IsObject() || !answer.HasMember("layers")) {
      ADD_FAILURE() << reply.body.substr(0, 500);
      return layers;
    }
    for (const auto& entry : answer["layers"].GetArray())
      layers[entry["layerId"].GetInt()] = entry["layerName"].GetString();
    return layers;
  }

  ovra::test::TempDir dir_{"ovra-legend-jobs"};
  ovra::test::HostServer server_;
  rapidjson::Document job_;
};

TEST_F(JobLegendTest, AJobsLegendNamesItsOwnLayersUnderItsOwnIds) {
  rapidjson::Document sample;
  sample.Parse(ovra::test::FileText((ovra::test::SamplesDir() / "countries.msd").string()).c_str());
  // One sequence of numbers for the job's map and one for the service's; the second is needed
  // again at the end.
  const std::map<int, std::string> own = Numbered(job_), first = Numbered(sample);
  ASSERT_EQ(2u, own.size());
  ASSERT_NE(first, own);  // the two maps number their layers apart
  const std::string base = "/rest/services/Jobs/MapServer/jobs/Job7/";
  const std::string view = "bbox=-180,-90,180,90&size=400,200";
  for (const std::string& target : {base + "queryLegends?f=json&" + view, base + "legend?f=json",
                                    base + "queryLegends?f=json&returnVisibleOnly=false"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(own, Answered(target));
  }
  // A layer asked for by id is the job map's layer of that id.
  for (const auto& [id, name] : own) {
    // A single id must bring back a single layer. Resolved against the service's own map, the same
    // id would name the other layer.
    SCOPED_TRACE(name);
    EXPECT_EQ((std::map<int, std::string>{{id, name}}),
              Answered(base + "queryLegends?f=json&" + view + "&layers=show:" + std::to_string(id)));
  }
  // The service's own map keeps its numbering.
  EXPECT_EQ(first, Answered("/rest/services/Jobs/MapServer/queryLegends?f=json&" + view));
}

}  // namespace
