// `ovra-host cache generate` over the sample: every tile of levels 0-3, compact and
// exploded, decodes as a 256 x 256 tile of the cache's format and equals its crop of one
// export of its supertile; two generators at once, and a run stopped with Ctrl-C then
// resumed, leave a complete cache.
#include <cpl_vsi.h>
#include <gdal.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Plandra/TilesTable.h>
#include <Plandra/TilingScheme.h>
#include <ole/oleauto.h>

#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;
using ovra::test::SamplesDir;
using ovra::test::TempDir;

using ovra::test::ReadText;

struct HostRun {
  // Stays -1 when the shell could not be started or did not exit normally, so it never equals an
  // expected exit code.
  int status = -1;
  std::string out, err;
};

// The program and module paths are put in single quotes for the shell; `arguments` goes in as it
// is, so callers quote their own paths.
std::string HostCommand(const std::string& arguments) {
  return "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' " + arguments;
}

// Runs the host through the shell and waits for it. Output goes to <tag>.out and <tag>.err in
// `folder`, so a second run with the same tag overwrites the files; the texts are read back before
// returning.
HostRun Host(const fs::path& folder, const std::string& arguments, const std::string& tag = "host") {
  const fs::path out = folder / (tag + ".out"), err = folder / (tag + ".err");
  const int status = std::system((HostCommand(arguments) + " >'" + out.string() + "' 2>'" + err.string() + "'").c_str());
  HostRun run;
  // std::system returns a wait status, not an exit code: an exit with 2 has to be unpacked with
  // WEXITSTATUS before it can be compared with 2.
  if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadText(out);
  run.err = ReadText(err);
  return run;
}

// A decoded image, or all zeros and an empty driver name when decoding failed; callers detect
// failure by the width or the driver.
struct Pixels {
  int width = 0, height = 0, bands = 0;
  std::string driver;
  std::vector<unsigned char> data;  // band-interleaved by pixel
  // RGBA of a pixel; an opaque tile may come without its alpha band.
  unsigned char At(int x, int y, int band) const {
    // With 3 bands and a width of 256, pixel (2, 1) starts at (256 + 2) * 3 = 774. A band the
    // image lacks reads as 255, so an RGB tile compares equal to an opaque RGBA crop.
    return band < bands ? data[(size_t(y) * width + x) * bands + band] : 255;
  }
};

// Decodes image bytes through a GDAL memory file and reads all bands in one call. Failure to open
// or to read gives an empty Pixels rather than a test failure, which is left to the caller.
Pixels Decode(const std::string& bytes) {
  // The counter and the process id give each call its own /vsimem name.
  static int n = 0;
  const std::string name = "/vsimem/generated-" + std::to_string(getpid()) + "-" + std::to_string(++n);
  // FALSE leaves the buffer with the caller: the memory file points into `bytes` without a copy,
  // so it has to be unlinked before `bytes` goes away.
  VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())), bytes.size(), FALSE));
  Pixels p;
  // Drivers must be registered before GDALOpen, which otherwise finds none to recognise the PNG.
  QzRegisterGdalDrivers();
  if (GDALDatasetH ds = GDALOpen(name.c_str(), GA_ReadOnly)) {
    p.width = GDALGetRasterXSize(ds);
    p.height = GDALGetRasterYSize(ds);
    p.bands = GDALGetRasterCount(ds);
    p.driver = GDALGetDriverShortName(GDALGetDatasetDriver(ds));
    p.data.resize(size_t(p.width) * p.height * p.bands);
    // The last three spacings set the layout that At expects: `bands` bytes from pixel to pixel,
    // width * bands from line to line, and 1 from band to band.
    if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, p.width, p.height, p.data.data(), p.width, p.height, GDT_Byte, p.bands, nullptr,
                            p.bands, p.width * p.bands, 1) != CE_None)
      p = Pixels{};
    GDALClose(ds);
  }
  VSIUnlink(name.c_str());
  return p;
}

