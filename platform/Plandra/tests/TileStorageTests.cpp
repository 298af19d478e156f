// The tile storage: tiling scheme files, bundles and their locks.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Plandra/BasicMapCooker.h>
#include <Plandra/CacheRasterDataset.h>
#include <Plandra/FileLock.h>
#include <Plandra/StatusFeatureClass.h>
#include <Plandra/TilesTable.h>
#include <Plandra/TilingScheme.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/String.h>
#include <Tabulon/ClassIds.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;
using namespace plandra;

// Gives each test an empty folder of its own and removes it afterwards. The aliases further down
// reuse it under other names, so that the tests are reported in suites by subject.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tiles-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::wstring Path(const char* name) const { return (dir_ / name).wstring(); }
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before anyone reads it. An existing file is replaced.
  void Write(const char* name, const std::string& text) const { std::ofstream(dir_ / name, std::ios::binary) << text; }
  // A file that can't be opened reads as an empty string.
  std::string Read(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

// A scheme that passes validation; fields not set here keep their defaults. Each level halves the
// one before: the resolution is 156543.03 at level 0, 78271.52 at level 1 and 39135.76 at level 2.
// The fault cases change one thing in it, so it has to stay valid for them to mean anything.
TilingScheme Sample() {
  TilingScheme s;
  s.wkid = 3857;
  s.originX = -20037508.342787;
  s.originY = 20037508.342787;
  for (LONG i = 0; i < 3; ++i) s.levels.push_back({i, 591657527.591555 / (1 << i), 156543.033928 / (1 << i)});
  s.format = L"PNG32";
  return s;
}

using SchemeFault = std::pair<const char*, void (*)(TilingScheme&)>;

class SchemeFaults : public ::testing::TestWithParam<SchemeFault> {};

// The scheme is valid until the single change is applied, so the refusal can only come from that
// change. The reason text must be filled in along with the error code.
TEST_P(SchemeFaults, AreRefusedWithAReason) {
  TilingScheme s = Sample();
  GetParam().second(s);
  std::wstring why;
  EXPECT_EQ(E_INVALIDARG, ValidateTilingScheme(s, &why));
  EXPECT_FALSE(why.empty());
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in
// SchemeFault. ResolutionsRising lifts level 2 to 313086.07, above level 1; LevelIdsNotRising
// gives the ids 0, 0, 2. The first member becomes part of the test's name, so it must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Tiling, SchemeFaults,
    ::testing::Values(SchemeFault{"NoLevels", [](TilingScheme& s) { s.levels.clear(); }},
                      SchemeFault{"ZeroWidth", [](TilingScheme& s) { s.tileCols = 0; }},
                      SchemeFault{"NegativeHeight", [](TilingScheme& s) { s.tileRows = -256; }},
                      SchemeFault{"ZeroDpi", [](TilingScheme& s) { s.dpi = 0; }},
                      SchemeFault{"ResolutionsRising", [](TilingScheme& s) { s.levels[2].resolution = s.levels[0].resolution * 2; }},
                      SchemeFault{"ResolutionRepeated", [](TilingScheme& s) { s.levels[1].resolution = s.levels[0].resolution; }},
                      SchemeFault{"ResolutionZero", [](TilingScheme& s) { s.levels[0].resolution = 0; }},
                      SchemeFault{"LevelIdsNotRising", [](TilingScheme& s) { s.levels[1].levelId = 0; }},
                      SchemeFault{"UnknownFormat", [](TilingScheme& s) { s.format = L"GIF"; }},
                      SchemeFault{"UnknownStorage", [](TilingScheme& s) { s.storageFormat = 7; }},
                      SchemeFault{"NoPacket", [](TilingScheme& s) { s.packetSize = 0; }}),
    [](const auto& info) { return std::string(info.param.first); });

using ConfXML = TempFolder;

TEST_F(ConfXML, RoundTripsAndPassesTheSchemaWithXmllint) {
  TilingScheme s = Sample();
  // The text holds a quote, an ampersand and an opening angle bracket, which XML gives a meaning
  // of its own. It comes back equal only if the writer escapes it and the reader undoes that.
  s.wkt = L"PROJCS[\"a<b & c\"]";
  std::wstring why;
  ASSERT_EQ(S_OK, WriteConfXML(Path("conf.xml"), s, &why)) << ole::ToUtf8(why);
  TilingScheme back;
  ASSERT_EQ(S_OK, ReadConfXML(Path("conf.xml"), &back, &why)) << ole::ToUtf8(why);
  EXPECT_EQ(s.wkt, back.wkt);
  EXPECT_EQ(3857, back.wkid);
  EXPECT_DOUBLE_EQ(s.originX, back.originX);
  ASSERT_EQ(3u, back.levels.size());
  EXPECT_DOUBLE_EQ(s.levels[2].resolution, back.levels[2].resolution);
  EXPECT_EQ(L"PNG32", back.format);
  // Sample leaves the storage format alone, so this also pins down the default.
  EXPECT_EQ(kCompactBundles, back.storageFormat);

  // The schema is written next to the file and xmllint judges one by the other, independently of
  // our own reader. The tool has to be on the path, as a command that isn't found gives a nonzero
  // status too.
  Write("conf.xsd", ConfXMLSchemaText());
  const std::string command = "xmllint --noout --schema '" + (dir_ / "conf.xsd").string() + "' '" +
                              (dir_ / "conf.xml").string() + "' >/dev/null 2>&1";
  EXPECT_EQ(0, std::system(command.c_str()));
}

TEST_F(ConfXML, BadFilesFailWithoutTouchingTheScheme) {
  std::wstring why;
  // The damaged texts are cut from a file the writer really made, so each differs from a good one
  // in a single respect. The replaced pieces, such as "<TileCols>256", are 13 characters long; if
  // the writer's spelling changed, find would return npos and replace would throw.
  ASSERT_EQ(S_OK, WriteConfXML(Path("good.xml"), Sample(), &why));
  const std::string good = Read("good.xml");
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"wrongRoot", "<Other/>"},
      {"noLevels", "<CacheInfo version=\"1\"><TileCacheInfo/></CacheInfo>"},
      {"badNumber", std::string(good).replace(good.find("<TileCols>256"), 13, "<TileCols>wide")},
      {"tileSizeZero", std::string(good).replace(good.find("<TileRows>256"), 13, "<TileRows>0")},
      {"entity", "<?xml version=\"1.0\"?><!DOCTYPE CacheInfo [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><CacheInfo>&x;</CacheInfo>"},
  };
  for (const auto& c : cases) {
    Write("conf.xml", c.text);
    TilingScheme back;
    // 17 differs from the 256 in the file. Finding it unchanged afterwards shows that a failed
    // read leaves the caller's scheme alone, even when the fault comes late in the file.
    back.tileCols = 17;
    EXPECT_NE(S_OK, ReadConfXML(Path("conf.xml"), &back, &why)) << c.name;
    EXPECT_EQ(17, back.tileCols) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
  TilingScheme back;
  EXPECT_NE(S_OK, ReadConfXML(dir_.wstring(), &back, &why)) << "a folder is no file";
}

