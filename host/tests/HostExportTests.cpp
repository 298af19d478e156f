// The main job: the host exports the sample service's map to a PNG in which the countries
// are drawn.
#include <gdal.h>
#include <gdal_utils.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;
using ovra::test::SamplesDir;
using ovra::test::SourceDir;
using ovra::test::TempDir;

using ovra::test::ReadText;

// The sample service configuration copied into `folder`, over the sample document and with
// its output folder there (never beside the sources).
fs::path SampleService(const fs::path& folder, const std::string& output = "output",
                       const fs::path& document = SamplesDir() / "countries.msd",
                       const std::string& name = "service.json") {
  std::string text = ReadText(SamplesDir() / "countries-service.json");
  auto replace = [&text](const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  };
  replace("\"countries.msd\"", "\"" + document.string() + "\"");
  replace("\"../build/output/countries\"", "\"" + output + "\"");
  const fs::path path = folder / name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

struct HostRun {
  int status = -1;  // the exit code, or -1 when the host did not exit by itself
  std::string out, err;
};

// Runs the host with `arguments` (already quoted for the shell), its output kept apart.
HostRun RunHost(const std::string& arguments) {
  TempDir capture("ovra-host-run");
  HostRun run;
  const std::string command = "'" + std::string(OVRA_HOST) + "' " + arguments + " >'" +
                              (capture / "out").string() + "' 2>'" + (capture / "err").string() + "'";
  const int status = std::system(command.c_str());
  if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadText(capture / "out");
  run.err = ReadText(capture / "err");
  return run;
}

std::string Module() { return std::string("--module '") + OVRA_MODULE + "'"; }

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
  const std::string source = SourceDir().string();
  TempDir folder("ovra-host-export");
  ASSERT_FALSE(folder.Path().empty());
  const fs::path out = folder / "countries.png";
  // The README's main job as scripts/run.sh runs it, with this build's host and module and
  // the image written here.
  std::vector<std::string> words = MainJobWords(fs::path(source) / "scripts" / "run.sh");
  ASSERT_GT(words.size(), 4u);
  ASSERT_EQ("export", words[3]);
  ASSERT_EQ("samples/countries-service.json", words[4]);
  words[0] = OVRA_HOST;
  words[2] = OVRA_MODULE;
  // The sample service, with its output folder in the temporary one.
  words[4] = SampleService(folder.Path()).string();
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "--out") words[i + 1] = out.string();
  // Every word quoted for the shell (none of them holds a quote).
  std::string command = "cd '" + source + "' &&";
  for (const std::string& word : words) command += " '" + word + "'";
  int status = -1;
  const std::string output = RunCommand(command, &status);
  ASSERT_EQ(0, status) << output;
  EXPECT_NE(std::string::npos, output.find("map: World")) << output;
  EXPECT_NE(std::string::npos, output.find("image: 1024 x 512 pixels")) << output;
  EXPECT_NE(std::string::npos, output.find("file: " + out.string())) << output;

  QzRegisterGdalDrivers();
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
  const std::string service = (SamplesDir() / "countries-service.json").string();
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

TEST(HostExportTest, HelpPrintsUsageToStdout) {
  for (const char* option : {"--help", "-h"}) {
    const HostRun run = RunHost(option);
    EXPECT_EQ(0, run.status) << option;
    EXPECT_NE(std::string::npos, run.out.find("usage:")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("--bbox")) << run.out;
    EXPECT_EQ("", run.err) << option;
  }
}

