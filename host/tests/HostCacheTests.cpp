// A cached service end to end: cache define writes the scheme, serve starts over it or
// stops with 7122, and png24 over a PNG32 cache comes out as png32.
#include <gdal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "HostTestServer.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using ovra::test::HostServer;
using ovra::test::HttpGet;
using ovra::test::SamplesDir;
using ovra::test::TempDir;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct HostRun {
  int status = -1;
  std::string err;
};

HostRun Host(const fs::path& folder, const std::string& arguments) {
  const fs::path err = folder / "host.err";
  const std::string command = "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' " + arguments +
                              " >/dev/null 2>'" + err.string() + "'";
  HostRun run;
  const int status = std::system(command.c_str());
  if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.err = ReadText(err);
  return run;
}

class CachedSample : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = ReadText(SamplesDir() / "countries-cached-service.json");
    auto replace = [&text](const std::string& from, const std::string& to) {
      for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    };
    replace("\"countries.msd\"", "\"" + (SamplesDir() / "countries.msd").string() + "\"");
    replace("\"../build/output\"", "\"" + (dir_ / "output").string() + "\"");
    replace("\"../build/cache\"", "\"" + (dir_ / "cache").string() + "\"");
    config_ = dir_ / "cached.json";
    std::ofstream(config_) << text;
    conf_ = dir_ / "cache" / "Countries" / "World" / "conf.xml";
  }
  HostRun Define(const fs::path& scheme = SamplesDir() / "countries-cache-scheme.json") {
    return Host(dir_.Path(), "cache define '" + config_.string() + "' --scheme '" + scheme.string() + "'");
  }
  int Bands(const std::string& format) {
    const fs::path out = dir_ / ("map-" + format + ".png");
    HostRun run = Host(dir_.Path(), "export '" + config_.string() + "' --size 64x32 --format " + format + " --out '" + out.string() + "'");
    EXPECT_EQ(0, run.status) << run.err;
    GDALAllRegister();
    GDALDatasetH image = GDALOpen(out.string().c_str(), GA_ReadOnly);
    if (!image) return -1;
    const int bands = GDALGetRasterCount(image);
    GDALClose(image);
    return bands;
  }

  TempDir dir_{"ovra-host-cache"};
  fs::path config_, conf_;
};

TEST_F(CachedSample, DefineThenServeAndExportPng24AsPng32) {
  HostRun defined = Define();
  ASSERT_EQ(0, defined.status) << defined.err;
  ASSERT_TRUE(fs::is_regular_file(conf_));
  EXPECT_TRUE(fs::is_directory(conf_.parent_path() / "_alllayers"));

  HostServer server;
  ASSERT_TRUE(server.Start(config_.string())) << server.Output();
  EXPECT_EQ(200, HttpGet(server.Port(), "/rest/services/Countries/MapServer?f=json").status);
  server.Interrupt();
  EXPECT_TRUE(fs::is_regular_file(conf_.parent_path() / "conf.cdi")) << "the dataset extent was written";

  EXPECT_EQ(4, Bands("png24")) << "a PNG32 cache answers png24 as png32";
  EXPECT_NE(4, Bands("png8")) << "other formats are left alone";
}

TEST_F(CachedSample, ABrokenSchemeStopsTheServiceWith7122) {
  ASSERT_EQ(0, Define().status);
  const std::string good = ReadText(conf_);
  const struct {
    const char* name;
    std::string text;
  } cases[] = {{"truncated", good.substr(0, good.size() / 3)},
               {"failsTheSchema", "<CacheInfo version=\"1\"><TileCacheInfo/></CacheInfo>"}};
  for (const auto& c : cases) {
    std::ofstream(conf_, std::ios::trunc) << c.text;
    HostRun run = Host(dir_.Path(), "serve '" + config_.string() + "' --port 0");
    EXPECT_EQ(1, run.status) << c.name;
    EXPECT_NE(std::string::npos, run.err.find("Unable to connect to cache")) << c.name << ": " << run.err;
    EXPECT_NE(std::string::npos, run.err.find("10834")) << c.name;
  }
}

TEST_F(CachedSample, DefineRefusesBadInput) {
  const fs::path badScheme = dir_ / "bad-scheme.json";
  std::ofstream(badScheme) << R"({"spatialReference":{"wkid":4326},"tileInfo":{"rows":0}})";
  const struct {
    const char* name;
    std::string arguments;
    int status;
  } cases[] = {
      {"noAction", "cache '" + config_.string() + "'", 2},
      {"noScheme", "cache define '" + config_.string() + "'", 2},
      {"schemeElsewhere", "classes --scheme x", 2},
      {"badScheme", "cache define '" + config_.string() + "' --scheme '" + badScheme.string() + "'", 1},
      {"missingScheme", "cache define '" + config_.string() + "' --scheme '" + (dir_ / "none.json").string() + "'", 1},
      {"noCacheDir", "cache define '" + (SamplesDir() / "countries-service.json").string() + "' --scheme '" +
                         (SamplesDir() / "countries-cache-scheme.json").string() + "'", 1},
  };
  for (const auto& c : cases) {
    HostRun run = Host(dir_.Path(), c.arguments);
    EXPECT_EQ(c.status, run.status) << c.name << ": " << run.err;
    EXPECT_FALSE(run.err.empty()) << c.name;
  }
  EXPECT_FALSE(fs::exists(conf_));
}

}  // namespace