using RootJSON = TempFolder;

TEST_F(RootJSON, RoundTripsAndRefusesMembersOfTheWrongKind) {
  std::wstring why;
  ASSERT_EQ(S_OK, WriteRootJSON(Path("root.json"), Sample(), &why));
  TilingScheme back;
  ASSERT_EQ(S_OK, ReadRootJSON(Path("root.json"), &back, &why)) << ole::ToUtf8(why);
  EXPECT_EQ(3u, back.levels.size());
  EXPECT_EQ(3857, back.wkid);

  const std::string good = Read("root.json");
  // The replacements put a string, an object, a boolean or a number where another kind belongs. A
  // reader that quietly converted "256" to 256 would fail here.
  const std::pair<const char*, const char*> swaps[] = {
      {"\"rows\":256", "\"rows\":\"256\""},   {"\"lods\":[", "\"lods\":{\"a\":["},
      {"\"wkid\":3857", "\"wkid\":true"},     {"\"storageFormat\":\"compact\"", "\"storageFormat\":1"},
      {"\"format\":\"PNG32\"", "\"format\":3"}, {"\"version\":2,", "[" /* not JSON */},
  };
  for (const auto& [from, to] : swaps) {
    std::string bad = good;
    // The searched pieces have no blanks after the colon, so they rely on the writer's compact
    // output. This check reports a changed layout by name before replace is called with a bad
    // position.
    ASSERT_NE(std::string::npos, bad.find(from)) << from;
    bad.replace(bad.find(from), std::strlen(from), to);
    Write("root.json", bad);
    EXPECT_EQ(E_INVALIDARG, ReadRootJSON(Path("root.json"), &back, &why)) << to;
  }
}

using Extent = TempFolder;

TEST_F(Extent, IsMadeOnceAndKept) {
  std::wstring why;
  CacheExtent e{-10, -5, 10, 5.5, L"", 4326};
  ASSERT_EQ(S_OK, WriteExtentXML(Path("conf.cdi"), e, true, &why));
  // Every value differs from the first extent. The second write answers S_FALSE, and the read
  // below still finds ymax 5.5 and wkid 4326, not 1 and 0.
  CacheExtent other{0, 0, 1, 1, L"", 0};
  EXPECT_EQ(S_FALSE, WriteExtentXML(Path("conf.cdi"), other, true, &why));
  CacheExtent back;
  ASSERT_EQ(S_OK, ReadExtentXML(Path("conf.cdi"), &back, &why)) << ole::ToUtf8(why);
  EXPECT_DOUBLE_EQ(5.5, back.ymax);
  EXPECT_EQ(4326, back.wkid);
}

using Bundle = TempFolder;

// Rows and columns are written as four hexadecimal digits: 128 is 0080 and 256 is 0100. Levels are
// decimal with two digits, so level 12 is L12 and not L0C.
TEST_F(Bundle, NamesFollowTheGrid) {
  EXPECT_EQ(L"R0080C0100", CacheUtils::GetBlocksFileName(128, 256));
  EXPECT_EQ(L"L03", CacheUtils::GenerateLevelSubDirName(3));
  EXPECT_EQ(L"L12", CacheUtils::GenerateLevelSubDirName(12));
}

// Mind the argument order. AcquireUpdateLock and Create take the column before the row, so 128, 0
// names the bundle R0000C0080. Open, InsertTile, QueryTile and RemoveTile take the row first, so
// the reader opens the same bundle with 0, 128.
TEST_F(Bundle, WritesAndReadsTilesUnderTheUpdateLock) {
  const std::wstring level = dir_.wstring();
  CacheUtils::TilesTable writer;
  // The lock comes first: Create refuses to work for a table that doesn't hold it.
  EXPECT_EQ(E_ACCESSDENIED, writer.Create(level, 128, 0, 128)) << "no lock held";
  ASSERT_EQ(S_OK, writer.AcquireUpdateLock(level, 128, 0));
  ASSERT_EQ(S_OK, writer.Create(level, 128, 0, 128));
  ASSERT_EQ(S_OK, writer.InsertTile(3, 130, "abc", 3));
  ASSERT_EQ(S_OK, writer.InsertTile(3, 130, "abcd", 4)) << "a tile written again replaces the first";
  // The bundle starts at column 128 and is 128 wide, so it covers columns 128 to 255. Tiles are
  // addressed by their place in the whole level, not within the bundle.
  EXPECT_EQ(E_INVALIDARG, writer.InsertTile(3, 127, "x", 1)) << "outside the bundle";
  EXPECT_TRUE(fs::exists(dir_ / "R0000C0080.bundle"));
  EXPECT_TRUE(fs::exists(dir_ / "R0000C0080.bundlx"));

  CacheUtils::TilesTable reader;
  ASSERT_EQ(S_OK, reader.Open(level, 0, 128, 128));
  std::string bytes;
  EXPECT_EQ(S_OK, reader.QueryTile(3, 130, &bytes));
  EXPECT_EQ("abcd", bytes);
  EXPECT_EQ(S_FALSE, reader.QueryTile(4, 130, &bytes));
  // Row 128 and column 0 name a bundle that was never written. That is S_FALSE, not an error,
  // since gaps in a cache are normal.
  EXPECT_EQ(S_FALSE, CacheUtils::TilesTable().Open(level, 128, 0, 128)) << "no such bundle";
  ASSERT_EQ(S_OK, writer.RemoveTile(3, 130));
  // The reader was opened before the removal and must still notice it, so it can't answer from
  // index entries remembered from an earlier call.
  EXPECT_FALSE(reader.Exists(3, 130));
}

