// Capabilities of the WMS extension through `ovra-host serve`, read by WMS clients: OWSLib
// (Debian's python3-owslib) and GDAL's WMS driver; custom capabilities files over HTTP; the
// systems of the sample service, drawn beside the REST export.
#include <gtest/gtest.h>

#include <cstdio>

#include "DecodedPicture.h"
#include "HostTestServer.h"

namespace {

namespace fs = std::filesystem;
using ovra::test::DecodedPicture;
using ovra::test::HttpClient;
using ovra::test::HttpGet;
using ovra::test::ReadText;
using ovra::test::SamplesDir;

// Runs the command through the shell and returns what it prints. Error output is included only if
// the command itself adds "2>&1". A pipe that cannot be opened gives an empty string and the exit
// status is not passed on, so callers judge by the text alone.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // Waits for the command to end, so no client is still talking to the server when the test goes
    // on.
    pclose(pipe);
  }
  return out;
}

// One server with two services: "maps/WMSWorld" has its capabilities generated from the map,
// "maps/Own" takes them from a folder of files.
class HostWMSCapabilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    fs::create_directories(dir_.Path() / "output");
    fs::create_directories(dir_.Path() / "custom");
    // Only the file for 1.3.0 is written, so a request for 1.1.1 meets a missing one. The server
    // replaces "{OnlineResource}" when it answers.
    std::ofstream(dir_.Path() / "custom" / "130.xml")
        << "<?xml version=\"1.0\"?>\n<WMS_Capabilities version=\"1.3.0\" xmlns=\"http://www.opengis.net/wms\">"
           "<Service><Name>WMS</Name><Title>Own file</Title><OnlineResource href=\"{OnlineResource}\"/></Service>"
           "</WMS_Capabilities>";
    const std::string config = (dir_.Path() / "serve.json").string();
    const std::string output = (dir_.Path() / "output").string();
    std::ofstream(config) << R"({"logLevel": 1, "services": [{"name": "maps/WMSWorld", "type": "MapServer",
        "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                          << (ovra::test::SamplesDir() / "wms-world.msd").string() << R"(", "OutputDir": ")" << output
                          << R"("}, "extensions": [{"name": "WMSServer", "properties": {"InheritLayerNames": "true",
        "Title": "WMS world"}}]}, {"name": "maps/Own", "type": "MapServer", "capabilities": "Map",
        "properties": {"FilePath": ")"
                          << (ovra::test::SamplesDir() / "countries.msd").string() << R"(", "OutputDir": ")" << output
                          << R"("}, "extensions": [{"name": "WMSServer", "properties": {"CustomGetCapabilities": "true",
        "PathToCustomGetCapabilitiesFiles": ")"
                          << (dir_.Path() / "custom").string() << R"(/"}}]}]})";
    ASSERT_TRUE(server_.Start(config)) << server_.Output();
  }
  std::string Url(const char* service) const {
    return "http://127.0.0.1:" + std::to_string(server_.Port()) + "/services/maps/" + service + "/MapServer/WMSServer";
  }

  ovra::test::TempDir dir_{"host-wms-capabilities"};
  ovra::test::HostServer server_;
};

TEST_F(HostWMSCapabilitiesTest, OWSLibReadsLayersStylesAndTimeOfBothVersions) {
  const std::string script = (ovra::test::SourceDir() / "host" / "tests" / "wms_owslib_client.py").string();
  // The script gets the address and two versions and prints a line for each in that order. Error
  // output is merged in so that a Python traceback shows up in the failure message.
  const std::string out = Output("/usr/bin/python3 '" + script + "' '" + Url("WMSWorld") + "' 1.1.1 1.3.0 2>&1");
  std::istringstream lines(out);
  // If the client fails, these hold parts of its error text or stay empty, and the searches below
  // fail.
  std::string v111, v130;
  std::getline(lines, v111);
  std::getline(lines, v130);
  for (const std::string* doc : {&v111, &v130}) {
    // Names by the default mode: the group "Land" has none, its member and the top-level layer have theirs.
    EXPECT_NE(std::string::npos, doc->find(R"("title": "WMS world")")) << out;
    EXPECT_NE(std::string::npos, doc->find(R"("Countries": {"bbox": [-180.0, -90.0, 180.0, 83.64513])")) << out;
    EXPECT_NE(std::string::npos, doc->find(R"("parent": "Land")")) << out;
    EXPECT_NE(std::string::npos, doc->find(R"("title": "Dated cities")")) << out;
    // Start, end and step of the layer's time: January 1 to August 30, 2000, by P1D, which is one
    // day in ISO 8601.
    EXPECT_NE(std::string::npos, doc->find(R"("time": ["2000-01-01T00:00:00.000Z/2000-08-30T00:00:00.000Z/P1D"])"))
        << out;
    EXPECT_NE(std::string::npos, doc->find("request=GetLegendGraphic%26version=")) << out;
    // The colon matters: it matches "Land" only as the key of a layer, while the same word as a
    // value of "parent" is expected above.
    EXPECT_EQ(std::string::npos, doc->find(R"("Land": )")) << out;
  }
  EXPECT_NE(std::string::npos, v111.find(R"("version": "1.1.1")"));
  // The closing bracket makes this the complete list, so an added system would fail it. In 1.3.0
  // CRS:84 comes on top.
  EXPECT_NE(std::string::npos, v111.find(R"("crs": ["EPSG:4326"])"));
  EXPECT_NE(std::string::npos, v130.find(R"("crs": ["CRS:84", "EPSG:4326"])")) << v130;
}