// Every bad argument is refused with exit code 2 and a message naming what is wrong,
// before any service is stood up.
TEST(HostExportTest, RefusesBadArgumentsWithAMessage) {
  // A copy whose output folder is temporary, so a case that wrongly runs writes nothing here.
  TempDir folder("ovra-host-bad-arguments");
  const std::string service = "'" + SampleService(folder.Path()).string() + "'";
  const std::string exportService = "export " + service + " ";
  const std::string formats = "the formats are png, png8, png24, png32, jpg, bmp, tif, gif, pdf, svg, svgz, emf, ps, ai, jpgpng";
  const struct {
    std::string arguments;
    const char* message;
  } cases[] = {
      {"", "usage:"},
      {"frobnicate", "unknown command 'frobnicate'"},
      {"export", "export needs a service configuration file"},
      {"export /nonexistent-ovra.json", "cannot read the service configuration /nonexistent-ovra.json"},
      {exportService + "extra", "unexpected argument 'extra'"},
      {"classes --bbox 0,0,1,1", "--bbox applies only to export"},
      {exportService + "--bogus 1", "unrecognised option '--bogus'"},
      {exportService + "--bbox", "the required argument for option '--bbox' is missing"},
      {exportService + "--dpi 1 --dpi 2", "'--dpi' cannot be specified more than once"},
      {exportService + "--bbox 10,0,0,10", "cannot read --bbox 10,0,0,10: XMIN must be less than XMAX"},
      {exportService + "--bbox 0,10,10,0", "cannot read --bbox 0,10,10,0: XMIN must be less than XMAX"},
      {exportService + "--bbox 0,0,0,0", "cannot read --bbox 0,0,0,0: XMIN must be less than XMAX"},
      {exportService + "--bbox nan,0,1,1", "cannot read --bbox nan,0,1,1: the numbers must be finite"},
      {exportService + "--bbox 0,0,inf,1", "cannot read --bbox 0,0,inf,1: the numbers must be finite"},
      {exportService + "--bbox 1,2,3", "cannot read --bbox 1,2,3: four numbers"},
      {exportService + "--sr 4326", "--sr names the spatial reference of --bbox; give --bbox too"},
      {exportService + "--sr 99999 --bbox 0,0,1,1", "cannot read --sr 99999: Unknown spatial reference code"},
      {exportService + "--sr 4326.5 --bbox 0,0,1,1", "cannot read --sr 4326.5: a spatial reference code"},
      {exportService + "--size 10.5x10", "cannot read --size 10.5x10: WIDTHxHEIGHT in whole pixels"},
      {exportService + "--size 0x10", "cannot read --size 0x10: WIDTHxHEIGHT in whole pixels"},
      {exportService + "--dpi 0", "cannot read --dpi 0: a number above 0 expected"},
      {exportService + "--dpi nan", "cannot read --dpi nan: a number above 0 expected"},
      {exportService + "--format jpeg", formats.c_str()},
      {exportService + "--format tiff", formats.c_str()},
      {exportService + "--format krgf", formats.c_str()},
      {exportService + "--service ''", "cannot read --service '': a service name expected"},
      {exportService + "--out ''", "cannot read --out '': a file name expected"},
      {exportService + "--out /nonexistent-ovra/x.png", "the folder /nonexistent-ovra does not exist"},
      {exportService + "--out /", "cannot read --out /: it is a folder"},
  };
  for (const auto& c : cases) {
    const HostRun run = RunHost(Module() + " " + c.arguments);
    EXPECT_EQ(2, run.status) << c.arguments << ": " << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << c.arguments << ": " << run.err;
    EXPECT_EQ("", run.out) << c.arguments;
  }
}

// Options come in any order, --module among them; every listed format exports, and the
// summary names the written file.
TEST(HostExportTest, ExportsEveryListedFormatWithOptionsInAnyOrder) {
  TempDir folder("ovra-host-formats");
  const std::string service = "'" + SampleService(folder.Path()).string() + "'";
  for (const char* format :
       {"png", "png8", "png24", "png32", "jpg", "bmp", "tif", "gif", "pdf", "svg", "svgz", "emf", "ps", "ai", "jpgpng"}) {
    const fs::path out = folder / (std::string("map.") + format);
    const HostRun run = RunHost(std::string("export --format ") + format + " --size 64x32 " + service + " " + Module() +
                            " --out '" + out.string() + "'");
    EXPECT_EQ(0, run.status) << format << ": " << run.err;
    EXPECT_GT(fs::exists(out) ? fs::file_size(out) : 0, 0u) << format;
    EXPECT_NE(std::string::npos, run.out.find("file: " + out.string())) << run.out;
  }
}

