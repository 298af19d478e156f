// Tiles of a cached sample read through ovra-host serve: a missing tile of an on-demand
// cache drawn once for many clients, a second server reading the first's tiles as a web
// tile server or through its cloud store's in-server URL, and an export at a level's
// resolution taken from that level's tiles.
#include <cpl_vsi.h>
#include <gdal.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Plandra/TilesTable.h>

#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;
using ovra::test::HostServer;
using ovra::test::HttpGet;
using ovra::test::HttpReply;
using ovra::test::SamplesDir;
using ovra::test::TempDir;

// Drives the built host program from outside, either as single runs of its command line or as
// servers in child processes, and judges it by picture bytes. A test writes a configuration into
// its own temporary folder, lets the host define the cache there, and where it needs known content
// stores level 1 itself with tiles whose colours follow from row and column. Replies and exports
// are then decoded and compared with those same colour formulas, so the storing helper and the
// checks have to change together. Tile requests are written level/row/column after the prefix
// below.
const std::string kTiles = "/rest/services/Countries/MapServer/tile/";

using ovra::test::ReadText;

// Goes through the shell and blocks until the host ends. The arguments are pasted in as they
// stand, so callers quote their own paths, and a path may hold no single quote. Standard error
// goes to host.err, which each run in the same folder overwrites. It is read back only when `err`
// is given.
int Host(const fs::path& folder, const std::string& arguments, std::string* err = nullptr) {
  const fs::path errFile = folder / "host.err";
  const std::string command = "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' " + arguments +
                              " >/dev/null 2>'" + errFile.string() + "'";
  const int status = std::system(command.c_str());
  if (err) *err = ReadText(errFile);
  // std::system answers a wait status, not the exit code: an exit with 1 arrives as 256 on Linux.
  // A command that could not be run or did not exit normally becomes -1, which no exit code
  // equals.
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `python3 -m http.server` over a folder on a free loopback port.
class FolderServer {
 public:
  // The check on `pid_` matters, since kill with -1 would signal every process the user may reach.
  // waitpid then collects the killed child so that no zombie stays behind.
  ~FolderServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }
  bool Start(const fs::path& folder) {
    out_ = ovra::test::StartReadingOutput(
        pid_, "/usr/bin/python3", {"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", folder.c_str()});
    char line[512];
    const std::string mark = " port ";
    if (!out_ || !std::fgets(line, sizeof line, out_)) return false;
    const std::string text = line;
    const size_t at = text.find(mark);
    if (at == std::string::npos) return false;
    // atoi stops at the first character that is no digit, so the rest of the line does no harm;
    // text without a number gives 0, which counts as failure.
    port_ = static_cast<unsigned short>(std::atoi(text.c_str() + at + mark.size()));
    return port_ != 0;
  }
  unsigned short Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  unsigned short port_ = 0;
};

// Width, height and band count of a picture GDAL decodes; zeros when it does not.
struct Decoded {
  int width = 0, height = 0, bands = 0;
  std::vector<unsigned char> pixels;  // band-interleaved
};

// Hands GDAL the bytes as a file in memory. The name is the same for each call in a process, so
// two calls must not overlap.
Decoded Decode(const std::string& bytes) {
  QzRegisterGdalDrivers();
  Decoded out;
  const std::string name = "/vsimem/host_tile_read_" + std::to_string(getpid()) + ".png";
  // FALSE leaves the memory with `bytes`, so nothing is copied and unlinking does not free it; the
  // caller's string has to outlive the dataset. Closing the handle leaves the named file in place
  // for GDALOpen.
  VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())), bytes.size(), FALSE));
  if (GDALDatasetH ds = GDALOpen(name.c_str(), GA_ReadOnly)) {
    out.width = GDALGetRasterXSize(ds);
    out.height = GDALGetRasterYSize(ds);
    out.bands = GDALGetRasterCount(ds);
    // One whole plane per band, one after the other: the value of band b (from 0) at (x, y) is at
    // (b * height + y) * width + x. The zero spacings in the read below ask GDAL for this packing,
    // and the checks in the tests index by it.
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * out.bands);
    if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, out.width, out.height, out.pixels.data(), out.width, out.height, GDT_Byte,
                            out.bands, nullptr, 0, 0, 0) != CE_None)
      out = Decoded{};
    GDALClose(ds);
  }
  VSIUnlink(name.c_str());
  return out;
}