TEST_F(HostWMSCapabilitiesTest, GDALListsTheLayersAsSubdatasets) {
  // "env -i" empties the environment, so proxy or GDAL settings of the machine cannot change the
  // result. The "WMS:" prefix makes GDAL's WMS driver read the capabilities from the address.
  const std::string out = Output("env -i PATH=/usr/bin:/bin GDAL_HTTP_TIMEOUT=30 /usr/bin/gdalinfo 'WMS:" + Url("WMSWorld") + "' 2>&1");
  // The numbers follow the order of the named layers. The group "Land" has no name to request and
  // takes no number.
  EXPECT_NE(std::string::npos, out.find("SUBDATASET_1_DESC=Countries")) << out;
  EXPECT_NE(std::string::npos, out.find("SUBDATASET_2_DESC=Dated cities")) << out;
  EXPECT_NE(std::string::npos, out.find("LAYERS=Countries&SRS=EPSG:4326")) << out;
}

TEST_F(HostWMSCapabilitiesTest, CustomFilesAreServedWithTheAddressFilledIn) {
  HttpClient client(server_.Port());
  const ovra::test::HttpReply own = client.Get("/services/maps/Own/MapServer/WMSServer?SERVICE=WMS&REQUEST=GetCapabilities&VERSION=1.3.0");
  EXPECT_EQ(200u, own.status);
  EXPECT_EQ("text/xml", own.contentType);
  EXPECT_NE(std::string::npos, own.body.find("<Title>Own file</Title>")) << own.body;
  // The address written into the file goes through "/rest/services" and ends in "?", although the
  // request came by "/services". The port is the one the server runs on.
  EXPECT_NE(std::string::npos, own.body.find("href=\"http://127.0.0.1:" + std::to_string(server_.Port()) +
                                             "/rest/services/maps/Own/MapServer/WMSServer?\""))
      << own.body;
  // Version 1.1.1 has no file in the folder. The answer is the error text, not capabilities
  // generated in its place.
  const ovra::test::HttpReply missing = client.Get("/services/maps/Own/MapServer/WMSServer?SERVICE=WMS&REQUEST=GetCapabilities&VERSION=1.1.1");
  EXPECT_NE(std::string::npos, missing.body.find("Custom GetCapabilities file doesn't exist or has no valid value."));
}

// Runs the sample service's own configuration, changed only in its two paths, so the tests also
// cover the settings it ships with.
class HostWMSSampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    fs::create_directories(dir_.Path() / "output");
    std::string text = ReadText(SamplesDir() / "countries-service.json");
    // Replaces the first match. The ASSERT leaves only this lambda and not SetUp, but a fatal
    // failure still keeps the test body from running.
    const auto replace = [&text](const std::string& from, const std::string& to) {
      const size_t at = text.find(from);
      ASSERT_NE(std::string::npos, at) << from;
      text.replace(at, from.size(), to);
    };
    // The configuration is copied to a temporary folder, so its relative paths have to become
    // absolute. The quotes are part of the search text, so only a whole JSON string matches.
    replace("\"countries.msd\"", "\"" + (SamplesDir() / "countries.msd").string() + "\"");
    replace("\"../build/output/countries\"", "\"" + (dir_.Path() / "output").string() + "\"");
    const fs::path config = dir_.Path() / "serve.json";
    std::ofstream(config) << text;
    ASSERT_TRUE(server_.Start(config.string())) << server_.Output();
  }
  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(server_.Port()) + "/services/Countries/MapServer/WMSServer";
  }
  // The content type is checked because a refused request can answer with text instead of a
  // picture, and the start of that text goes into the message. The checks are not fatal, so
  // callers look at the picture's size before they use its pixels.
  DecodedPicture Get(const std::string& target) {
    const ovra::test::HttpReply reply = HttpGet(server_.Port(), target);
    EXPECT_EQ(200u, reply.status) << target;
    EXPECT_EQ("image/png", reply.contentType) << target << ": " << reply.body.substr(0, 400);
    return DecodedPicture::Decode(reply.body);
  }

  ovra::test::TempDir dir_{"host-wms-sample"};
  ovra::test::HostServer server_;
};

