// A cached service end to end: cache define writes the scheme, serve starts over it (or,
// with 7122 logged, without a cache it cannot connect), and png24 over a PNG32 cache comes
// out as png32.
#include <cpl_vsi.h>
#include <gdal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <rapidjson/document.h>

#include <Plandra/TilesTable.h>

#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;
using ovra::test::HostServer;
using ovra::test::HttpGet;
using ovra::test::SamplesDir;
using ovra::test::TempDir;

using ovra::test::ReadText;

struct HostRun {
  // Stays -1 if the shell could not run or did not exit normally, which matches none of the
  // statuses the tests expect.
  int status = -1;
  std::string err;
};

// Runs the host to its end and keeps its error output; standard output is thrown away. host.err is
// overwritten by the next run, so its text is copied into the result first.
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

// Holds a copy of the sample configuration whose map, output and cache paths are absolute, so the
// tests write into their own folder. SetUp does not define the cache; tests call Define when they
// want one.
class CachedSample : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = ReadText(SamplesDir() / "countries-cached-service.json");
    // The search begins again from the start after each replacement, so the new text must not
    // contain the old. The opening quote sees to that: the absolute path has a slash, not a quote,
    // before countries.msd.
    auto replace = [&text](const std::string& from, const std::string& to) {
      for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    };
    replace("\"countries.msd\"", "\"" + (SamplesDir() / "countries.msd").string() + "\"");
    replace("\"../build/output/countries-cached\"", "\"" + (dir_ / "output").string() + "\"");
    replace("\"../build/cache\"", "\"" + (dir_ / "cache").string() + "\"");
    config_ = dir_ / "cached.json";
    std::ofstream(config_) << text;
    // The host writes this file when the cache is defined; its presence tells whether a definition
    // took place, and the tile folders lie beside it.
    conf_ = dir_ / "cache" / "Countries" / "World" / "conf.xml";
  }
  HostRun Define(const fs::path& scheme = SamplesDir() / "countries-cache-scheme.json") {
    return Host(dir_.Path(), "cache define '" + config_.string() + "' --scheme '" + scheme.string() + "'");
  }
  // Exports a small map through the command line and counts the bands of the resulting file. It
  // uses config_ as it is at the time of the call, so a test can change the configuration first.
  int Bands(const std::string& format) {
    const fs::path out = dir_ / ("map-" + format + ".png");
    HostRun run = Host(dir_.Path(), "export '" + config_.string() + "' --size 64x32 --format " + format + " --out '" + out.string() + "'");
    EXPECT_EQ(0, run.status) << run.err;
    QzRegisterGdalDrivers();
    GDALDatasetH image = GDALOpen(out.string().c_str(), GA_ReadOnly);
    // An export that cannot be opened gives -1, which fails a check for 3 or 4 bands; the status
    // check above reports a failed run on its own.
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
  // Defining the scheme already creates the folder for the tiles, though none has been drawn.
  EXPECT_TRUE(fs::is_directory(conf_.parent_path() / "_alllayers"));

  HostServer server;
  ASSERT_TRUE(server.Start(config_.string())) << server.Output();
  EXPECT_EQ(200, HttpGet(server.Port(), "/rest/services/Countries/MapServer?f=json").status);
  // The server is stopped before conf.cdi is looked for and before the exports below start their
  // own host on the same configuration.
  server.Interrupt();
  EXPECT_TRUE(fs::is_regular_file(conf_.parent_path() / "conf.cdi")) << "the dataset extent was written";

  EXPECT_EQ(4, Bands("png24")) << "a PNG32 cache answers png24 as png32";
  // Checked against 4 and not for a fixed number, as the point is that png8 gains no alpha band.
  EXPECT_NE(4, Bands("png8")) << "other formats are left alone";
}

// A service that allows dynamic layers draws every export: its cache is not consulted,
// so png24 stays png24.
TEST_F(CachedSample, DynamicLayersDrawPastTheCache) {
  ASSERT_EQ(0, Define().status);
  std::string text = ReadText(config_);
  const std::string cached = "\"IsCached\": \"true\"";
  // The setting is added by replacing a piece of text, so the sample must contain it in exactly
  // this spelling; the assertion stops the test when it does not.
  ASSERT_NE(std::string::npos, text.find(cached));
  text.replace(text.find(cached), cached.size(), cached + ", \"enableDynamicLayers\": \"true\"");
  std::ofstream(config_, std::ios::trunc) << text;
  // Three bands mean the format was kept, against four in the test above with the same cache and
  // without the dynamic layers setting.
  EXPECT_EQ(3, Bands("png24"));
}