// A 256 x 256 PNG of four bands of one colour.
std::string PngTile(unsigned char red, unsigned char green) {
  QzRegisterGdalDrivers();
  // The picture is filled in the MEM driver first because GDAL's PNG driver writes only by copying
  // a finished dataset.
  GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", 256, 256, 4, GDT_Byte, nullptr);
  if (!memory) return {};
  // Blue 40 and alpha 255 are the same in every tile. They tell a stored tile from a blank one
  // even where red and green are 0.
  const unsigned char values[4] = {red, green, 40, 255};
  for (int band = 1; band <= 4; ++band) GDALFillRaster(GDALGetRasterBand(memory, band), values[band - 1], 0);
  const std::string name = "/vsimem/host_tile_made_" + std::to_string(getpid()) + ".png";
  GDALDatasetH png = GDALCreateCopy(GDALGetDriverByName("PNG"), name.c_str(), memory, FALSE, nullptr, nullptr, nullptr);
  GDALClose(memory);
  if (!png) return {};
  // Closing finishes the file, so it has to come before its buffer is taken.
  GDALClose(png);
  vsi_l_offset size = 0;
  // TRUE removes the file from /vsimem and passes its buffer to the caller, hence the VSIFree
  // below. The name is then free for the next tile.
  GByte* data = VSIGetMemFileBuffer(name.c_str(), &size, TRUE);
  std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  VSIFree(data);
  return bytes;
}

// GoogleTest builds a new fixture for each test, so every test has its own folder. The order is
// Configure, Define, then StoreLevelOne where wanted, and only then a server or an export.
class TileReads : public ::testing::Test {
 protected:
  // The cached sample's configuration with `extra` properties, written as `name`.
  fs::path Configure(const std::string& name, const std::string& extra, const std::string& cacheDir = "cache",
                     const std::string& stores = "") {
    std::string text = ReadText(SamplesDir() / "countries-cached-service.json");
    // Replaces the first occurrence only, and leaves the text unchanged without a word when `from`
    // is not found. The patterns below must therefore match the sample file character by
    // character, spaces included.
    auto replace = [&text](const std::string& from, const std::string& to) {
      const size_t at = text.find(from);
      if (at != std::string::npos) text.replace(at, from.size(), to);
    };
    replace("\"countries.msd\"", "\"" + (SamplesDir() / "countries.msd").string() + "\"");
    replace("\"../build/output/countries-cached\"", "\"" + (dir_ / "output").string() + "\"");
    replace("\"../build/cache\"", "\"" + (dir_ / cacheDir).string() + "\"");
    // `extra` is placed right behind an existing property, so it must be empty or begin with a
    // comma, as in `, "CacheOnDemand": "true"`.
    replace("\"IsCached\": \"true\"", "\"IsCached\": \"true\"" + extra);
    // `stores` becomes the first member of the outermost object; the comma after it is added here,
    // so it must not bring its own.
    if (!stores.empty()) text.replace(text.find('{'), 1, "{" + stores + ",");
    const fs::path path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(path) << text;
    return path;
  }
  void Define(const fs::path& config) {
    std::string err;
    ASSERT_EQ(0, Host(dir_.Path(), "cache define '" + config.string() + "' --scheme '" +
                                       (SamplesDir() / "countries-cache-scheme.json").string() + "'", &err))
        << err;
  }
  // Level 3 gives cache/Countries/World/_alllayers/L03. The path is always below "cache", whatever
  // `cacheDir` a configuration was given.
  fs::path Level(int level) const {
    char name[8];
    std::snprintf(name, sizeof name, "L%02d", level);
    return dir_ / "cache" / "Countries" / "World" / "_alllayers" / name;
  }
  // Level 1's bundle with its 2 x 4 tiles, tile (row, column) of colour
  // (60 * column + red, 100 * row + green).
  void StoreLevelOne(int red, int green) {
    fs::create_directories(Level(1));
    plandra::CacheUtils::TilesTable table;
    // The lock names the same folder and bundle origin as the Create that follows, and is taken
    // before anything is written.
    ASSERT_EQ(S_OK, table.AcquireUpdateLock(Level(1).wstring(), 0, 0));
    ASSERT_EQ(S_OK, table.Create(Level(1).wstring(), 0, 0, 128));
    for (LONG row = 0; row < 2; ++row)
      for (LONG column = 0; column < 4; ++column) {
        // With red 10 and green 20, tile (1, 3) has red 60 * 3 + 10 = 190 and green 120. The casts
        // keep the value only while `red` is at most 75 and `green` at most 155.
        const std::string tile = PngTile(static_cast<unsigned char>(60 * column + red), static_cast<unsigned char>(100 * row + green));
        ASSERT_EQ(S_OK, table.InsertTile(row, column, tile.data(), tile.size()));
      }
  }