TEST_F(Bundle, DamageReadsAsMissingTiles) {
  const std::wstring level = dir_.wstring();
  // The table goes out of scope at the end, which gives up its lock and leaves a closed bundle to
  // damage.
  auto make = [&] {
    CacheUtils::TilesTable t;
    ASSERT_EQ(S_OK, t.AcquireUpdateLock(level, 0, 0));
    ASSERT_EQ(S_OK, t.Create(level, 0, 0, 4));
    ASSERT_EQ(S_OK, t.InsertTile(1, 1, "tile-bytes", 10));
  };
  const struct {
    const char* name;
    const char* file;
    // The index case hits byte 32 + 5 * 16 + 2 = 114. Tile 1,1 in a bundle 4 wide is entry 1 * 4 +
    // 1 = 5, and entries are 16 bytes apart.
    long offset;  // negative: from the end
    bool truncate;
  } cases[] = {{"indexEntry", "R0000C0000.bundlx", 32 + 5 * 16 + 2, false},
               {"tileBytes", "R0000C0000.bundle", -3, false},
               {"dataCut", "R0000C0000.bundle", -4, true}};
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    make();
    const fs::path file = dir_ / c.file;
    const auto size = static_cast<long>(fs::file_size(file));
    // Counted from the end, -3 falls on the last "t" of "tile-bytes", and cutting at -4 leaves
    // "tile-b". Both spoil the tile without touching the index.
    const long at = c.offset < 0 ? size + c.offset : c.offset;
    if (c.truncate) {
      fs::resize_file(file, static_cast<uintmax_t>(at));
    } else {
      // Opening for both reading and writing keeps the content, so one byte changes and the size
      // stays the same. An output stream alone would empty the file.
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(at);
      f.put('\x7f');
    }
    CacheUtils::TilesTable reader;
    // The bundle must still open: damage to one tile costs that tile and not its neighbours.
    ASSERT_EQ(S_OK, reader.Open(level, 0, 0, 4)) << c.name;
    std::string bytes;
    EXPECT_EQ(S_FALSE, reader.QueryTile(1, 1, &bytes)) << c.name;
  }
  // An index that is not ours opens as a failure, never as tiles.
  std::ofstream(dir_ / "R0000C0000.bundlx", std::ios::binary | std::ios::trunc) << std::string(400, 'z');
  // The 400 bytes are more than the 32 + 16 * 16 = 288 that 16 entries take, so the file isn't
  // merely too short. E_FAIL keeps a foreign index apart from the S_FALSE of a bundle that doesn't
  // exist.
  EXPECT_EQ(E_FAIL, CacheUtils::TilesTable().Open(level, 0, 0, 4));
}

// A child holds the lock until killed; the parent cannot take it meanwhile.
pid_t HoldInChild(const std::wstring& path, uint64_t offset, int ready[2]) {
  // The child reports over the pipe after its attempt, so the parent's blocking read both waits
  // for the lock and learns whether it was granted.
  pid_t child = fork();
  if (child == 0) {
    FileLock lock;
    char ok = lock.Acquire(path, offset, false) == S_OK ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    // The lock lives as long as this process, so the child sleeps until it is killed. _exit would
    // leave without running the exit handlers copied from the test program.
    pause();
    _exit(0);
  }
  return child;
}

TEST_F(Bundle, LocksExcludeOtherProcessesAndDieWithTheirHolder) {
  const std::wstring level = dir_.wstring();
  const std::wstring supertiles = Path("supertiles.lock");
  const std::wstring bundleLock = Path("R0000C0000.lock");
  // The first offset packs two numbers into one, 4 in the upper 32 bits and 8 in the lower, which
  // makes 17179869192. The second case uses a file of its own and offset 0.
  for (const auto& [path, offset] : {std::pair{supertiles, uint64_t{(uint64_t{4} << 32) | 8}}, std::pair{bundleLock, uint64_t{0}}}) {
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t child = HoldInChild(path, offset, ready);
    ASSERT_GT(child, 0);
    char ok = 0;
    ASSERT_EQ(1, read(ready[0], &ok, 1));
    ASSERT_EQ('y', ok);
    FileLock mine;
    EXPECT_EQ(S_FALSE, mine.Acquire(path, offset, false));
    // Locks at different offsets of one file are independent, so a single lock file can serve many
    // supertiles.
    FileLock neighbour;
    EXPECT_EQ(S_OK, neighbour.Acquire(path, offset + 1, false)) << "another supertile is free";
    kill(child, SIGKILL);
    // kill only sends the signal. Waiting for the child makes sure it is gone, and its lock with
    // it, before the parent tries again.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(S_OK, mine.Acquire(path, offset, false)) << "the kernel dropped the dead holder's lock";
    close(ready[0]);
    close(ready[1]);
  }
  // Two holders in one process exclude each other too.
  CacheUtils::TilesTable a, b;
  // This can't be taken for granted, because classic POSIX record locks belong to the process and
  // would let both tables in. The release has to work while the first table is still alive.
  ASSERT_EQ(S_OK, a.AcquireUpdateLock(level, 0, 0));
  EXPECT_EQ(S_FALSE, b.AcquireUpdateLock(level, 0, 0));
  a.ReleaseUpdateLock();
  EXPECT_EQ(S_OK, b.AcquireUpdateLock(level, 0, 0));
}