// Gives each test its own folder with configurations, scheme and cache. Define must run first: it
// fills config_, plain_, cache_ and scheme_, which the other helpers read.
class GeneratedSample : public ::testing::Test {
 protected:
  // A cached copy of the sample with the sample's scheme in `storage` ("compact", "exploded").
  void Define(const std::string& storage, const std::string& environment = "") {
    std::string text = ReadText(SamplesDir() / "countries-cached-service.json");
    // The search goes on behind the inserted text. This matters for storage "compact", where the
    // replacement equals the text searched for and a search from the same place would never end.
    auto replace = [](std::string& t, const std::string& from, const std::string& to) {
      for (size_t at = 0; (at = t.find(from, at)) != std::string::npos; at += to.size()) t.replace(at, from.size(), to);
    };
    replace(text, "\"countries.msd\"", "\"" + (SamplesDir() / "countries.msd").string() + "\"");
    replace(text, "\"../build/output/countries-cached\"", "\"" + (dir_ / "output").string() + "\"");
    replace(text, "\"../build/cache\"", "\"" + (dir_ / "cache").string() + "\"");
    // The properties are slipped in ahead of the services list, so `environment` must be the
    // inside of a JSON object, such as "name": value pairs without the outer braces.
    if (!environment.empty())
      replace(text, "\"services\": [", "\"environment\": {\"properties\": {" + environment + "}}, \"services\": [");
    config_ = dir_ / "cached.json";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the host is started on it.
    std::ofstream(config_) << text;
    // Exports to compare with come from the map itself, not from the cache.
    std::string plain = ReadText(SamplesDir() / "countries-service.json");
    replace(plain, "\"countries.msd\"", "\"" + (SamplesDir() / "countries.msd").string() + "\"");
    replace(plain, "\"../build/output/countries\"", "\"" + (dir_ / "output").string() + "\"");
    plain_ = dir_ / "plain.json";
    std::ofstream(plain_) << plain;
    std::string scheme = ReadText(SamplesDir() / "countries-cache-scheme.json");
    replace(scheme, "\"storageFormat\": \"compact\"", "\"storageFormat\": \"" + storage + "\"");
    std::ofstream(dir_ / "scheme.json") << scheme;
    HostRun defined = Host(dir_.Path(), "cache define '" + config_.string() + "' --scheme '" + (dir_ / "scheme.json").string() + "'");
    // An ASSERT inside a helper returns from the helper alone; the calling test goes on, with
    // cache_ and scheme_ still unset.
    ASSERT_EQ(0, defined.status) << defined.err;
    cache_ = dir_ / "cache" / "Countries" / "World";
    std::wstring why;
    // The scheme is read back from the conf.xml the host wrote, so the tile arithmetic below
    // follows the cache as defined, not the JSON it came from.
    ASSERT_EQ(S_OK, plandra::ReadConfXML((cache_ / "conf.xml").wstring(), &scheme_, &why));
  }
  // Gives the command line without running it, for tests that start the host in the background or
  // in a forked child.
  std::string Generate(const std::string& options) { return HostCommand("cache generate '" + config_.string() + "' " + options); }

