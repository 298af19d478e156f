/*
 * Tests reading a map service's warehouse flags from JSON and deleting its materialized datasets
 * from disk. The deletion tests work on a real folder tree in a temporary directory, and the
 * deleter learns of that folder only through the installed host configuration. The fixture
 * therefore builds the tree and installs the configuration before each test, and undoes both
 * afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "Qzbase/CdwMapServiceInfo.h"
#include "Qzbase/CdwSvcDatasetsDeleter.h"
#include "Qzbase/HostConfiguration.h"
#include "Qzbase/IJSONObject.h"

namespace {
namespace fs = std::filesystem;

TEST(CdwMapServiceInfo, ReadsFlagsAndLayersAndRefusesOtherKinds) {
  CdwMapServiceInfo info;
  ASSERT_EQ(S_OK, CdwMapServiceInfo::FromJsonString(
                      LR"({"usesCdwData": true, "layersToCreateMVsFor": [0, 2], "layersToCreateSnapshotsFor": [3]})",
                      &info));
  EXPECT_TRUE(info.GetUsesCdwData());
  EXPECT_EQ((std::vector<int32_t>{0, 2}), info.GetLayersToCreateMVsFor());
  EXPECT_EQ((std::vector<int32_t>{3}), info.GetLayersToCreateSnapshotsFor());

  // Every member is optional; absent ones read as false or as an empty list.
  CdwMapServiceInfo empty;
  ASSERT_EQ(S_OK, CdwMapServiceInfo::FromJsonString(L"{}", &empty));
  EXPECT_FALSE(empty.GetUsesCdwData());
  EXPECT_TRUE(empty.GetLayersToCreateMVsFor().empty());

  // Wrong types are refused, not converted: 1 is no boolean and 1.5 no layer id. 4294967296 is 2
  // to the power of 32; cut to 32 bits it would pass as layer 0.
  for (const wchar_t* bad : {L"", L"[]", L"{\"usesCdwData\": 1}", L"{\"layersToCreateMVsFor\": 1}",
                             L"{\"layersToCreateSnapshotsFor\": [1.5]}", L"{\"layersToCreateMVsFor\": [4294967296]}"}) {
    EXPECT_EQ(E_INVALIDARG, CdwMapServiceInfo::FromJsonString(bad, &info)) << bad;
    EXPECT_TRUE(info.GetUsesCdwData());  // left as it was
  }

  // Nesting up to the JSON component's limit is read; one level more, or a million, is refused.
  auto nested = [](int levels) {
    // The outer object is one level and the arrays add levels - 1, so nested(3) gives
    // {"other":[[]]}.
    return L"{\"other\":" + std::wstring(levels - 1, L'[') + std::wstring(levels - 1, L']') + L"}";
  };
  CdwMapServiceInfo deep;
  EXPECT_EQ(S_OK, CdwMapServiceInfo::FromJsonString(nested(kQzJSONMaxDepth).c_str(), &deep));
  // The first value tests the exact limit; the second would exhaust the stack of a reader that
  // recursed without one.
  for (int levels : {kQzJSONMaxDepth + 1, 1'000'000}) {
    EXPECT_EQ(E_INVALIDARG, CdwMapServiceInfo::FromJsonString(nested(levels).c_str(), &info)) << levels;
    EXPECT_TRUE(info.GetUsesCdwData());
  }
}

// The warehouse holds one folder per document, with entries named mv_ or snapshot_ and the layer
// id.
class DatasetsDeleterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qz-cdw-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a writable string, and dir_
    // is taken from it afterwards.
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    dir_ = pattern;
    // A dataset may be a folder with content or a single file, and the deleter has to remove both.
    // mv_9 and the mv_1 of the other document are there to survive.
    fs::create_directories(dir_ / "warehouse" / "map" / "mv_1");
    std::ofstream(dir_ / "warehouse" / "map" / "mv_1" / "part") << "x";
    std::ofstream(dir_ / "warehouse" / "map" / "snapshot_2") << "x";
    std::ofstream(dir_ / "warehouse" / "map" / "mv_9") << "kept";
    fs::create_directories(dir_ / "warehouse" / "other" / "mv_1");
    Install((dir_ / "warehouse").wstring());
  }
  void TearDown() override {
    QzInstallHostConfiguration(nullptr);
    fs::remove_all(dir_);
  }
  // Installs a whole new configuration in place of the current one, so a test can change the
  // warehouse halfway.
  void Install(const std::wstring& warehouse) {
    auto c = std::make_shared<HostConfiguration>();
    c->platform.dataWarehouseDirectory = warehouse;
    QzInstallHostConfiguration(c);
  }
  fs::path dir_;
};

TEST_F(DatasetsDeleterTest, DeletesTheNamedDatasetsOfTheDocumentOnly) {
  fs::path w = dir_ / "warehouse";
  // The file name without its extension, "map", selects the folder; the directories before it play
  // no part. Layer 5 has no dataset, which is no error.
  ASSERT_EQ(S_OK, CdwSvcDatasetsDeleter::DeleteDatasets("/in/extracted/f/map.msd", {1, 5}, {2}));
  EXPECT_FALSE(fs::exists(w / "map" / "mv_1"));
  EXPECT_FALSE(fs::exists(w / "map" / "snapshot_2"));
  EXPECT_TRUE(fs::exists(w / "map" / "mv_9"));
  EXPECT_TRUE(fs::exists(w / "other" / "mv_1"));
  // Again: everything is gone already. A document without datasets has nothing to delete.
  EXPECT_EQ(S_OK, CdwSvcDatasetsDeleter::DeleteDatasets("/in/map.msd", {1}, {2}));
  EXPECT_EQ(S_OK, CdwSvcDatasetsDeleter::DeleteDatasets("/in/none.msd", {1}, {}));
  // A path that ends in a slash names no document, so this is a bad argument and not an empty job.
  EXPECT_EQ(E_INVALIDARG, CdwSvcDatasetsDeleter::DeleteDatasets("/in/", {1}, {}));
}

TEST_F(DatasetsDeleterTest, FailsWithoutAWarehouseOrWithBrokenDatasets) {
  // A plain file stands where the document's folder would be. Unlike a missing folder, this counts
  // as a failure.
  std::ofstream(dir_ / "warehouse" / "broken") << "not a folder";
  EXPECT_EQ(E_FAIL, CdwSvcDatasetsDeleter::DeleteDatasets("/in/broken.msd", {1}, {}));
  // A missing warehouse fails, while a missing document folder inside an existing warehouse
  // succeeds.
  Install((dir_ / "absent").wstring());
  EXPECT_EQ(E_FAIL, CdwSvcDatasetsDeleter::DeleteDatasets("/in/map.msd", {1}, {}));
  Install(L"");
  EXPECT_EQ(E_FAIL, CdwSvcDatasetsDeleter::DeleteDatasets("/in/map.msd", {1}, {}));
  QzInstallHostConfiguration(nullptr);
  EXPECT_EQ(E_FAIL, CdwSvcDatasetsDeleter::DeleteDatasets("/in/map.msd", {1}, {}));
  // None of the failed calls touched the datasets of the first warehouse.
  EXPECT_TRUE(fs::exists(dir_ / "warehouse" / "map" / "mv_1"));
}

}  // namespace