TEST_F(Bundle, AReaderRacingAWriterGetsAWholeTileOrNone) {
  const std::wstring level = dir_.wstring();
  {
    // The bundle has to exist before the fork, since the parent opens it without waiting for the
    // child. The block ends the table and its lock, so the child can take the lock.
    CacheUtils::TilesTable t;
    ASSERT_EQ(S_OK, t.AcquireUpdateLock(level, 0, 0));
    ASSERT_EQ(S_OK, t.Create(level, 0, 0, 8));
  }
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    CacheUtils::TilesTable t;
    // A failed gtest check in the child would be lost with its copy of the test program, so the
    // child speaks through its exit code: 1 for lock or creation, 2 for an insert.
    if (t.AcquireUpdateLock(level, 0, 0, true) != S_OK || t.Create(level, 0, 0, 8) != S_OK) _exit(1);
    // The 400 rounds go over 64 tiles, so each is written six or seven times. Tile 0,0 gets 1000
    // letters "a" in round 0 and 3368 letters "m" in round 64. Since 64 is no multiple of 26, two
    // writes in a row to one tile never share a letter, and a mixture shows.
    for (int round = 0; round < 400; ++round) {
      // Each tile is one letter repeated; its length says which round wrote it.
      const std::string tile(1000 + round * 37 % 5000, static_cast<char>('a' + round % 26));
      if (t.InsertTile(round % 8, (round / 8) % 8, tile.data(), tile.size()) != S_OK) _exit(2);
    }
    _exit(0);
  }
  CacheUtils::TilesTable reader;
  ASSERT_EQ(S_OK, reader.Open(level, 0, 0, 8));
  int status = 0;
  bool done = false;
  while (!done) {
    // The exit is noted before the tiles are read, not after, so one whole pass still runs over
    // the finished bundle.
    done = waitpid(writer, &status, WNOHANG) == writer;
    for (LONG row = 0; row < 8; ++row) {
      for (LONG col = 0; col < 8; ++col) {
        std::string bytes;
        HRESULT hr = reader.QueryTile(row, col, &bytes);
        // S_FALSE is allowed, for a tile not yet written or one that can't be read whole at that
        // moment. Any other failure code would mean that the reader took a running write for a
        // broken bundle.
        ASSERT_TRUE(hr == S_OK || hr == S_FALSE);
        if (hr != S_OK) continue;
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(std::string::npos, bytes.find_first_not_of(bytes[0])) << "a tile mixes two writes";
      }
    }
  }
  // A child ended by a signal has no exit code, so this is checked before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

// Bytes past the last record an entry names, as a writer killed between a tile's record
// and its entry leaves them, are cut off by the next writer; a finished bundle holds only
// named records.
TEST_F(Bundle, BytesNoEntryNamesAreTakenBackByTheNextWriter) {
  const std::wstring level = dir_.wstring();
  const fs::path data = dir_ / "R0000C0000.bundle";
  // Finds where the last record named by the index ends, and answers 16, the bare header, for a
  // bundle without tiles. By the layout below, "first" ends at 16 + 16 + 5 = 37 and "second" at 37
  // + 16 + 6 = 59. A file size equal to this means that nothing unnamed trails behind.
  auto named = [&] {
    // 16-byte data header, then a 16-byte record header before each tile.
    CacheUtils::TilesTable reader;
    EXPECT_EQ(S_OK, reader.Open(level, 0, 0, 8));
    uint64_t end = 16;
    for (LONG row = 0; row < 8; ++row)
      for (LONG col = 0; col < 8; ++col) {
        uint64_t offset = 0;
        uint32_t size = 0;
        // A slot without a tile is passed over and doesn't move the end.
        if (reader.LocateTile(row, col, &offset, &size) == S_OK) end = std::max<uint64_t>(end, offset + size);
      }
    return end;
  };
  {
    CacheUtils::TilesTable t;
    ASSERT_EQ(S_OK, t.AcquireUpdateLock(level, 0, 0));
    ASSERT_EQ(S_OK, t.Create(level, 0, 0, 8));
    ASSERT_EQ(S_OK, t.InsertTile(0, 0, "first", 5));
    ASSERT_EQ(S_OK, t.InsertTile(0, 1, "second", 6));
  }
  const uintmax_t whole = fs::file_size(data);
  // A record written in full but never named, then half of the next.
  std::ofstream(data, std::ios::binary | std::ios::app) << std::string(16 + 4637, 'z') << std::string(9, 'h');
  // Confirms that the 4662 stray bytes did arrive, so the smaller size seen later is the work of
  // Create and not of a failed append.
  ASSERT_EQ(whole + 16 + 4637 + 9, fs::file_size(data));
  {
    CacheUtils::TilesTable t;
    ASSERT_EQ(S_OK, t.AcquireUpdateLock(level, 0, 0));
    // Creating a bundle that exists keeps its tiles and only cuts the tail. It is done under the
    // lock, when no other writer can be in the middle of a record.
    ASSERT_EQ(S_OK, t.Create(level, 0, 0, 8));
    EXPECT_EQ(whole, fs::file_size(data)) << "the orphaned bytes are gone before anything is appended";
    ASSERT_EQ(S_OK, t.InsertTile(1, 0, "third", 5));
    // MarkAsDone answers for the bundle this table has open, and returns false for any other
    // position.
    EXPECT_FALSE(t.MarkAsDone(level, 8, 0)) << "another bundle";
    EXPECT_TRUE(t.MarkAsDone(level, 0, 0));
  }
  EXPECT_EQ(named(), fs::file_size(data));
  CacheUtils::TilesTable reader;
  ASSERT_EQ(S_OK, reader.Open(level, 0, 0, 8));
  std::string bytes;
  // The two tiles from before the cut must survive it, next to the one appended after it.
  for (const auto& [row, col, text] : {std::tuple{0, 0, "first"}, {0, 1, "second"}, {1, 0, "third"}}) {
    ASSERT_EQ(S_OK, reader.QueryTile(row, col, &bytes));
    EXPECT_EQ(text, bytes);
  }

  // A writer killed while it inserts: the next writer leaves only named records.
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    CacheUtils::TilesTable t;
    if (t.AcquireUpdateLock(level, 0, 0, true) != S_OK || t.Create(level, 0, 0, 8) != S_OK) _exit(1);
    // The child never stops by itself. Its tiles go to rows 2 to 7, which leaves the three earlier
    // ones in rows 0 and 1 alone. The lengths run from 3000 to 3600, so records differ in size.
    for (int round = 0;; ++round) {
      const std::string tile(3000 + round % 7 * 100, 'k');
      t.InsertTile(2 + round % 6, round / 6 % 8, tile.data(), tile.size());
    }
  }
  while (fs::file_size(data) < whole + 200000) usleep(1000);
  // The wait above lets the file grow by 200000 bytes. The child's 48 tiles take at most 48 * 3616
  // = 173568, so the wait relies on rewritten tiles being appended, and the kill comes while the
  // child is still inserting.
  kill(writer, SIGKILL);
  // Until the child is gone its lock may still be held, and the attempt below doesn't wait.
  waitpid(writer, nullptr, 0);
  {
    CacheUtils::TilesTable t;
    ASSERT_EQ(S_OK, t.AcquireUpdateLock(level, 0, 0));
    ASSERT_EQ(S_OK, t.Create(level, 0, 0, 8));
  }
  // The child may have died at any point of an insert. Whatever it left, opening for writing alone
  // must bring the file back to the end of the last named record.
  EXPECT_EQ(named(), fs::file_size(data));
}

}  // namespace