  // The tile range of a level as reads see it (the dataset extent, half-pixel correction).
  void Range(int level, long* c1, long* r1, long* c0 = nullptr, long* r0 = nullptr) {
    // The extent comes from conf.cdi beside conf.xml. Half a pixel is taken off the far edges so
    // that an extent ending exactly on a tile border does not count the next tile: 512 pixels with
    // 256 columns give (512 - 0.5) / 256 = 1.99, so column 1 and not 2.
    plandra::CacheExtent e;
    std::wstring why;
    ASSERT_EQ(S_OK, plandra::ReadExtentXML((cache_ / "conf.cdi").wstring(), &e, &why));
    const double r = scheme_.levels[level].resolution;
    *c1 = long(((e.xmax - scheme_.originX) / r - 0.5) / scheme_.tileCols);
    *r1 = long(((scheme_.originY - e.ymin) / r - 0.5) / scheme_.tileRows);
    // The near edges need no half pixel, as truncation already gives the tile that holds them; the
    // clamp covers an extent that begins left of or above the scheme's origin.
    if (c0) *c0 = std::max(0L, long(((e.xmin - scheme_.originX) / r) / scheme_.tileCols));
    if (r0) *r0 = std::max(0L, long(((scheme_.originY - e.ymax) / r) / scheme_.tileRows));
  }
  // The stored bytes of a tile, empty when missing.
  std::string Tile(int level, long row, long column) {
    char name[16];
    std::snprintf(name, sizeof name, "L%02d", level);
    const fs::path folder = cache_ / "_alllayers" / name;
    if (scheme_.storageFormat == 1) {  // exploded
      char file[48];
      // Exploded tiles are single files named by row and column in eight hex digits: row 10,
      // column 3 is R0000000a/C00000003.png.
      std::snprintf(file, sizeof file, "R%08lx/C%08lx.png", row, column);
      return fs::exists(folder / file) ? ReadText(folder / file) : std::string();
    }
    const LONG packet = scheme_.packetSize;
    plandra::CacheUtils::TilesTable table;
    std::string bytes;
    // A bundle is opened by its first row and column, found by rounding down to the packet size:
    // with 128 tiles a side, row 130 lies in the bundle that starts at 130 - 130 % 128 = 128.
    if (table.Open(ole::FromUtf8(folder.string()), LONG(row - row % packet), LONG(column - column % packet), packet) != S_OK)
      return {};
    // A failed query may not leave partial bytes behind, since callers take an empty string to
    // mean a missing tile.
    if (table.QueryTile(LONG(row), LONG(column), &bytes) != S_OK) bytes.clear();
    return bytes;
  }
  // Every tile of the levels is there and decodes as a 256 x 256 PNG (RGBA, or RGB when
  // opaque).
  void ExpectComplete(int levels, int first = 0) {
    // `levels` is the end and is not itself checked, `first` is the start: (4) covers levels 0 to
    // 3, (5, 4) covers level 4 alone.
    for (int level = first; level < levels; ++level) {
      long c0 = 0, r0 = 0, c1 = 0, r1 = 0;
      Range(level, &c1, &r1, &c0, &r0);
      int missing = 0, bad = 0;
      for (long row = r0; row <= r1; ++row)
        for (long column = c0; column <= c1; ++column) {
          const std::string bytes = Tile(level, row, column);
          // Missing tiles are counted and reported as one number per level, while a tile that does
          // not decode also gets its own failure with its position.
          if (bytes.empty()) {
            ++missing;
            continue;
          }
          const Pixels p = Decode(bytes);
          const bool good = p.driver == "PNG" && p.width == 256 && p.height == 256 && (p.bands == 3 || p.bands == 4);
          bad += !good;
          if (!good) ADD_FAILURE() << "level " << level << " row " << row << " column " << column << ": " << p.driver << " " << p.width
                                   << " x " << p.height << " x " << p.bands << ", " << bytes.size() << " bytes";
        }
      EXPECT_EQ(0, missing) << "level " << level;
      EXPECT_EQ(0, bad) << "level " << level;
    }
  }

  // Declared ahead of the paths that are built from it; the tests keep their cache, configurations
  // and output files in here.
  TempDir dir_{"ovra-host-generate"};
  fs::path config_, plain_, cache_;
  plandra::TilingScheme scheme_;
};

