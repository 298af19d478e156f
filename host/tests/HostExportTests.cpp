// The main job: the host exports the sample service's map to a PNG in which the countries
// are drawn.
#include <gdal.h>
#include <gdal_utils.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// The main job's command line of scripts/run.sh (continuation lines joined), split into
// words.
std::vector<std::string> MainJobWords(const fs::path& script) {
  std::ifstream in(script);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), line;
  for (size_t at; (at = text.find("\\\n")) != std::string::npos;) text.erase(at, 2);
  std::istringstream lines(text);
  std::vector<std::string> words;
  while (std::getline(lines, line)) {
    if (line.rfind("./build/bin/ovra-host", 0) != 0) continue;
    std::istringstream split(line);
    for (std::string word; split >> word;) words.push_back(word);
  }
  return words;
}

TEST(HostExportTest, MainJobWritesAPngShowingTheCountries) {
  const char* source = std::getenv("OVRA_SOURCE_DIR");
  ASSERT_TRUE(source);
  const fs::path out = fs::temp_directory_path() / ("ovra-host-export-" + std::to_string(getpid()) + ".png");
  // The README's main job as scripts/run.sh runs it, with this build's host and module and
  // the image written here.
  std::vector<std::string> words = MainJobWords(fs::path(source) / "scripts" / "run.sh");
  ASSERT_GT(words.size(), 4u);
  ASSERT_EQ("export", words[3]);
  words[0] = OVRA_HOST;
  words[2] = OVRA_MODULE;
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "--out") words[i + 1] = out.string();
  // Every word quoted for the shell (none of them holds a quote).
  std::string command = "cd '" + std::string(source) + "' &&";
  for (const std::string& word : words) command += " '" + word + "'";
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
  // A palette image is read through its colours.
  GDALDatasetH expanded = ds;
  if (GDALGetRasterColorTable(GDALGetRasterBand(ds, 1))) {
    char* args[] = {(char*)"-expand", (char*)"rgb", nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(args, nullptr);
    expanded = GDALTranslate("/vsimem/host_export_expanded.tif", ds, options, nullptr);
    GDALTranslateOptionsFree(options);
  }
  ASSERT_TRUE(expanded);
  std::vector<unsigned char> rgb(size_t(w) * h * 3);
  int bands[3] = {1, 2, 3};
  EXPECT_EQ(CE_None,
            GDALDatasetRasterIO(expanded, GF_Read, 0, 0, w, h, rgb.data(), w, h, GDT_Byte, 3, bands, 3, w * 3, 1));
  if (expanded != ds) GDALClose(expanded);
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

// Sizes and codes the export cannot convert to whole numbers are refused by name before
// anything is exported.
TEST(HostExportTest, RefusesNumbersOutOfRange) {
  const char* source = std::getenv("OVRA_SOURCE_DIR");
  ASSERT_TRUE(source);
  const std::string service = (fs::path(source) / "samples" / "countries-service.json").string();
  const struct {
    const char* option;
    const char* value;
  } cases[] = {{"--size", "1e30x512"}, {"--size", "1024xinf"}, {"--size", "1024x-1e300"},
               {"--size", "nanx512"},  {"--sr", "1e30"},       {"--sr", "inf"}};
  for (const auto& c : cases) {
    int status = -1;
    const std::string output = RunCommand(std::string("'") + OVRA_HOST + "' --module '" + OVRA_MODULE +
                                              "' export '" + service + "' " + c.option + " " + c.value,
                                          &status);
    EXPECT_NE(0, status) << c.option << " " << c.value << ": " << output;
    EXPECT_NE(std::string::npos, output.find(std::string("cannot read ") + c.option + " " + c.value)) << output;
  }
}

}  // namespace
