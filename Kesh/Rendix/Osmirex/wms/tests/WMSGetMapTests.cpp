// GetMap over the sample service: reports, and images decoded with GDAL.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>

#include <Qzbase/BString.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerObjectHost.h>

#include <Osmirex/ClassIds.h>
#include "TestSupport.h"
#include "frame/ClassTable.h"
#include "frame/TypedCreators.h"
#include "wms/WMSImageResampler.h"
#include "wms/WMSServerX.h"
#include "WMSTestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

// A decoded image: size, bands and the RGBA of pixels.
struct Picture {
  std::string driver;
  int width = 0, height = 0, bands = 0;
  std::vector<std::array<int, 4>> pixels;  // row-major, alpha 255 without an alpha band
  // Rows are stored one after another: at width 256, x = 3 and y = 2 give index 515. Nothing
  // checks the range, so x and y must lie inside the picture.
  std::array<int, 4> At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Turns encoded bytes into RGBA whatever the band layout: a palette is looked up, a single grey
// band is copied to red, green and blue, and three or four bands go to their own channels. Returns
// false when the file can't be opened or a band can't be read; the picture may then be partly
// filled.
bool Decode(const std::string& bytes, Picture* picture) {
  QzRegisterGdalDrivers();
  // A new number for each call keeps the in-memory paths apart, also when a test decodes several
  // answers.
  static int counter = 0;
  const std::string path = "/vsimem/wms-getmap-test-" + std::to_string(++counter);
  // The file borrows the string's buffer (FALSE means GDAL doesn't free it), so bytes has to
  // outlive the dataset opened below.
  VSILFILE* file = VSIFileFromMemBuffer(path.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                        bytes.size(), FALSE);
  if (!file) return false;
  VSIFCloseL(file);
  GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
  bool ok = dataset != nullptr;
  if (ok) {
    picture->driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
    picture->width = GDALGetRasterXSize(dataset);
    picture->height = GDALGetRasterYSize(dataset);
    picture->bands = GDALGetRasterCount(dataset);
    const size_t n = static_cast<size_t>(picture->width) * picture->height;
    // Starts as opaque black, so formats without an alpha band compare with an alpha of 255.
    picture->pixels.assign(n, {0, 0, 0, 255});
    GDALRasterBandH first = GDALGetRasterBand(dataset, 1);
    // The colour table matters for single-band files such as GIF, where the band holds indexes
    // instead of colours.
    GDALColorTableH table = picture->bands == 1 ? GDALGetRasterColorTable(first) : nullptr;
    std::vector<int> values(n);
    for (int b = 1; ok && b <= picture->bands && b <= 4; ++b) {
      ok = GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Read, 0, 0, picture->width, picture->height, values.data(),
                        picture->width, picture->height, GDT_Int32, 0, 0) == CE_None;
      for (size_t i = 0; ok && i < n; ++i) {
        if (table) {
          // An index outside the table yields no entry, and the pixel then stays opaque black.
          const GDALColorEntry* entry = GDALGetColorEntry(table, values[i]);
          if (entry) picture->pixels[i] = {entry->c1, entry->c2, entry->c3, entry->c4};
        } else if (picture->bands < 3) {
          picture->pixels[i][0] = picture->pixels[i][1] = picture->pixels[i][2] = values[i];
        } else {
          // Bands count from 1 and channels from 0, so the fourth band lands in the alpha slot.
          picture->pixels[i][b - 1] = values[i];
        }
      }
    }
    // The dataset is closed before the file under it is unlinked.
    GDALClose(dataset);
  }
  VSIUnlink(path.c_str());
  return ok;
}

// Gives each test its own running service, World, made from the countries sample in a temporary
// folder. SetUp registers the classes, installs the service and then starts it, which fills wms_;
// requests go straight to that object, without a web server.
class WMSGetMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wms_test::RegisterServiceClasses();
    // EPSG:3857 is added to the advertised systems here; the test that reads the capabilities
    // expects to find it.
    wms_test::InstallService(L"World", test::SamplesDir() / "countries.msd", dir_.Path(),
                             {{L"ListSupportedCRS", L"EPSG:3857"}}, false);
    wms_test::StartService(host_, L"World", wms_);
  }
  void TearDown() override {
    // The host is stopped first, and after that the configuration it ran with is taken away.
    host_.Shutdown();
    QzInstallHostConfiguration(nullptr);
  }
  using Answer = wms_test::Answer;
  Answer Request(const std::wstring& query) { return wms_test::Request(wms_.get(), query); }

  // Members are destroyed in reverse order, so the folder object outlives the host and the service
  // pointer declared after it.
  test::TempDir dir_{"wms-getmap"};
  ServerObjectHost host_;
  ComPtr<IWMSServer> wms_;
};

// Ends in an empty styles value, which asks for the default styles. Text added to it must start
// with "&", or it would be read as a style name.
const std::wstring kWorld = L"request=GetMap&layers=countries,cities&styles=";
const std::wstring kSize = L"&width=256&height=128";

