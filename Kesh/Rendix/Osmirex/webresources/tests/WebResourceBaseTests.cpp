/*
 * Runs WebResourceBase on real files: it groups the files below a root folder into batches by size
 * and count, zips them, writes JSON files and manages its working folder. The fixture gives each
 * test an output folder and a root folder; a test fills the root, calls Init and then has Archives
 * zip it. Results are checked from outside with unzip, 7z and gzip. The last test stands apart and
 * checks the string array helper on which the returned archive list rests.
 */
#include <sys/stat.h>

#include <Qzbase/BString.h>
#include <Qzbase/ServerLogger.h>

#include "frame/TypedCreators.h"
#include "webresources/SafeArrayOfBSTR.h"
#include "webresources/WebResourceBase.h"
#include "WebStyleTestSupport.h"

namespace {

using namespace webstyletest;
using ovra::ArchiveBatch;
using ovra::SafeArrayOfBSTR;
using ovra::WebResourceBase;

// Size limits are passed as whole numbers of this decimal unit, so a limit of 100 means
// 100,000,000 bytes.
constexpr uintmax_t MB = 1000000;

class WebResourceBaseTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    fs::create_directories(dir_ / "out");
    root_ = dir_ / "root";
    fs::create_directories(root_);
  }
  // The limit is in megabytes. An ASSERT that fails in here ends only this helper; the calling
  // test goes on.
  void Init(int32_t limit, bool compress = false) {
    ASSERT_TRUE(base_.InitFolder(nullptr, (dir_ / "out").wstring(), L"", true, compress, true, limit));
  }
  std::vector<std::wstring> Archives(HRESULT* hr) {
    // The root is set again on every call, so a test can change root_ between two calls.
    base_.SetResourceRoot(root_.wstring());
    SAFEARRAY* array = nullptr;
    *hr = base_.ZipResources(&array);
    std::vector<std::wstring> paths;
    // An array left null gives an empty list, just as an empty array does; hr tells success from
    // failure.
    if (array) {
      BSTR* data = static_cast<BSTR*>(array->pvData);
      for (LONG i = 0; i < SafeArrayOfBSTR::Count(&array); ++i) paths.emplace_back(data[i]);
      // Destroying the array frees its strings too, so they are copied into paths before this.
      SafeArrayDestroy(array);
    }
    return paths;
  }
  WebResourceBase base_;
  fs::path root_;
};

// One set of files and the batches expected from it. A limit or filesPerArchive of -1 means
// unlimited; batchFiles holds the number of files of each batch, in order.
struct BatchCase {
  const char* label;
  std::vector<uintmax_t> fileBytes;
  int32_t limit;
  int32_t filesPerArchive;
  size_t leftOut;  // files over the size limit, named in the warnings
  std::vector<size_t> batchFiles;
};

// A batch closes when the next file would take it over either limit. 150 files at 100 per archive
// give 100 and 50; 60 MB and 50 MB add up to 110 and are split, while 50 and 50 meet the limit of
// 100 exactly and stay together. A file that is over the limit by itself goes into no batch and
// leaves a warning.
TEST_F(WebResourceBaseTest, SplitsFilesIntoBatchesBySizeAndCount) {
  const BatchCase cases[] = {
      {"150 small files", std::vector<uintmax_t>(150, 10), 100, 100, 0, {100, 50}},
      {"60 and 50 MB", {60 * MB, 50 * MB}, 100, 100, 0, {1, 1}},
      {"a file over the limit is left out", {120 * MB, 10}, 100, 100, 1, {1}},
      {"no size limit", {60 * MB, 60 * MB, 60 * MB}, -1, 100, 0, {3}},
      {"no file limit", std::vector<uintmax_t>(150, 10), -1, -1, 0, {150}},
      {"limit 0 leaves out a non-empty file", {1}, 0, 100, 1, {}},
      {"limit 0 keeps empty files", {0, 0}, 0, 100, 0, {2}},
      {"exactly at the limit", {50 * MB, 50 * MB}, 100, 100, 0, {2}},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Files of the previous case would otherwise be counted in this one.
    fs::remove_all(root_);
    // Counting from 1000 gives names of equal width, so they sort by index. f1000 is the first
    // file, which is the one left out in both cases that expect a warning.
    for (size_t i = 0; i < c.fileBytes.size(); ++i) SparseFile(root_ / ("f" + std::to_string(1000 + i)), c.fileBytes[i]);
    WebResourceBase base;  // fresh warnings for each case
    ASSERT_TRUE(base.InitFolder(nullptr, (dir_ / "out").wstring(), L"", true, false, true, c.limit));
    base.SetFilesPerArchive(c.filesPerArchive);
    std::vector<ArchiveBatch> batches;
    EXPECT_TRUE(base.CollectArchiveBatches(root_.wstring(), batches));
    // This is an ASSERT because Warnings()[0] below must not be read from an empty list.
    ASSERT_EQ(c.leftOut, base.Warnings().size());
    if (c.leftOut) {
      EXPECT_NE(base.Warnings()[0].find(L"f1000"), std::wstring::npos) << "the warning names the file";
    }
    std::vector<size_t> counts;
    for (const ArchiveBatch& b : batches) counts.push_back(b.files.size());
    EXPECT_EQ(counts, c.batchFiles);
  }
}