// The REST export answers the PNG formats over a PNG32 cache as the host's export does:
// png24 and png32 with an alpha band.
TEST_F(CachedSample, RestExportOverAPng32CacheAnswersRgba) {
  ASSERT_EQ(0, Define().status);
  HostServer server;
  ASSERT_TRUE(server.Start(config_.string())) << server.Output();
  // Fetches one export over HTTP and counts its bands in memory, with -1 for a reply that is not a
  // readable image. `extra` is appended to the query and so starts with an ampersand.
  auto bands = [&](const std::string& format, const std::string& extra = "") {
    const auto reply = HttpGet(server.Port(), "/rest/services/Countries/MapServer/export?size=64,32&f=image&format=" +
                                                  format + extra);
    EXPECT_EQ(200, reply.status) << format;
    const std::string name = "/vsimem/rest-export-" + format + ".png";
    // The memory file uses the reply's own buffer (FALSE: no ownership passes), so it is unlinked
    // below while `reply` still exists.
    VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(reply.body.data())),
                                    reply.body.size(), FALSE));
    QzRegisterGdalDrivers();
    GDALDatasetH image = GDALOpen(name.c_str(), GA_ReadOnly);
    const int count = image ? GDALGetRasterCount(image) : -1;
    if (image) GDALClose(image);
    VSIUnlink(name.c_str());
    return count;
  };
  EXPECT_EQ(4, bands("png32"));
  EXPECT_EQ(4, bands("png24"));
  EXPECT_EQ(4, bands("png32", "&transparent=true"));
  EXPECT_NE(4, bands("png8"));
  server.Interrupt();
  // The same map through the host's export command, to show that both ways agree on four bands.
  EXPECT_EQ(4, Bands("png32"));
}

// A cache that cannot be connected is logged; the service starts and draws its maps.
TEST_F(CachedSample, ABrokenSchemeIsLoggedAndTheServiceStartsWithoutIt) {
  ASSERT_EQ(0, Define().status);
  // Kept in memory because the loop overwrites conf.xml with each broken text.
  const std::string good = ReadText(conf_);
  // One text is not well-formed XML, being cut after a third; the other is well-formed but lacks
  // what a cache description needs.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {{"truncated", good.substr(0, good.size() / 3)},
               {"failsTheSchema", "<CacheInfo version=\"1\"><TileCacheInfo/></CacheInfo>"}};
  for (const auto& c : cases) {
    std::ofstream(conf_, std::ios::trunc) << c.text;
    HostServer server;
    ASSERT_TRUE(server.Start(config_.string(), {.withErrors = true})) << c.name << ": " << server.Output();
    // Drawing works without the cache, so the export must succeed while the tile request below
    // must not: tiles come from the cache that could not be connected.
    EXPECT_EQ(200, HttpGet(server.Port(), "/rest/services/Countries/MapServer/export?size=64,32&f=image&format=png").status)
        << c.name;
    EXPECT_NE(200, HttpGet(server.Port(), "/rest/services/Countries/MapServer/tile/0/0/0").status) << c.name;
    server.Interrupt();
    // The log is read after the server has been stopped.
    EXPECT_NE(std::string::npos, server.Output().find("Unable to connect to cache")) << c.name << ": " << server.Output();
  }
}

TEST_F(CachedSample, DefineRefusesBadInput) {
  const fs::path badScheme = dir_ / "bad-scheme.json";
  // A tile of 0 rows makes this scheme unusable although the JSON itself is valid.
  std::ofstream(badScheme) << R"({"spatialReference":{"wkid":4326},"tileInfo":{"rows":0}})";
  // Status 2 is for a command line that does not fit together, such as a missing action or
  // --scheme given to another command; status 1 is for a good command line whose scheme or
  // configuration cannot be used.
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
  // Checked once after the loop: none of the refused calls may have left a conf.xml behind.
  EXPECT_FALSE(fs::exists(conf_));
}