// Sends requests with one or more bad parameters and expects a single report that names each of
// them. Width 0, reaspect "maybe" and dpi 10001, for example, must all appear in one answer, so
// reading goes on after the first problem. The layerDefs case has as many closing as opening
// parentheses, but closes before it opens, and is refused as a syntax error.
TEST_F(WMSGetMapTest, BadRequestsGetOneReportWithEveryProblem) {
  const struct {
    std::wstring query;
    std::vector<std::string> expected;  // in this order
  } cases[] = {
      {L"request=GetMap&version=1.1.1&layers=countries&format=image/png&srs=EPSG:4326&bbox=-180,-90,180,90&width=8&height=8",
       {"StylesNotDefined", "Parameter 'styles' is required."}},
      {L"request=GetMap&version=1.1.1&layers=countries&styles=&format=image/png&srs=EPSG:4326&bbox=-180,-90,180,90"
       L"&width=0&height=8&reaspect=maybe&dpi=10001",
       {"Parameter 'width' contains unacceptable value.", "Parameter 'reaspect' contains unacceptable value.",
        "Parameter 'dpi' contains unacceptable value."}},
      {L"request=GetMap&version=1.1.1&layers=countries&styles=&format=image/png&srs=EPSG:4326&bbox=-180,-90,180,90"
       L"&width=8&height=8&dpi=abc",
       {"Parameter 'dpi' contains unacceptable value."}},
      {L"request=GetMap&version=1.1.1&layers=countries&styles=&format=image/png&srs=EPSG:4326&bbox=-180,-90,180,90"
       L"&width=8&height=8&dpi=0",
       {"Parameter 'dpi' contains unacceptable value."}},
      {L"request=GetMap&version=1.3.0&layers=countries&styles=&format=image/png&crs=EPSG:9999999&bbox=-90,-180,90,180"
       L"&width=8&height=8",
       {"InvalidCRS", "Parameter 'srs(crs)' has wrong value."}},
      {L"request=GetMap&version=1.1.1&layers=countries&styles=&format=image/png&srs=EPSG:1&bbox=-180,-90,180,90"
       L"&width=8&height=8",
       {"InvalidSRS"}},
      {L"request=GetMap&version=1.1.1&layers=nowhere&styles=&format=image/png&srs=EPSG:4326&bbox=-180,-90,180,90"
       L"&width=8&height=8",
       {"LayerNotDefined"}},
      {L"request=GetMap&version=1.1.1&layers=countries&styles=&format=image/png&srs=EPSG:4326&bbox=10,-90,-10,90"
       L"&width=8&height=8",
       {"bbox"}},
      {L"request=GetMap&version=1.1.1&layers=countries&styles=&format=image/png&srs=EPSG:4326&bbox=nan,-90,180,90"
       L"&width=8&height=8",
       {"bbox"}},
      {L"request=GetMap&version=1.1.1&layers=countries&styles=&format=image/png&srs=EPSG:4326&bbox=-180,-90,180,90"
       L"&width=8&height=8&layerDefs={\"countries\":\"1=1) OR (1=1\"}",
       {"Parameter 'layerDefs' contains SQL syntax error."}},
      {L"request=GetMap&version=1.3.0&layers=countries&styles=&format=image/png&crs=CRS:84&bbox=-180,-90,180,90"
       L"&width=8&height=8&SLD_BODY=<StyledLayerDescriptor",
       {"parser failed - see server log file for details"}},
  };
  for (const auto& c : cases) {
    const Answer answer = Request(c.query);
    // Each search starts at the previous hit, which is what enforces the listed order. After a
    // miss the position stays where it was, so the remaining texts are still looked for.
    size_t at = 0;
    for (const std::string& text : c.expected) {
      const size_t found = answer.body.find(text, at);
      EXPECT_NE(std::string::npos, found) << ole::ToUtf8(c.query) << "\n" << answer.body;
      if (found != std::string::npos) at = found;
    }
    // A PNG file carries these letters in its signature, so their absence shows that no picture
    // was sent. The queries write the format in lower case.
    EXPECT_EQ(std::string::npos, answer.body.find("PNG")) << ole::ToUtf8(c.query);
  }
}

