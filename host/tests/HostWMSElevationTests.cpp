// GetMap with an elevation through `ovra-host serve` over real HTTP, on the item collection
// sample; images decoded with GDAL.
#include <gtest/gtest.h>

#include "HostTestServer.h"
#include "SoundingsImage.h"

namespace {

namespace fs = std::filesystem;
using ovra::test::HttpClient;

// One service is started on the soundings sample, and its map is requested with different
// elevations, or with none. Every request has the same extent and size, so a difference between
// answers comes from the elevation alone. The picture is reduced to a short string with one place
// for each item, which is compared with the expected one; refused elevations are recognised by the
// code in the exception report.
class HostWMSElevationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    fs::create_directories(dir_.Path() / "output");
    const std::string config = (dir_.Path() / "serve.json").string();
    // The stream is a temporary, closed at the end of this statement, so the settings are
    // completely on disk before the server is started with them.
    std::ofstream(config) << R"({"logLevel": 1, "services": [{"name": "Soundings", "type": "MapServer",
        "instances": 1, "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                          << (ovra::test::SamplesDir() / "soundings.msd").string() << R"(", "OutputDir": ")"
                          << (dir_.Path() / "output").string() << R"("},
        "extensions": [{"name": "WMSServer", "properties": {"InheritLayerNames": "true"}}]}]})";
    ASSERT_TRUE(server_.Start(config)) << server_.Output();
  }

  ovra::test::TempDir dir_{"host-wms-elevation"};
  ovra::test::HostServer server_;
};

TEST_F(HostWMSElevationTest, GetMapDrawsTheItemsAtTheElevationAsked) {
  const std::string map = "/services/Soundings/MapServer/WMSServer?SERVICE=WMS&REQUEST=GetMap&VERSION=1.3.0"
                          "&LAYERS=Soundings&STYLES=&CRS=CRS:84&BBOX=-180,-90,180,90&WIDTH=36&HEIGHT=18&FORMAT=image/png";
  // In the drawn strings '-' stands for an item that is absent: 10 gives "-M-", the middle item
  // alone. 15 is a number but is refused like the last but one value, which decodes to "10 OR
  // 1=1".
  const struct {
    const char* elevation;
    const char* drawn;  // nullptr: the exception report
  } cases[] = {
      {"10", "-M-"}, {"15", nullptr}, {"", "WME"}, {"0", "W--"}, {"10%20OR%201%3D1", nullptr}, {"20", "--E"},
  };
  HttpClient client(server_.Port());
  for (const auto& c : cases) {
    // An empty entry leaves the parameter out altogether instead of sending it without a value;
    // that request is expected to draw all three items.
    const std::string target = map + (*c.elevation ? std::string("&ELEVATION=") + c.elevation : std::string());
    const ovra::test::HttpReply reply = client.Get(target);
    // Refusals are also answered with status 200, so the content type and the body have to tell
    // the two outcomes apart.
    EXPECT_EQ(200u, reply.status) << c.elevation;
    if (c.drawn) {
      EXPECT_EQ("image/png", reply.contentType) << c.elevation << "\n" << reply.body.substr(0, 400);
      EXPECT_EQ(c.drawn, ovra::test::ItemsDrawn(reply.body, '-')) << c.elevation;
    } else {
      EXPECT_NE(std::string::npos, reply.body.find("code=\"InvalidElevationValue\"")) << c.elevation << reply.body;
    }
  }
}

}  // namespace
