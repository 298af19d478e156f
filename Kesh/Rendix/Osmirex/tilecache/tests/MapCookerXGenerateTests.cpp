// Generation over cache folders made by the tests and a fake map service whose tiles name
// their draw and place.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <Carto/ServiceDescription.h>
#include <Formix/ClassIds.h>
#include <Osmirex/CancelTrackerInterfaces.h>
#include <Plandra/CacheDescription.h>
#include <Plandra/TileErrorRecord.h>
#include <Plandra/TilesTable.h>
#include <Plandra/TilingScheme.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/ValueArrays.h>
#include <ole/refcounted.h>
#include <ole/registry.h>

#include "FakeMapServer.h"
#include "frame/ClassFactory.h"
#include "frame/TypedCreators.h"
#include "tilecache/MapCookerX.h"

namespace {

namespace fs = std::filesystem;
using ovra::MapCookerX;

// Shared by the service and the supertiles it exports. An export and a draw are counted apart
// because one export can serve several draws; exportColumns keeps the supertile width in tiles
// asked for by each export, in call order.
struct DrawLog {
  int exports = 0, draws = 0;
  std::vector<LONG> exportColumns;
  bool failTiles = false;
};

// Tile bytes "d<draw> c<column> r<row>" of the supertile grid.
class FakeTiles final : public FakeSupertile {
 public:
  // The pointer leads into the service's own log and holds no reference, so the service must
  // outlive the tiles it exported.
  explicit FakeTiles(DrawLog* log) : log_(log) {}
  HRESULT DrawSupertile(IEnvelope*) override {
    // The number is taken at the draw, so the first draw is 1 and the tiles read afterwards carry
    // the number of the latest draw.
    draw_ = ++log_->draws;
    return S_OK;
  }
  HRESULT GetTile(LONG column, LONG row, IStream* stream) override {
    // S_FALSE is a success code, so this checks that the drawing treats a tile that was not
    // delivered as a failure.
    if (log_->failTiles) return S_FALSE;
    // Column and row count within the supertile, not the level, so a stored tile shows which crop
    // it came from, as in "d1 c2 r1".
    const std::string data = "d" + std::to_string(draw_) + " c" + std::to_string(column) + " r" + std::to_string(row);
    ULONG written = 0;
    return stream->Write(data.data(), static_cast<ULONG>(data.size()), &written);
  }

 private:
  DrawLog* log_;
  int draw_ = 0;
};

// Exports fake supertiles and logs each export. Its full extent is the same square that Scheme
// covers, so the tiles of a level fill it without a remainder.
class FakeService final : public FakeMapServer {
 public:
  FakeService() {
    info_ = Make<IMapServerInfo>(carto::CLSID_MapServerInfo);
    auto extent = Make<IEnvelope>(formix::CLSID_Envelope);
    extent->PutCoords(-1000, -1000, 1000, 1000);
    info_->put_FullExtent(extent.get());
    info_->put_MapLayerInfos(Make<IMapLayerInfos>(carto::CLSID_MapLayerInfos).get());
  }
  HRESULT ExportSupertile(BSTR, LONG, IUnknown* description, IUnknown*, VARIANT_BOOL, double, IUnknown** supertile) override {
    LONG columns = 0;
    // The description arrives as a bare IUnknown. Its column count is read during the call, since
    // the staging test compares the widths of successive passes.
    ComPtr<IUnknown>(description).As<ITileDescription2>()->get_SupertileColumns(&columns);
    ++log.exports;
    log.exportColumns.push_back(columns);
    *supertile = static_cast<IMapServerTiles*>(new FakeTiles(&log));
    return S_OK;
  }