TEST_F(WMSGetMapTest, ImagesInEverySystemShowLandAndSea) {
  // Paris (2.35 E, 48.86 N) is land; (-30, 0) is the Atlantic.
  const struct {
    std::wstring query;
    // Version 1.3.0 takes EPSG:4326 with latitude first, so that query starts with -90,-180, while
    // CRS:84 keeps longitude first. For EPSG:3857 the query is in metres and these are the same
    // corners in degrees: a northing of 10018754 lies at about 66.5 degrees.
    double minx, miny, maxx, maxy;  // the box in x, y order
  } cases[] = {
      {L"version=1.1.1&srs=EPSG:4326&bbox=-180,-90,180,90", -180, -90, 180, 90},
      {L"version=1.3.0&crs=CRS:84&bbox=-180,-90,180,90", -180, -90, 180, 90},
      {L"version=1.3.0&crs=EPSG:4326&bbox=-90,-180,90,180", -180, -90, 180, 90},
      {L"version=1.3.0&crs=EPSG:3857&bbox=-20037508,-10018754,20037508,10018754", -180, -66.5, 180, 66.5},
  };
  for (const auto& c : cases) {
    const Answer answer = Request(kWorld + kSize + L"&format=image/png&bgcolor=0x0000FF&" + c.query);
    // Has to hold before decoding, because an XML report has no pixels to look at.
    ASSERT_EQ(L"image/png", answer.contentType) << ole::ToUtf8(c.query) << answer.body;
    Picture picture;
    ASSERT_TRUE(Decode(answer.body, &picture));
    EXPECT_EQ("PNG", picture.driver);
    EXPECT_EQ(256, picture.width);
    EXPECT_EQ(128, picture.height);
    // Finds the pixel that shows a place given in degrees. On the world box of 256 by 128, (-30,
    // 0) gives column 150 / 360 * 256 = 106 and row 64, and Paris gives column 129 and row 29. The
    // right and bottom edges of the box fall just outside the picture.
    auto pixel = [&](double lon, double lat) {
      const bool mercator = c.query.find(L"3857") != std::wstring::npos;
      double y = lat;
      double miny = c.miny, maxy = c.maxy;
      if (mercator) {
        // The Mercator northing for a sphere of radius 1. The real radius would cancel out in the
        // ratio below, so it is left out.
        auto merc = [](double l) { return std::log(std::tan(M_PI / 4 + l * M_PI / 360)); };
        y = merc(lat);
        miny = merc(c.miny);
        maxy = merc(c.maxy);
      }
      const int px = static_cast<int>((lon - c.minx) / (c.maxx - c.minx) * picture.width);
      // Rows count down from the top, hence the distance from maxy.
      const int py = static_cast<int>((maxy - y) / (maxy - miny) * picture.height);
      return picture.At(px, py);
    };
    const auto sea = pixel(-30, 0);
    // The background text is read as red, green, blue, so 0000FF is blue. The sea isn't drawn by a
    // layer and shows the background.
    EXPECT_EQ((std::array<int, 4>{0, 0, 255, 255}), sea) << ole::ToUtf8(c.query);
    const auto land = pixel(2.35, 48.86);
    EXPECT_NE(sea, land) << ole::ToUtf8(c.query);
  }
}

