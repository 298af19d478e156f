/*
 * Checks that a cache which keeps bundles open between reads still answers with what is on disk at
 * the moment of the read. The fixture gives each test a temporary level folder, writes bundles
 * through TilesTable and reads them back through BundleReaderCache::QueryTile. The tests then
 * change files under a live cache, write and read in turns, go past the cache's capacity, and read
 * from several threads at once. Throughout, S_OK means the tile was found, S_FALSE that there is
 * none to give, and E_INVALIDARG that the position itself is wrong.
 */
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Plandra/BundleReaderCache.h>
#include <Plandra/TilesTable.h>

namespace {

namespace fs = std::filesystem;
using plandra::CacheUtils::BundleReaderCache;
using plandra::CacheUtils::TilesTable;

// Owns one temporary folder per test. Bundles live in its cache/L01 subfolder, which leaves room
// beside it for staged and set-aside copies on the same file system, so they can be moved by
// rename.
class OpenBundles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "open-bundles-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a mutable buffer, and the
    // path is taken from pattern only afterwards.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
    level_ = dir_ / "cache" / "L01";
    fs::create_directories(level_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A new bundle of packet 4 at (firstRow, firstColumn) in `folder` holding one tile.
  static void Make(const fs::path& folder, LONG firstRow, LONG firstColumn, LONG row, LONG column, const std::string& bytes) {
    fs::create_directories(folder);
    TilesTable t;
    // TilesTable takes the first column before the first row, the reverse of Make and QueryTile.
    // The lock comes first, then Create, then the insert. The table ends with this function,
    // before the caller renames or reads the files.
    ASSERT_EQ(S_OK, t.AcquireUpdateLock(folder.wstring(), firstColumn, firstRow));
    ASSERT_EQ(S_OK, t.Create(folder.wstring(), firstColumn, firstRow, 4));
    ASSERT_EQ(S_OK, t.InsertTile(row, column, bytes.data(), bytes.size()));
  }
  // Reads one tile of the level folder. The bundle's origin comes last and defaults to (0, 0), so
  // a tile of another bundle needs it passed: column 8 with 4 columns per bundle is read with
  // firstColumn 8.
  std::pair<HRESULT, std::string> Read(BundleReaderCache& cache, LONG row, LONG column, LONG firstRow = 0, LONG firstColumn = 0) {
    std::string bytes;
    const HRESULT hr = cache.QueryTile(level_.wstring(), firstRow, firstColumn, 4, row, column, &bytes);
    return {hr, bytes};
  }

  fs::path dir_, level_;
};

TEST_F(OpenBundles, ABundleChangedAfterAReadIsReadAsItIsNow) {
  const struct {
    const char* name;
    // The changes are lambdas without captures, which convert to plain function pointers; they get
    // the fixture's folders as arguments for that reason.
    void (*change)(const fs::path& dir, const fs::path& level);
    HRESULT hr;
    const char* bytes;
  } cases[] = {
      // The same sizes: only the files' identity tells the new bundle from the old one.
      {"replaced by rename", [](const fs::path& dir, const fs::path& level) {
         Make(dir / "staged", 0, 0, 1, 2, "new!");
         // rename puts the staged file in the place of the old one, which a reader that still has
         // it open could go on reading.
         fs::rename(dir / "staged" / "R0000C0000.bundle", level / "R0000C0000.bundle");
         fs::rename(dir / "staged" / "R0000C0000.bundlx", level / "R0000C0000.bundlx");
       }, S_OK, "new!"},
      {"removed and made again", [](const fs::path&, const fs::path& level) {
         fs::remove(level / "R0000C0000.bundle");
         fs::remove(level / "R0000C0000.bundlx");
         Make(level, 0, 0, 1, 2, "new!");
       }, S_OK, "new!"},
      {"written again by a writer", [](const fs::path&, const fs::path& level) {
         TilesTable t;
         ASSERT_EQ(S_OK, t.AcquireUpdateLock(level.wstring(), 0, 0));
         ASSERT_EQ(S_OK, t.Create(level.wstring(), 0, 0, 4));
         ASSERT_EQ(S_OK, t.InsertTile(1, 2, "newer", 5));
       }, S_OK, "newer"},
      // The same size within the same clock tick: only the write itself tells.
      {"written again by a writer, the same size", [](const fs::path&, const fs::path& level) {
         TilesTable t;
         ASSERT_EQ(S_OK, t.AcquireUpdateLock(level.wstring(), 0, 0));
         ASSERT_EQ(S_OK, t.Create(level.wstring(), 0, 0, 4));
         ASSERT_EQ(S_OK, t.InsertTile(1, 2, "OLD!", 4));
       }, S_OK, "OLD!"},
      {"written again by another process", [](const fs::path&, const fs::path& level) {
         // The child has its own copy of memory, so nothing it does can notify the parent's cache
         // directly; the change has to be noticed through the files.
         const pid_t child = fork();
         ASSERT_GE(child, 0);
         if (child == 0) {
           TilesTable t;
           // _exit ends the child without running the test program's exit handlers or flushing its
           // copied buffers. The result travels back as the exit status, 0 only if all three calls
           // succeeded.
           _exit(t.AcquireUpdateLock(level.wstring(), 0, 0) == S_OK && t.Create(level.wstring(), 0, 0, 4) == S_OK &&
                         t.InsertTile(1, 2, "theirs", 6) == S_OK ? 0 : 1);
         }
         int status = 1;
         ASSERT_EQ(child, waitpid(child, &status, 0));
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
       }, S_OK, "theirs"},
      {"removed and made again by a writer", [](const fs::path&, const fs::path& level) {
         {
           // The inner block ends this table before Make takes the lock for the same bundle with a
           // table of its own.
           TilesTable t;
           ASSERT_EQ(S_OK, t.AcquireUpdateLock(level.wstring(), 0, 0));
           ASSERT_EQ(S_OK, t.Create(level.wstring(), 0, 0, 4));
           ASSERT_EQ(S_OK, t.DeleteOnDisk());
         }
         Make(level, 0, 0, 1, 2, "new!");
       }, S_OK, "new!"},
      {"tile bytes changed in place", [](const fs::path&, const fs::path& level) {
         std::fstream f(level / "R0000C0000.bundle", std::ios::in | std::ios::out | std::ios::binary);
         // Overwrites the second byte from the end and leaves the file size as it was. The altered
         // bytes must not be handed out, so the read is expected to give S_FALSE and an empty
         // string.
         f.seekp(-2, std::ios::end);
         f.put('?');
       }, S_FALSE, ""},
      {"level folder replaced by rename", [](const fs::path& dir, const fs::path& level) {
         Make(dir / "staged", 0, 0, 1, 2, "new!");
         // The old bundle files stay intact under another name, so a handle kept open on them
         // remains valid; only looking the path up again leads to the new bundle.
         fs::rename(level, dir / "old");
         fs::rename(dir / "staged", level);
       }, S_OK, "new!"},
      {"a folder above replaced by rename", [](const fs::path& dir, const fs::path& level) {
         Make(dir / "next" / "L01", 0, 0, 1, 2, "new!");
         // The same one step higher: here neither the bundle files nor their own folder is
         // touched, only the parent's name.
         fs::rename(level.parent_path(), dir / "old");
         fs::rename(dir / "next", level.parent_path());
       }, S_OK, "new!"},
      {"data cut to its header", [](const fs::path&, const fs::path& level) {
         // The index is left as it was, so it outlives the tile data it refers to.
         fs::resize_file(level / "R0000C0000.bundle", 16);
       }, S_FALSE, ""},
      {"index cut before the entry", [](const fs::path&, const fs::path& level) {
         fs::resize_file(level / "R0000C0000.bundlx", 40);
       }, S_FALSE, ""},
      {"index replaced by one not ours", [](const fs::path&, const fs::path& level) {
         // The temporary stream is closed at the end of this statement, so all 288 filler bytes
         // are written before the rename.
         std::ofstream(level / "R0000C0000.bundlx.new", std::ios::binary) << std::string(32 + 16 * 16, 'z');
         fs::rename(level / "R0000C0000.bundlx.new", level / "R0000C0000.bundlx");
       }, S_FALSE, ""},
      {"removed", [](const fs::path&, const fs::path& level) {
         // The data file stays behind; without its index the tile counts as absent, not as an
         // error.
         fs::remove(level / "R0000C0000.bundlx");
       }, S_FALSE, ""},
  };
  for (const auto& c : cases) {
    // Some cases leave folders such as "old" behind, and renaming a folder onto a non-empty one
    // fails, so each case starts from an empty tree and a new cache.
    fs::remove_all(dir_);
    fs::create_directories(level_);
    Make(level_, 0, 0, 1, 2, "old!");
    BundleReaderCache cache;
    // Read twice: the second read takes the record checked by the first.
    ASSERT_EQ(std::make_pair(S_OK, std::string("old!")), Read(cache, 1, 2)) << c.name;
    ASSERT_EQ(std::make_pair(S_OK, std::string("old!")), Read(cache, 1, 2)) << c.name;
    c.change(dir_, level_);
    // The same cache object is asked again without Clear, so it has to notice the change by
    // itself.
    EXPECT_EQ(std::make_pair(c.hr, std::string(c.bytes)), Read(cache, 1, 2)) << c.name;
    if (c.hr == S_OK) {
      // A neighbour in the same bundle must still be reported as absent, which shows that the new
      // index is in use and not just the one tile.
      EXPECT_EQ(S_FALSE, Read(cache, 1, 1).first) << c.name << ": a tile never written";
    }
  }
}

// Every tile a writer puts while the bundle is kept open is read at once, however quickly
// the writes follow each other.
TEST_F(OpenBundles, TilesWrittenWhileABundleIsKeptOpenAreReadAtOnce) {
  Make(level_, 0, 0, 0, 0, "first");
  BundleReaderCache cache;
  ASSERT_EQ(std::make_pair(S_OK, std::string("first")), Read(cache, 0, 0));
  TilesTable writer;
  ASSERT_EQ(S_OK, writer.AcquireUpdateLock(level_.wstring(), 0, 0));
  ASSERT_EQ(S_OK, writer.Create(level_.wstring(), 0, 0, 4));
  for (int round = 0; round < 200; ++round) {
    // Sixteen rounds visit each of the 4 x 4 tiles once, then start over: round 6 writes row 2,
    // column 1, and round 22 overwrites it.
    const LONG row = round % 4, column = (round / 4) % 4;
    char tile[8];
    // Each text is 7 characters long, "t000006" for round 6, so an overwrite never changes the
    // tile's size.
    std::snprintf(tile, sizeof tile, "t%06d", round);
    ASSERT_EQ(S_OK, writer.InsertTile(row, column, tile, 7));
    ASSERT_EQ(std::make_pair(S_OK, std::string(tile, 7)), Read(cache, row, column)) << round;
    ASSERT_EQ(std::make_pair(S_OK, std::string(tile, 7)), Read(cache, row, column)) << round;
    // Rounds 49, 99, 149 and 199 also remove the tile just read. Round 49 removes (1, 0), which
    // round 65 writes again.
    if (round % 50 == 49) {
      ASSERT_EQ(S_OK, writer.RemoveTile(row, column));
      EXPECT_EQ(S_FALSE, Read(cache, row, column).first) << round;
    }
  }
  EXPECT_EQ(1u, cache.OpenCount()) << "the bundle stayed open";
}

TEST_F(OpenBundles, KeepsAFewBundlesOpenAndNoneThatIsNotThere) {
  BundleReaderCache cache(2);
  // Three bundles side by side, starting at columns 0, 4 and 8, for a cache that holds two.
  for (LONG b = 0; b < 3; ++b) Make(level_, 0, 4 * b, 0, 4 * b, "tile " + std::to_string(b));
  EXPECT_EQ(S_FALSE, Read(cache, 4, 0, 4, 0).first) << "no such bundle";
  // A failed lookup must not take up one of the places.
  EXPECT_EQ(0u, cache.OpenCount());
  for (LONG b = 0; b < 3; ++b) EXPECT_EQ(std::make_pair(S_OK, "tile " + std::to_string(b)), Read(cache, 0, 4 * b, 0, 4 * b));
  EXPECT_EQ(2u, cache.OpenCount());
  // The bundle at (0, 0) covers columns 0 to 3, so column 4 belongs to the next one.
  EXPECT_EQ(E_INVALIDARG, Read(cache, 0, 4, 0, 0).first) << "outside the bundle";
  EXPECT_EQ(E_INVALIDARG, Read(cache, 0, 0, -4, 0).first) << "no bundle starts below row 0";
  cache.Clear();
  EXPECT_EQ(0u, cache.OpenCount());
  // Clear drops the open bundles but leaves the files alone, so the next read opens the bundle
  // again.
  EXPECT_EQ(std::make_pair(S_OK, std::string("tile 0")), Read(cache, 0, 0));
}

// Readers on many threads share fewer open bundles than they read, so bundles are evicted
// while other threads still read them.
TEST_F(OpenBundles, ThreadsReadTheirOwnBytesWhileBundlesAreEvicted) {
  constexpr LONG kBundles = 5;
  // Numbers the tiles of all bundles as n = b * 16 + row * 4 + column and gives each a length of
  // its own, 500 + 97 * n. Letters repeat after 26 tiles, but the lengths differ: tiles 0 and 26
  // are both made of 'a', with 500 and 3022 bytes.
  auto tile = [](LONG b, LONG row, LONG column) {
    return std::string(500 + 97 * static_cast<size_t>(b * 16 + row * 4 + column), static_cast<char>('a' + (b * 16 + row * 4 + column) % 26));
  };
  for (LONG b = 0; b < kBundles; ++b) {
    TilesTable t;
    ASSERT_EQ(S_OK, t.AcquireUpdateLock(level_.wstring(), 4 * b, 0));
    ASSERT_EQ(S_OK, t.Create(level_.wstring(), 4 * b, 0, 4));
    for (LONG row = 0; row < 4; ++row)
      for (LONG column = 0; column < 4; ++column) {
        const std::string bytes = tile(b, row, column);
        ASSERT_EQ(S_OK, t.InsertTile(row, 4 * b + column, bytes.data(), bytes.size()));
      }
  }
  BundleReaderCache cache(2);
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int k = 0; k < 6; ++k)
    readers.emplace_back([&, k] {
      for (int round = 0; round < 200; ++round) {
        // In any one round threads 0 to 4 want five different bundles while two can stay open.
        // Round 7 in thread 3 reads bundle 0, row 1, column 2.
        const LONG b = (round + k) % kBundles, row = (round / 5) % 4, column = (round + k) % 4;
        std::string bytes;
        if (cache.QueryTile(level_.wstring(), 0, 4 * b, 4, row, 4 * b + column, &bytes) != S_OK || bytes != tile(b, row, column))
          ++wrong;
      }
    });
  // The count is final only after all threads have ended.
  for (auto& t : readers) t.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_LE(cache.OpenCount(), 2u);
}

}  // namespace