  DrawLog log;
};

// Progress lines kept; stops the run once `stopAfter` checks have passed (-1 never).
class Tracker final : public ole::RefCounted<ICancelTracker, IProgressMessages> {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_ICancelTracker) *out = static_cast<ICancelTracker*>(this);
    else if (iid == IID_IProgressMessages) *out = static_cast<IProgressMessages*>(this);
    else return *out = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // Leaves no checks to pass, so the next Continue refuses.
  HRESULT Cancel() override { return stopAfter = 0, S_OK; }
  // Succeeds with a null draw tracker, so a run can be stopped only through Continue.
  HRESULT get_DrawTracker(IUnknown** tracker) override { return *tracker = nullptr, S_OK; }
  HRESULT Continue(VARIANT_BOOL* goOn) override {
    *goOn = stopAfter != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    // Only a positive count goes down: 2 answers true, true and then false from there on, while -1
    // stays -1 and keeps answering true.
    if (stopAfter > 0) --stopAfter;
    return S_OK;
  }
  HRESULT get_Progress(IUnknown** progress) override {
    *progress = static_cast<IProgressMessages*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT put_Message(BSTR message) override { return messages.emplace_back(message), S_OK; }

  int stopAfter = -1;
  std::vector<std::wstring> messages;
};

// Levels of 100-pixel tiles over (-1000, -1000)-(1000, 1000): level i has resolution
// 10 / 2^i, so 2^(i+1) tiles a side; supertiles of 4 x 4 tiles, bundles of 8 x 8.
plandra::TilingScheme Scheme(LONG storage, int levels = 3) {
  plandra::TilingScheme s;
  s.wkid = 3857;
  s.originX = -1000;
  s.originY = 1000;
  s.tileCols = s.tileRows = 100;
  // Level 2 gets scale 250 and resolution 2.5, so a tile spans 250 units and the level has 8 x 8
  // tiles. The shift is capped at 20 to keep it within an int for long tables.
  for (int i = 0; i < levels; ++i) s.levels.push_back({i, 1000.0 / (1 << std::min(i, 20)), 10.0 / (1 << std::min(i, 20))});
  s.format = L"PNG";
  // 0 stores tiles in bundles, 1 stores each tile in a file of its own.
  s.storageFormat = storage;
  s.packetSize = 8;
  return s;
}

// Order, duplicates and out-of-range numbers are kept, so a test can hand over an untidy list.
ComPtr<ILongArray> Levels(std::initializer_list<LONG> values) {
  auto array = Make<ILongArray>(CLSID_LongArray);
  for (LONG v : values) array->Add(v);
  return array;
}

// Gives each test a temporary folder and a fresh service. There is no cooker until Open has
// written a scheme and connected one, so a test calls Open, then sets its options, then Run, and
// reads the result back through the helpers.
class Generation : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "generate-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    top_ = pattern;
    cache_ = top_ / "Layers";
    fs::create_directories(cache_ / "_alllayers");
    // Settings a test writes stay in its own folder and are removed with it.
    ole::SetRegistryPath((top_ / "registry").string());
    service_.Attach(new FakeService());
  }
  void TearDown() override {
    // Released while its cache folder and the service still exist.
    cooker_ = nullptr;
    fs::remove_all(top_);
  }
  // Writes conf.xml before connecting, so the cooker finds the scheme on disk. It may be called
  // again in one test: the file is rewritten and a new cooker takes the old one's place, while the
  // service and its log stay.
  void Open(const plandra::TilingScheme& s) {
    std::wstring why;
    ASSERT_EQ(S_OK, plandra::WriteConfXML((cache_ / "conf.xml").wstring(), s, &why));
    ComPtr<IClassFactory> factory;
    factory.Attach(new ovra::ClassFactory<MapCookerX>());
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IMapCookerX, cooker_.OutVoid()));
    ASSERT_EQ(S_OK, cooker_->Connect(BString(top_.wstring()), BString(L"Layers"), service_.get()));
  }
  MapCookerX* Object() const { return static_cast<MapCookerX*>(cooker_.get()); }
  // Mode 1 adds missing tiles, 0 makes existing ones again and 2 clears them. A null area means
  // the full extent, and a null tracker lets the run go to its end.
  HRESULT Run(std::initializer_list<LONG> levels, LONG mode = 1, IUnknown* tracker = nullptr, IGeometry* area = nullptr) {
    return cooker_->GenerateWithSupertileSize(service_.get(), nullptr, BString(L"Layers"), area, Levels(levels).get(), mode, tracker);
  }
  // Counts the last run only, not the cache: after a rerun that finds everything stored it is 0.
  // The -1 would show that no count was delivered.
  LONG Written() {
    LONG tiles = -1;
    double bytes = -1;
    Object()->GetWrittenCounts(&tiles, &bytes);
    return tiles;
  }
  fs::path Level(int level) const {
    char name[8];
    std::snprintf(name, sizeof name, "L%02d", level);
    return cache_ / "_alllayers" / name;
  }
  // Row and column are eight hexadecimal digits while the level folder is decimal: column 10 is
  // C0000000a.png, level 10 is L10.
  fs::path TileFile(int level, int row, int column) const {
    char name[32];
    std::snprintf(name, sizeof name, "R%08x/C%08x.png", row, column);
    return Level(level) / name;
  }
  // Messages in the order they were recorded; the list is empty when GetErrors answers anything
  // but S_OK.
  std::vector<std::wstring> ErrorMessages() {
    ComPtr<IArray> errors;
    std::vector<std::wstring> out;
    if (Object()->GetErrors(errors.GetAddressOf()) != S_OK) return out;
    LONG count = 0;
    errors->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IUnknown> element;
      errors->get_Element(i, element.GetAddressOf());
      BString text;
      element.As<ITileErrorRecord>()->get_Message(text.Out());
      out.emplace_back(text.c_str());
    }
    return out;
  }

  fs::path top_, cache_;
  ComPtr<FakeService> service_;
  ComPtr<IMapCookerX> cooker_;
};