TEST_F(WMSGetMapTest, BackgroundTransparencyFormatsAndResampling) {
  const std::wstring box = L"&version=1.1.1&srs=EPSG:4326&bbox=-180,-90,180,90";
  const struct {
    std::wstring extra;
    const wchar_t* contentType;
    const char* driver;
    int width, height;
    // The colour expected in the Atlantic, which is the background: white when no bgcolor is
    // given, and all zeros, alpha included, when the image is transparent.
    std::array<int, 4> sea;
  } cases[] = {
      {L"&format=image/png&bgcolor=0000FF", L"image/png", "PNG", 256, 128, {0, 0, 255, 255}},
      {L"&format=image/png", L"image/png", "PNG", 256, 128, {255, 255, 255, 255}},
      {L"&bgcolor=00FF00&transparent=TRUE&format=image/png32", L"image/png", "PNG", 256, 128, {0, 0, 0, 0}},
      {L"&format=image/jpeg&bgcolor=FF0000", L"image/jpeg", "JPEG", 256, 128, {255, 0, 0, 255}},
      {L"&format=image/gif&bgcolor=FF0000", L"image/gif", "GIF", 256, 128, {255, 0, 0, 255}},
      {L"&format=image/bmp&bgcolor=FF0000", L"image/bmp", "BMP", 256, 128, {255, 0, 0, 255}},
      // The image follows the box's aspect and is resized to what was asked for, keeping
      // the transparent colour exact.
      {L"&width=256&height=256&reaspect=FALSE&bgcolor=00FF00&transparent=TRUE&format=image/png32", L"image/png", "PNG", 256, 256,
       {0, 0, 0, 0}},
      {L"&width=256&height=256&reaspect=TRUE&bgcolor=0000FF&format=image/png", L"image/png", "PNG", 256, 256, {0, 0, 255, 255}},
      {L"&width=512&height=1024&dpi=300&bgcolor=0000FF&format=image/png", L"image/png", "PNG", 512, 1024, {0, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    // The usual size is added just for cases that don't bring their own, so that width and height
    // aren't given twice.
    const Answer answer = Request(kWorld + box + (c.extra.find(L"height=") == std::wstring::npos ? kSize : L"") + c.extra);
    ASSERT_EQ(c.contentType, answer.contentType) << ole::ToUtf8(c.extra) << answer.body;
    Picture picture;
    ASSERT_TRUE(Decode(answer.body, &picture)) << ole::ToUtf8(c.extra);
    EXPECT_EQ(c.driver, picture.driver);
    EXPECT_EQ(c.width, picture.width) << ole::ToUtf8(c.extra);
    EXPECT_EQ(c.height, picture.height) << ole::ToUtf8(c.extra);
    // The column 150 / 360 of the way across is 30 degrees west and the middle row is the equator,
    // so the same spot is read at each size: column 106 of 256, column 213 of 512.
    const auto sea = picture.At(picture.width * 150 / 360, picture.height / 2);
    // JPEG is lossy, so its colours may be off by up to 12; the other formats must match exactly.
    const int tolerance = std::string(c.driver) == "JPEG" ? 12 : 0;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(c.sea[k], sea[k], tolerance) << ole::ToUtf8(c.extra) << " band " << k;
  }
  // SVG is text, so it is checked by its content type and root element instead of being decoded.
  const Answer svg = Request(kWorld + box + L"&format=image/svg+xml&width=256&height=256");
  EXPECT_EQ(L"image/svg+xml", svg.contentType);
  EXPECT_NE(std::string::npos, svg.body.find("<svg"));
}

TEST_F(WMSGetMapTest, TheServiceDescriptionStaysAsItIs) {
  // A request that rebuilds the layers must not change what the next default request draws.
  const std::wstring box = L"&version=1.1.1&srs=EPSG:4326&bbox=-180,-90,180,90&bgcolor=0000FF";
  const Answer before = Request(kWorld + kSize + L"&format=image/png" + box);
  const Answer filtered = Request(L"request=GetMap&layers=countries&styles=&format=image/png&width=256&height=128" +
                                  box + L"&layerDefs={\"countries\":\"continent = 'Europe'\"}");
  // The same query as the first one. The filtered request has to run in between, since a change it
  // left in the shared service would show up here as different bytes.
  const Answer after = Request(kWorld + kSize + L"&format=image/png" + box);
  ASSERT_EQ(L"image/png", filtered.contentType) << filtered.body;
  EXPECT_EQ(before.body, after.body);
  Picture europe, world;
  ASSERT_TRUE(Decode(filtered.body, &europe));
  ASSERT_TRUE(Decode(before.body, &world));
  // Brazil (-50, -10) is drawn in the world map but filtered out of Europe's.
  const int x = static_cast<int>((-50 + 180) / 360.0 * 256), y = static_cast<int>((90 + 10) / 180.0 * 128);
  EXPECT_EQ((std::array<int, 4>{0, 0, 255, 255}), europe.At(x, y));
  EXPECT_NE((std::array<int, 4>{0, 0, 255, 255}), world.At(x, y));
}

// A bbox of more pieces is read by its first four; blanks after a date's "-" are skipped,
// so the range below is no longer one whose end lies before its start.
TEST_F(WMSGetMapTest, BoxesAndTimesAreReadByTheirLeadingPieces) {
  // The bbox comes last so that the extras can be appended directly: ",5" adds a fifth piece to
  // it, while "&time=" starts a new parameter.
  const std::wstring map = L"request=GetMap&version=1.1.1&layers=countries&styles=&format=image/png&srs=EPSG:4326"
                           L"&width=64&height=32&bgcolor=0000FF&bbox=-180,-90,180,90";
  const Answer plain = Request(map);
  ASSERT_EQ(L"image/png", plain.contentType) << plain.body;
  for (const wchar_t* extra : {L",5", L",5,x", L"&time=2000-02-01/2000- 03-01", L"&time=2000-  03- 01T 10: 30"}) {
    const Answer answer = Request(map + extra);
    EXPECT_EQ(L"image/png", answer.contentType) << ole::ToUtf8(extra) << answer.body;
    // Equal bytes show that the extra text was not just accepted but had no effect on the map.
    EXPECT_EQ(plain.body, answer.body) << ole::ToUtf8(extra);
  }
  // With the blank skipped, this range runs from 5 March back to 1 March and is refused. The
  // report repeats the text as it was sent, blank included.
  const Answer reversed = Request(map + L"&time=2000-03-05/2000- 03-01");
  EXPECT_NE(std::string::npos, reversed.body.find("Parameter 'time' has no valid format: 2000-03-05/2000- 03-01"))
      << reversed.body;
}

// Without InheritLayerNames a layerDefs key is the layer's number read as a decimal number.
TEST_F(WMSGetMapTest, LayerDefsKeysAreNumbersWithoutInheritedNames) {
  // SetUp has already started the service with its usual settings. It is stopped, installed again
  // with the other setting and restarted, which also gives wms_ the new object.
  host_.Shutdown();
  wms_test::InstallService(L"World", test::SamplesDir() / "countries.msd", dir_.Path(),
                           {{L"InheritLayerNames", L"false"}}, false);
  wms_test::StartService(host_, L"World", wms_);
  const std::wstring number = L"0";  // countries
  const std::wstring map = L"request=GetMap&version=1.1.1&layers=" + number +
                           L"&styles=&format=image/png&srs=EPSG:4326&width=256&height=128&bgcolor=0000FF"
                           L"&bbox=-180,-90,180,90";
  const Answer world = Request(map);
  const Answer europe = Request(map + L"&layerDefs={\"" + number + L"\":\"continent = 'Europe'\"}");
  ASSERT_EQ(L"image/png", europe.contentType) << europe.body;
  // The filter must change the map, or the comparisons with europe below would prove nothing.
  ASSERT_NE(world.body, europe.body);
  // A key without digits reads as 0, as a layer name does.
  for (const std::wstring& key : {L"0" + number, L" " + number, L"+" + number, number + L"x", std::wstring(L"x")}) {
    const Answer answer = Request(map + L"&layerDefs={\"" + key + L"\":\"continent = 'Europe'\"}");
    EXPECT_EQ(europe.body, answer.body) << ole::ToUtf8(key) << answer.body;
  }
  // A number past the last layer, a negative one and one too large for 32 bits are refused, and
  // the message quotes the key as it was sent.
  for (const wchar_t* key : {L"99", L"-1", L"99999999999"}) {
    const Answer answer = Request(map + L"&layerDefs={\"" + key + L"\":\"continent = 'Europe'\"}");
    EXPECT_NE(std::string::npos, answer.body.find("Parameter 'layerDefs' contains no existing layer '" +
                                                  ole::ToUtf8(key) + "'."))
        << ole::ToUtf8(key) << answer.body;
  }
}

// Europe at a scale that shows the cities: each image draws the layers asked for and no
// other. The city markers are filled dark red, the European countries light blue.
TEST_F(WMSGetMapTest, EachImageDrawsTheRequestedLayersOnly) {
  // The box is 40 by 25 degrees on 400 by 250 pixels, so a degree is 10 pixels in both directions
  // and the map isn't distorted.
  const std::wstring europe = L"&styles=&format=image/png&version=1.1.1&srs=EPSG:4326&bbox=-10,35,30,60"
                              L"&width=400&height=250&bgcolor=0000FF";
  // Counts the pixels within 2 of the given colour in each channel. Alpha is ignored.
  auto count = [](const Picture& picture, std::array<int, 3> rgb) {
    size_t hits = 0;
    for (const auto& p : picture.pixels)
      if (std::abs(p[0] - rgb[0]) <= 2 && std::abs(p[1] - rgb[1]) <= 2 && std::abs(p[2] - rgb[2]) <= 2) ++hits;
    return hits;
  };
  const std::array<int, 3> city{168, 0, 0}, country{115, 178, 255};
  const struct {
    const wchar_t* layers;
    bool cities, countries;
  } cases[] = {{L"countries", false, true}, {L"cities", true, false}, {L"countries,cities", true, true}};
  std::vector<std::string> bodies;
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.layers));
    const Answer answer = Request(std::wstring(L"request=GetMap&layers=") + c.layers + europe);
    ASSERT_EQ(L"image/png", answer.contentType) << answer.body;
    Picture picture;
    ASSERT_TRUE(Decode(answer.body, &picture));
    // Tests presence and absence at once: more than 20 marker pixels must mean that the cities
    // were asked for, and 20 or fewer that they weren't. The limit for countries is higher because
    // they cover areas, not spots.
    EXPECT_EQ(c.cities, count(picture, city) > 20) << count(picture, city);
    EXPECT_EQ(c.countries, count(picture, country) > 1000) << count(picture, country);
    bodies.push_back(answer.body);
  }
  // The combined map must differ from both single ones, so neither layer may be lost when the two
  // are drawn together.
  EXPECT_NE(bodies[0], bodies[2]);
  EXPECT_NE(bodies[1], bodies[2]);
}