// A run that fails says why in words on stderr, prints no summary, exits 1 and takes
// away the output folder it made.
TEST(HostExportTest, FailedRunsExplainThemselvesAndLeaveNoOutputFolder) {
  TempDir folder("ovra-host-failures");
  const fs::path made = folder / "made";
  const std::string missingDocument =
      "'" + SampleService(folder.Path(), "made/output", folder / "nothere.msd", "missing.json").string() + "'";
  const fs::path broken = folder / "broken.json";
  std::ofstream(broken) << "{\"services\": [";
  const std::string service = "'" + SampleService(folder.Path(), "made/output").string() + "'";
  struct Case {
    std::string arguments;
    std::string message;
  };
  std::vector<Case> cases = {
      {"export " + missingDocument, "error: constructing the service Countries failed: Can not open file " +
                                        (folder / "nothere.msd").string()},
      {"export '" + broken.string() + "'", "failed: Host configuration is not JSON"},
      {"export " + service + " --service Nope", "does not configure the service Nope"},
  };
  // A device that takes no bytes: the write fails after the export.
  if (fs::exists("/dev/full")) cases.push_back({"export " + service + " --out /dev/full", "cannot write /dev/full"});
  for (const Case& c : cases) {
    const HostRun run = RunHost(Module() + " " + c.arguments);
    EXPECT_EQ(1, run.status) << c.arguments << ": " << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << c.arguments << ": " << run.err;
    EXPECT_EQ("", run.out) << c.arguments;
    EXPECT_FALSE(fs::exists(made)) << c.arguments;
  }
}

// A document whose data is missing is not drawn blank: the export fails, naming the layer
// whose data cannot be reached, and the load's warnings reach stderr without a log file.
TEST(HostExportTest, WarnsAboutMissingDataOnStderr) {
  TempDir folder("ovra-host-missing");
  std::string document = ReadText(SamplesDir() / "countries.msd");
  for (size_t at; (at = document.find("naturalearth.gpkg")) != std::string::npos;)
    document.replace(at, 17, "missing.gpkg");
  std::ofstream(folder / "countries.msd", std::ios::binary) << document;
  const std::string service = "'" + SampleService(folder.Path(), "output", folder / "countries.msd").string() + "'";
  const HostRun run = RunHost(Module() + " export " + service + " --out '" + (folder / "map.png").string() + "'");
  EXPECT_EQ(1, run.status) << run.err;
  EXPECT_FALSE(fs::exists(folder / "map.png"));
  EXPECT_NE(std::string::npos, run.err.find("The data of layer 'Cities' cannot be reached.")) << run.err;
  EXPECT_NE(std::string::npos,
            run.err.find("warning: The Layer:'Countries' in Map:'World' is invalid.The workspace " +
                         (folder / "missing.gpkg").string() + " does not exist."))
      << run.err;
}

// A relative "logFile" lies beside the configuration, as "FilePath" and "OutputDir" do,
// not in the current folder.
TEST(HostExportTest, ARelativeLogFileLandsBesideTheConfiguration) {
  TempDir folder("ovra-host-logfile");
  const fs::path elsewhere = folder / "elsewhere";
  fs::create_directories(elsewhere);
  fs::path service = SampleService(folder.Path());
  std::string text = ReadText(service);
  const size_t level = text.find("\"logLevel\": 1");
  ASSERT_NE(std::string::npos, level);
  text.replace(level, 13, "\"logLevel\": 5, \"logFile\": \"logs.txt\"");
  std::ofstream(service, std::ios::binary) << text;
  int status = -1;
  const std::string output = RunCommand("cd '" + elsewhere.string() + "' && '" + OVRA_HOST + "' " + Module() +
                                            " export ../service.json --out ../map.png",
                                        &status);
  EXPECT_EQ(0, status) << output;
  EXPECT_TRUE(fs::exists(folder / "map.png")) << output;
  const std::string log = ReadText(folder / "logs.txt");
  EXPECT_NE(std::string::npos, log.find("MapServiceLoader")) << log;
  EXPECT_FALSE(fs::exists(elsewhere / "logs.txt"));
}

}  // namespace
