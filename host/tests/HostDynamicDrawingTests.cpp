// How dynamic layers draw through `ovra-host serve`: their drawing order, visual variables and
// feature reduction, seen in the decoded pixels of the REST export against the sample's data
// read with OGR.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>
#include <gtest/gtest.h>

#include <Qzbase/GdalDrivers.h>

#include "DecodedPicture.h"
#include "HostTestServer.h"
#include "TestSupport.h"

namespace {

using ovra::test::HttpGet;
using ovra::test::HttpReply;
using ovra::test::PercentEncode;

// A map extent and image size, and the pixel of a place on it.
struct View {
  double xmin, ymin, xmax, ymax;
  int width, height;
  std::string Box() const {
    return std::to_string(xmin) + "," + std::to_string(ymin) + "," + std::to_string(xmax) + "," + std::to_string(ymax);
  }
  double X(double lon) const { return (lon - xmin) / (xmax - xmin) * width; }
  double Y(double lat) const { return (ymax - lat) / (ymax - ymin) * height; }
};

struct Picture : ovra::test::DecodedPicture {
  // Whether the pixel at (x, y) has the colour, each channel within 2.
  bool Is(double x, double y, const int* rgb) const {
    const int px = int(x), py = int(y);
    if (px < 0 || py < 0 || px >= width || py >= height) return false;
    const unsigned char* p = &this->rgb[(size_t(py) * width + px) * 3];
    return std::abs(p[0] - rgb[0]) <= 2 && std::abs(p[1] - rgb[1]) <= 2 && std::abs(p[2] - rgb[2]) <= 2;
  }
  // Whether most of the 5 x 5 pixels about (x, y) have the colour.
  bool Shows(double x, double y, const int* rgb) const {
    int hits = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) hits += Is(x + dx, y + dy, rgb);
    return hits >= 13;
  }
  size_t Count(const int* rgb) const {
    size_t count = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) count += Is(x, y, rgb);
    return count;
  }
};

constexpr int kRed[3] = {255, 0, 0};
constexpr int kBlue[3] = {0, 0, 255};
constexpr int kGreen[3] = {0, 255, 0};

class DynamicDrawingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QzRegisterGdalDrivers();
    dir_ = new ovra::test::TempDir("ovra-dynamic-drawing");
    const std::string document = (ovra::test::SamplesDir() / "countries.msd").string();
    std::ofstream(dir_->Path() / "serve.json") << R"({"logLevel": 1, "services": [
        {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << (dir_->Path() / "output").string()
                                               << R"(", "enableDynamicLayers": "true"}}]})";
    server_ = new ovra::test::HostServer;
    server_->Start((dir_->Path() / "serve.json").string());
    port_ = server_->Port();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }
  void SetUp() override { ASSERT_NE(0, port_); }

  // The export of `view` with `dynamicLayers`, and the further parameters `extra` (after an "&").
  static HttpReply Export(const View& view, const std::string& dynamicLayers, const std::string& extra = "") {
    return HttpGet(port_, "/rest/services/Countries/MapServer/export?f=image&format=png&bboxSR=4326&imageSR=4326&bbox=" +
                              view.Box() + "&size=" + std::to_string(view.width) + "," + std::to_string(view.height) +
                              "&dynamicLayers=" + PercentEncode(dynamicLayers) + extra);
  }
  static Picture Draw(const View& view, const std::string& dynamicLayers) {
    const HttpReply reply = Export(view, dynamicLayers);
    EXPECT_EQ(200u, reply.status) << reply.body;
    Picture picture{ovra::test::DecodedPicture::Decode(reply.body)};
    EXPECT_EQ(view.width, picture.width) << dynamicLayers;
    return picture;
  }

  // The sample's features of `layer` that `where` selects, as OGR reads them, each handed to
  // `visit` (which must not keep it).
  template <class Visit>
  static void ForEachFeature(const char* layer, const std::string& where, Visit visit) {
    GDALDatasetH ds = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(ds);
    OGRLayerH data = GDALDatasetGetLayerByName(ds, layer);
    ASSERT_TRUE(data);
    if (!where.empty()) {
      ASSERT_EQ(OGRERR_NONE, OGR_L_SetAttributeFilter(data, where.c_str()));
    }
    OGRFeatureH feature;
    while ((feature = OGR_L_GetNextFeature(data)) != nullptr) {
      visit(feature);
      OGR_F_Destroy(feature);
    }
    GDALClose(ds);
  }

  static ovra::test::TempDir* dir_;
  static ovra::test::HostServer* server_;
  static unsigned short port_;
};