TEST_F(HostWMSSampleTest, OWSLibReadsWebMercatorAmongTheSystems) {
  const std::string script = (ovra::test::SourceDir() / "host" / "tests" / "wms_owslib_client.py").string();
  const std::string out = Output("/usr/bin/python3 '" + script + "' '" + Url() + "' 1.1.1 1.3.0 2>&1");
  std::istringstream lines(out);
  std::string v111, v130;
  std::getline(lines, v111);
  std::getline(lines, v130);
  // The full list with both brackets: Web Mercator under both of its codes, 3785 and 3857, beside
  // the geographic system.
  EXPECT_NE(std::string::npos, v111.find(R"("crs": ["EPSG:3785", "EPSG:3857", "EPSG:4326"])")) << out;
  EXPECT_NE(std::string::npos, v130.find(R"("crs": ["CRS:84", "EPSG:3785", "EPSG:3857", "EPSG:4326"])")) << out;
}

// GetMap in a system draws what the REST export draws for the same box and size: the listed
// Web Mercator, and World Mercator, which the capabilities do not list.
TEST_F(HostWMSSampleTest, GetMapDrawsWhatTheRESTExportDrawsInTheSameSystem) {
  // `wms` holds the request's version with the parameter that version uses, "srs" in 1.1.1 and
  // "crs" in 1.3.0. `code` is the same system for the REST export.
  const struct {
    const char* wms;
    const char* code;
  } systems[] = {{"version=1.1.1&srs=EPSG:3857", "3857"},
                 {"version=1.3.0&crs=EPSG:3857", "3857"},
                 {"version=1.1.1&srs=EPSG:3395", "3395"}};
  // 30,000,000 by 20,000,000 metres on 300 by 200 pixels is 100,000 metres a pixel both ways, so
  // neither side has to reshape the box. Both systems put east first, so the order of the numbers
  // also holds for 1.3.0.
  const std::string box = "-15000000,-8000000,15000000,12000000";
  for (const auto& system : systems) {
    // "styles=," is two empty entries, the default style for each of the two layers. The
    // background 0xFDFDFD is 253, 253, 253, the colour the count below takes as not drawn.
    const DecodedPicture map = Get("/services/Countries/MapServer/WMSServer?service=WMS&request=GetMap&" +
                                   std::string(system.wms) + "&layers=0,1&styles=,&format=image/png&width=300"
                                   "&height=200&bgcolor=0xFDFDFD&bbox=" + box);
    // The map's own background, in full colour.
    const DecodedPicture exported =
        Get("/rest/services/Countries/MapServer/export?f=image&format=png24&size=300,200&bbox=" + box +
            "&bboxSR=" + system.code + "&imageSR=" + system.code);
    ASSERT_EQ(300, map.width) << system.wms;
    ASSERT_EQ(200, map.height) << system.wms;
    // The loop reads both pictures with the index of the first, so their sizes have to be equal
    // before it starts.
    ASSERT_EQ(map.rgb.size(), exported.rgb.size()) << system.wms;
    ASSERT_FALSE(map.rgb.empty()) << system.wms;
    size_t differing = 0, drawn = 0;
    for (size_t i = 0; i < map.rgb.size(); i += 3) {
      if (map.rgb[i] != exported.rgb[i] || map.rgb[i + 1] != exported.rgb[i + 1] || map.rgb[i + 2] != exported.rgb[i + 2])
        ++differing;
      if (map.rgb[i] != 253 || map.rgb[i + 1] != 253 || map.rgb[i + 2] != 253) ++drawn;
    }
    // No tolerance: every pixel has to be the same in both pictures.
    EXPECT_EQ(0u, differing) << system.wms;
    // Two blank pictures would also be equal, so more than a tenth of the 60000 pixels, that is
    // over 6000, must differ from the background.
    EXPECT_GT(drawn, map.rgb.size() / 3 / 10) << system.wms;
  }
}

}  // namespace