// The sample's cache moved into a cloud store's folder; the service names the store by
// "cacheStoreId" and keeps a "CacheDir" that no longer holds a cache.
class StoredCache : public CachedSample {
 protected:
  void SetUp() override {
    // The base class has to run first, as Define works on the config_ it writes.
    CachedSample::SetUp();
    ASSERT_EQ(0, Define().status);
    fs::create_directories(dir_ / "store" / "zintarcache");
    // Source and target lie in the same temporary folder, so the rename stays within one file
    // system. Afterwards the cache exists in the store alone.
    fs::rename(dir_ / "cache" / "Countries", dir_ / "store" / "zintarcache" / "Countries");
    // Stands in for a store folder in the "isFile" case: the path exists but is not a folder.
    std::ofstream(dir_ / "file") << "not a folder";
    // The configuration before any store is named. Configure starts from this copy, so repeated
    // calls in a loop do not pile up store ids.
    base_ = ReadText(config_);
  }
  // A configuration whose service names `id`, with the data stores given.
  void Configure(const std::string& id) {
    std::string text = base_;
    const std::string cached = "\"IsCached\": \"true\"";
    text.replace(text.find(cached), cached.size(), cached + ", \"cacheStoreId\": \"" + id + "\"");
    // This fragment is not JSON by itself: it opens the outer object and ends with a comma, since
    // it takes the place of the first brace of the configuration. The raw string is closed around
    // each path to insert it.
    const std::string stores = R"({"dataStores": [
      {"id": "tiles", "type": "cloudStore", "folder": ")" + (dir_ / "store").string() + R"(", "inServerURL": "/tiles"},
      {"id": "isFile", "type": "cloudStore", "folder": ")" + (dir_ / "file").string() + R"("},
      {"id": "missing", "type": "cloudStore", "folder": ")" + (dir_ / "gone").string() + R"("},
      {"id": "share", "type": "folder", "folder": ")" + (dir_ / "store").string() + R"("},
      {"id": "empty", "type": "cloudStore", "folder": ")" + dir_.Path().string() + R"("}],)";
    text.replace(text.find('{'), 1, stores);
    // A file for each id; config_ moves to it, so later Host and Bands calls use the stored
    // configuration without being told.
    config_ = dir_ / ("stored-" + id + ".json");
    std::ofstream(config_) << text;
  }
  std::string base_;
};

TEST_F(StoredCache, ServesAndExportsFromTheStoreFolder) {
  Configure("tiles");
  HostServer server;
  ASSERT_TRUE(server.Start(config_.string())) << server.Output();
  EXPECT_EQ(200, HttpGet(server.Port(), "/rest/services/Countries/MapServer?f=json").status);
  server.Interrupt();
  // Shows that the service did not create a new cache in CacheDir while it ran.
  EXPECT_FALSE(fs::exists(dir_ / "cache" / "Countries")) << "the store, not CacheDir, held the cache";
  EXPECT_EQ(4, Bands("png24")) << "the stored PNG32 cache answers png24 as png32";
}

// Unlike a broken scheme, which is logged while the service goes on, a store that cannot be used
// ends the start with status 1.
TEST_F(StoredCache, AStoreThatCannotBeReachedStopsTheServiceWith7122) {
  const struct {
    const char* id;
    const char* message;
  } cases[] = {{"unknown", "Failed to obtain item from data store for given id: (unknown)"},
               {"isFile", "is missing or not a folder"},
               {"missing", "is missing or not a folder"},
               {"share", "not a cloud store"}};
  for (const auto& c : cases) {
    Configure(c.id);
    // The call waits for the host to end, so it returns here just because the start fails; no
    // HostServer is needed. Port 0 asks the system for any free port.
    HostRun run = Host(dir_.Path(), "serve '" + config_.string() + "' --port 0");
    EXPECT_EQ(1, run.status) << c.id;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << c.id << ": " << run.err;
    // The specific reason and the general message must both appear in the error output.
    EXPECT_NE(std::string::npos, run.err.find("Unable to connect to cache")) << c.id;
  }
}