// The second list shows the rules: the repeated 2 counts once, 42 and -1 are not in the table and
// drop out, and the rest run in ascending order, so 2 comes before 9 and the total is 2.
TEST_F(Generation, ALevelListSelectsItsLevelsAndTheProgressCountsThem) {
  const struct {
    std::initializer_list<LONG> levels;
    std::vector<std::wstring> messages;
  } cases[] = {
      {{3}, {L"Generating tiles for level 3 (1 of 1)"}},
      {{9, 2, 2, 42, -1}, {L"Generating tiles for level 2 (1 of 2)", L"Generating tiles for level 9 (2 of 2)"}},
  };
  plandra::TilingScheme s = Scheme(1, 1);
  s.levels.clear();
  // Resolutions fall slowly, from 10 to 5.5, so even level 9 needs only 4 tiles a side and each
  // level stays within one supertile.
  for (int i = 0; i < 10; ++i) s.levels.push_back({i, 1000.0 - i, 10.0 - 0.5 * i});
  Open(s);
  for (const auto& c : cases) {
    ComPtr<Tracker> tracker;
    tracker.Attach(new Tracker());
    // Clearing comes first and without the tracker, so the messages kept are those of the
    // generating run alone.
    ASSERT_EQ(S_OK, Run(c.levels, 2)) << "clear";
    ASSERT_EQ(S_OK, Run(c.levels, 1, static_cast<ICancelTracker*>(tracker.get())));
    EXPECT_EQ(c.messages, tracker->messages);
  }
  EXPECT_TRUE(fs::exists(TileFile(3, 0, 0)));
  EXPECT_FALSE(fs::exists(Level(4))) << "levels not asked for stay untouched";
}