// Entries are named by their path below the root, with forward slashes. A single batch gives the
// plain name resources.zip, without a number.
TEST_F(WebResourceBaseTest, ArchivesKeepNestedPathsStored) {
  WriteFile(root_ / "modifications" / "a.json", "{}");
  WriteFile(root_ / "b.json", "{\"x\":1}");
  Init(100);
  HRESULT hr = E_FAIL;
  const std::vector<std::wstring> paths = Archives(&hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(fs::path(paths[0]).filename(), "resources.zip");
  EXPECT_EQ(ZipEntries(paths[0]), (std::vector<std::string>{"b.json", "modifications/a.json"}));
  // "Stored" is the method unzip lists for an entry that was packed without compression.
  EXPECT_NE(Shell("unzip -v '" + fs::path(paths[0]).string() + "'").find("Stored"), std::string::npos);
  int status = -1;
  Shell("7z t '" + fs::path(paths[0]).string() + "'", &status);
  EXPECT_EQ(status, 0);
}

// No count per archive is set here, so the split into 100 and 50 also fixes the default of 100.
// With more than one archive the names are numbered from 1.
TEST_F(WebResourceBaseTest, ManyFilesGiveNumberedArchives) {
  for (int i = 0; i < 150; ++i) WriteFile(root_ / ("s" + std::to_string(1000 + i) + ".json"), "{}");
  Init(100);
  HRESULT hr = E_FAIL;
  const std::vector<std::wstring> paths = Archives(&hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(fs::path(paths[0]).filename(), "resources_1.zip");
  EXPECT_EQ(ZipEntries(paths[0]).size(), 100u);
  EXPECT_EQ(ZipEntries(paths[1]).size(), 50u);
}

TEST_F(WebResourceBaseTest, OversizedFileIsLeftOutOfTheArchiveWithAWarning) {
  SparseFile(root_ / "big.glb", 120 * MB);
  WriteFile(root_ / "small.json", "{}");
  auto sink = std::make_shared<QzCapturingLogSink>();
  // The log sink and level are shared beyond this test, so both are saved here and put back before
  // the checks; a failing ASSERT returns at once and would otherwise leave the capturing sink in
  // place.
  const std::shared_ptr<QzLogSink> previous = QzGetLogSink();
  const int level = QzGetLogLevel();
  QzSetLogSink(sink);
  QzSetLogLevel(2);
  Init(100);
  HRESULT hr = E_FAIL;
  const std::vector<std::wstring> paths = Archives(&hr);
  QzSetLogLevel(level);
  QzSetLogSink(previous);
  EXPECT_EQ(hr, S_OK);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(ZipEntries(paths[0]), (std::vector<std::string>{"small.json"}));
  EXPECT_TRUE(sink->Mentions(L"big.glb")) << "the warning names the file";
}

// Having nothing to zip counts as success. The list in the loop holds copies of the paths, so
// assigning root_ inside it does not change what is iterated.
TEST_F(WebResourceBaseTest, EmptyOrMissingRootGivesEmptyArray) {
  Init(100);
  for (const fs::path& root : {root_, dir_ / "missing"}) {
    root_ = root;
    HRESULT hr = E_FAIL;
    EXPECT_TRUE(Archives(&hr).empty());
    EXPECT_EQ(hr, S_OK);
  }
  EXPECT_EQ(base_.ZipResources(nullptr), E_POINTER);
}

// 1,500,000 characters take at least 1.5 MB on disk, over the limit of 1. The write then reports
// failure and leaves no partial result under the name.
TEST_F(WebResourceBaseTest, JsonOverTheLimitIsDeleted) {
  Init(1);
  ComPtr<IJSONObject> object = ovra::CreateJSONObject();
  ASSERT_TRUE(object);
  ASSERT_EQ(object->AddString(BString(L"text").get(), BString(std::wstring(1500000, L'x')).get()), S_OK);
  const fs::path path = dir_ / "big.json";
  EXPECT_EQ(base_.WriteJSONFile(object, path.wstring()), E_FAIL);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(base_.WriteJSONFile(nullptr, path.wstring()), E_INVALIDARG);
}

TEST_F(WebResourceBaseTest, CompressedJsonIsGzip) {
  Init(100, true);
  ComPtr<IJSONObject> object = ovra::CreateJSONObject();
  ASSERT_TRUE(object);
  object->AddString(BString(L"name").get(), BString(L"\u00e4\U0001F600").get());
  const fs::path path = dir_ / "a.json.gz";
  ASSERT_EQ(base_.WriteJSONFile(object, path.wstring()), S_OK);
  EXPECT_TRUE(GzipOk(path));
  EXPECT_EQ(Shell("gzip -dc '" + path.string() + "'"), "{\"name\":\"\xc3\xa4\xf0\x9f\x98\x80\"}");
}

// Each reset makes a folder under a new name and removes the one before, so a path taken from
// WorkingFolder() is stale after the next reset.
TEST_F(WebResourceBaseTest, WorkingFolderIsMadeOwnerOnly) {
  ASSERT_TRUE(base_.ResetTempFolder());
  const fs::path first = base_.WorkingFolder();
  struct stat st {};
  ASSERT_EQ(stat(first.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits that st_mode also carries; 0700 leaves group and others
  // without access.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(base_.ResetTempFolder());
  EXPECT_NE(fs::path(base_.WorkingFolder()), first);
  EXPECT_FALSE(fs::exists(first));
}

// A prefix without a final slash gets one, so names can be appended directly. An empty prefix
// stays empty and does not become "/".
TEST_F(WebResourceBaseTest, InitFolderNeedsAnOutputFolderAndEndsThePrefix) {
  EXPECT_FALSE(base_.InitFolder(nullptr, L"", L"http://h/p", true, false, false, 5));
  ASSERT_TRUE(base_.InitFolder(nullptr, L"/o", L"http://h/p", true, false, false, 5));
  EXPECT_EQ(base_.URLPrefix(), L"http://h/p/");
  ASSERT_TRUE(base_.InitFolder(nullptr, L"/o", L"", true, false, false, 5));
  EXPECT_EQ(base_.URLPrefix(), L"");
}

// The helper works on the address of the caller's pointer. Create refuses a pointer that already
// holds an array, and after Resize to 2 only the indexes 0 and 1 are accepted. Destroy sets the
// pointer to null, which makes a second Destroy harmless, whereas Count on null throws.
TEST(SafeArrayOfBSTRTest, GuardsItsHolder) {
  SAFEARRAY* array = nullptr;
  ASSERT_EQ(SafeArrayOfBSTR::Create(&array), S_OK);
  EXPECT_EQ(SafeArrayOfBSTR::Create(&array), E_FAIL);
  EXPECT_EQ(SafeArrayOfBSTR::Count(&array), 0);
  ASSERT_EQ(SafeArrayOfBSTR::Resize(&array, 2, 0), S_OK);
  BString text(L"a");
  EXPECT_EQ(SafeArrayOfBSTR::Set(&array, 1, text.get()), S_OK);
  EXPECT_EQ(SafeArrayOfBSTR::Set(&array, 1, text.get()), S_OK) << "replacing frees the old element";
  EXPECT_EQ(SafeArrayOfBSTR::Set(&array, 2, text.get()), E_INVALIDARG);
  EXPECT_EQ(SafeArrayOfBSTR::Set(&array, -1, text.get()), E_INVALIDARG);
  EXPECT_EQ(SafeArrayOfBSTR::Set(&array, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayOfBSTR::Count(&array), 2);
  EXPECT_EQ(SafeArrayOfBSTR::Destroy(&array), S_OK);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(SafeArrayOfBSTR::Destroy(&array), S_OK);
  EXPECT_THROW(SafeArrayOfBSTR::Count(&array), ovra::SafeArrayError);
}

}  // namespace