ovra::test::TempDir* DynamicDrawingTest::dir_ = nullptr;
ovra::test::HostServer* DynamicDrawingTest::server_ = nullptr;
unsigned short DynamicDrawingTest::port_ = 0;

std::string Marker(const int* rgb, int size, const char* style = "ovraSMSSquare") {
  return std::string(R"({"type": "ovraSMS", "style": ")") + style + R"(", "size": )" + std::to_string(size) +
         R"(, "color": [)" + std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) +
         R"(, 255]})";
}

// Rome and Vatican City lie a few pixels apart: where their large squares overlap, the one
// drawn last shows, as "orderBy" orders them.
TEST_F(DynamicDrawingTest, OverlappingFeaturesAreDrawnInTheirOrderBy) {
  const View view{11.5, 41.4, 13.5, 42.4, 400, 200};
  double x = 0, y = 0;
  int found = 0;
  ForEachFeature("cities", "name IN ('Rome', 'Vatican City')", [&](OGRFeatureH feature) {
    OGRGeometryH point = OGR_F_GetGeometryRef(feature);
    x += view.X(OGR_G_GetX(point, 0)) / 2, y += view.Y(OGR_G_GetY(point, 0)) / 2, ++found;
  });
  ASSERT_EQ(2, found);
  const std::string renderer = R"({"type": "uniqueValue", "field1": "name", "uniqueValueInfos": [
      {"value": "Rome", "symbol": )" + Marker(kRed, 24) + R"(}, {"value": "Vatican City", "symbol": )" +
                               Marker(kBlue, 24) + "}]}";
  const struct {
    const char* order;
    const int* shown;
  } cases[] = {{R"([{"field": "name", "order": "asc"}])", kBlue}, {R"([{"field": "NAME", "order": "desc"}])", kRed}};
  for (const auto& c : cases) {
    const std::string layers = R"([{"id": 7, "source": {"mapLayerId": 0}, "drawingInfo": {"showLabels": false,
        "renderer": )" + renderer + R"(}, "orderBy": )" + c.order + "}]";
    const Picture picture = Draw(view, layers);
    EXPECT_TRUE(picture.Shows(x, y, c.shown)) << c.order;
  }
  // An order by a field the layer lacks is refused.
  const HttpReply refused = Export(view, R"([{"id": 7, "source": {"mapLayerId": 0}, "orderBy": [{"field": "pop"}]}])");
  EXPECT_NE(std::string::npos, refused.body.find("Invalid 'orderBy' specified for dynamic layer with 'id': 7.")) << refused.body;
}