TEST(CacheGenerateArguments, BadInputIsRefusedBeforeTheService) {
  TempDir dir("ovra-host-generate-args");
  const std::string config = (SamplesDir() / "countries-cached-service.json").string();
  // Status 2 goes with arguments the host refuses, status 1 with a well-formed command whose
  // configuration names no cache directory. The message has to name the option at fault, so a
  // refusal for another reason does not pass.
  const struct {
    std::string arguments;
    int status;
    const char* message;
  } cases[] = {
      {"cache generate", 2, "needs one service configuration"},
      {"cache generate '" + config + "' --levels 3-1", 2, "--levels"},
      {"cache generate '" + config + "' --levels 1,x", 2, "--levels"},
      {"cache generate '" + config + "' --area 1,2,3", 2, "--area"},
      {"cache generate '" + config + "' --area 5,0,1,1", 2, "--area"},
      {"cache generate '" + config + "' --area nan,0,1,1", 2, "--area"},
      {"cache generate '" + config + "' --mode 3", 2, "--mode"},
      {"cache generate '" + config + "' --tile-limit -1", 2, "--tile-limit"},
      {"cache define '" + config + "' --levels 1", 2, "only to cache generate"},
      {"cache generate '" + (SamplesDir() / "countries-service.json").string() + "'", 1, "\"CacheDir\""},
  };
  for (const auto& c : cases) {
    const HostRun run = Host(dir.Path(), c.arguments);
    EXPECT_EQ(c.status, run.status) << c.arguments;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << c.arguments << ": " << run.err;
  }
}

// Levels the scheme lacks are refused by name before anything is drawn.
TEST_F(GeneratedSample, LevelsTheSchemeLacksAreRefused) {
  Define("compact");
  // The second case mixes a level the scheme has with two it lacks, and the message lists just the
  // lacking ones.
  for (const auto& [levels, named] : {std::pair{"9", "level 9 (its levels are 0-5)"}, {"2,6-7", "levels 6, 7 (its levels are 0-5)"}}) {
    const HostRun run = Host(dir_.Path(), "cache generate '" + config_.string() + "' --levels " + levels);
    EXPECT_EQ(2, run.status) << levels << ": " << run.out << run.err;
    EXPECT_NE(std::string::npos, run.err.find(named)) << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("tiles written")) << run.out;
  }
  // Level 2 is in the scheme and was asked for in the second run, so its absent folder shows that
  // the whole request was turned down, not just levels 6 and 7.
  EXPECT_FALSE(fs::exists(cache_ / "_alllayers" / "L02")) << "nothing is generated";
}