// A 256 x 256 PNG of four bands, made through GDAL.
std::string PngTile(unsigned char red) {
  QzRegisterGdalDrivers();
  GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", 256, 256, 4, GDT_Byte, nullptr);
  if (!memory) return {};
  // GDAL counts bands from 1. Band 1 gets `red` and the other three 255, which leaves the alpha
  // band opaque.
  for (int band = 1; band <= 4; ++band)
    GDALFillRaster(GDALGetRasterBand(memory, band), band == 1 ? red : 255, 0);
  GDALDatasetH png = GDALCreateCopy(GDALGetDriverByName("PNG"), "/vsimem/tile.png", memory, FALSE, nullptr, nullptr, nullptr);
  GDALClose(memory);
  if (!png) return {};
  // Closing the dataset finishes the file; its buffer is not read before that.
  GDALClose(png);
  vsi_l_offset size = 0;
  // TRUE takes the buffer out of the memory file system, so the name is free for the next call and
  // the buffer must be released with VSIFree once copied.
  GByte* data = VSIGetMemFileBuffer("/vsimem/tile.png", &size, TRUE);
  std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  VSIFree(data);
  return bytes;
}

// Puts one tile into the bundle that starts at row 0, column 0 with 128 tiles a side, so row and
// column must lie in 0 to 127.
void StoreTile(const fs::path& level, LONG row, LONG column, const std::string& bytes) {
  fs::create_directories(level);
  plandra::CacheUtils::TilesTable table;
  // The update lock is taken before the bundle is created and released after it is closed, so the
  // whole change happens under the lock.
  ASSERT_EQ(S_OK, table.AcquireUpdateLock(level.wstring(), 0, 0));
  ASSERT_EQ(S_OK, table.Create(level.wstring(), 0, 0, 128));
  ASSERT_EQ(S_OK, table.InsertTile(row, column, bytes.data(), bytes.size()));
  table.Close();
  table.ReleaseUpdateLock();
}

// The root's cache information says what the scheme defined: its storage and packet size,
// the kind of its spatial reference (as OGR reads the scheme's wkid) and the WMTS factor
// that turns its first resolution into the well-known scale of that tile matrix set.
TEST_F(CachedSample, TheRootDescribesTheCacheAsTheSchemeDefinesIt) {
  ASSERT_EQ(0, Define().status);
  rapidjson::Document scheme;
  scheme.Parse(ReadText(SamplesDir() / "countries-cache-scheme.json").c_str());
  ASSERT_TRUE(scheme.IsObject());
  HostServer server;
  ASSERT_TRUE(server.Start(config_.string())) << server.Output();
  ovra::test::HttpReply reply = HttpGet(server.Port(), "/rest/services/Countries/MapServer?f=json&aggregate=true");
  // The reply is complete by now; stopping here means a failed assertion below does not leave the
  // server running for the rest of the test.
  server.Interrupt();
  ASSERT_EQ(200u, reply.status) << reply.body;
  rapidjson::Document root;
  root.Parse(reply.body.c_str());
  // The members are checked before they are read, because rapidjson's operator[] asserts on a name
  // that is not there.
  ASSERT_TRUE(root.IsObject() && root.HasMember("resourceInfo")) << reply.body;
  ASSERT_TRUE(root["resourceInfo"].HasMember("cacheInfo")) << reply.body;
  const auto& cache = root["resourceInfo"]["cacheInfo"];
  EXPECT_STREQ(scheme["storageFormat"].GetString(), cache["storageInfo"]["storageFormat"].GetString());
  EXPECT_EQ(scheme["packetSize"].GetInt(), cache["storageInfo"]["packetSize"].GetInt());
  OGRSpatialReference reference;
  ASSERT_EQ(OGRERR_NONE, reference.importFromEPSG(scheme["spatialReference"]["wkid"].GetInt()));
  // The expected kind is worked out by OGR from the scheme's own wkid, so the test need not change
  // if the sample moves to another reference.
  EXPECT_STREQ(reference.IsProjected() ? "pcs" : reference.IsGeographic() ? "gcs" : "unknown",
               cache["spatialReferenceType"].GetString());
  // Level 0 of the CRS84 quad tile matrix set: 0.703125 degrees per pixel at 1:279541132.0143589.
  const double resolution = scheme["tileInfo"]["lods"][0]["resolution"].GetDouble();
  ASSERT_DOUBLE_EQ(0.703125, resolution);
  // The factor is scale divided by resolution: 279541132.0143589 / 0.703125 is about
  // 397569609.976, and multiplying it back must hit the scale to a thousandth.
  EXPECT_NEAR(279541132.0143589, resolution * cache["wmtsScaleFactor"].GetDouble(), 1e-3);
}

