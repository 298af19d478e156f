/*
 * Exercises temporary names, folder creation and deletion, and the scope-bound deleters against
 * the real file system. The fixture gives each test a fresh directory and points TMPDIR at it, so
 * temporary files and folders land where the test can check their parent and where teardown sweeps
 * them away.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "Qzbase/FileSystem.h"
#include "Qzbase/ServiceUtilities.h"

namespace {
namespace fs = std::filesystem;

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qz-files-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    dir_ = pattern;
    // A later setenv may invalidate the pointer from getenv, so the value is copied before TMPDIR
    // is overwritten.
    const char* old = std::getenv("TMPDIR");
    if (old) oldTmp_ = old;
    ::setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    // An empty copy means there is no earlier value to put back.
    if (oldTmp_.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::string oldTmp_;
};

TEST_F(FileSystemTest, TempNamesAreNewFilesOfTheirOwn) {
  std::set<fs::path> names;
  for (int i = 0; i < 20; ++i) {
    FileSystemPath name;
    ASSERT_EQ(S_OK, FileSystemUtil::GetTempName(L"inputFolder", L"zip", &name));
    EXPECT_EQ(dir_, name.parent_path());
    // With start position 0, rfind can match only at the beginning, so a result of 0 is a prefix
    // test.
    EXPECT_EQ(0u, name.filename().string().rfind("inputFolder", 0));
    EXPECT_EQ(".zip", name.extension());
    EXPECT_TRUE(fs::is_regular_file(name));
    EXPECT_EQ(0u, fs::file_size(name));
    names.insert(name);
  }
  // The set drops duplicates, so 20 entries prove 20 different names.
  EXPECT_EQ(20u, names.size());
  FileSystemPath name;
  // A prefix with a path separator could lead out of the temporary folder. It is refused and the
  // output stays empty.
  EXPECT_EQ(E_INVALIDARG, FileSystemUtil::GetTempName(L"../x", L"zip", &name));
  EXPECT_TRUE(name.empty());
}

TEST_F(FileSystemTest, DeleteDirectoryRemovesLinksWithoutFollowingThem) {
  fs::create_directories(dir_ / "keep");
  std::ofstream(dir_ / "keep" / "file") << "x";
  fs::create_directories(dir_ / "gone" / "sub");
  std::ofstream(dir_ / "gone" / "sub" / "file") << "x";
  // The link points at a sibling of the doomed folder, so a deletion that followed it would take
  // keep/file along.
  fs::create_directory_symlink(dir_ / "keep", dir_ / "gone" / "link");
  EXPECT_EQ(S_OK, File::DeleteDirectory(dir_ / "gone"));
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
  EXPECT_TRUE(fs::exists(dir_ / "keep" / "file"));
  // A folder that is already gone counts as S_FALSE, which is not a failure code.
  EXPECT_EQ(S_FALSE, File::DeleteDirectory(dir_ / "gone"));
}

TEST_F(FileSystemTest, CreateDirectoryMakesOneRealFolder) {
  EXPECT_TRUE(File::CreateDirectoryW(dir_ / "made"));
  EXPECT_TRUE(fs::is_directory(dir_ / "made"));
  EXPECT_TRUE(File::CreateDirectoryW(dir_ / "made"));  // already a folder
  // Just the last component is made; a missing parent is not filled in.
  EXPECT_FALSE(File::CreateDirectoryW(dir_ / "no" / "parent"));
  std::ofstream(dir_ / "file") << "x";
  EXPECT_FALSE(File::CreateDirectoryW(dir_ / "file"));
  // A link to a folder is not taken for one.
  fs::create_directory_symlink(dir_ / "made", dir_ / "link");
  EXPECT_FALSE(File::CreateDirectoryW(dir_ / "link"));
  EXPECT_FALSE(File::CreateDirectoryW(FileSystemPath()));

  EXPECT_EQ(FileSystemPath("/data/tiles").AppendFile(L"city.tpk").string(), "/data/tiles/city.tpk");
  // A leading slash does not make the appended name replace the folder, as operator/ of
  // std::filesystem would.
  EXPECT_EQ(FileSystemPath("/data/tiles").AppendFile(L"/etc/x").string(), "/data/tiles/etc/x");
  EXPECT_EQ(FileSystemPath("/data/tiles").AppendFile(nullptr).string(), "/data/tiles");
}

TEST_F(FileSystemTest, TempFolderAndAutoDeletion) {
  FileSystemPath folder, other;
  ASSERT_EQ(S_OK, ServiceUtilities::CreateTempFolder(&folder));
  ASSERT_EQ(S_OK, ServiceUtilities::CreateTempFolder(&other));
  EXPECT_NE(folder, other);
  EXPECT_EQ(dir_, folder.parent_path());
  EXPECT_TRUE(fs::is_directory(folder));
  {
    ServiceUtilities::AutoDeleteFolder holder(folder);
    fs::create_directories(folder / "a" / "b");
    std::ofstream(folder / "a" / "b" / "c") << "x";
  }
  EXPECT_FALSE(fs::exists(folder));

  FileSystemPath file = dir_ / "file";
  std::ofstream(file) << "x";
  {
    ServiceUtilities::AutoDeleteFile holder(file);
    holder.Delete();
    EXPECT_FALSE(fs::exists(file));
    std::ofstream(file) << "made again";  // a second deletion is not attempted
  }
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