TEST_F(GeneratedSample, EveryTileIsItsCropOfOneExportOfItsSupertile) {
  std::map<std::string, std::string> tilesByStorage[2];
  const char* storages[] = {"compact", "exploded"};
  const long kColumns = 4, kRows = 4;  // the default supertile: 4 x 4 tiles
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(storages[s]);
    // The compact cache goes before the exploded one is defined, so no tile of the first pass can
    // stand in for one of the second.
    if (s == 1) fs::remove_all(dir_ / "cache");
    Define(storages[s]);
    const HostRun run = Host(dir_.Path(), "cache generate '" + config_.string() + "' --levels 0-3");
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("Generating tiles for level 3 (4 of 4)")) << run.out;
    ExpectComplete(4);
    EXPECT_TRUE(Tile(4, 0, 0).empty()) << "level 4 was not asked for";

    // One export per supertile, at the supertile's extent and size; each tile is its crop.
    for (int level = 0; level < 4; ++level) {
      long c1 = 0, r1 = 0;
      Range(level, &c1, &r1);
      // Tile width and height in map units. At 0.703125 units a pixel a tile covers 0.703125 * 256
      // = 180 units.
      const double r = scheme_.levels[level].resolution, w = r * 256, h = r * 256;
      for (long y0 = 0; y0 <= r1; y0 += kRows)
        for (long x0 = 0; x0 <= c1; x0 += kColumns) {
          if (s == 1 && level < 3) continue;  // the exploded cache is checked at its finest level
          char bbox[160];
          // The order is xmin, ymin, xmax, ymax. Rows count down from the origin, so the lower
          // edge comes from y0 + kRows. With w = 22.5 and an origin at -180, x0 = 4 gives x from
          // -90 to 0.
          std::snprintf(bbox, sizeof bbox, "%.10g,%.10g,%.10g,%.10g", scheme_.originX + x0 * w, scheme_.originY - (y0 + kRows) * h,
                        scheme_.originX + (x0 + kColumns) * w, scheme_.originY - y0 * h);
          const fs::path out = dir_ / "supertile.png";
          // 1024 pixels are 4 tiles of 256, so the export has the level's own resolution and its
          // pixels line up one to one with those of the tiles.
          const HostRun exported = Host(dir_.Path(), "export '" + plain_.string() + "' --bbox " + bbox +
                                                     " --sr 4326 --size 1024x1024 --format png32 --out '" + out.string() + "'");
          ASSERT_EQ(0, exported.status) << exported.err;
          const Pixels whole = Decode(ReadText(out));
          // Also catches an export that did not decode, whose width is 0, before its pixels are
          // compared.
          ASSERT_EQ(1024, whole.width);
          // A supertile may reach past the last row or column of the range: with r1 = 1 just rows
          // 0 and 1 of its four are compared.
          for (long j = 0; j < kRows && y0 + j <= r1; ++j)
            for (long i = 0; i < kColumns && x0 + i <= c1; ++i) {
              const Pixels tile = Decode(Tile(level, y0 + j, x0 + i));
              ASSERT_EQ(256, tile.width);
              int differing = 0;
              // Counts band values, not pixels, and allows no tolerance. The tile at (i, j) of the
              // supertile begins at pixel (i * 256, j * 256) of the export.
              for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                  for (int b = 0; b < 4; ++b)
                    differing += tile.At(x, y, b) != whole.At(int(i) * 256 + x, int(j) * 256 + y, b);
              EXPECT_EQ(0, differing) << "level " << level << " row " << y0 + j << " column " << x0 + i;
            }
        }
    }
  }
}

TEST_F(GeneratedSample, TwoGeneratorsAtOnceLeaveACompleteCache) {
  Define("compact");
  const fs::path codes = dir_ / "codes";
  // The first generator runs in the background while the second runs in front. The second's status
  // is saved in b before `wait`, because wait replaces $? with the status of the first.
  const std::string both = Generate("--levels 0-4") + " >'" + (dir_ / "a.out").string() + "' 2>&1 & a=$!; " +
                           Generate("--levels 0-4") + " >'" + (dir_ / "b.out").string() + "' 2>&1; b=$?; wait $a; echo $? $b >'" +
                           codes.string() + "'";
  // This status is that of the final echo; how the two generators ended is read from the codes
  // file, first a, then b.
  ASSERT_EQ(0, std::system(both.c_str()));
  EXPECT_EQ("0 0\n", ReadText(codes)) << ReadText(dir_ / "a.out") << ReadText(dir_ / "b.out");
  ExpectComplete(5);
}

TEST_F(GeneratedSample, ARunStoppedWithCtrlCResumes) {
  Define("compact");
  const fs::path out = dir_ / "stopped.out";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // `exec` makes the shell become the host, so `child` is the host's own process id: the signal
    // reaches it directly and waitpid reports its exit.
    const std::string command = "exec " + Generate("--levels 0-5") + " >'" + out.string() + "' 2>&1";
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached if the shell could not be started. _exit keeps the forked copy from running on as a
    // second test process or flushing inherited buffers.
    _exit(127);
  }
  // Stopped once it works on the largest level.
  for (int i = 0; i < 6000 && ReadText(out).find("level 5") == std::string::npos; ++i) usleep(10000);
  // The wait above ends after 6000 rounds of 10 ms, about a minute, and the signal is then sent
  // anyway; the checks below decide whether it met a working run.
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  // The host must handle the signal and exit by itself; a process that dies of SIGINT would fail
  // here. 130 is the shell convention of 128 plus signal number 2.
  ASSERT_TRUE(WIFEXITED(status)) << ReadText(out);
  EXPECT_EQ(130, WEXITSTATUS(status)) << ReadText(out);
  EXPECT_NE(std::string::npos, ReadText(out).find("stopped by Ctrl-C")) << ReadText(out);

  const HostRun resumed = Host(dir_.Path(), "cache generate '" + config_.string() + "' --levels 0-5", "resumed");
  ASSERT_EQ(0, resumed.status) << resumed.err;
  // The leading line break keeps a count such as "10 tiles written" from matching "0 tiles
  // written".
  EXPECT_EQ(std::string::npos, resumed.out.find("\n0 tiles written")) << "the resumed run had work left: " << resumed.out;
  ExpectComplete(6);
  // A third run over a complete cache has to find nothing to do, which shows that finished tiles
  // are recognised and not drawn again.
  const HostRun again = Host(dir_.Path(), "cache generate '" + config_.string() + "' --levels 0-5", "again");
  ASSERT_EQ(0, again.status) << again.err;
  EXPECT_NE(std::string::npos, again.out.find("\n0 tiles written")) << again.out;
}

