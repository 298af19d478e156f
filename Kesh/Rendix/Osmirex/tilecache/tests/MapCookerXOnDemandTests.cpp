// Missing tiles of an on-demand cache: the supertile is drawn once under its locks, both
// locks are free again on every path, and a request that cannot get them within its wait
// draws nothing and fails.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <Carto/ServiceDescription.h>
#include <Formix/ClassIds.h>
#include <Formix/SpatialReference.h>
#include <Plandra/FileLock.h>
#include <Plandra/TilesTable.h>
#include <Plandra/TilingScheme.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>
#include <ole/refcounted.h>

#include "FakeMapServer.h"
#include "frame/ClassFactory.h"
#include "tilecache/MapCookerX.h"

namespace {

namespace fs = std::filesystem;
using ovra::MapCookerX;

// Each tile's bytes name its place in the supertile ("column,row"); or every tile fails.
class Tiles final : public FakeSupertile {
 public:
  // A failing supertile is still handed out as usual; the flag only makes its tiles unreadable.
  explicit Tiles(bool fail) : fail_(fail) {}
  HRESULT GetTile(LONG column, LONG row, IStream* stream) override {
    // The export has already succeeded and been counted by the time a tile is asked for, so this
    // stands for a drawing that fails late, while the locks are held.
    if (fail_) return E_FAIL;
    const std::string data = std::to_string(column) + "," + std::to_string(row);
    ULONG written = 0;
    return stream->Write(data.data(), static_cast<ULONG>(data.size()), &written);
  }

 private:
  bool fail_;
};

// A map over (-1000, -1000, 1000, 1000) in 3857 that counts its supertile exports.
class Service final : public FakeMapServer {
 public:
  Service() {
    info_ = Make<IMapServerInfo>(carto::CLSID_MapServerInfo);
    auto extent = Make<IEnvelope>(formix::CLSID_Envelope);
    extent->PutCoords(-1000, -1000, 1000, 1000);
    auto factory = Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
    ComPtr<ISpatialReference> sr;
    factory->CreateSpatialReference(3857, sr.GetAddressOf());
    extent->putref_SpatialReference(sr.get());
    info_->put_FullExtent(extent.get());
  }
  // Counts the call before anything else, so an export whose tiles then fail still counts as 1, as
  // the drawingFails case expects.
  HRESULT ExportSupertile(BSTR, LONG, IUnknown*, IUnknown*, VARIANT_BOOL, double, IUnknown** supertile) override {
    ++exports;
    *supertile = static_cast<IMapServerTiles*>(new Tiles(failTiles));
    return S_OK;
  }

  int exports = 0;
  bool failTiles = false;
};

// Levels 0-2 of 100-pixel tiles over the map: 2, 4 and 8 tiles a side; supertiles of
// 4 x 4 tiles. Tile (row 5, column 6) of level 2 lies in the supertile at (4, 4).
class OnDemand : public ::testing::TestWithParam<LONG> {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the folder's name is read from pattern after
    // the call.
    std::string pattern = (fs::temp_directory_path() / "on-demand-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    top_ = pattern;
    fs::create_directories(top_ / "Layers" / "_alllayers");
    plandra::TilingScheme s;
    s.wkid = 3857;
    s.originX = -1000;
    s.originY = 1000;
    s.tileCols = s.tileRows = 100;
    // At level 2 a pixel is 2.5 units and a tile 250, so the map of 2000 units holds 8 tiles a
    // side and the last valid row or column is 7.
    for (LONG i = 0; i < 3; ++i) s.levels.push_back({i, 1000.0 / (1 << i), 10.0 / (1 << i)});
    s.format = L"PNG32";
    // The suite runs once for each storage format. With 1 each tile is a file of its own and there
    // is no bundle to lock; with 0 tiles go into bundles.
    s.storageFormat = GetParam();
    std::wstring why;
    ASSERT_EQ(S_OK, plandra::WriteConfXML((top_ / "Layers" / "conf.xml").wstring(), s, &why));
    service_.Attach(new Service());
    ComPtr<IClassFactory> factory;
    factory.Attach(new ovra::ClassFactory<MapCookerX>());
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IMapCookerX, cooker_.OutVoid()));
    ASSERT_EQ(S_OK, cooker_->Connect(BString(top_.wstring()), BString(L"Layers"), service_.get()));
    cooker_.As<IMapCooker>()->put_CacheOnDemand(VARIANT_TRUE);
    // A request gives up on a held lock after this wait, so it bounds how long the held-lock cases
    // take.
    static_cast<MapCookerX*>(cooker_.get())->SetOnDemandWaitSeconds(1);
  }
  void TearDown() override { fs::remove_all(top_); }

  // Takes the row before the column, the reverse of the supertile's GetTile. The text stays empty
  // when no array came back.
  std::pair<HRESULT, std::string> Read(LONG level, LONG row, LONG column) {
    SAFEARRAY* tile = nullptr;
    const HRESULT hr = cooker_->GetTile(nullptr, level, row, column, &tile);
    std::string bytes;
    if (tile) {
      void* data = nullptr;
      // Starting at -1 makes the length upper + 1 come out as 0 if the bound cannot be read.
      LONG upper = -1;
      SafeArrayGetUBound(tile, 1, &upper);
      SafeArrayAccessData(tile, &data);
      bytes.assign(static_cast<const char*>(data), static_cast<size_t>(upper + 1));
      SafeArrayUnaccessData(tile);
      SafeArrayDestroy(tile);
    }
    return {hr, bytes};
  }
  fs::path Level2() const { return top_ / "Layers" / "_alllayers" / "L02"; }
  // Whether both locks of the supertile at (4, 4) can be taken now.
  bool LocksFree() {
    plandra::FileLock supertile;
    plandra::CacheUtils::TilesTable bundle;
    // Exploded storage has no bundle lock, so it counts as free. If the bundle lock is taken, the
    // supertile lock is not tried.
    const bool bundleFree = GetParam() == 1 || bundle.AcquireUpdateLock(Level2().wstring(), 0, 0) == S_OK;
    // The lock's key packs the supertile's start into 64 bits, 4 in the high half and 4 in the low
    // half. It must match the key the cooker uses, or the probe would test an unrelated lock.
    return bundleFree && supertile.Acquire((Level2() / "supertiles.lock").wstring(), (uint64_t{4} << 32) | 4, false) == S_OK;
  }

  fs::path top_;
  ComPtr<Service> service_;
  ComPtr<IMapCookerX> cooker_;
};