  TempDir dir_{"ovra-host-tile-read"};
};

TEST_F(TileReads, EightClientsAskingOneMissingTileCauseOneDrawAndGetTheSameBytes) {
  const fs::path config = Configure("on-demand.json", ", \"CacheOnDemand\": \"true\"");
  Define(config);
  HostServer server;
  ASSERT_TRUE(server.Start(config.string())) << server.Output();

  // Level 3 has 16 x 8 tiles over the world: one column past the last fails before any
  // folder, bundle or lock is made.
  for (const char* target : {"3/0/16", "3/8/0", "3/-1/0", "3/0/2147483647", "6/0/0"})
    EXPECT_NE(200u, HttpGet(server.Port(), kTiles + target).status) << target;
  // Columns run from 0 to 15 and rows from 0 to 7, so 16 and 8 are the first places outside.
  // Column 2147483647 is the largest 32-bit signed integer, where adding one would overflow. The
  // service draws on demand, so a range check made too late would show here as a level folder.
  EXPECT_FALSE(fs::exists(Level(3))) << "nothing was made for tiles outside the cache";

  // Sized before the threads start: each one writes only its own element, and the vector never
  // moves them.
  std::vector<HttpReply> replies(8);
  {
    std::vector<std::thread> clients;
    // HttpGet opens a connection of its own, so the eight requests can be under way at the same
    // time.
    for (auto& reply : replies) clients.emplace_back([&reply, &server] { reply = HttpGet(server.Port(), kTiles + "2/1/3"); });
    // All threads must be joined before the replies are read and before the vector goes, since
    // destroying a running std::thread ends the program.
    for (auto& client : clients) client.join();
  }
  for (const auto& reply : replies) {
    EXPECT_EQ(200u, reply.status) << reply.body;
    EXPECT_EQ("image/png", reply.contentType);
    EXPECT_TRUE(reply.body == replies[0].body) << "every client has the same bytes";
  }
  const Decoded tile = Decode(replies[0].body);
  EXPECT_EQ(256, tile.width);
  EXPECT_EQ(256, tile.height);
  EXPECT_EQ(4, tile.bands);

  // One draw: the bundle holds each tile of the supertile (rows 0-3, columns 0-3) once, and
  // the served tile is the stored one.
  plandra::CacheUtils::TilesTable bundle;
  ASSERT_EQ(S_OK, bundle.Open(Level(2).wstring(), 0, 0, 128));
  std::string stored;
  // Row 1, column 3, in the order of the request 2/1/3.
  ASSERT_EQ(S_OK, bundle.QueryTile(1, 3, &stored));
  EXPECT_TRUE(stored == replies[0].body);
  uint64_t first = UINT64_MAX, bytes = 0, records = 0;
  for (LONG row = 0; row < 4; ++row)
    for (LONG column = 0; column < 4; ++column) {
      uint64_t offset = 0;
      uint32_t size = 0;
      // A tile that is not stored is passed over, so `records` counts only what the bundle holds.
      if (bundle.LocateTile(row, column, &offset, &size) != S_OK) continue;
      first = std::min(first, offset);
      bytes += size;
      ++records;
    }
  // Also guards the sum below: with no record at all, `first` would still be UINT64_MAX.
  ASSERT_GE(records, 8u);
  // The gap between the file header and the lowest tile offset is taken as the length of one
  // record's header. If `first` were 20, it would be 4, and 16 tiles of 8000 bytes together would
  // need 16 + 16 * 4 + 8000 = 8080 bytes. A further copy of a tile would make the file longer than
  // that.
  const uint64_t header = 16, recordHeader = first - header;
  EXPECT_EQ(header + records * recordHeader + bytes, fs::file_size(fs::path(bundle.DataPath())))
      << "no tile was written twice";
  EXPECT_FALSE(bundle.Exists(0, 4)) << "the next supertile was not drawn";
  bundle.Close();
  server.Interrupt();
}