// A run killed while it writes a bundle leaves bytes no tile names; the next run takes
// them back, so each bundle holds only its named tiles, and every tile decodes.
TEST_F(GeneratedSample, ARunKilledMidBundleLeavesNoOrphanedBytes) {
  Define("compact");
  const fs::path level = cache_ / "_alllayers" / "L04";
  // The bytes a bundle of the level holds for its named tiles: the 16-byte data header and
  // each named tile's record (a 16-byte header and the tile).
  auto namedBytes = [&](const fs::path& bundle) {
    // Bundle names carry their first row and column in hex: R0080C0000 starts at row 128. A name
    // that does not parse, or a bundle that does not open, counts as 0 bytes.
    unsigned row = 0, column = 0;
    if (std::sscanf(bundle.filename().c_str(), "R%04xC%04x", &row, &column) != 2) return uint64_t(0);
    plandra::CacheUtils::TilesTable table;
    if (table.Open(ole::FromUtf8(level.string()), LONG(row), LONG(column), scheme_.packetSize) != S_OK) return uint64_t(0);
    uint64_t bytes = 16;
    for (LONG r = 0; r < scheme_.packetSize; ++r)
      for (LONG c = 0; c < scheme_.packetSize; ++c) {
        uint64_t offset = 0;
        uint32_t size = 0;
        // Two named tiles of 1000 and 500 bytes make 16 + 1016 + 516 = 1548; a longer file holds
        // bytes outside any named tile.
        if (table.LocateTile(LONG(row) + r, LONG(column) + c, &offset, &size) == S_OK) bytes += 16 + size;
      }
    return bytes;
  };
  const fs::path bundle = level / "R0000C0000.bundle";
  // Killed as soon as the bundle grows, in the middle of a burst of tile writes; again
  // (each run resumes the last) until a kill left bytes no tile names.
  uintmax_t orphaned = 0;
  for (int attempt = 0; attempt < 25 && orphaned == 0; ++attempt) {
    // The error_code form does not throw when the bundle is not there yet, as on the first
    // attempt; its size then counts as 0.
    std::error_code ec;
    uintmax_t before = fs::file_size(bundle, ec);
    if (ec) before = 0;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string command = "exec " + Generate("--levels 4") + " >/dev/null 2>&1";
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Polls without sleeping to catch the file while it is being written. A new bundle that holds
    // just its 16-byte header does not count as grown, hence the lower bound of 16.
    for (int i = 0; i < 2000000; ++i) {
      const uintmax_t size = fs::file_size(bundle, ec);
      if (!ec && size > std::max<uintmax_t>(before, 16)) break;
    }
    // SIGKILL cannot be caught, so the host gets no chance to finish a record or tidy up.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    if (!WIFSIGNALED(status)) break;  // the level was done first
    // The child has been waited for, so the file no longer changes while the two sizes are
    // compared. A difference above 0 ends the loop with the state the test is after.
    orphaned = fs::file_size(bundle, ec) - namedBytes(bundle);
    // Whatever the kill cut short, every tile a bundle names decodes.
    for (const auto& entry : fs::directory_iterator(level)) {
      unsigned row = 0, column = 0;
      if (entry.path().extension() != ".bundle" ||
          std::sscanf(entry.path().filename().c_str(), "R%04xC%04x", &row, &column) != 2)
        continue;
      plandra::CacheUtils::TilesTable table;
      ASSERT_EQ(S_OK, table.Open(ole::FromUtf8(level.string()), LONG(row), LONG(column), scheme_.packetSize));
      for (LONG r = 0; r < scheme_.packetSize; ++r)
        for (LONG c = 0; c < scheme_.packetSize; ++c) {
          std::string bytes;
          // A tile the bundle does not name is skipped here: after a kill tiles may be absent, but
          // those named must be readable.
          if (table.QueryTile(LONG(row) + r, LONG(column) + c, &bytes) != S_OK) continue;
          const Pixels p = Decode(bytes);
          EXPECT_TRUE(p.driver == "PNG" && p.width == 256 && p.height == 256)
              << entry.path().filename() << " tile " << r << "," << c << " after kill " << attempt;
        }
    }
  }

  const HostRun resumed = Host(dir_.Path(), "cache generate '" + config_.string() + "' --levels 4", "resumed");
  ASSERT_EQ(0, resumed.status) << resumed.err;
  // Just level 4 was generated in this test, so the check starts there.
  ExpectComplete(5, 4);
  for (const auto& entry : fs::directory_iterator(level)) {
    if (entry.path().extension() != ".bundle") continue;
    EXPECT_EQ(namedBytes(entry.path()), fs::file_size(entry.path()))
        << entry.path().filename() << ": bytes no tile names (a kill left " << orphaned << ")";
  }
}