TEST_F(Generation, ALevelTableAsLongAsTheCacheReachesPastFortyLevels) {
  plandra::TilingScheme s = Scheme(1, 1);
  s.levels.clear();
  // Level 44 has resolution 560, so one tile spans 56000 units and the whole extent lies in tile
  // 0, 0. That is why a single export is enough.
  for (int i = 0; i < 45; ++i) s.levels.push_back({i, 100000.0 - i, 1000.0 - 10.0 * i});
  Open(s);
  ASSERT_EQ(S_OK, Run({44}));
  EXPECT_TRUE(fs::exists(TileFile(44, 0, 0)));
  EXPECT_EQ(1, service_->log.exports);
}

TEST_F(Generation, EveryTileOfABundleCacheIsItsSupertilesCropAndARerunInsertsNothing) {
  Open(Scheme(0));
  ASSERT_EQ(S_OK, Run({0, 1, 2}));
  const int draws = service_->log.draws;
  // Levels 0 and 1 have 2 x 2 and 4 x 4 tiles and fit one supertile each; the 8 x 8 tiles of level
  // 2 take four.
  EXPECT_EQ(1 + 1 + 4, draws);
  plandra::CacheUtils::TilesTable table;
  ASSERT_EQ(S_OK, table.Open(ole::FromUtf8(Level(2).string()), 0, 0, 8));
  std::string bytes;
  // Row comes first here. Row 5, column 6 lies in the supertile starting at 4, 4, so it is that
  // crop's row 1 and column 2.
  ASSERT_EQ(S_OK, table.QueryTile(5, 6, &bytes));
  EXPECT_NE(std::string::npos, bytes.find(" c2 r1")) << bytes;
  // Closed before the cooker works on the same cache again.
  table.Close();
  EXPECT_EQ(4 + 16 + 64, Written());

  ASSERT_EQ(S_OK, Run({0, 1, 2}));
  EXPECT_EQ(0, Written());
  EXPECT_EQ(draws, service_->log.draws) << "a complete cache is not drawn again";
  ASSERT_EQ(S_OK, Run({1}, 0)) << "mode 0 recreates";
  EXPECT_EQ(16, Written());
}

TEST_F(Generation, ATileLimitStopsAfterTheSupertileThatPassedIt) {
  for (LONG storage : {0L, 1L}) {
    SCOPED_TRACE(storage);
    Open(Scheme(storage));
    // The service outlives each pass of the loop, so its count is set back by hand.
    service_->log.draws = 0;
    Object()->put_MaxTileCount(10);
    // The limit of 10 does not cut a supertile short: all 16 tiles of the first one are stored,
    // and S_FALSE reports that the run ended before the level was complete.
    EXPECT_EQ(S_FALSE, Run({2}));
    EXPECT_EQ(16, Written());
    EXPECT_EQ(1, service_->log.draws);
    // Zero lifts the limit, and the next run adds only the 48 tiles still missing.
    Object()->put_MaxTileCount(0);
    ASSERT_EQ(S_OK, Run({2})) << "resumed";
    EXPECT_EQ(64 - 16, Written());
    fs::remove_all(Level(2));
  }
}

TEST_F(Generation, AnAreaIsCutToTheFullExtent) {
  Open(Scheme(0));
  const struct {
    double box[4];
    // The order of the cases matters, because the first fills level 1. Its huge coordinates must
    // be cut to the extent before they become tile numbers, as they would not fit an integer. The
    // second box misses the extent, which is no error but gives no tiles.
    LONG written;
  } cases[] = {{{-1e300, -1e300, 1e300, 1e300}, 16}, {{5000, 5000, 6000, 6000}, 0}, {{-1000, 0, 0, 1000}, 0}};
  for (const auto& c : cases) {
    ComPtr<IEnvelope> area = Make<IEnvelope>(formix::CLSID_Envelope);
    area->PutCoords(c.box[0], c.box[1], c.box[2], c.box[3]);
    ASSERT_EQ(S_OK, Run({1}, 1, nullptr, area.get())) << c.box[0];
    EXPECT_EQ(c.written, Written()) << c.box[0] << " (the third lies in tiles made by the first)";
  }
  EXPECT_EQ(1, service_->log.draws);
}