// The first server serves the sample's stored tiles; a second one reads them through its
// web tile server settings or its cloud store's in-server URL.
TEST_F(TileReads, ASecondServerServesTheFirstsTiles) {
  const fs::path first = Configure("first.json", "");
  Define(first);
  // An ASSERT inside a helper leaves only the helper; this wrapper makes the test stop as well.
  ASSERT_NO_FATAL_FAILURE(StoreLevelOne(0, 0));
  HostServer a;
  ASSERT_TRUE(a.Start(first.string())) << a.Output();
  const std::string aService = "http://127.0.0.1:" + std::to_string(a.Port()) + "/rest/services/Countries/MapServer";
  FolderServer files;
  ASSERT_TRUE(files.Start(dir_ / "cache")) << "python3 -m http.server";
  const std::string bundleURL = "http://127.0.0.1:" + std::to_string(files.Port()) + "/";

  // The store folder receives the cache's conf.xml but no bundle, so a tile served through the
  // cloud store has to come from the in-server URL.
  fs::create_directories(dir_ / "store" / "zintarcache" / "Countries" / "World");
  fs::copy_file(dir_ / "cache" / "Countries" / "World" / "conf.xml", dir_ / "store" / "zintarcache" / "Countries" / "World" / "conf.xml");
  auto stores = [&](const std::string& inServerURL) {
    return R"("dataStores": [{"id": "tiles", "type": "cloudStore", "folder": ")" + (dir_ / "store").string() +
           R"(", "inServerURL": ")" + inServerURL + R"("}])";
  };
  // The second servers all use this folder as their cache directory, so they find no tiles of
  // their own.
  fs::create_directories(dir_ / "empty");
  // The two cases that must fail differ from the two that must succeed only in the tile address: a
  // path the first server does not serve, and port 1, where no server is expected. They show that
  // the tiles really come through that address.
  const struct {
    const char* name;
    fs::path config;
    bool served;
  } cases[] = {
      {"webTileServer",
       Configure("web.json", ", \"WebTileServerBundleURL\": \"" + bundleURL + "\", \"WebTileServerTileURL\": \"" + aService + "/tile/\"",
                 "empty"),
       true},
      {"cloudStore", Configure("cloud.json", ", \"cacheStoreId\": \"tiles\"", "empty", stores(aService)), true},
      {"webTileServerAnswering404",
       Configure("web404.json", ", \"WebTileServerBundleURL\": \"" + bundleURL + "\", \"WebTileServerTileURL\": \"" + aService + "/nothing/\"",
                 "empty"),
       false},
      {"cloudStoreWithoutServer",
       Configure("cloud-down.json", ", \"cacheStoreId\": \"tiles\"", "empty", stores("http://127.0.0.1:1/rest/services/Countries/MapServer")),
       false},
  };
  for (const auto& c : cases) {
    HostServer b;
    ASSERT_TRUE(b.Start(c.config.string())) << c.name << ": " << b.Output();
    // Opposite corners of the 2 x 4 grid, which would expose swapped rows and columns.
    for (const char* target : {"1/0/0", "1/1/3"}) {
      const HttpReply expected = HttpGet(a.Port(), kTiles + target);
      ASSERT_EQ(200u, expected.status) << target;
      const HttpReply reply = HttpGet(b.Port(), kTiles + target);
      // Compares two truth values: a case that must not serve may answer any status but 200.
      EXPECT_EQ(c.served, reply.status == 200u) << c.name << " " << target << ": " << reply.status << " " << reply.body;
      if (c.served) {
        EXPECT_TRUE(reply.body == expected.body) << c.name << " " << target << ": equal bytes";
      }
    }
    // Columns end at 3, so 4 is the first one outside the level.
    EXPECT_NE(200u, HttpGet(b.Port(), kTiles + "1/0/4").status) << c.name << ": checked before any request";
    b.Interrupt();
  }
  a.Interrupt();
}