// Colour and transparency visual variables vary each country by its population: at most the
// first stop's value, at least the last one's, as OGR reads the populations.
TEST_F(DynamicDrawingTest, VisualVariablesColourEachFeatureByItsValue) {
  const View view{-180, -90, 180, 90, 1440, 720};
  const std::string layers = R"([{"id": 3, "source": {"mapLayerId": 1}, "drawingInfo": {"showLabels": false,
      "renderer": {"type": "simple", "symbol": {"type": "ovraSFS", "style": "ovraSFSSolid", "color": [0, 255, 0, 255]},
      "visualVariables": [{"type": "colorInfo", "field": "pop_est", "stops": [{"value": 10000000, "color": [0, 0, 255, 255]},
      {"value": 100000000, "color": [255, 0, 0, 255]}]}]}}}])";
  const Picture picture = Draw(view, layers);
  ASSERT_FALSE(picture.rgb.empty());
  int red = 0, blue = 0;
  ForEachFeature("countries", "pop_est <= 10000000 OR pop_est >= 100000000", [&](OGRFeatureH feature) {
    OGRGeometryH shape = OGR_F_GetGeometryRef(feature);
    if (!shape || OGR_G_Area(shape) < 60) return;  // large enough to hold a 5 x 5 patch
    OGRGeometryH inside = OGR_G_PointOnSurface(shape);
    const bool many = OGR_F_GetFieldAsDouble(feature, OGR_F_GetFieldIndex(feature, "pop_est")) >= 1e8;
    EXPECT_TRUE(picture.Shows(view.X(OGR_G_GetX(inside, 0)), view.Y(OGR_G_GetY(inside, 0)), many ? kRed : kBlue))
        << OGR_F_GetFieldAsString(feature, OGR_F_GetFieldIndex(feature, "name"));
    (many ? red : blue)++;
    OGR_G_DestroyGeometry(inside);
  });
  EXPECT_GT(red, 3);
  EXPECT_GT(blue, 5);
  // The symbol's own colour shows nowhere: every country is coloured by its value.
  EXPECT_EQ(0u, picture.Count(kGreen));

  // A transparency variable fades the populous countries away and leaves the others opaque.
  const Picture faded = Draw(view, R"([{"id": 3, "source": {"mapLayerId": 1}, "drawingInfo": {"showLabels": false,
      "renderer": {"type": "simple", "symbol": {"type": "ovraSFS", "style": "ovraSFSSolid", "color": [0, 255, 0, 255]},
      "visualVariables": [{"type": "transparencyInfo", "field": "pop_est", "stops": [{"value": 10000000, "transparency": 0},
      {"value": 100000000, "transparency": 100}]}]}}}])");
  const Picture empty = Draw(view, R"([{"id": 3, "source": {"mapLayerId": 1}, "definitionExpression": "1 = 0"}])");
  ASSERT_FALSE(faded.rgb.empty());
  ASSERT_FALSE(empty.rgb.empty());
  int checked = 0;
  ForEachFeature("countries", "pop_est <= 10000000 OR pop_est >= 100000000", [&](OGRFeatureH feature) {
    OGRGeometryH shape = OGR_F_GetGeometryRef(feature);
    if (!shape || OGR_G_Area(shape) < 60) return;
    OGRGeometryH inside = OGR_G_PointOnSurface(shape);
    const double x = view.X(OGR_G_GetX(inside, 0)), y = view.Y(OGR_G_GetY(inside, 0));
    const bool many = OGR_F_GetFieldAsDouble(feature, OGR_F_GetFieldIndex(feature, "pop_est")) >= 1e8;
    // The map's own background where the country fades out.
    const unsigned char* back = &empty.rgb[(size_t(int(y)) * empty.width + int(x)) * 3];
    const int background[3] = {back[0], back[1], back[2]};
    EXPECT_TRUE(faded.Shows(x, y, many ? background : kGreen))
        << OGR_F_GetFieldAsString(feature, OGR_F_GetFieldIndex(feature, "name"));
    ++checked;
    OGR_G_DestroyGeometry(inside);
  });
  EXPECT_GT(checked, 10);

  // A visual variable the reader does not know is refused, not drawn without it.
  const HttpReply refused = Export(view, R"([{"id": 3, "source": {"mapLayerId": 1}, "drawingInfo": {"renderer":
      {"type": "simple", "symbol": {"type": "ovraSFS", "style": "ovraSFSSolid", "color": [0, 255, 0, 255]},
      "visualVariables": [{"type": "opacityInfo", "field": "pop_est"}]}}}])");
  EXPECT_NE(std::string::npos,
            refused.body.find("Invalid renderer specified for dynamic mapLayer with 'mapLayerId': 1.")) << refused.body;
}