TEST_F(Generation, AStatusFileThatCannotBeMadeFailsBeforeAnyDraw) {
  Open(Scheme(0));
  // The folder "missing" is not created, so the status file cannot be made there.
  Object()->put_StatusWorkspacePath(BString(ole::FromUtf8((top_ / "missing" / "status.gpkg").string())));
  EXPECT_EQ(E_FAIL, Run({0}));
  EXPECT_EQ(0, service_->log.draws);
}

TEST_F(Generation, CancellingEndsTheRunAndTheNextRunCompletesIt) {
  for (LONG storage : {0L, 1L}) {
    SCOPED_TRACE(storage);
    Open(Scheme(storage));
    ComPtr<Tracker> tracker;
    tracker.Attach(new Tracker());
    // Asked before each supertile, once it is drawn and before each of its 16 tiles.
    tracker->stopAfter = 2 * 18;
    // A full supertile uses 1 + 1 + 16 = 18 checks, so 36 let two of the four through, and the
    // refusal comes before the third is drawn.
    EXPECT_EQ(S_FALSE, Run({2}, 1, static_cast<ICancelTracker*>(tracker.get())));
    EXPECT_EQ(2 * 16, Written());
    ASSERT_EQ(S_OK, Run({2}, 1));
    EXPECT_EQ(64 - 32, Written());
    // The other storage kind must start with an empty level.
    fs::remove_all(cache_ / "_alllayers" / "L02");
  }
}

// A cancel is seen inside a supertile, once it is drawn: the rest of its tiles are not
// stored, and the next run stores only those.
TEST_F(Generation, ACancelStopsInsideASupertile) {
  for (LONG storage : {0L, 1L}) {
    SCOPED_TRACE(storage);
    Open(Scheme(storage));
    ComPtr<Tracker> tracker;
    tracker.Attach(new Tracker());
    tracker->stopAfter = 1 + 1 + 5;  // before the supertile, once drawn, then before each tile
    EXPECT_EQ(S_FALSE, Run({2}, 1, static_cast<ICancelTracker*>(tracker.get())));
    // Seven checks pass: one before the supertile, one after its draw and five before tiles. The
    // eighth refuses the sixth tile.
    EXPECT_EQ(5, Written());
    EXPECT_EQ(1, service_->log.draws);
    ASSERT_EQ(S_OK, Run({2}, 1));
    // The unfinished supertile is drawn again, but its five stored tiles are not counted again.
    EXPECT_EQ(64 - 5, Written());
    if (storage == 0) {  // compact
      plandra::CacheUtils::TilesTable bundle;
      // The level is exactly one bundle of 8 x 8, so the two outer loops run once. Reading each
      // slot shows that the resumed run kept the earlier tiles.
      for (LONG row = 0; row < 8; row += 8)
        for (LONG column = 0; column < 8; column += 8) {
          ASSERT_EQ(S_OK, bundle.Open(Level(2).wstring(), row, column, 8));
          for (LONG r = 0; r < 8; ++r)
            for (LONG c = 0; c < 8; ++c) EXPECT_TRUE(bundle.Exists(r, c)) << r << " " << c;
        }
    }
    fs::remove_all(cache_ / "_alllayers" / "L02");
    // Clears the counts for the second storage kind, which again expects exactly one draw.
    service_->log = DrawLog{};
  }
}