// A compact and an exploded cache under a service that names a virtual cache directory:
// the root names each storage as its scheme does, and SOAP gives a folder URL only for the
// exploded one (bundles are not files a client can fetch).
TEST_F(CachedSample, OnlyAnExplodedCacheHasAVirtualDirectory) {
  std::string config = ReadText(config_);
  const std::string cached = "\"IsCached\": \"true\"";
  const size_t at = config.find(cached);
  ASSERT_NE(std::string::npos, at);
  config.replace(at, cached.size(), cached + ", \"VirtualCacheDir\": \"http://tiles.test/cache\"");
  std::ofstream(config_) << config;
  // The script takes the WSDL address and an output path. A missing answer is written as an empty
  // file, so "no URL" can be told from a call that failed, which ends with a non-zero status.
  const std::string script =
      "import sys, zeep\n"
      "client = zeep.Client(sys.argv[1])\n"
      "url = client.service.GetVirtualCacheDirectory(MapName=client.service.GetDefaultMapName())\n"
      "open(sys.argv[2], 'w').write(url or '')\n";
  std::ofstream(dir_ / "virtual.py") << script;
  // Probed once before the loop. Without the module the REST half still runs for both storages,
  // and the test is marked as skipped at its end.
  const bool zeep = std::system("/usr/bin/python3 -c 'import zeep' >/dev/null 2>&1") == 0;

  const struct {
    const char* storage;
    const char* url;  // the answer's start, empty for none
  } cases[] = {{"compact", ""}, {"exploded", "http://tiles.test/cache/Countries/World"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storage);
    // The cache of the previous round has to go, as this round defines one with another storage in
    // the same place.
    fs::remove_all(dir_ / "cache");
    std::string scheme = ReadText(SamplesDir() / "countries-cache-scheme.json");
    const std::string compact = "\"storageFormat\": \"compact\"";
    const size_t where = scheme.find(compact);
    ASSERT_NE(std::string::npos, where);
    scheme.replace(where, compact.size(), std::string("\"storageFormat\": \"") + c.storage + "\"");
    std::ofstream(dir_ / "scheme.json") << scheme;
    HostRun defined = Define(dir_ / "scheme.json");
    ASSERT_EQ(0, defined.status) << defined.err;
    // Confirms that the edited scheme took effect before anything is asked of the service;
    // otherwise both rounds could test the same storage.
    ASSERT_NE(std::string::npos, ReadText(conf_).find(std::string("<StorageFormat>") + c.storage + "</StorageFormat>"));

    HostServer server;
    ASSERT_TRUE(server.Start(config_.string())) << server.Output();
    ovra::test::HttpReply reply = HttpGet(server.Port(), "/rest/services/Countries/MapServer?f=json&aggregate=true");
    rapidjson::Document root;
    root.Parse(reply.body.c_str());
    ASSERT_TRUE(root.IsObject() && root.HasMember("resourceInfo") && root["resourceInfo"].HasMember("cacheInfo"))
        << reply.body;
    EXPECT_STREQ(c.storage, root["resourceInfo"]["cacheInfo"]["storageInfo"]["storageFormat"].GetString());
    if (!zeep) {
      server.Interrupt();
      continue;
    }
    const fs::path out = dir_ / "virtual.txt";
    // Removes the answer of an earlier round, so a script that writes nothing cannot pass with an
    // old URL.
    fs::remove(out);
    const std::string wsdl = "http://127.0.0.1:" + std::to_string(server.Port()) + "/soap/services/Countries/MapServer?wsdl";
    const std::string command = "/usr/bin/python3 '" + (dir_ / "virtual.py").string() + "' '" + wsdl + "' '" +
                                out.string() + "' 2>'" + (dir_ / "soap.err").string() + "'";
    EXPECT_EQ(0, std::system(command.c_str())) << ReadText(dir_ / "soap.err");
    server.Interrupt();
    const std::string url = ReadText(out);
    // For a non-empty expectation, rfind from position 0 finds a match at the very start or not at
    // all, so the answer may go on behind the expected beginning.
    if (*c.url)
      EXPECT_EQ(0u, url.rfind(c.url, 0)) << url;
    else
      EXPECT_EQ("", url);
  }
  if (!zeep) GTEST_SKIP() << "python3-zeep is not installed";
}