// A cluster reduction wider than the map draws the cities of the view as one symbol at their
// mean place, of the cluster's size when it gives one; without it each city has its own.
TEST_F(DynamicDrawingTest, AClusterReductionDrawsNearPointsAsOne) {
  const View view{-10, 35, 30, 60, 800, 500};
  double x = 0, y = 0, parisX = 0, parisY = 0;
  int count = 0;
  ForEachFeature("cities", "", [&](OGRFeatureH feature) {
    OGRGeometryH point = OGR_F_GetGeometryRef(feature);
    const double lon = OGR_G_GetX(point, 0), lat = OGR_G_GetY(point, 0);
    if (std::string(OGR_F_GetFieldAsString(feature, OGR_F_GetFieldIndex(feature, "name"))) == "Paris")
      parisX = view.X(lon), parisY = view.Y(lat);
    if (lon <= view.xmin || lon >= view.xmax || lat <= view.ymin || lat >= view.ymax) return;
    x += view.X(lon), y += view.Y(lat), ++count;
  });
  ASSERT_GT(count, 10);
  x /= count, y /= count;
  const auto layers = [](const std::string& reduction) {
    return R"([{"id": 5, "source": {"mapLayerId": 0}, "drawingInfo": {"showLabels": false, "renderer": {"type": "simple",
        "symbol": )" + Marker(kRed, 6, "ovraSMSCircle") + "}}" + reduction + "}]";
  };
  const Picture alone = Draw(view, layers(""));
  EXPECT_TRUE(alone.Shows(parisX, parisY, kRed));
  const size_t oneMarker = alone.Count(kRed) / size_t(count);

  const Picture clustered = Draw(view, layers(R"(, "featureReduction": {"type": "cluster", "clusterRadius": 4000})"));
  EXPECT_TRUE(clustered.Shows(x, y, kRed));
  EXPECT_FALSE(clustered.Shows(parisX, parisY, kRed));
  EXPECT_LT(clustered.Count(kRed), 3 * oneMarker);

  // 30 points across: a disc of 40 pixels, about 1250 of them.
  const Picture sized =
      Draw(view, layers(R"(, "featureReduction": {"type": "cluster", "clusterRadius": 4000, "clusterMinSize": 30})"));
  EXPECT_TRUE(sized.Shows(x, y, kRed));
  EXPECT_GT(sized.Count(kRed), 900u);
}

}  // namespace

namespace {

// A CIM renderer of a request is read in the CIM version the request asks for: under an
// earlier version than the platform's, or none, it draws as the platform's form says (the
// red layer switched off leaves Brazil blue); under a later version it is refused.
TEST_F(DynamicDrawingTest, ACIMRendererReadsInTheRequestsCIMVersion) {
  const View view{-80, -35, -30, 5, 500, 400};
  double x = 0, y = 0;
  ForEachFeature("countries", "name = 'Brazil'", [&](OGRFeatureH feature) {
    OGRGeometryH inside = OGR_G_PointOnSurface(OGR_F_GetGeometryRef(feature));
    x = view.X(OGR_G_GetX(inside, 0)), y = view.Y(OGR_G_GetY(inside, 0));
    OGR_G_DestroyGeometry(inside);
  });
  ASSERT_GT(x, 0);
  const std::string layers = R"([{"id": 5, "source": {"mapLayerId": 1}, "drawingInfo": {"showLabels": false,
      "renderer": {"type": "CIMSimpleRenderer", "symbol": {"type": "CIMSymbolReference", "symbol": {
      "type": "CIMPolygonSymbol", "symbolLayers": [
        {"type": "CIMSolidFill", "enable": false, "color": {"type": "CIMRGBColor", "values": [255, 0, 0, 100]}},
        {"type": "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor", "values": [0, 0, 255, 100]}}]}}}}}])";
  const struct {
    const char* version;
    bool drawn;
  } cases[] = {{"2.6", true}, {"", true}, {"3.1", true}, {"4.0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string version = c.version;
    const HttpReply reply = Export(view, layers, version.empty() ? "" : "&cimVersion=" + version);
    if (!c.drawn) {
      EXPECT_EQ(400u, reply.status);
      EXPECT_NE(std::string::npos,
                reply.body.find("Invalid renderer specified for dynamic mapLayer with 'mapLayerId': 1."))
          << reply.body;
      continue;
    }
    ASSERT_EQ(200u, reply.status) << reply.body;
    const Picture picture{ovra::test::DecodedPicture::Decode(reply.body)};
    EXPECT_TRUE(picture.Shows(x, y, kBlue));
    EXPECT_EQ(0u, picture.Count(kRed));
  }
  // The dynamicLayer resource reads its "layer" alike and describes it in that version.
  const std::string resource = "/rest/services/Countries/MapServer/dynamicLayer?f=json&returnAdvancedSymbols=true&layer=" +
                               PercentEncode(layers.substr(1, layers.size() - 2));
  const HttpReply described = HttpGet(port_, resource + "&cimVersion=2.6");
  EXPECT_EQ(200u, described.status);
  EXPECT_NE(std::string::npos, described.body.find(R"("cimVersion":"2.6.0")")) << described.body;
  EXPECT_NE(std::string::npos,
            HttpGet(port_, resource + "&cimVersion=4.0").body.find("Invalid renderer specified for dynamic mapLayer"));
}

}  // namespace