namespace {

// The storage side alone, on a scheme of 100 px tiles, resolution 1 at level 0.
class TestCooker : public plandra::BasicMapCooker {
 public:
  // Sets the inherited fields directly, so no map or scheme file is needed. A tile covers 100 *
  // 1.0 = 100 units, counted right and down from the corner at 0, 1000, and a bundle holds 4 x 4
  // tiles.
  explicit TestCooker(const std::wstring& folder) {
    cacheFolder_ = folder;
    tileWidth_ = tileHeight_ = 100;
    originX_ = 0;
    originY_ = 1000;
    resolutions_ = {1.0};
    levelNumbers_ = {0};
    levelCount_ = 1;
    packetSize_ = 4;
  }
};

using DeleteTiles = TempFolder;

TEST_F(DeleteTiles, RemovesTheAreaFromBundlesAndStaysInTheCache) {
  fs::create_directories(dir_ / "cache" / "_alllayers" / "L00");
  const std::wstring level = (dir_ / "cache" / "_alllayers" / "L00").wstring();
  {
    CacheUtils::TilesTable t;
    ASSERT_EQ(S_OK, t.AcquireUpdateLock(level, 0, 0));
    ASSERT_EQ(S_OK, t.Create(level, 0, 0, 4));
    for (LONG row = 0; row < 4; ++row)
      for (LONG col = 0; col < 4; ++col) ASSERT_EQ(S_OK, t.InsertTile(row, col, "t", 1));
  }
  TestCooker cooker((dir_ / "cache").wstring());
  ComPtr<IEnvelope> area;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, area.OutVoid()));
  // Rows count down from y 1000, so 800 to 1000 is two rows of 100. The edges lie exactly on tile
  // borders: x 200 is where column 2 begins, and that column must not be taken along.
  area->PutCoords(0, 800, 200, 1000);  // tiles rows 0-1, columns 0-1
  ASSERT_EQ(S_OK, cooker.DeleteTiles((dir_ / "cache" / "_alllayers").wstring(), area.get(), {0}));
  CacheUtils::TilesTable reader;
  ASSERT_EQ(S_OK, reader.Open(level, 0, 0, 4));
  // Four tiles go and the other twelve stay, although all sixteen share one bundle.
  for (LONG row = 0; row < 4; ++row)
    for (LONG col = 0; col < 4; ++col) EXPECT_EQ(row >= 2 || col >= 2, reader.Exists(row, col)) << row << "," << col;

  fs::create_directories(dir_ / "elsewhere" / "L00");
  // The folder exists and even has a level folder, so it is refused for lying outside the cache
  // and not for being absent.
  EXPECT_EQ(E_INVALIDARG, cooker.DeleteTiles((dir_ / "elsewhere").wstring(), area.get(), {0}));
  // This path begins with the cache folder's own text. Comparing the beginnings of the paths isn't
  // enough; the ".." has to be resolved first.
  EXPECT_EQ(E_INVALIDARG, cooker.DeleteTiles((dir_ / "cache" / ".." / "elsewhere").wstring(), area.get(), {0}));
  EXPECT_EQ(E_INVALIDARG, cooker.DeleteTiles((dir_ / "cache" / "_alllayers").wstring(), area.get(), {3})) << "no such level";
}

}  // namespace

