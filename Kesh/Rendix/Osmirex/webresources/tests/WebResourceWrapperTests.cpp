/*
 * Drives the wrapper through its COM interface, from Init over the writers it hands out to the
 * resource count and the archives. The fixture builds on a document repository: WriteStyleItem
 * writes through the web style, and WriteModifications writes scene layer changes and collects the
 * URLs put into the layer JSON. Both need a successful Init first. Tests then compare the count,
 * the archive paths and the zip entries with what was written.
 */
#include <Mervel/StyleGallery.h>
#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "TestSupport.h"
#include "webresources/WebResourceWrapper.h"
#include "WebItemTestSupport.h"

namespace {

using namespace webitemtest;

// Copies the strings out and destroys the array, so the caller must not use it afterwards. Null
// gives an empty list; it is tested before Count, which throws on null.
std::vector<std::wstring> Paths(SAFEARRAY* array) {
  std::vector<std::wstring> paths;
  SAFEARRAY* holder = array;
  const LONG count = array ? ovra::SafeArrayOfBSTR::Count(&holder) : 0;
  for (LONG i = 0; i < count; ++i) {
    BSTR text = nullptr;
    // SafeArrayGetElement returns a copy of the string, which is why each one is freed here as
    // well as the array itself. SysFreeString accepts null, so a failed read needs no branch.
    if (SUCCEEDED(SafeArrayGetElement(array, &i, &text)) && text) paths.emplace_back(text, SysStringLen(text));
    SysFreeString(text);
  }
  if (array) SafeArrayDestroy(array);
  return paths;
}

class WrapperTest : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    auto* object = new ovra::WebResourceWrapper(nullptr);
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IWebResourceWrapper, wrapper_.OutVoid()));
    // QueryInterface took a reference for wrapper_; this gives up the one held since creation, so
    // the wrapper goes when wrapper_ lets go.
    static_cast<IWebResourceWrapper*>(object)->Release();
  }
  HRESULT Init(VARIANT_BOOL compress = VARIANT_FALSE) {
    return wrapper_->Init(repository_, BString(out_.wstring()).get(), BString(L"http://host/items/7").get(),
                          VARIANT_TRUE, compress, VARIANT_TRUE, 100);
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns one.
  ULONG Count() {
    ULONG count = 0;
    EXPECT_EQ(S_OK, wrapper_->get_ResourceCount(&count));
    return count;
  }
  // The first item of the sample tree style, written through the wrapper's web style.
  void WriteStyleItem() {
    ComPtr<IWebStyle> style;
    ASSERT_EQ(S_OK, wrapper_->get_WebStyle(&style));
    ASSERT_TRUE(style);
    ASSERT_EQ(S_OK, style->put_Web2DOnly(VARIANT_TRUE));
    ComPtr<IStyleGallery> gallery;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_StyleGallery, nullptr, CLSCTX_ALL, IID_IStyleGallery, gallery.OutVoid()));
    const BString file((ovra::test::SamplesDir() / "trees-style.json").wstring());
    // The style has to be loaded before get_Items can be asked for the items of this file.
    ASSERT_EQ(S_OK, gallery->LoadStyle(file.get(), VARIANT_TRUE));
    ComPtr<IEnumStyleGalleryItem> items;
    ComPtr<IStyleGalleryItem> item;
    ASSERT_EQ(S_OK, gallery->get_Items(BString(L"").get(), file.get(), &items));
    ASSERT_EQ(S_OK, items->Next(&item));
    ASSERT_EQ(S_OK, style->WriteStyleItems(item));
  }
  // Both tables are written whatever is asked for; the list only chooses which of them get a
  // layer. The second WriteParts call opens the geopackage made by the first and adds its table
  // there.
  void WriteModifications(const std::vector<std::string>& tables) {
    WriteParts(dir_ / "scene.gpkg", "parts", {{0, 1, 1}});
    WriteParts(dir_ / "scene.gpkg", "others", {{2, 0, 2}});
    ComPtr<IWebSceneLayerModificationResource> modifications;
    ASSERT_EQ(S_OK, wrapper_->get_ModificationResource(&modifications));
    ASSERT_TRUE(modifications);
    for (const std::string& table : tables) {
      const std::wstring uri = L"CIMPATH=layer/" + ole::FromUtf8(table) + L".json";
      // Write receives only the URI, so the layer definition has to be in the repository before it
      // is called.
      AddDefinition(uri, SceneLayer(table));
      // The layer starts as an empty JSON object; Write adds the "modifications" member, whose URL
      // is read back below.
      ComPtr<IJSONObject> layer = ovra::CreateJSONObject();
      ASSERT_EQ(S_OK, modifications->Write(BString(uri).get(), layer, VARIANT_TRUE));
      BString url;
      VARIANT_BOOL found = VARIANT_FALSE;
      ASSERT_EQ(S_OK, layer->GetString(BString(L"modifications").get(), url.Out(), &found));
      urls_.push_back(url.ToUtf8());
    }
  }
  ComPtr<IWebResourceWrapper> wrapper_;
  std::vector<std::string> urls_;
};