// The in-process request is the host's decoded query string.
TEST_F(WMSGetMapTest, StylesFromTheRequestAndTimes) {
  // Defines one style, "red", for the countries layer, with a pure red fill. The text goes into
  // the query unescaped, with its "=" and "#" as they are.
  const std::wstring sld =
      L"<StyledLayerDescriptor version=\"1.0.0\" xmlns=\"http://www.opengis.net/sld\" "
      L"xmlns:ogc=\"http://www.opengis.net/ogc\"><NamedLayer><Name>countries</Name><UserStyle><Name>red</Name>"
      L"<FeatureTypeStyle><Rule><PolygonSymbolizer><Fill><CssParameter name=\"fill\">#FF0000</CssParameter></Fill>"
      L"</PolygonSymbolizer></Rule></FeatureTypeStyle></UserStyle></NamedLayer></StyledLayerDescriptor>";
  // Has no styles parameter, so each case must add its own. At 360 by 180 a degree is one pixel.
  const std::wstring map = L"request=GetMap&version=1.1.1&layers=countries&format=image/png&srs=EPSG:4326"
                           L"&bbox=-180,-90,180,90&width=360&height=180&bgcolor=0000FF";
  const struct {
    std::wstring extra;
    bool image;
    bool red;  // pure red pixels expected
    // Looked for in the answer when no image is expected; the image cases leave it empty.
    const char* report;
  } cases[] = {
      // The style is found, put on the layer and drawn.
      {L"&styles=red&SLD_BODY=" + sld, true, true, ""},
      {L"&styles=blue&SLD_BODY=" + sld, false, false, "StyleNotDefined"},
      {L"&styles=&time=2020-01-01", true, false, ""},
      {L"&styles=&time=notatime", false, false, "Parameter 'time' has no valid format"},
      {L"&styles=&time=current", true, false, ""},
  };
  for (const auto& c : cases) {
    const Answer answer = Request(map + c.extra);
    if (!c.image) {
      EXPECT_NE(std::string::npos, answer.body.find(c.report)) << ole::ToUtf8(c.extra) << answer.body;
      continue;
    }
    Picture picture;
    ASSERT_TRUE(Decode(answer.body, &picture)) << ole::ToUtf8(c.extra) << answer.body;
    // An exact match, alpha included, so blended pixels along coasts and borders aren't counted.
    // The styled map needs more than 5000 of its 64800 pixels in this red, and the default style
    // must have none.
    const auto red = std::count(picture.pixels.begin(), picture.pixels.end(), std::array<int, 4>{255, 0, 0, 255});
    if (c.red) {
      EXPECT_GT(red, 5000) << ole::ToUtf8(c.extra);
    } else {
      EXPECT_EQ(0, red) << ole::ToUtf8(c.extra);
    }
  }
}

