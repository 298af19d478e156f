// Ordinary WMS clients against `ovra-host serve`: OWSLib's getmap and getfeatureinfo in 1.1.1
// and 1.3.0, and GDAL's WMS driver through gdal_translate.
#include <cstdlib>
#include <fstream>

#include <gdal.h>
#include <gtest/gtest.h>

#include "HostTestServer.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;

using ovra::test::ReadText;

// Each test starts a fresh host on the Countries sample, runs an outside client program against it
// through the shell, and judges the outcome by exit status and by what the client wrote. SetUp
// writes the settings, starts the server and only then builds url_, because the port is read from
// the running server. The clients' scripts, pictures and logs go into the same temporary
// directory, and the logs are printed when a command fails.
class HostWMSClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    fs::create_directories(dir_.Path() / "output");
    const std::string config = ovra::test::WriteCountriesWMSSettings(dir_.Path(), R"({"InheritLayerNames": "true"})");
    ASSERT_TRUE(server_.Start(config)) << server_.Output();
    url_ = "http://127.0.0.1:" + std::to_string(server_.Port()) + "/services/Countries/MapServer/WMSServer";
  }

  // Members are destroyed in reverse order, so the server object goes before the directory that
  // its settings and output live in.
  ovra::test::TempDir dir_{"host-wms-clients"};
  ovra::test::HostServer server_;
  std::string url_;
};

TEST_F(HostWMSClientTest, OWSLibDrawsAndIdentifiesInBothVersions) {
  // A non-zero status from the import probe skips the test, so a machine without the Python module
  // does not report a failure.
  if (std::system("/usr/bin/python3 -c 'import owslib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-owslib is not installed";
  // The script stops at the first failed assert with a non-zero exit status. On a 360 x 180
  // picture of the whole world one pixel is one degree, so xy=(182, 41) covers longitude 2 to 3
  // and latitude 49 to 48.
  std::ofstream(dir_.Path() / "client.py") << R"(import sys
from owslib.wms import WebMapService
for version in ("1.1.1", "1.3.0"):
    wms = WebMapService(sys.argv[1], version=version)
    assert "Countries" in wms.contents, list(wms.contents)
    box = (-180, -90, 180, 90)  # OWSLib orders the axes of 1.3.0 itself
    image = wms.getmap(layers=["Countries"], styles=[""], srs="EPSG:4326", bbox=box, size=(256, 128),
                       format="image/png").read()
    assert image[:8] == b"\x89PNG\r\n\x1a\n", image[:200]
    # Paris on a 360 x 180 world map.
    info = wms.getfeatureinfo(layers=["Countries"], query_layers=["Countries"], styles=[""], srs="EPSG:4326",
                              bbox=box, size=(360, 180), format="image/png", info_format="text/plain",
                              xy=(182, 41)).read().decode("utf-8")
    assert "France" in info, info
    print(version, "ok")
)";
  const fs::path out = dir_.Path() / "client.out";
  const std::string command = "/usr/bin/python3 '" + (dir_.Path() / "client.py").string() + "' '" + url_ + "' >'" +
                              out.string() + "' 2>&1";
  EXPECT_EQ(0, std::system(command.c_str())) << ReadText(out);
  // The client's stderr goes to the same file, so a stray warning breaks this exact comparison as
  // well as a missing version.
  EXPECT_EQ("1.1.1 ok\n1.3.0 ok\n", ReadText(out));
}

TEST_F(HostWMSClientTest, GdalTranslateOfAWMSAddressGivesTheWorldMap) {
  const fs::path png = dir_.Path() / "world.png";
  // The WMS: prefix makes GDAL treat the string as a service address, with BBOX giving the extent
  // of the dataset. The single quotes in the command keep the shell from splitting it at each '&'.
  const std::string source = "WMS:" + url_ +
                             "?SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=countries,cities&SRS=EPSG:4326"
                             "&BBOX=-180,-90,180,90&FORMAT=image/png";
  const fs::path err = dir_.Path() / "gdal.err";
  const std::string command = "/usr/bin/gdal_translate -q -of PNG -outsize 360 180 '" + source + "' '" +
                              png.string() + "' 2>'" + err.string() + "'";
  ASSERT_EQ(0, std::system(command.c_str())) << ReadText(err);
  // gdal_translate ran in its own process, so this process still needs its drivers registered
  // before it can open the picture.
  QzRegisterGdalDrivers();
  GDALDatasetH dataset = GDALOpen(png.string().c_str(), GA_ReadOnly);
  ASSERT_TRUE(dataset);
  EXPECT_EQ(360, GDALGetRasterXSize(dataset));
  EXPECT_EQ(180, GDALGetRasterYSize(dataset));
  // The mid-Atlantic (-30, 0) is white, the default background; Brazil (-50, -10) is drawn.
  auto red = [&](int x, int y) {
    // No PNG sample is negative, so -1 marks a failed read and cannot pass for a colour.
    int value = -1;
    return GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, x, y, 1, 1, &value, 1, 1, GDT_Int32, 0, 0) == CE_None
               ? value
               : -1;
  };
  // One pixel is one degree: column -30 + 180 = 150, row 90 - 0 = 90.
  EXPECT_EQ(255, red(150, 90));
  EXPECT_NE(253, red(130, 100));
  GDALClose(dataset);
}

}  // namespace