// An export at level 1's resolution is the mosaic of level 1's tiles; at another
// resolution the nearest level is resampled, unless the service allows only equal levels.
TEST_F(TileReads, AnExportAtALevelsScaleIsTheMosaicOfItsTiles) {
  // Both configurations name the same cache folder, so defining and filling it once serves the
  // two.
  const fs::path plain = Configure("plain.json", "");
  const fs::path exact = Configure("exact.json", ", \"DisableDownsamplingTilesForExportMap\": \"true\"");
  Define(plain);
  ASSERT_NO_FATAL_FAILURE(StoreLevelOne(10, 20));
  // Four tiles of 256 across and two down make 1024 x 512, which is level 1's own resolution of
  // 360 / 1024 degrees a pixel. 1000 x 500 lies close to it without being equal.
  const struct {
    const char* name;
    const fs::path* config;
    const char* size;
    bool fromTiles;
    const char* area;
  } cases[] = {{"levelResolution", &plain, "1024x512", true, "--bbox -180,-90,180,90"},
               {"levelResolutionExactOnly", &exact, "1024x512", true, "--bbox -180,-90,180,90"},
               {"nearestLevel", &plain, "1000x500", true, "--bbox -180,-90,180,90"},
               {"nearestLevelExactOnly", &exact, "1000x500", false, "--bbox -180,-90,180,90"},
               {"otherSpatialReference", &plain, "1024x512", false,
                "--bbox -20037508,-10018754,20037508,10018754 --sr 3857"}};
  for (const auto& c : cases) {
    const fs::path out = dir_ / (std::string(c.name) + ".png");
    std::string err;
    ASSERT_EQ(0, Host(dir_.Path(), "export '" + c.config->string() + "' " + c.area + " --size " + c.size +
                                       " --format png32 --out '" + out.string() + "'", &err))
        << c.name << ": " << err;
    const Decoded image = Decode(ReadText(out));
    // The plane arithmetic below reads three bands; a picture that could not be decoded has none
    // and stops here.
    ASSERT_GE(image.bands, 3) << c.name;
    const bool alpha = image.bands == 4;
    const int w = image.width, h = image.height;
    // The centre of each tile's place holds the tile's colour exactly when it comes from
    // the tiles (the drawn map has no such colours).
    int matches = 0;
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < 4; ++column) {
        // In a 1000 x 500 picture, row 1 and column 1 give x = 1.5 * 1000 / 4 = 375 and y = 1.5 *
        // 500 / 2 = 375. So far from the tile's edges, resampling has no neighbouring colour to
        // mix in.
        const size_t x = static_cast<size_t>((column + 0.5) * w / 4), y = static_cast<size_t>((row + 0.5) * h / 2);
        const size_t at = y * w + x, plane = static_cast<size_t>(w) * h;
        matches += image.pixels[at] == 60 * column + 10 && image.pixels[plane + at] == 100 * row + 20 &&
                   image.pixels[2 * plane + at] == 40 && (!alpha || image.pixels[3 * plane + at] == 255);
      }
    // A drawn export must match at none of the eight places, not merely at fewer than eight.
    EXPECT_EQ(c.fromTiles ? 8 : 0, matches) << c.name;
    if (std::string(c.name) != "levelResolution") continue;
    // Every pixel is its tile's.
    bool whole = true;
    for (int y = 0; y < h && whole; ++y)
      for (int x = 0; x < w && whole; ++x) {
        const size_t at = static_cast<size_t>(y) * w + x;
        // Integer division finds the tile: x = 600 lies in column 2, so red is 130. Red and green
        // together identify a tile, so they are enough here.
        whole = image.pixels[at] == 60 * (x / 256) + 10 && image.pixels[static_cast<size_t>(w) * h + at] == 100 * (y / 256) + 20;
      }
    EXPECT_TRUE(whole) << "the export is the mosaic, pixel for pixel";
  }

  // The REST export takes the same road.
  HostServer server;
  ASSERT_TRUE(server.Start(plain.string())) << server.Output();
  const HttpReply reply = HttpGet(server.Port(), "/rest/services/Countries/MapServer/export?bbox=-180,-90,180,90&size=1024,512"
                                                 "&format=png32&f=image");
  server.Interrupt();
  ASSERT_EQ(200u, reply.status) << reply.body;
  const Decoded image = Decode(reply.body);
  // The offsets below use 1024 as the line length, so the width has to be certain first.
  ASSERT_EQ(1024, image.width);
  ASSERT_GE(image.bands, 3);
  const size_t plane = 1024u * 512u;
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 4; ++column) {
      // The middle of the tile: for row 1, column 2 it is y = 384, x = 640, at 384 * 1024 + 640 =
      // 393856.
      const size_t at = static_cast<size_t>(row * 256 + 128) * 1024 + column * 256 + 128;
      EXPECT_EQ(60 * column + 10, image.pixels[at]) << row << "," << column;
      EXPECT_EQ(100 * row + 20, image.pixels[plane + at]) << row << "," << column;
    }
}

}  // namespace