namespace {

// A level of 2 x 2 tiles of 8 px at resolution 1, stored as bundles or as tile files.
class ViewCooker : public plandra::BasicMapCooker {
 public:
  // At level 1 a tile covers 8 * 1.0 = 8 units, so the extent from 0, 984 to 16, 1000 is 2 x 2
  // tiles. At level 0 a tile covers 8 * 2.0 = 16 units, so one tile fills the same extent.
  ViewCooker(const std::wstring& folder, LONG storage) {
    cacheFolder_ = folder;
    tileWidth_ = tileHeight_ = 8;
    originX_ = 0;
    originY_ = 1000;
    resolutions_ = {2.0, 1.0};
    levelNumbers_ = {0, 1};
    levelCount_ = 2;
    packetSize_ = 4;
    storage_ = storage;
    format_ = L"PNG32";
    AddLayer(L"", nullptr);
    QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, fullExtent_.OutVoid());
    fullExtent_->PutCoords(0, 984, 16, 1000);
  }
  // Lets a test take away the extent that the constructor set, to see the failure without it.
  void ForgetExtent() { fullExtent_ = nullptr; }
};

// An 8 x 8 RGBA PNG of one colour.
std::string PngTile(unsigned char seed) {
  QzRegisterGdalDrivers();
  // GDAL's PNG driver can only copy an existing dataset, so the pixels are first built in memory.
  // Seed 1 fills the bands with 41, 81, 121 and 161; another seed gives other values, so a tile in
  // the wrong place is noticed.
  GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", 8, 8, 4, GDT_Byte, nullptr);
  for (int b = 1; b <= 4; ++b) GDALFillRaster(GDALGetRasterBand(mem, b), seed + 40 * b, 0);
  GDALDatasetH png = GDALCreateCopy(GDALGetDriverByName("PNG"), "/vsimem/view_tile.png", mem, FALSE, nullptr, nullptr, nullptr);
  // Closing the dataset finishes the file, so it has to come before the buffer is fetched.
  GDALClose(png);
  GDALClose(mem);
  vsi_l_offset size = 0;
  // TRUE removes the file from the memory file system and hands its buffer to the caller, hence
  // the CPLFree below.
  GByte* bytes = VSIGetMemFileBuffer("/vsimem/view_tile.png", &size, TRUE);
  std::string out(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  CPLFree(bytes);
  return out;
}

// Pixels of a window of a GDAL dataset, band-interleaved.
std::vector<unsigned char> Window(GDALDatasetH ds, int x, int y, int w, int h, int bands) {
  // Spacings of 0 make GDAL pack the pixels tightly, all of band 1 first, then band 2. An 8 x 8
  // window of 4 bands is 256 bytes. The check inside is an EXPECT because a function with a return
  // value can't use ASSERT.
  std::vector<unsigned char> pixels(static_cast<size_t>(w * h * bands));
  EXPECT_EQ(CE_None, GDALDatasetRasterIO(ds, GF_Read, x, y, w, h, pixels.data(), w, h, GDT_Byte, bands, nullptr, 0, 0, 0));
  return pixels;
}

// Each test runs once per storage kind, and both must give the same view.
class RasterView : public TempFolder, public ::testing::WithParamInterface<LONG> {};

TEST_P(RasterView, ReadsTheFinestLevelAsOneMosaicOfTheTileBytes) {
  const fs::path level = dir_ / "cache" / "_alllayers" / "L01";
  fs::create_directories(level);
  // The tile at row 1, column 0 is stored but is no image. It must come out as a hole and not
  // spoil the view.
  const std::string tiles[2][2] = {{PngTile(1), PngTile(2)}, {"not a picture", PngTile(3)}};
  if (GetParam() == kExplodedFiles) {
    for (int row = 0; row < 2; ++row) {
      char name[16];
      // Tile files lie in a folder per row, with eight hexadecimal digits each: row 1, column 0 is
      // R00000001/C00000000.png.
      std::snprintf(name, sizeof name, "R%08x", row);
      fs::create_directories(level / name);
      for (int col = 0; col < 2; ++col) {
        char file[24];
        std::snprintf(file, sizeof file, "C%08x.png", col);
        std::ofstream(level / name / file, std::ios::binary) << tiles[row][col];
      }
    }
  } else {
    CacheUtils::TilesTable t;
    ASSERT_EQ(S_OK, t.AcquireUpdateLock(level.wstring(), 0, 0));
    ASSERT_EQ(S_OK, t.Create(level.wstring(), 0, 0, 4));
    for (LONG row = 0; row < 2; ++row)
      for (LONG col = 0; col < 2; ++col) ASSERT_EQ(S_OK, t.InsertTile(row, col, tiles[row][col].data(), tiles[row][col].size()));
  }
  ViewCooker cooker((dir_ / "cache").wstring(), GetParam());
  ASSERT_EQ(S_OK, cooker.CreateCacheRasterDataset(nullptr, false));
  ComPtr<IDataset> dataset = cooker.rasterDataset_.As<IDataset>();
  ASSERT_TRUE(dataset);
  BString name;
  // The dataset's name is itself something GDAL can open, so the view is checked here with plain
  // GDAL calls.
  ASSERT_EQ(S_OK, dataset->get_Name(name.Out()));
  GDALDatasetH ds = GDALOpen(ole::ToUtf8(name.c_str()).c_str(), GA_ReadOnly);
  ASSERT_TRUE(ds);
  EXPECT_EQ(16, GDALGetRasterXSize(ds));
  EXPECT_EQ(16, GDALGetRasterYSize(ds));
  ASSERT_EQ(4, GDALGetRasterCount(ds));
  double gt[6];
  ASSERT_EQ(CE_None, GDALGetGeoTransform(ds, gt));
  // gt[0] and gt[3] are the left and top edges; gt[5] is negative because rows run downwards.
  EXPECT_DOUBLE_EQ(0, gt[0]);
  EXPECT_DOUBLE_EQ(1000, gt[3]);
  EXPECT_DOUBLE_EQ(-1, gt[5]);

  const std::string decoded = "/vsimem/view_expected.png";
  for (auto [row, col] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
    // FALSE leaves the bytes with the string, which must outlive the memory file. Closing the
    // handle doesn't remove the file; VSIUnlink does, after the dataset is closed.
    VSIFCloseL(VSIFileFromMemBuffer(decoded.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(tiles[row][col].data())),
                                    tiles[row][col].size(), FALSE));
    GDALDatasetH tile = GDALOpen(decoded.c_str(), GA_ReadOnly);
    ASSERT_TRUE(tile);
    // Columns move along x and rows along y: tile 1,1 starts at pixel 8,8.
    EXPECT_EQ(Window(tile, 0, 0, 8, 8, 4), Window(ds, col * 8, row * 8, 8, 8, 4)) << row << "," << col;
    GDALClose(tile);
    VSIUnlink(decoded.c_str());
  }
  EXPECT_EQ(std::vector<unsigned char>(8 * 8 * 4, 0), Window(ds, 0, 8, 8, 8, 4)) << "an undecodable tile reads empty";
  GDALClose(ds);

  ComPtr<IGeoDataset> geo = cooker.rasterDataset_.As<IGeoDataset>();
  ComPtr<IEnvelope> extent;
  ASSERT_EQ(S_OK, geo->get_Extent(extent.GetAddressOf()));
  double xmin, ymin, xmax, ymax;
  extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  // The extent reaches 16 pixels of one unit below the top: 1000 - 16 = 984.
  EXPECT_DOUBLE_EQ(984, ymin);
  EXPECT_DOUBLE_EQ(16, xmax);
}