TEST_P(OnDemand, AMissingTilesSupertileIsDrawnOnceAndStored) {
  // Row 5, column 6 lies in the supertile starting at (4, 4): column 6 - 4 = 2 and row 5 - 4 = 1,
  // hence "2,1".
  auto [hr, bytes] = Read(2, 5, 6);
  ASSERT_EQ(S_OK, hr);
  EXPECT_EQ("2,1", bytes) << "the tile two columns and one row into its supertile";
  EXPECT_EQ(1, service_->exports);
  EXPECT_TRUE(LocksFree());
  // Two opposite corners and one off the diagonal: row 4, column 7 must give "3,0", which swapped
  // rows and columns would turn into "0,3".
  const struct {
    LONG row, column;
    const char* bytes;
  } sameSupertile[] = {{4, 4, "0,0"}, {7, 7, "3,3"}, {4, 7, "3,0"}};
  for (const auto& c : sameSupertile) {
    auto [again, tile] = Read(2, c.row, c.column);
    EXPECT_EQ(S_OK, again);
    EXPECT_EQ(c.bytes, tile);
  }
  EXPECT_EQ(1, service_->exports) << "the rest of the supertile was stored with it";
}

TEST_P(OnDemand, ATileThatCannotBeMadeFailsAndLeavesBothLocksFree) {
  // Each row says which lock the test holds, whether tiles fail, whether on-demand drawing is on,
  // the address asked for and the exports expected. Column 8 is the first one past level 2, and
  // level 3 the first one past the scheme.
  const struct {
    const char* name;
    bool holdSupertile, holdBundle, failTiles, onDemand;
    LONG level, row, column;
    int exports;
  } cases[] = {
      {"supertileHeldElsewhere", true, false, false, true, 2, 5, 6, 0},
      {"bundleHeldElsewhere", false, true, false, true, 2, 5, 6, 0},
      {"drawingFails", false, false, true, true, 2, 5, 6, 1},
      {"notOnDemand", false, false, false, false, 2, 5, 6, 0},
      {"columnPastTheExtent", false, false, false, true, 2, 5, 8, 0},
      {"levelPastTheCache", false, false, false, true, 3, 0, 0, 0},
      {"largestRow", false, false, false, true, 2, INT32_MAX, 0, 0},
  };
  for (const auto& c : cases) {
    if (c.holdBundle && GetParam() == 1) continue;  // exploded files have no bundle
    // The service is shared by all the cases, so its count starts again for each.
    service_->exports = 0;
    service_->failTiles = c.failTiles;
    cooker_.As<IMapCooker>()->put_CacheOnDemand(c.onDemand ? VARIANT_TRUE : VARIANT_FALSE);
    // The lock file lives in the level folder, which has to exist before the test can take the
    // lock itself.
    fs::create_directories(Level2());
    // Declared outside the conditions so that a lock taken below is still held during Read.
    plandra::FileLock supertile;
    plandra::CacheUtils::TilesTable bundle;
    if (c.holdSupertile) {
      // The holder is another object in the same process, so the lock has to exclude objects from
      // each other and not just processes.
      ASSERT_EQ(S_OK, supertile.Acquire((Level2() / "supertiles.lock").wstring(), (uint64_t{4} << 32) | 4, false));
    }
    if (c.holdBundle) {
      ASSERT_EQ(S_OK, bundle.AcquireUpdateLock(Level2().wstring(), 0, 0));
    }
    EXPECT_EQ(E_FAIL, Read(c.level, c.row, c.column).first) << c.name;
    EXPECT_EQ(c.exports, service_->exports) << c.name << ": nothing is drawn without both locks";
    // The test's own locks go first; otherwise LocksFree would run into them instead of showing
    // what the cooker left behind.
    supertile.Release();
    bundle.ReleaseUpdateLock();
    EXPECT_TRUE(LocksFree()) << c.name;
    // Clears the level so that nothing stored or locked in one case can affect the next.
    fs::remove_all(Level2());
  }
  // The levelPastTheCache case must be turned down before a folder is made for its level.
  EXPECT_FALSE(fs::exists(top_ / "Layers" / "_alllayers" / "L03"));
}

// 0 exploded files, 1 compact bundles.
INSTANTIATE_TEST_SUITE_P(Storage, OnDemand, ::testing::Values(0, 1));

}  // namespace