TEST_F(GeneratedSample, LocalStagingTakesTheServerSettings) {
  const fs::path temp = dir_ / "staging";
  fs::create_directories(temp);
  const struct {
    const char* size;
    // 768 pixels are 3 tiles, which do not go evenly into 128 (128 % 3 = 2), while 512 and 1024
    // are 2 and 4 tiles. The size is taken as a number or as a string.
    bool refused;
  } cases[] = {{"512", false}, {"768", true}, {"\"1024\"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Without a fresh cache the later cases would find their tiles already made and test nothing.
    fs::remove_all(dir_ / "cache");
    Define("compact", "\"localTempFolder\": \"" + temp.string() + "\", \"cachingSupertileSize\": " + c.size);
    const HostRun run = Host(dir_.Path(), "cache generate '" + config_.string() + "' --levels 0-3 --staging");
    ASSERT_EQ(0, run.status) << run.err;
    // A refused size is reported on stderr but does not fail the run: the status is still 0 and
    // the cache must still be complete.
    EXPECT_EQ(c.refused, run.err.find("does not divide the bundle") != std::string::npos) << run.err;
    ExpectComplete(4);
    EXPECT_TRUE(fs::is_empty(temp)) << "the staging folder is removed";
  }
  // A staged bundle replaces the cache's: the tiles already there outside the area stay.
  fs::remove_all(dir_ / "cache");
  Define("compact", "\"localTempFolder\": \"" + temp.string() + "\"");
  const HostRun west = Host(dir_.Path(), "cache generate '" + config_.string() + "' --levels 3 --area -180,-90,0,90");
  ASSERT_EQ(0, west.status) << west.err;
  // The west half was written straight to the cache and the east half through staging, so a staged
  // bundle that held just its own tiles would lose the west.
  const HostRun east = Host(dir_.Path(), "cache generate '" + config_.string() + "' --levels 3 --area 0,-90,180,90 --staging");
  ASSERT_EQ(0, east.status) << east.err;
  // Levels 0 to 2 were not generated since the cache was removed, so level 3 is checked alone.
  ExpectComplete(4, 3);
}

}  // namespace