TEST_F(Generation, ASupertileIsSkippedOnlyWhenAllItsTilesExist) {
  Open(Scheme(1));
  fs::create_directories(TileFile(2, 0, 0).parent_path());
  // A tile made by hand leaves its supertile incomplete. All four supertiles are therefore drawn,
  // but this file must keep its content, which leaves 63 tiles to write.
  std::ofstream(TileFile(2, 0, 0)) << "kept";
  ASSERT_EQ(S_OK, Run({2}));
  EXPECT_EQ(4, service_->log.draws) << "the supertile with one tile is drawn";
  std::ifstream in(TileFile(2, 0, 0));
  EXPECT_EQ("kept", std::string(std::istreambuf_iterator<char>(in), {}));
  EXPECT_EQ(63, Written());
  for (const auto& entry : fs::recursive_directory_iterator(Level(2)))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".png.")) << "no temporary file is left: " << entry.path();
}

TEST_F(Generation, ATileFileThatCannotBeWrittenFailsTheRunWithAWriteError) {
  Open(Scheme(1));
  fs::create_directories(Level(0));
  // With a plain file of that name in place, the folder for row 0 cannot be made. The first tile
  // fails and ends the run, so there is one error and not one for each of the four tiles.
  std::ofstream(Level(0) / "R00000000") << "a file where the row folder goes";
  EXPECT_EQ(E_FAIL, Run({0}));
  const std::vector<std::wstring> expected{L"Error writing tile, level=0, row=0, col=0"};
  EXPECT_EQ(expected, ErrorMessages());
}

TEST_F(Generation, ADrawFailureEndsTheRun) {
  Open(Scheme(0));
  // The draw itself still succeeds; the failure comes with the first tile asked for, before
  // anything is stored.
  service_->log.failTiles = true;
  EXPECT_EQ(E_FAIL, Run({0}));
  EXPECT_EQ(0, Written());
}

TEST_F(Generation, ASupertileLockedElsewhereIsRecordedAndSkipped) {
  Open(Scheme(1));
  plandra::FileLock held;
  // The lock file lies in the level folder, which no run has made yet.
  fs::create_directories(Level(2));
  // The lock key holds the supertile's first row in the upper 32 bits and its first column in the
  // lower, so this is row 0, column 4; the one at row 4, column 4 would be 4 shifted by 32, plus
  // 4.
  ASSERT_EQ(S_OK, held.Acquire(ole::FromUtf8((Level(2) / "supertiles.lock").string()), (uint64_t{0} << 32) | 4, false));
  // A supertile held by another is no failure of the run: it still answers S_OK, records the first
  // tile and goes on with the other three.
  ASSERT_EQ(S_OK, Run({2}));
  const std::vector<std::wstring> expected{L"Error writing tile, level=2, row=0, col=4"};
  EXPECT_EQ(expected, ErrorMessages());
  EXPECT_EQ(64 - 16, Written()) << "the locked supertile stays missing";
}

// Logging level 2: bundles are listed in the run's log, nothing is drawn.
void AskForAListingRun() {
  // Call this after SetUp has set the registry path and before Run.
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\OVRA\\Settings\\PackageGeneration", 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  const DWORD two = 2;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"GenerationLoggingLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), sizeof two));
  RegCloseKey(key);
}

TEST_F(Generation, AListingRunWritesTheBundleLogOnly) {
  Open(Scheme(0));
  AskForAListingRun();
  ASSERT_EQ(S_OK, Run({0, 1}));
  EXPECT_EQ(0, Written());
  EXPECT_EQ(0, service_->log.draws);
  EXPECT_FALSE(fs::exists(Level(1) / "R0000C0000.bundle"));
  EXPECT_FALSE(fs::exists(Level(1) / "R0000C0000.bundle.lock")) << "no bundle lock is taken";
  // The log lies in the cache folder and is named after the process id.
  std::ifstream in(cache_ / (std::to_string(getpid()) + ".json"));
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(std::string::npos, log.find("\"Bundles\"")) << log;
  EXPECT_NE(std::string::npos, log.find("L01/R0000C0000")) << log;
  // Each entry's envelope is the area's geometry JSON, its spatial reference with it.
  rapidjson::Document parsed;
  // Parsed and not only searched, so that the envelope proves to be a nested object and not a
  // string of JSON.
  ASSERT_FALSE(parsed.Parse(log.c_str()).HasParseError()) << log;
  const rapidjson::Value& envelope = parsed["Bundles"][0]["Envelope"];
  ASSERT_TRUE(envelope.IsObject()) << log;
  for (const char* key : {"xmin", "ymin", "xmax", "ymax"}) EXPECT_TRUE(envelope.HasMember(key)) << key << log;
  ASSERT_TRUE(envelope.HasMember("spatialReference")) << log;
}

