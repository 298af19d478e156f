// SLD styles through `ovra-host serve`: GetStyles, the capabilities' legend URLs, and sld
// addresses on a local python3 http.server, fetched only from a listed host.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <cpl_vsi.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include "HostTestServer.h"
#include "LocalHttpSite.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;
using ovra::test::HttpClient;
using ovra::test::PercentEncode;

// Magenta is the marker here: the test styles paint with it and the layers' own drawing does not,
// so one magenta pixel shows that a style was applied. SetUp writes one style file for the service
// itself and another for a small local site, starts that site, and puts its port into the host's
// list of fetchable addresses before starting the host. Tests send WMS queries through Get, turn
// PNG answers into a size and a magenta flag with Decode, and compare the site's request log
// before and after to see whether the host really fetched anything.
constexpr const char* kWMS = "/services/maps/Countries/MapServer/WMSServer";

// The style's name and layer have to match the STYLE=Remote and LAYER=Cities of the requests. This
// text is reached through the site, whereas the style called Custom comes from the service's
// settings.
const char* kStyle =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<StyledLayerDescriptor version=\"1.0.0\" xmlns=\"http://www.opengis.net/sld\">"
    "<NamedLayer><Name>Cities</Name><UserStyle><Name>Remote</Name><FeatureTypeStyle><Rule><Name>dots</Name>"
    "<PointSymbolizer><Graphic><Mark><WellKnownName>square</WellKnownName><Fill><CssParameter name=\"fill\">#ff00ff"
    "</CssParameter></Fill></Mark><Size>10</Size></Graphic></PointSymbolizer></Rule></FeatureTypeStyle></UserStyle>"
    "</NamedLayer></StyledLayerDescriptor>\n";

// Width, height and whether a pixel has the colour (0xRRGGBB), of PNG bytes.
struct Picture {
  // The zeros remain when the bytes cannot be opened as an image, so a width above 0 proves that
  // decoding worked.
  int width = 0, height = 0;
  bool magenta = false;
};

// The bytes are opened as an in-memory GDAL file and read in one call. Failure is not reported
// separately: it leaves the defaults, or the size without the flag if the pixels cannot be read.
Picture Decode(const std::string& bytes) {
  Picture picture;
  const std::string name = "/vsimem/host-wms-styles-" + std::to_string(getpid()) + ".png";
  // FALSE leaves the buffer with the caller: GDAL reads straight from bytes, which must stay alive
  // and unchanged until the unlink. The handle is closed at once because the file is opened again
  // by name.
  VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                  bytes.size(), FALSE));
  QzRegisterGdalDrivers();
  if (GDALDatasetH ds = GDALOpen(name.c_str(), GA_ReadOnly)) {
    picture.width = GDALGetRasterXSize(ds);
    picture.height = GDALGetRasterYSize(ds);
    // Pictures with fewer than three bands, such as palette or grey ones, keep magenta false
    // because there are no separate red, green and blue values to compare.
    if (GDALGetRasterCount(ds) >= 3) {
      std::vector<GByte> planes(static_cast<size_t>(picture.width) * picture.height * 3);
      // With all spacings 0 GDAL packs the bands one after another. For 400 x 300 the red plane
      // starts at 0, green at 120000 and blue at 240000, which is what the n and 2 * n offsets
      // below rely on.
      if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, picture.width, picture.height, planes.data(), picture.width,
                              picture.height, GDT_Byte, 3, nullptr, 0, 0, 0) == CE_None) {
        const size_t n = static_cast<size_t>(picture.width) * picture.height;
        // One exact match of 255, 0, 255 is enough, so the scan stops there. Blended edge pixels
        // do not count.
        for (size_t i = 0; i < n && !picture.magenta; ++i)
          picture.magenta = planes[i] == 255 && planes[n + i] == 0 && planes[2 * n + i] == 255;
      }
    }
    GDALClose(ds);
  }
  // The name is the same for every call in this process, so it is removed after the dataset is
  // closed and before the next picture takes it.
  VSIUnlink(name.c_str());
  return picture;
}

class HostWMSStylesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    fs::create_directories(dir_.Path() / "output");
    fs::create_directories(dir_.Path() / "site");
    std::ofstream(dir_.Path() / "site" / "remote.sld") << kStyle;
    std::ofstream(dir_.Path() / "custom.sld")
        << "<StyledLayerDescriptor version=\"1.0.0\" xmlns=\"http://www.opengis.net/sld\"><NamedLayer><Name>Countries"
           "</Name><UserStyle><Name>Custom</Name><FeatureTypeStyle><Rule><Name>land</Name><PolygonSymbolizer><Fill>"
           "<CssParameter name=\"fill\">#ff00ff</CssParameter></Fill></PolygonSymbolizer></Rule></FeatureTypeStyle>"
           "</UserStyle></NamedLayer></StyledLayerDescriptor>";
    // The site has to run before the settings are written, since its port becomes part of
    // AllowedFetchHosts.
    port_ = StartSite();
    ASSERT_GT(port_, 0);
    const std::string config = (dir_.Path() / "serve.json").string();
    std::ofstream(config) << R"({"logLevel": 1, "environment": {"properties": {"AllowedFetchHosts": "127.0.0.1:)" << port_ << R"("}},
        "services": [{"name": "maps/Countries", "type": "MapServer",
        "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                          << (ovra::test::SamplesDir() / "countries.msd").string() << R"(", "OutputDir": ")"
                          << (dir_.Path() / "output").string() << R"("},
        "extensions": [{"name": "WMSServer", "properties": {"InheritLayerNames": "true", "PathToCustomSLDFile": ")"
                          << (dir_.Path() / "custom.sld").string() << R"("}}]}]})";
    ASSERT_TRUE(server_.Start(config)) << server_.Output();
  }
  // GoogleTest also runs this after a fatal failure in SetUp, so Stop can be reached without a
  // site having started.
  void TearDown() override {
    site_.Stop();
  }
  int StartSite() { return site_.Start(dir_.Path() / "site", dir_.Path() / "requests.log"); }
  // The log is read anew on each call. A log that does not exist yet reads as an empty string, so
  // sizes can be compared before the first request.
  std::string Requests() const {
    std::ifstream in(dir_.Path() / "requests.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  ovra::test::HttpReply Get(const std::string& query) { return HttpClient(server_.Port()).Get(std::string(kWMS) + "?" + query); }

  ovra::test::TempDir dir_{"host-wms-styles"};
  ovra::test::HostServer server_;
  int port_ = 0;
  ovra::test::LocalHttpSite site_;
};

// The style comes from PathToCustomSLDFile. The expected text fixes the form of the answer too: a
// prefixed layer name ending in CR LF, and the UserStyle element carrying its own default
// namespace.
TEST_F(HostWMSStylesTest, GetStylesAnswersTheCustomStyles) {
  const ovra::test::HttpReply reply = Get("SERVICE=WMS&VERSION=1.1.1&REQUEST=GetStyles&LAYERS=Countries");
  EXPECT_EQ(200u, reply.status);
  EXPECT_EQ("application/vnd.ogc.sld+xml", reply.contentType);
  EXPECT_NE(std::string::npos, reply.body.find("<sld:Name>Countries</sld:Name>\r\n")) << reply.body;
  EXPECT_NE(std::string::npos, reply.body.find("<UserStyle xmlns=\"http://www.opengis.net/sld\"><Name>Custom</Name>"))
      << reply.body;
}

TEST_F(HostWMSStylesTest, LegendURLsOfTheCapabilitiesAnswerPictures) {
  const std::string capabilities = Get("SERVICE=WMS&REQUEST=GetCapabilities&VERSION=1.3.0").body;
  size_t count = 0, custom = 0;
  for (size_t at = capabilities.find("<LegendURL"); at != std::string::npos; at = capabilities.find("<LegendURL", at + 1)) {
    // The entry is cut at its closing tag so that the search for the address cannot run on into
    // the next legend.
    const std::string entry = capabilities.substr(at, capabilities.find("</LegendURL>", at) - at);
    const size_t href = entry.find("xlink:href=\"");
    ASSERT_NE(std::string::npos, href) << entry;
    // 12 is the length of xlink:href=" including the quote, so the text runs from just after that
    // quote up to the next one.
    std::string url = entry.substr(href + 12, entry.find('"', href + 12) - href - 12);
    // The address stands in XML, where '&' is written as an entity; it has to be a plain '&' again
    // to separate the query parameters.
    for (size_t p = url.find("&amp;"); p != std::string::npos; p = url.find("&amp;", p)) url.replace(p, 5, "&");
    // Only the path and query are kept, and the request goes to the test server's own port
    // whatever host the capabilities name.
    const size_t path = url.find("/services/");
    ASSERT_NE(std::string::npos, path) << url;
    const ovra::test::HttpReply reply = HttpClient(server_.Port()).Get(url.substr(path));
    EXPECT_EQ(200u, reply.status) << url;
    EXPECT_EQ("image/png", reply.contentType) << url << "\n" << reply.body;
    const Picture picture = Decode(reply.body);
    EXPECT_GT(picture.width, 0) << url;
    // The custom style fills with magenta, so its legend must show that colour; the other legends
    // are only checked for being decodable pictures.
    if (url.find("style=Custom") != std::string::npos) {
      ++custom;
      EXPECT_TRUE(picture.magenta) << url;
    }
    ++count;
  }
  // Without a lower bound the test would pass on capabilities that hold no legend at all, because
  // the loop would not run.
  EXPECT_GE(count, 2u);
  EXPECT_EQ(1u, custom) << capabilities;
}

// The listed entry names the site's port: the same file on another port of the same
// address is not fetched.
TEST_F(HostWMSStylesTest, SldAddressesAreFetchedOnlyFromListedHosts) {
  // This second site serves the same directory but writes its own log, so a fetch from the
  // unlisted port would show up there.
  ovra::test::LocalHttpSite other;
  const int otherPort = other.Start(dir_.Path() / "site", dir_.Path() / "other.log");
  ASSERT_GT(otherPort, 0);
  struct Case {
    std::string host;
    int port;
    bool drawn;
  } cases[] = {{"127.0.0.1", port_, true}, {"localhost", port_, false}, {"127.0.0.1", otherPort, false}};
  for (const auto& c : cases) {
    const size_t before = Requests().size();
    // The address is percent-encoded in the request so that it arrives as one SLD value.
    const std::string sld = "http://" + c.host + ":" + std::to_string(c.port) + "/remote.sld";
    const ovra::test::HttpReply reply = Get("SERVICE=WMS&VERSION=1.1.1&REQUEST=GetLegendGraphic&FORMAT=image/png"
                                            "&LAYER=Cities&STYLE=Remote&SLD=" + PercentEncode(sld));
    EXPECT_EQ(200u, reply.status) << c.host;
    if (c.drawn) {
      EXPECT_EQ("image/png", reply.contentType) << reply.body;
      EXPECT_TRUE(Decode(reply.body).magenta) << c.host;
      EXPECT_NE(before, Requests().size()) << c.host << "\n" << server_.Output();
    } else {
      // The refusal is a WMS exception with status 200, so it is recognised by its text; the
      // unchanged log then shows that no request went out to the site.
      EXPECT_NE(std::string::npos, reply.body.find("parser failed - see server log file for details")) << reply.body;
      EXPECT_EQ(before, Requests().size()) << c.host;
    }
  }
  std::ifstream otherLog(dir_.Path() / "other.log");
  std::stringstream otherRequests;
  otherRequests << otherLog.rdbuf();
  EXPECT_EQ("", otherRequests.str());
  other.Stop();
}

// GetMap draws the styles: the service's own, an inline one and one from a listed host;
// the layer's own drawing has no magenta.
TEST_F(HostWMSStylesTest, GetMapDrawsTheChosenStyles) {
  // The style is named Inline and belongs to the layer Countries, which is what LAYERS and STYLES
  // must say for it to be chosen.
  const std::string inlineStyle =
      "<StyledLayerDescriptor version=\"1.0.0\" xmlns=\"http://www.opengis.net/sld\"><NamedLayer><Name>Countries"
      "</Name><UserStyle><Name>Inline</Name><FeatureTypeStyle><Rule><PolygonSymbolizer><Fill><CssParameter "
      "name=\"fill\">#ff00ff</CssParameter></Fill></PolygonSymbolizer></Rule></FeatureTypeStyle></UserStyle>"
      "</NamedLayer></StyledLayerDescriptor>";
  // 40 by 30 degrees on 400 x 300 pixels gives 10 pixels per degree both ways, so the map is not
  // stretched.
  const std::string europe = "&SRS=EPSG:4326&BBOX=-10,30,30,60&WIDTH=400&HEIGHT=300&FORMAT=image/png";
  // STYLES pairs with LAYERS by position and an empty place means the layer's own drawing: ","
  // leaves both layers alone, while ",Remote" restyles the cities and not the countries.
  const struct Case {
    const char* what;
    std::string query;
    bool magenta;
  } cases[] = {
      {"the layer's own drawing", "&LAYERS=Countries,Cities&STYLES=,", false},
      {"the service's own style", "&LAYERS=Countries&STYLES=Custom", true},
      {"an inline style", "&LAYERS=Countries&STYLES=Inline&SLD_BODY=" + PercentEncode(inlineStyle), true},
      {"a style from a listed host", "&LAYERS=Countries,Cities&STYLES=,Remote&SLD=" +
                                         PercentEncode("http://127.0.0.1:" + std::to_string(port_) + "/remote.sld"),
       true},
  };
  for (const Case& c : cases) {
    const ovra::test::HttpReply reply = Get("SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap" + europe + c.query);
    EXPECT_EQ(200u, reply.status) << c.what;
    ASSERT_EQ("image/png", reply.contentType) << c.what << ": " << reply.body;
    const Picture picture = Decode(reply.body);
    EXPECT_EQ(400, picture.width) << c.what;
    // The flag is compared both ways, so magenta in the unstyled map fails just as its absence in
    // a styled one does.
    EXPECT_EQ(c.magenta, picture.magenta) << c.what;
  }
}

}  // namespace