// Every level of the scheme is listed, finest first; only a level with tiles has a VRT,
// and the flag given to the view comes back as its exact-levels answer.
TEST_P(RasterView, ListsEveryLevelWithTheVrtOfThoseHoldingTiles) {
  // Only the coarse level gets a folder and a tile. The finest level doesn't exist on disk at all,
  // yet it must be listed.
  const fs::path coarse = dir_ / "cache" / "_alllayers" / "L00";
  fs::create_directories(coarse);
  const std::string tile = PngTile(5);
  if (GetParam() == kExplodedFiles) {
    fs::create_directories(coarse / "R00000000");
    std::ofstream(coarse / "R00000000" / "C00000000.png", std::ios::binary) << tile;
  } else {
    CacheUtils::TilesTable t;
    ASSERT_EQ(S_OK, t.AcquireUpdateLock(coarse.wstring(), 0, 0));
    ASSERT_EQ(S_OK, t.Create(coarse.wstring(), 0, 0, 4));
    ASSERT_EQ(S_OK, t.InsertTile(0, 0, tile.data(), tile.size()));
  }
  ViewCooker cooker((dir_ / "cache").wstring(), GetParam());
  // The same cooker builds the view twice, so the second call has to replace the first result,
  // flag included.
  for (bool exact : {false, true}) {
    ASSERT_EQ(S_OK, cooker.CreateCacheRasterDataset(nullptr, exact)) << "a coarser level alone still gives a view";
    ComPtr<ICacheRasterLevels> levels = cooker.rasterDataset_.As<ICacheRasterLevels>();
    ASSERT_TRUE(levels);
    VARIANT_BOOL exactOnly = VARIANT_FALSE;
    ASSERT_EQ(S_OK, levels->get_ExactLevelsOnly(&exactOnly));
    EXPECT_EQ(exact ? VARIANT_TRUE : VARIANT_FALSE, exactOnly);
    LONG count = 0;
    ASSERT_EQ(S_OK, levels->get_LevelCount(&count));
    ASSERT_EQ(2, count);
    const struct {
      LONG index;
      double resolution;
      bool hasTiles;
    } expected[] = {{1, 1.0, false}, {0, 2.0, true}};
    // The position in the list isn't the level's index: position 0 is level 1 with resolution 1,
    // position 1 is level 0 with resolution 2. An empty path is the sign of a level without tiles.
    for (LONG i = 0; i < count; ++i) {
      LONG index = -1;
      double resolution = 0;
      BString path;
      ASSERT_EQ(S_OK, levels->GetLevel(i, &index, &resolution, path.Out()));
      EXPECT_EQ(expected[i].index, index);
      EXPECT_DOUBLE_EQ(expected[i].resolution, resolution);
      EXPECT_EQ(expected[i].hasTiles, !path.IsEmpty()) << i;
      if (path.IsEmpty()) continue;
      GDALDatasetH ds = GDALOpen(ole::ToUtf8(path.c_str()).c_str(), GA_ReadOnly);
      ASSERT_TRUE(ds);
      double gt[6];
      ASSERT_EQ(CE_None, GDALGetGeoTransform(ds, gt));
      // The VRT keeps its own level's pixel size of 2 and isn't resampled to the finest level.
      EXPECT_DOUBLE_EQ(2.0, gt[1]);
      GDALClose(ds);
    }
    BString none;
    LONG index = 0;
    double resolution = 0;
    // With two levels the positions 0 and 1 are valid, so this tries the first one past each end.
    EXPECT_EQ(E_INVALIDARG, levels->GetLevel(2, &index, &resolution, none.Out()));
    EXPECT_EQ(E_INVALIDARG, levels->GetLevel(-1, &index, &resolution, none.Out()));
  }
}