TEST_F(Generation, ADeeplyNestedLogLeftBehindIsStartedAfresh) {
  Open(Scheme(0));
  AskForAListingRun();
  const fs::path logFile = cache_ / (std::to_string(getpid()) + ".json");
  {
    // The inner scope closes the file, so its whole content is on disk before the run reads it.
    std::ofstream out(logFile, std::ios::binary);
    // With 200000 nested arrays, a parser that calls itself for each bracket could run out of
    // stack. The run must get past this file and still write its own entries.
    out << "{\"Bundles\": " << std::string(200000, '[') << std::string(200000, ']') << "}";
  }
  ASSERT_EQ(S_OK, Run({1}));
  std::ifstream in(logFile);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(std::string::npos, log.find("L01/R0000C0000")) << log.substr(0, 200);
  EXPECT_EQ(std::string::npos, log.find("[[")) << "the unreadable log is replaced";
}

TEST_F(Generation, APolygonAreaSkipsTheSupertilesItMisses) {
  Open(Scheme(0));
  ComPtr<IGeometry> triangle = Make<IGeometry>(formix::CLSID_Polygon);
  // Above the diagonal through the centre: the bottom-left supertile of level 2 only
  // touches it there.
  const double xy[] = {-990, 990, 990, 990, 990, -990, -990, 990};
  // The fourth point repeats the first and closes the ring.
  triangle.As<IPointCollection>()->AddPoints(4, xy);
  const std::string status = (top_ / "status.gpkg").string();
  Object()->put_StatusWorkspacePath(BString(ole::FromUtf8(status)));
  ASSERT_EQ(S_OK, Run({2}, 1, nullptr, triangle.get()));
  // Level 2 has four supertiles; leaving out the bottom-left one gives 3 draws and 3 * 16 = 48
  // tiles.
  EXPECT_EQ(3, service_->log.draws);
  EXPECT_EQ(48, Written());
  const std::string out = (top_ / "ogr.txt").string();
  // Reads the status file with the ogrinfo tool, which must be installed. Its output and error
  // text go to a file, so a failure can show them.
  const int rc = std::system(("ogrinfo -ro -al '" + status + "' > '" + out + "' 2>&1").c_str());
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(0, rc) << text;
  // The status layer is named by process and level, and it must hold both states: Finished for the
  // drawn supertiles and Skipped for the missed one.
  for (const std::string& expected : {"SOC_" + std::to_string(getpid()) + "_supertiles_L02", std::string("State (String) = Finished"),
                                    std::string("State (String) = Skipped")})
    EXPECT_NE(std::string::npos, text.find(expected)) << expected << "\n" << text;
}

TEST_F(Generation, LocalStagingModeZeroDrawsAgainWithOneTileSupertiles) {
  Open(Scheme(0));
  ASSERT_EQ(S_OK, cooker_->GenerateWithLocalStaging(service_.get(), nullptr, BString(L"Layers"), nullptr, Levels({1}).get(), 0, nullptr));
  // The first pass asks for supertiles of 4 tiles and the second for single tiles.
  const std::vector<LONG> columns{4, 1};
  EXPECT_EQ(columns, service_->log.exportColumns) << "one export per pass";
  EXPECT_EQ(1, service_->log.draws) << "the second pass finds every tile";
  // 4 tiles of 100 pixels, as before the run, although the last pass worked with 1.
  EXPECT_EQ(400, Object()->SupertileWidth()) << "the size is restored";
}