TEST_F(CachedSample, StoredTilesAreServedOverRestAndSoapAsStored) {
  ASSERT_EQ(0, Define().status);
  const std::string tile = PngTile(200);
  ASSERT_FALSE(tile.empty());
  // The tile goes into level 1 at row 0, column 1 while no server is running; the service started
  // next finds it in the cache.
  StoreTile(conf_.parent_path() / "_alllayers" / "L01", 0, 1, tile);

  HostServer server;
  ASSERT_TRUE(server.Start(config_.string())) << server.Output();
  const std::string base = "/rest/services/Countries/MapServer/tile/";
  // The path is level, row, column, so 1/0/1 names the tile just stored.
  ovra::test::HttpReply stored = HttpGet(server.Port(), base + "1/0/1");
  EXPECT_EQ(200u, stored.status) << stored.body;
  EXPECT_EQ("image/png", stored.contentType);
  // Compared as a truth value, so a failure does not print the binary content of both strings.
  EXPECT_TRUE(stored.body == tile) << "the stored bytes, unchanged";
  // Level 1 of the scheme has columns 0..3 and rows 0..1 over the world.
  const char* const refused[] = {"1/1/3", "1/0/4", "1/2/0", "1/-1/0", "1/0/2147483647", "1/-2147483648/0", "99/0/0",
                                 "1/0/1?format=jpeg"};
  // 1/1/3 is inside the level but was never stored; 1/0/4 and 1/2/0 are one past its last column
  // and row; two more use the ends of the 32-bit range. The last asks for the stored tile in a
  // format the cache does not hold.
  for (const char* target : refused) {
    ovra::test::HttpReply reply = HttpGet(server.Port(), base + target);
    EXPECT_NE(200u, reply.status) << target;
    EXPECT_TRUE(reply.body != tile) << target;
  }

  // The same tile through SOAP, asked by a generated client.
  const fs::path out = dir_ / "soap-tile.png";
  // The script writes the tile before its assertions, then checks what the service says about its
  // cache. Asking for JPEG must raise a SOAP fault; if a tile comes back instead, sys.exit with a
  // text ends the script with status 1.
  const std::string script =
      "import sys, zeep, zeep.exceptions\n"
      "client = zeep.Client(sys.argv[1])\n"
      "name = client.service.GetDefaultMapName()\n"
      "tile = client.service.GetMapTile(MapName=name, LayerID=-1, Level=1, Row=0, Column=1, Format='PNG32')\n"
      "open(sys.argv[2], 'wb').write(tile)\n"
      "assert client.service.IsFixedScaleMap(MapName=name) is True\n"
      "assert client.service.HasSingleFusedMapCache(MapName=name) is True\n"
      "assert client.service.GetTileCacheInfo(MapName=name) is not None\n"
      "control = client.service.GetCacheControlInfo(MapName=name)\n"
      "assert getattr(control, 'ClientCachingAllowed', control) is True, control\n"
      "try:\n"
      "    client.service.GetMapTile(MapName=name, LayerID=-1, Level=1, Row=0, Column=1, Format='JPEG')\n"
      "    sys.exit('a JPEG tile of a PNG cache')\n"
      "except zeep.exceptions.Fault:\n"
      "    pass\n";
  std::ofstream(dir_ / "tile.py") << script;
  const std::string probe = "/usr/bin/python3 -c 'import zeep' >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) {
    // GTEST_SKIP returns from the test at once, so the server is stopped ahead of it.
    server.Interrupt();
    GTEST_SKIP() << "python3-zeep is not installed";
  }
  const std::string wsdl = "http://127.0.0.1:" + std::to_string(server.Port()) + "/soap/services/Countries/MapServer?wsdl";
  const std::string command = "/usr/bin/python3 '" + (dir_ / "tile.py").string() + "' '" + wsdl + "' '" + out.string() +
                              "' 2>'" + (dir_ / "soap.err").string() + "'";
  EXPECT_EQ(0, std::system(command.c_str())) << ReadText(dir_ / "soap.err");
  // With the REST check above, this shows that both interfaces hand out the stored bytes without
  // encoding them again.
  EXPECT_TRUE(ReadText(out) == tile) << "SOAP gives the REST bytes";
  server.Interrupt();
}

}  // namespace