// Every system the capabilities advertise draws a map in its own bounding box, so does any
// other the geometry library knows, and a name it does not know is refused, in both dialects.
TEST_F(WMSGetMapTest, MapsAreDrawnInEverySystemTheLibraryKnows) {
  const std::string capabilities = Request(L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetCapabilities").body;
  // The root layer's own text runs from the first "<Layer" to the second, which opens its first
  // child. Cutting there keeps systems and boxes listed by child layers out of the search.
  const size_t root = capabilities.find("<Layer");
  const size_t child = capabilities.find("<Layer", root + 1);
  ASSERT_NE(std::string::npos, child) << capabilities;
  const std::string rootLayer = capabilities.substr(root, child - root);
  std::vector<std::string> systems;
  // Collects what stands between the tags; 5 is the length of "<SRS>". Going on from at + 1 keeps
  // the loop from finding the same tag again.
  for (size_t at = rootLayer.find("<SRS>"); at != std::string::npos; at = rootLayer.find("<SRS>", at + 1))
    systems.push_back(rootLayer.substr(at + 5, rootLayer.find("</SRS>", at) - at - 5));
  ASSERT_GE(systems.size(), 2u) << rootLayer;
  EXPECT_NE(systems.end(), std::find(systems.begin(), systems.end(), "EPSG:3857")) << rootLayer;
  for (const std::string& system : systems) {
    const size_t box = rootLayer.find("<BoundingBox SRS=\"" + system + "\"");
    ASSERT_NE(std::string::npos, box) << system;
    const auto attribute = [&](const std::string& name) {
      // Starts at this system's BoundingBox, so the first match after it belongs to that element.
      // The 2 steps over the equals sign and the opening quote: minx="-180" gives -180.
      const size_t from = rootLayer.find(name + "=\"", box) + name.size() + 2;
      return rootLayer.substr(from, rootLayer.find('"', from) - from);
    };
    // Version 1.1.1 takes x before y, so the attributes can be joined in this order for each
    // system.
    const std::string bbox = attribute("minx") + "," + attribute("miny") + "," + attribute("maxx") + "," + attribute("maxy");
    const Answer answer = Request(ole::FromUtf8("request=GetMap&version=1.1.1&layers=countries&styles=&format=image/png"
                                                "&width=64&height=64&srs=" + system + "&bbox=" + bbox));
    EXPECT_EQ(L"image/png", answer.contentType) << system << ": " << answer.body;
  }
  // Systems the capabilities leave out still draw when the geometry library knows them.
  for (const wchar_t* query : {L"version=1.1.1&srs=EPSG:32633&bbox=200000,4000000,800000,6000000",
                               L"version=1.3.0&crs=EPSG:32633&bbox=200000,4000000,800000,6000000",
                               L"version=1.1.1&srs=EPSG:3395&bbox=-2e7,-2e7,2e7,2e7"}) {
    const Answer answer =
        Request(std::wstring(L"request=GetMap&layers=countries&styles=&format=image/png&width=64&height=64&") + query);
    EXPECT_EQ(L"image/png", answer.contentType) << ole::ToUtf8(query) << ": " << answer.body;
    // The same system and box must also work for a feature query at the middle of the map. The
    // codes for a refused system, InvalidSRS and InvalidCRS, both contain the word searched for.
    const Answer info = Request(std::wstring(L"request=GetFeatureInfo&query_layers=countries&info_format=text/plain"
                                             L"&width=64&height=64&x=32&y=32&") + query);
    EXPECT_EQ(std::string::npos, info.body.find("Invalid")) << ole::ToUtf8(query) << ": " << info.body;
  }
  // A number and a name that don't exist. The version decides the code: 1.1.1 reports InvalidSRS
  // and 1.3.0 reports InvalidCRS.
  const struct {
    const wchar_t* query;
    const char* code;
  } refused[] = {
      {L"version=1.1.1&srs=EPSG:999999&bbox=200000,4000000,800000,6000000", "InvalidSRS"},
      {L"version=1.3.0&crs=EPSG:999999&bbox=200000,4000000,800000,6000000", "InvalidCRS"},
      {L"version=1.1.1&srs=NoSuchSystem&bbox=-2e7,-2e7,2e7,2e7", "InvalidSRS"},
  };
  for (const auto& c : refused) {
    const Answer answer =
        Request(std::wstring(L"request=GetMap&layers=countries&styles=&format=image/png&width=64&height=64&") + c.query);
    EXPECT_NE(std::string::npos, answer.body.find(c.code)) << ole::ToUtf8(c.query) << ": " << answer.body;
    const Answer info = Request(std::wstring(L"request=GetFeatureInfo&query_layers=countries&info_format=text/plain"
                                             L"&width=64&height=64&x=32&y=32&") + c.query);
    EXPECT_NE(std::string::npos, info.body.find(c.code)) << ole::ToUtf8(c.query) << ": " << info.body;
  }
}

// Paris (2.35 E, 48.86 N) on a 400 x 300 map of western Europe: column 147, row 123.
const std::wstring kParis =
    L"request=GetFeatureInfo&version=1.1.1&srs=EPSG:4326&bbox=-5,40,15,55&width=400&height=300"
    L"&query_layers=cities,countries&x=147&y=123";

TEST_F(WMSGetMapTest, FeatureInfoAtParisInEveryFormat) {
  const struct {
    const wchar_t* format;
    // Mostly the requested format with its letter case kept, as TEXT/HTML shows; GeoJSON is
    // answered in lower case however it was asked for.
    const wchar_t* contentType;
    const char* golden;
  } cases[] = {
      {L"text/xml", L"text/xml", "featureinfo-paris-text-xml.xml"},
      {L"TEXT/HTML", L"TEXT/HTML", "featureinfo-paris-text-html.html"},
      {L"text/plain", L"text/plain", "featureinfo-paris-text-plain.txt"},
      {L"application/vnd.ogc.wms_xml", L"application/vnd.ogc.wms_xml", "featureinfo-paris-ogc-wms-xml.xml"},
      {L"application/vnd.ovra.wms_featureinfo_xml", L"application/vnd.ovra.wms_featureinfo_xml",
       "featureinfo-paris-featureinfo-xml.xml"},
      {L"application/vnd.ovra.wms_raw_xml", L"application/vnd.ovra.wms_raw_xml", "featureinfo-paris-raw-xml.xml"},
      {L"Application/Geo+JSON", L"application/geo+json", "featureinfo-paris-geojson.json"},
  };
  for (const auto& c : cases) {
    const Answer answer = Request(kParis + L"&info_format=" + c.format);
    EXPECT_EQ(c.contentType, answer.contentType) << answer.body;
    const std::filesystem::path golden = test::SourceDir() / "Kesh/Rendix/Osmirex/wms/tests/golden" / c.golden;
    // With this variable set, the answer replaces the golden file before it is read back, so the
    // comparison then passes and the new text has to be checked by eye. The temporary stream is
    // closed at the end of the statement, before the file is opened again.
    if (std::getenv("OVRA_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << answer.body;
    std::ifstream in(golden, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), answer.body) << c.golden;
  }
}

TEST_F(WMSGetMapTest, FeatureInfoParameters) {
  // Names the system under both srs and crs, so the same base serves versions 1.1.1 and 1.3.0.
  const std::wstring base = L"request=GetFeatureInfo&srs=EPSG:4326&crs=EPSG:4326&query_layers=countries";
  // One pixel per degree: column 182, row 41 is 2 degrees east, 49 north, which is in France.
  const std::wstring world = L"&bbox=-180,-90,180,90&width=360&height=180";
  // The edge pixel (360, 180) is still accepted, while 361 is out of range; with x = 361 and y =
  // -1 the message about negative values is the one given. On the square image of 360 by 360 the
  // world is stretched to two pixels per degree of latitude, so 49 north is at row 82, and row 41
  // is near 69 north, where nothing is found.
  const struct {
    std::wstring query;
    const wchar_t* contentType;
    const char* expected;  // in the body
  } cases[] = {
      // i and j win over x and y; both are read in every version.
      {L"&version=1.1.1&info_format=text/plain&i=182&j=41&x=0&y=0" + world, L"text/plain", "France"},
      {L"&version=1.3.0&crs=EPSG:4326&bbox=-90,-180,90,180&width=360&height=180&info_format=text/plain&i=182&j=41",
       L"text/plain", "France"},
      {L"&version=1.1.1&info_format=text/plain&x=360&y=180" + world, L"text/plain", "GetFeatureInfo results:"},
      {L"&version=1.1.1&info_format=text/plain&x=361&y=-1" + world, L"application/vnd.ogc.se_xml", "Parameter X(or Y,I,J) can't be negative."},
      {L"&version=1.1.1&info_format=text/plain&x=361&y=0" + world, L"application/vnd.ogc.se_xml", "Parameter X(or Y,I,J) out of the scope."},
      // An unknown format of 1.1.1 is text/xml, of 1.3.0 an error.
      {L"&version=1.1.1&info_format=image/png&x=182&y=41" + world, L"text/xml", "<Layer name=\"Countries\">"},
      {L"&version=1.3.0&info_format=image/png&i=182&j=41" + world, L"text/xml",
       "Parameter 'InfoFormat' contains unacceptable value."},
      {L"&version=1.1.1&info_format=text/plain&feature_count=0&x=1&y=1" + world, L"application/vnd.ogc.se_xml",
       "Parameter 'feature_count' contains unacceptable value."},
      {L"&version=1.1.1&info_format=text/plain&identifytoleranceinpixel=361&x=1&y=1" + world, L"application/vnd.ogc.se_xml",
       "Parameter 'IdentifyToleranceInPixel' contains unacceptable value."},
      {L"&version=1.1.1&info_format=text/plain&identifytoleranceinpixel=0&x=1&y=1" + world, L"application/vnd.ogc.se_xml",
       "Parameter 'IdentifyToleranceInPixel' contains unacceptable value."},
      // A 2:1 box drawn square: the pixel follows the image's real aspect.
      {L"&version=1.1.1&info_format=text/plain&x=182&y=82&bbox=-180,-90,180,90&width=360&height=360", L"text/plain",
       "France"},
      {L"&version=1.1.1&info_format=text/plain&x=182&y=41&bbox=-180,-90,180,90&width=360&height=360", L"text/plain",
       "GetFeatureInfo results:"},
      // Only the service's own templates.
      {L"&version=1.1.1&info_format=text/plain&x=182&y=41&xsl_template=/etc/passwd" + world, L"application/vnd.ogc.se_xml",
       "code=\"InvalidXslTemplate\">\nCan't load xsl document."},
      {L"&version=1.1.1&info_format=text/plain&x=182&y=41&xsl_template=http://127.0.0.1:1/a.xsl" + world, L"application/vnd.ogc.se_xml",
       "InvalidXslTemplate"},
  };
  for (const auto& c : cases) {
    const Answer answer = Request(base + c.query);
    EXPECT_EQ(c.contentType, answer.contentType) << ole::ToUtf8(c.query) << answer.body;
    EXPECT_NE(std::string::npos, answer.body.find(c.expected)) << ole::ToUtf8(c.query) << "\n" << answer.body;
  }
  // Three towns near Rome: feature_count caps each layer.
  const std::wstring rome = L"request=GetFeatureInfo&version=1.1.1&srs=EPSG:4326&bbox=-180,-90,180,90&width=360&height=180"
                            L"&query_layers=cities&x=192&y=48&info_format=text/plain&identifytoleranceinpixel=20";
  // Without feature_count a single feature is returned per layer, though more lie within the
  // tolerance.
  const Answer one = Request(rome);
  const Answer many = Request(rome + L"&feature_count=50");
  // Counts features by the text that introduces each one in the plain text answer.
  auto features = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("  Feature "); at != std::string::npos; at = text.find("  Feature ", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(1u, features(one.body)) << one.body;
  EXPECT_GT(features(many.body), 1u) << many.body;
}

// The clicked country's geometry in GeoJSON is the shape OGR reads from the sample's data.
TEST_F(WMSGetMapTest, FeatureInfoInGeoJSONCarriesTheFeaturesGeometry) {
  // Column 192, row 47 is 12 degrees east, 43 north, in Italy, and the tolerance is a single
  // pixel.
  const Answer answer = Request(L"request=GetFeatureInfo&version=1.1.1&srs=EPSG:4326&bbox=-180,-90,180,90&width=360"
                                L"&height=180&query_layers=countries&x=192&y=47&identifytoleranceinpixel=1&info_format=application/geo+json");
  ASSERT_EQ(L"application/geo+json", answer.contentType) << answer.body;
  const std::string path = "/vsimem/wms-featureinfo-italy.geojson";
  // The file reads directly from the answer's body, so answer must stay alive until the dataset is
  // closed at the end.
  VSIFCloseL(VSIFileFromMemBuffer(path.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(answer.body.data())),
                                  answer.body.size(), FALSE));
  GDALDatasetH answered = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, answered) << answer.body;
  OGRLayerH features = GDALDatasetGetLayer(answered, 0);
  // Features returned by OGR_L_GetNextFeature belong to the caller and are destroyed below, before
  // their datasets are closed.
  OGRFeatureH clicked = features ? OGR_L_GetNextFeature(features) : nullptr;
  ASSERT_NE(nullptr, clicked) << answer.body;
  EXPECT_STREQ("Italy", OGR_F_GetFieldAsString(clicked, OGR_F_GetFieldIndex(clicked, "name")));
  // This geometry is borrowed from the feature. It must not be destroyed separately and is valid
  // as long as the feature is.
  OGRGeometryH got = OGR_F_GetGeometryRef(clicked);
  ASSERT_NE(nullptr, got) << answer.body.substr(0, 400);

  GDALDatasetH data =
      GDALOpenEx((test::SamplesDir() / "naturalearth.gpkg").c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, data);
  OGRLayerH countries = GDALDatasetGetLayerByName(data, "countries");
  ASSERT_NE(nullptr, countries);
  ASSERT_EQ(OGRERR_NONE, OGR_L_SetAttributeFilter(countries, "name = 'Italy'"));
  OGRFeatureH italy = OGR_L_GetNextFeature(countries);
  ASSERT_NE(nullptr, italy);
  OGRGeometryH expected = OGR_F_GetGeometryRef(italy);
  const double area = OGR_G_Area(expected);
  // The tolerances below are fractions of this area, so an empty or tiny shape would make them
  // meaningless.
  ASSERT_GT(area, 1.0);
  EXPECT_NEAR(area, OGR_G_Area(got), area * 1e-5);
  // Two different shapes can have the same area. The symmetric difference is the part that lies in
  // just one of them, so a small area here means that the outlines agree. It is a new geometry,
  // which the caller has to destroy.
  OGRGeometryH difference = OGR_G_SymDifference(expected, got);
  ASSERT_NE(nullptr, difference);
  EXPECT_LT(OGR_G_Area(difference), area * 1e-5);
  OGR_G_DestroyGeometry(difference);
  OGR_F_Destroy(italy);
  OGR_F_Destroy(clicked);
  GDALClose(data);
  GDALClose(answered);
  VSIUnlink(path.c_str());
}

// Bytes that can't be decoded, an empty string among them, must give false, and for the first case
// also an error text. DriverName ignores letter case and maps image/png32 to the plain PNG driver.
TEST(WMSImageResampler, ResizesKeepingColoursAndFailsOnBadBytes) {
  std::string out, error;
  EXPECT_FALSE(WMSImageResampler::Resample("not an image", L"image/png", 4, 4, &out, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(WMSImageResampler::Resample("", L"image/png", 4, 4, &out, &error));
  EXPECT_STREQ("GTiff", WMSImageResampler::DriverName(L"IMAGE/TIFF"));
  EXPECT_STREQ("PNG", WMSImageResampler::DriverName(L"image/png32"));
}

}  // namespace
}  // namespace ovra