TEST_P(RasterView, AnEmptyCacheOrAMissingExtentGivesNoView) {
  // The finest level's folder is there but holds nothing. A folder alone doesn't count as tiles,
  // and the answer is S_FALSE without a dataset.
  fs::create_directories(dir_ / "cache" / "_alllayers" / "L01");
  ViewCooker cooker((dir_ / "cache").wstring(), GetParam());
  EXPECT_EQ(S_FALSE, cooker.CreateCacheRasterDataset(nullptr, false));
  EXPECT_FALSE(cooker.rasterDataset_);
  ComPtr<IUnknown> other;
  QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IUnknown, other.OutVoid());
  EXPECT_EQ(S_FALSE, cooker.CreateCacheRasterDataset(reinterpret_cast<IMapLayerInfo*>(other.get()), false))
      << "a layer without a cache";
  cooker.ForgetExtent();
  std::string vrt;
  // Nothing to show is S_FALSE, but without an extent the size of the mosaic can't be worked out,
  // and that is E_FAIL.
  EXPECT_EQ(E_FAIL, cooker.BuildLevelVrt((dir_ / "cache" / "_alllayers").wstring(), 1, &vrt));
}

// A storage kind added here also needs its own branch in the tests, which treat whatever isn't
// kExplodedFiles as bundles.
INSTANTIATE_TEST_SUITE_P(Storage, RasterView, ::testing::Values(kCompactBundles, kExplodedFiles),
                         [](const auto& info) { return info.param == kExplodedFiles ? "Exploded" : "Bundles"; });

}  // namespace

namespace {

using StatusClasses = TempFolder;

// A unit square with its lower left corner at x, y. The ring runs clockwise and is closed by
// repeating the first point, which makes five points for four corners.
ComPtr<IGeometry> Square(double x, double y) {
  ComPtr<IGeometry> g;
  QzCreateInstance(formix::CLSID_Polygon, nullptr, CLSCTX_ALL, IID_IGeometry, g.OutVoid());
  const double xy[] = {x, y, x, y + 1, x + 1, y + 1, x + 1, y, x, y};
  g.As<IPointCollection>()->AddPoints(5, xy);
  return g;
}

TEST_F(StatusClasses, AreMadeOnceInAGeoPackageThatOgrinfoReads) {
  // A status GeoPackage as a run finds it: holding one earlier class.
  const std::string file = (dir_ / "status.gpkg").string();
  QzRegisterGdalDrivers();
  GDALDatasetH made = GDALCreate(GDALGetDriverByName("GPKG"), file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_TRUE(made);
  // The earlier class makes sure that new ones are added to a file already in use, without
  // starting it afresh.
  ASSERT_TRUE(GDALDatasetCreateLayer(made, "SOC_1_tiles_L00", nullptr, wkbMultiPolygon, nullptr));
  GDALClose(made);
  ComPtr<IWorkspaceFactory> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(tabulon::CLSID_GeoPackageWorkspaceFactory, nullptr, CLSCTX_ALL, IID_IWorkspaceFactory,
                                   factory.OutVoid()));
  BString path(ole::FromUtf8(file));
  ComPtr<IWorkspace> ws;
  ASSERT_EQ(S_OK, factory->OpenFromFile(path, ws.GetAddressOf()));
  ComPtr<ISpatialReferenceFactory2> srs;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, CLSCTX_ALL,
                                   IID_ISpatialReferenceFactory2, srs.OutVoid()));
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(S_OK, srs->CreateSpatialReference(3857, sr.GetAddressOf()));

  // The second creation under the same name must open the class as it is. "Feature Count: 2" in
  // the listing below holds only if the first square survived that.
  for (const wchar_t* name : {L"SOC_7_bundles_L02", L"SOC_7_supertiles_L02"}) {
    ComPtr<IFeatureClass> fc;
    ASSERT_EQ(S_OK, CacheUtils::CreateOutputFeatureClass(ws.get(), name, sr.get(), fc.GetAddressOf()));
    ASSERT_EQ(S_OK, CacheUtils::InsertFeature(fc.get(), Square(0, 0).get(), 2, 128, 0, L"Locked"));
    ComPtr<IFeatureClass> again;
    ASSERT_EQ(S_OK, CacheUtils::CreateOutputFeatureClass(ws.get(), name, sr.get(), again.GetAddressOf())) << "reopened";
    ASSERT_EQ(S_OK, CacheUtils::InsertFeature(again.get(), Square(1, 0).get(), 2, 128, 128, L"Finished"));
  }
  ComPtr<IFeatureClass> missing;
  EXPECT_EQ(E_INVALIDARG, CacheUtils::CreateOutputFeatureClass(ws.get(), L"", sr.get(), missing.GetAddressOf()));
  EXPECT_EQ(E_POINTER, CacheUtils::InsertFeature(nullptr, nullptr, 0, 0, 0, L"Locked"));
  // Lets go of the workspace before another process reads the file.
  ws = nullptr;

  // ogrinfo is a separate reader of the format and opens the file read-only. Its messages go into
  // the same text file, which is printed when an expected piece is missing.
  const std::string command = "ogrinfo -ro -al '" + ole::ToUtf8(path.c_str()) + "' > '" + (dir_ / "out.txt").string() + "' 2>&1";
  ASSERT_EQ(0, std::system(command.c_str()));
  const std::string out = Read("out.txt");
  // The squares go in as plain polygons while the class is listed as Multi Polygon. The texts are
  // searched in the whole listing, so they show that a value occurs, not in which of the two
  // classes.
  for (const char* expected : {"Layer name: SOC_7_bundles_L02", "Layer name: SOC_7_supertiles_L02", "Feature Count: 2",
                               "Geometry: Multi Polygon", "State (String) = Finished", "Row (Integer) = 128",
                               "Col (Integer) = 128", "LevelID (Integer) = 2", "EPSG\",3857"})
    EXPECT_NE(std::string::npos, out.find(expected)) << expected << "\n" << out;
}

}  // namespace