TEST_F(Generation, ASupertileSizeIsTakenOnlyWhenItFitsTheBundles) {
  Open(Scheme(0));
  const struct {
    LONG pixels;
    bool taken;
  } cases[] = {{0, false}, {-400, false}, {250, false}, {300, false}, {800, true}, {200, true}, {1600, false}};
  // The size must be a positive multiple of the 100-pixel tile, and its tile count must divide the
  // bundle's 8. So 250 is no whole number of tiles, 300 is 3 tiles and does not divide 8, 800
  // fills a bundle and 1600 is larger than one.
  for (const auto& c : cases) {
    // Read anew for each case, since accepted sizes stay: after 200 is taken, the refused 1600
    // must leave 200.
    const LONG before = Object()->SupertileWidth();
    EXPECT_EQ(c.taken, Object()->TakeSupertileSize(c.pixels)) << c.pixels;
    EXPECT_EQ(c.taken ? c.pixels : before, Object()->SupertileWidth()) << c.pixels;
  }
}

TEST_F(Generation, ATileOnePastTheExtentFailsBeforeAnyLock) {
  Open(Scheme(0));
  // Drawing on demand is switched on, so the refusal comes from the tile number and not from the
  // option.
  cooker_.As<IMapCooker>()->put_CacheOnDemand(VARIANT_TRUE);
  SAFEARRAY* tile = nullptr;
  // Level 1 has tiles 0 to 3 a side, so 4 is the first one past the edge.
  EXPECT_EQ(E_FAIL, cooker_->GetTile(nullptr, 1, 0, 4, &tile));
  EXPECT_EQ(nullptr, tile);
  EXPECT_EQ(0, service_->log.exports);
  EXPECT_FALSE(fs::exists(Level(1) / "supertiles.lock"));
  EXPECT_FALSE(fs::exists(Level(1) / "R0000C0000.bundle.lock"));
}

}  // namespace

namespace {

// A layer without a cache gets one in a folder of its name, covering only the layer's data.
TEST_F(Generation, CreateCacheMakesALayersCacheOverItsExtent) {
  auto layer = Make<IMapLayerInfo>(carto::CLSID_MapLayerInfo);
  layer.As<IMapTableInfo>()->put_ID(3);
  layer.As<IMapTableInfo>()->put_Name(BString(L"Road Map"));
  auto extent = Make<IEnvelope>(formix::CLSID_Envelope);
  // Ends 10 units short of the centre lines, off the tile edges at 0. With 250-unit tiles, 990
  // units reach into the fourth tile and no further, so rows and columns 0 to 3 are needed.
  extent->PutCoords(-1000, 10, -10, 1000);
  layer->put_Extent(extent.get());
  Open(Scheme(0));
  ASSERT_EQ(S_OK, cooker_->CreateCache(service_.get(), layer.get(), BString(L"Layers"), nullptr));
  VARIANT_BOOL has = VARIANT_FALSE;
  cooker_->HasLayerCache(layer.get(), &has);
  EXPECT_EQ(VARIANT_TRUE, has);
  plandra::CacheUtils::TilesTable bundle;
  // The folder takes the layer's name with the space turned into an underscore.
  ASSERT_EQ(S_OK, bundle.Open((cache_ / "Road_Map" / "L02").wstring(), 0, 0, 8));
  int stored = 0;
  for (LONG r = 0; r < 8; ++r)
    for (LONG c = 0; c < 8; ++c)
      if (bundle.Exists(r, c)) {
        ++stored;
        EXPECT_TRUE(r < 4 && c < 4) << "outside the layer: " << r << " " << c;
      }
  EXPECT_EQ(16, stored) << "the north-west quarter of level 2";
  EXPECT_FALSE(fs::exists(cache_ / "_alllayers" / "L02")) << "the map's cache is left alone";
}

}  // namespace
