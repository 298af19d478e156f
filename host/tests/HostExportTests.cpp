// The main job: the host exports the sample service's map to a PNG in which the countries
// are drawn.
#include <gdal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  *status = pclose(pipe);
  return output;
}

struct Rgb {
  int r, g, b;
};

TEST(HostExportTest, MainJobWritesAPngShowingTheCountries) {
  const char* samples = std::getenv("OVRA_SAMPLES");
  ASSERT_TRUE(samples);
  const fs::path out = fs::temp_directory_path() / ("ovra-host-export-" + std::to_string(getpid()) + ".png");
  // The arguments of the README's main job (scripts/run.sh), with the image written here.
  const std::string command = std::string(OVRA_HOST) + " --module " + OVRA_MODULE + " export " + samples +
                              "/countries-service.json --bbox -180,-90,180,90 --size 1024x512 --sr 4326 --format png"
                              " --out " +
                              out.string();
  int status = -1;
  const std::string output = RunCommand(command, &status);
  ASSERT_EQ(0, status) << output;
  EXPECT_NE(std::string::npos, output.find("map: World")) << output;
  EXPECT_NE(std::string::npos, output.find("image: 1024 x 512 pixels")) << output;
  EXPECT_NE(std::string::npos, output.find("file: " + out.string())) << output;

  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(out.string().c_str(), GA_ReadOnly);
  ASSERT_TRUE(ds);
  EXPECT_STREQ("PNG", GDALGetDriverShortName(GDALGetDatasetDriver(ds)));
  const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
  ASSERT_EQ(1024, w);
  ASSERT_EQ(512, h);
  std::vector<unsigned char> rgb(size_t(w) * h * 3);
  int bands[3] = {1, 2, 3};
  ASSERT_EQ(CE_None, GDALDatasetRasterIO(ds, GF_Read, 0, 0, w, h, rgb.data(), w, h, GDT_Byte, 3, bands, 3, w * 3, 1));
  GDALClose(ds);
  fs::remove(out);
  auto at = [&](double lon, double lat) {
    const unsigned char* p = &rgb[(size_t((90 - lat) / 180 * h) * w + size_t((lon + 180) / 360 * w)) * 3];
    return Rgb{p[0], p[1], p[2]};
  };
  // The sample's fills by continent, and its background as sea.
  struct Probe {
    double lon, lat;
    Rgb expected;
  } probes[] = {
      {-30, -30, {253, 253, 253}}, {-150, 0, {253, 253, 253}}, {0.5, 47.5, {115, 178, 255}}, {20, 10, {230, 152, 0}}};
  for (const Probe& p : probes) {
    Rgb got = at(p.lon, p.lat);
    EXPECT_TRUE(got.r == p.expected.r && got.g == p.expected.g && got.b == p.expected.b)
        << p.lon << ", " << p.lat << ": " << got.r << " " << got.g << " " << got.b;
  }
  // Most of the picture is land or sea, not one flat colour.
  size_t land = 0;
  for (size_t i = 0; i < rgb.size(); i += 3)
    if (!(rgb[i] == 253 && rgb[i + 1] == 253 && rgb[i + 2] == 253)) ++land;
  EXPECT_GT(land, rgb.size() / 3 / 5);
}

}  // namespace