// Each case spoils one argument and keeps the others valid; null and empty strings are refused
// alike. These failed calls must leave the wrapper as it was: get_WebStyle then still succeeds but
// yields null, so a caller has to test the pointer and not just the HRESULT.
TEST_F(WrapperTest, InitNeedsRepositoryFolderAndPrefix) {
  const BString folder(out_.wstring()), prefix(L"http://host/items/7"), empty(L"");
  struct Case {
    ICIMRepository* repository;
    BSTR folder, prefix;
  } cases[] = {{nullptr, folder.get(), prefix.get()}, {repository_, nullptr, prefix.get()},
               {repository_, empty.get(), prefix.get()}, {repository_, folder.get(), nullptr},
               {repository_, folder.get(), empty.get()}};
  for (const Case& c : cases)
    EXPECT_EQ(E_INVALIDARG, wrapper_->Init(c.repository, c.folder, c.prefix, VARIANT_TRUE, VARIANT_TRUE, VARIANT_TRUE, 100));
  ComPtr<IWebStyle> style;
  EXPECT_EQ(S_OK, wrapper_->get_WebStyle(&style));
  EXPECT_FALSE(style) << "no writer before Init";
  EXPECT_EQ(E_POINTER, wrapper_->get_WebStyle(nullptr));
  EXPECT_EQ(E_POINTER, wrapper_->get_ModificationResource(nullptr));
  EXPECT_EQ(E_POINTER, wrapper_->get_VoxelResource(nullptr));
  EXPECT_EQ(E_POINTER, wrapper_->get_ResourceCount(nullptr));
  EXPECT_EQ(E_POINTER, wrapper_->get_Archives(nullptr));
  EXPECT_EQ(S_OK, wrapper_->SetPortalVersion(BString(L"11.1").get(), VARIANT_TRUE)) << "without a web style";
}

// Asking for archives with nothing written succeeds, returns no path and puts no file into the
// output folder.
TEST_F(WrapperTest, EmptyInitWritesNoArchive) {
  ASSERT_EQ(S_OK, Init());
  EXPECT_EQ(Count(), 0u);
  SAFEARRAY* archives = nullptr;
  ASSERT_EQ(S_OK, wrapper_->get_Archives(&archives));
  EXPECT_EQ(Paths(archives), std::vector<std::wstring>{});
  EXPECT_EQ(FilesBelow(out_), std::vector<std::string>{});
}

TEST_F(WrapperTest, StyleArchivesComeFirst) {
  ASSERT_EQ(S_OK, Init(VARIANT_TRUE));
  WriteStyleItem();
  WriteModifications({"parts", "others"});
  // One style item and two modification resources.
  EXPECT_EQ(Count(), 3u);
  for (const std::string& url : urls_) {
    // With compression on, a compressed name would end in ".json.gz", whose last five characters
    // are "on.gz".
    EXPECT_EQ(url.substr(url.size() - 5), ".json") << "modifications are never compressed: " << url;
  }
  SAFEARRAY* archives = nullptr;
  ASSERT_EQ(S_OK, wrapper_->get_Archives(&archives));
  // Both archives have the same file name and differ only in their folder, so the order is checked
  // on full paths.
  EXPECT_EQ(Paths(archives), (std::vector<std::wstring>{(out_ / "resources.zip").wstring(),
                                                          (out_ / "modifications" / "resources.zip").wstring()}));
  // Every URL of the layer JSON names a file of the archives.
  const std::vector<std::string> entries = ZipEntries(out_ / "modifications" / "resources.zip");
  for (const std::string& url : urls_) {
    // Cutting "./resources/" off a URL leaves the name of the zip entry, relative to the archive's
    // root.
    const std::string entry = url.substr(std::string("./resources/").size());
    EXPECT_TRUE(std::count(entries.begin(), entries.end(), entry)) << entry;
  }
}

// A second Init gives a new web style, while the modification and voxel writers carry on as the
// same objects. The first pointers are held until the end, so the new style cannot be given the
// address of a freed old one and pass for it.
TEST_F(WrapperTest, LaterInitReplacesOnlyTheWebStyle) {
  ASSERT_EQ(S_OK, Init());
  ComPtr<IWebStyle> style1, style2;
  ComPtr<IWebSceneLayerModificationResource> modifications1, modifications2;
  ComPtr<IWebVoxelStaticSectionResource> voxels1, voxels2;
  ASSERT_EQ(S_OK, wrapper_->get_WebStyle(&style1));
  ASSERT_EQ(S_OK, wrapper_->get_ModificationResource(&modifications1));
  ASSERT_EQ(S_OK, wrapper_->get_VoxelResource(&voxels1));
  ASSERT_EQ(S_OK, Init());
  ASSERT_EQ(S_OK, wrapper_->get_WebStyle(&style2));
  ASSERT_EQ(S_OK, wrapper_->get_ModificationResource(&modifications2));
  ASSERT_EQ(S_OK, wrapper_->get_VoxelResource(&voxels2));
  EXPECT_NE(style1.get(), style2.get());
  EXPECT_EQ(modifications1.get(), modifications2.get());
  EXPECT_EQ(voxels1.get(), voxels2.get());
}

}  // namespace