#include <rapidjson/document.h>

namespace {

// Tiles the cache does not hold (a level not generated, a tile not stored, a level the
// scheme lacks, a place outside the grid) answer the REST error 404, and a tile client
// (GDAL's tile-service driver) reads every level of the service, the missing tiles blank.
TEST_F(TileReads, MissingTilesAnswer404AndATileClientReadsEveryLevel) {
  const fs::path config = Configure("plain.json", "");
  Define(config);
  ASSERT_NO_FATAL_FAILURE(StoreLevelOne(0, 0));
  HostServer server;
  ASSERT_TRUE(server.Start(config.string())) << server.Output();
  // A stored tile answers first, so the 404s that follow cannot come from a service that refuses
  // everything.
  EXPECT_EQ(200u, HttpGet(server.Port(), kTiles + "1/0/0").status);
  // The first three lie inside their levels' grids but were not stored. Level 9 is not in the
  // scheme, and the last three miss level 1's rows 0-1 or columns 0-3.
  for (const char* target : {"0/0/0", "2/3/5", "5/10/20", "9/0/0", "1/0/4", "1/2/0", "1/-1/0"}) {
    const HttpReply reply = HttpGet(server.Port(), kTiles + target);
    EXPECT_EQ(404u, reply.status) << target << ": " << reply.body;
    rapidjson::Document answer;
    answer.Parse(reply.body.c_str());
    // The members are tested before use because RapidJSON asserts on a missing one. A body that is
    // not JSON leaves the document null and fails here too.
    ASSERT_TRUE(answer.IsObject() && answer.HasMember("error") && answer["error"].IsObject()) << target << ": " << reply.body;
    EXPECT_EQ(404, answer["error"]["code"].GetInt()) << target;
    EXPECT_STREQ("Tile not found.", answer["error"]["message"].GetString()) << target;
  }

  // Level 5 is the full resolution, level L its overview 4 - L (each halves it).
  const std::string xml = "<GDAL_WMS><Service name=\"TMS\"><ServerUrl>http://127.0.0.1:" + std::to_string(server.Port()) + kTiles +
                          "${z}/${y}/${x}</ServerUrl></Service><DataWindow><UpperLeftX>-180</UpperLeftX><UpperLeftY>90</UpperLeftY>"
                          "<LowerRightX>180</LowerRightX><LowerRightY>-90</LowerRightY><TileLevel>5</TileLevel>"
                          "<TileCountX>2</TileCountX><TileCountY>1</TileCountY><YOrigin>top</YOrigin></DataWindow>"
                          "<Projection>EPSG:4326</Projection><BlockSizeX>256</BlockSizeX><BlockSizeY>256</BlockSizeY>"
                          "<BandsCount>4</BandsCount><ZeroBlockHttpCodes>204,404</ZeroBlockHttpCodes></GDAL_WMS>";
  // GDAL accepts the XML text itself in place of a file name. The drivers were registered in this
  // process by PngTile while level 1 was stored.
  GDALDatasetH wms = GDALOpen(xml.c_str(), GA_ReadOnly);
  ASSERT_TRUE(wms) << CPLGetLastErrorMsg();
  // Two tiles across at level 0, doubled five times: 2 * 256 * 32 = 16384.
  ASSERT_EQ(16384, GDALGetRasterXSize(wms));
  for (int level = 0; level <= 5; ++level) {
    SCOPED_TRACE(level);
    std::vector<unsigned char> pixels(512 * 256 * 4);
    bool read = true;
    for (int band = 1; band <= 4; ++band) {
      GDALRasterBandH b = GDALGetRasterBand(wms, band);
      // Level 4 is overview 0 and level 0 is overview 4; level 5 is the band itself.
      if (level < 5) b = GDALGetOverview(b, 4 - level);
      ASSERT_TRUE(b);
      ASSERT_EQ(256 << (level + 1), GDALGetRasterBandXSize(b));
      CPLErrorReset();
      // Reads the upper left 512 x 256 pixels at their own size, which are exactly tiles (0, 0)
      // and (0, 1), into this band's plane. Once a band fails, `read` stays false and the later
      // bands are not read, so the error message is that of the failure.
      read = read && GDALRasterIO(b, GF_Read, 0, 0, 512, 256, pixels.data() + size_t(band - 1) * 512 * 256, 512, 256, GDT_Byte, 0,
                                  0) == CE_None;
    }
    ASSERT_TRUE(read) << CPLGetLastErrorMsg();
    for (int column = 0; column < 2; ++column) {
      const size_t at = size_t(128) * 512 + size_t(column) * 256 + 128;  // the middle of tile (0, column)
      const unsigned char red = pixels[at], green = pixels[512 * 256 + at], blue = pixels[2 * 512 * 256 + at],
                          alpha = pixels[3 * 512 * 256 + at];
      if (level == 1) {
        EXPECT_EQ(60 * column, red) << column;
        EXPECT_EQ(0, green) << column;
        EXPECT_EQ(40, blue) << column;
        EXPECT_EQ(255, alpha) << column;
      } else {
        // The four values are added as int and none is negative, so the sum is 0 only when each of
        // them is.
        EXPECT_EQ(0, red + green + blue + alpha) << "a missing tile reads blank, column " << column;
      }
    }
  }
  GDALClose(wms);
  server.Interrupt();
}

}  // namespace
