/*
 * Drives the web style COM object through its two interfaces and checks the return codes, then
 * looks into the wrapped CWebStyle for the state behind them. SetUp gives a test a fresh object
 * and an empty output folder. Calls that write files or look for them come after Init, while the
 * portal version can be set without it. Texts and arrays handed out through pointers belong to the
 * test, which frees them.
 */
#include <Osmirex/ClassIds.h>
#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "webresources/SafeArrayOfBSTR.h"
#include "webresources/WebStyle.h"
#include "WebStyleTestSupport.h"

namespace {

using namespace webstyletest;

// Both interface pointers hold references to the same object, so it lives until both are let go.
class WebStyleClassTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    out_ = dir_ / "out";
    fs::create_directories(out_);
    auto* object = new ovra::WebStyle(nullptr);  // starts with one reference
    ASSERT_EQ(object->QueryInterface(IID_IWebStyle, style_.OutVoid()), S_OK);
    // QueryInterface gave style_ a reference of its own, so the starting one is dropped here. If
    // it were kept, the object would outlive the last ComPtr and its working folder would stay.
    static_cast<IWebStyle*>(object)->Release();
    ASSERT_EQ(style_->QueryInterface(IID_ICPPWebStyle, cpp_.OutVoid()), S_OK);
  }
  ovra::CWebStyle& Writer() { return dynamic_cast<ovra::WebStyle*>(style_.get())->Writer(); }
  HRESULT Init(VARIANT_BOOL compress = VARIANT_FALSE) {
    return style_->Init(nullptr, BString(out_.wstring()).get(), nullptr, VARIANT_TRUE, compress, VARIANT_TRUE, 100);
  }
  fs::path out_;
  ComPtr<IWebStyle> style_;
  ComPtr<ICPPWebStyle> cpp_;
};

TEST_F(WebStyleClassTest, InitNeedsAnOutputFolder) {
  EXPECT_EQ(style_->Init(nullptr, nullptr, nullptr, VARIANT_TRUE, VARIANT_TRUE, VARIANT_TRUE, 100), E_FAIL);
  EXPECT_EQ(style_->Init(nullptr, BString(L"").get(), nullptr, VARIANT_TRUE, VARIANT_TRUE, VARIANT_TRUE, 100), E_FAIL);
  EXPECT_EQ(Init(), S_OK);
  BString folder;
  ASSERT_EQ(style_->get_OutputFolder(&folder), S_OK);
  EXPECT_EQ(std::wstring(folder.get()), out_.wstring());
  EXPECT_EQ(style_->get_OutputFolder(nullptr), E_POINTER);
  EXPECT_EQ(style_->get_WorkingFolder(nullptr), E_POINTER);
  EXPECT_EQ(style_->get_ItemRelativeReferences(nullptr), E_POINTER);
  EXPECT_EQ(style_->get_ItemCount(nullptr), E_POINTER);
  EXPECT_EQ(style_->get_LastError(nullptr), E_POINTER);
}

TEST_F(WebStyleClassTest, PortalVersionSetsTheGltfFlag) {
  // The rows run in order on one object, so a text that is not taken leaves the version of the row
  // before: "" and "7", which has no dot, still report 6.3. A part that is no number reads as 0,
  // so "11.x" becomes 11.0 and "x.5" becomes 0.5. The glTF flag is expected on in the rows whose
  // reported version differs from the row before, whatever flag was passed.
  struct Step {
    const wchar_t* version;
    VARIANT_BOOL flag;
    bool gltf;
    const wchar_t* reported;
  } steps[] = {
      {L"6.3", VARIANT_FALSE, false, L"6.3"}, {L"6.4", VARIANT_TRUE, true, L"6.4"},
      {L"6.3", VARIANT_FALSE, true, L"6.3"},  {L"", VARIANT_FALSE, false, L"6.3"},
      {L"7", VARIANT_TRUE, false, L"6.3"},    {L"11.x", VARIANT_FALSE, true, L"11.0"},
      {L"x.5", VARIANT_FALSE, true, L"0.5"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(ole::ToUtf8(s.version));
    ASSERT_EQ(style_->SetPortalVersion(BString(s.version).get(), s.flag), S_OK);
    EXPECT_EQ(Writer().GltfFlag(), s.gltf);
    BString version;
    VARIANT_BOOL flag = VARIANT_FALSE;
    ASSERT_EQ(style_->GetPortalVersion(&version, &flag), S_OK);
    EXPECT_EQ(std::wstring(version.get()), s.reported);
    EXPECT_EQ(flag, s.flag ? VARIANT_TRUE : VARIANT_FALSE);
  }
  EXPECT_EQ(style_->GetPortalVersion(nullptr, nullptr), S_OK);
  EXPECT_EQ(style_->SetPortalVersion(nullptr, VARIANT_FALSE), S_OK);
}

TEST_F(WebStyleClassTest, GltfOptionsNeedCompressionForGlbGz) {
  // VARIANT_TRUE is -1, so the 1 in the last row counts as off for both options, even with
  // compression on.
  struct Case {
    VARIANT_BOOL compress, gltf, glbGz;
    bool gltfOn, glbGzOn;
  } cases[] = {
      {VARIANT_FALSE, VARIANT_TRUE, VARIANT_TRUE, true, false},
      {VARIANT_TRUE, VARIANT_TRUE, VARIANT_TRUE, true, true},
      {VARIANT_TRUE, 1, 1, false, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Init(c.compress), S_OK);
    ASSERT_EQ(style_->SetGltfOptions(c.gltf, c.glbGz), S_OK);
    EXPECT_EQ(Writer().GltfFlag(), c.gltfOn);
    EXPECT_EQ(Writer().GlbGz(), c.glbGzOn);
  }
}

TEST_F(WebStyleClassTest, OnlyVariantTrueTurnsCompressionOn) {
  for (VARIANT_BOOL compress : {VARIANT_BOOL(1), VARIANT_TRUE}) {
    ASSERT_EQ(Init(compress), S_OK);
    ovra::StyleItemInfo item;
    item.name = L"A";
    ASSERT_TRUE(Writer().AddRootEntry(item));
    SAFEARRAY* paths = nullptr;
    ASSERT_EQ(style_->WriteArchives(&paths), S_OK);
    SafeArrayDestroy(paths);
    const bool gz = fs::exists(fs::path(Writer().WorkingFolder()) / "styles" / "styles" / "root.json.gz");
    EXPECT_EQ(gz, compress == VARIANT_TRUE);
  }
}

TEST_F(WebStyleClassTest, EmptyStyleGivesAnEmptyArrayWithRoot) {
  ASSERT_EQ(Init(), S_OK);
  EXPECT_EQ(style_->WriteArchives(nullptr), E_POINTER);
  SAFEARRAY* paths = nullptr;
  ASSERT_EQ(style_->WriteArchives(&paths), S_OK);
  ASSERT_NE(paths, nullptr);
  EXPECT_EQ(ovra::SafeArrayOfBSTR::Count(&paths), 1) << "root.json is always written";
  SafeArrayDestroy(paths);
  // Starts at -1 so that a getter that wrote nothing could not pass for a count of 0.
  LONG count = -1;
  ASSERT_EQ(style_->get_ItemCount(&count), S_OK);
  EXPECT_EQ(count, 0);
}

TEST_F(WebStyleClassTest, NullTextsReadAsEmpty) {
  ASSERT_EQ(Init(), S_OK);
  EXPECT_EQ(style_->put_URLPrefix(nullptr), S_OK);
  EXPECT_EQ(Writer().URLPrefix(), L"");
  ASSERT_EQ(style_->put_URLPrefix(BString(L"http://h/r").get()), S_OK);
  // A missing slash at the end is added, but an empty prefix stays empty.
  EXPECT_EQ(Writer().URLPrefix(), L"http://h/r/");
  cpp_->SetDocumentVersion(nullptr);
  EXPECT_EQ(Writer().DocumentVersion(), L"");
  cpp_->SetDocumentVersion(L"3.1.0");
  EXPECT_EQ(Writer().DocumentVersion(), L"3.1.0");
  EXPECT_EQ(style_->WriteRules(nullptr), E_FAIL);
  EXPECT_EQ(style_->SetCIMStyleUrl(nullptr), E_FAIL);
  EXPECT_EQ(style_->InitDictionaryInfo(nullptr), E_FAIL);
  EXPECT_EQ(style_->WriteStyleItems(nullptr), S_FALSE);
  EXPECT_EQ(style_->AddSymbolReference(nullptr, nullptr), E_FAIL);
}

TEST_F(WebStyleClassTest, ResetRemovesTheWorkingFolder) {
  ASSERT_EQ(Init(), S_OK);
  BString first;
  ASSERT_EQ(style_->get_WorkingFolder(&first), S_OK);
  ASSERT_EQ(style_->Reset(), S_OK);
  BString second;
  ASSERT_EQ(style_->get_WorkingFolder(&second), S_OK);
  EXPECT_FALSE(fs::exists(fs::path(first.get())));
  EXPECT_NE(std::wstring(first.get()), std::wstring(second.get()));
  // This is the Reset of ComPtr, which lets go of a reference, not the object's own Reset called
  // above. The cpp_ reference must go too before the object ends.
  style_.Reset();
  cpp_.Reset();
  EXPECT_FALSE(fs::exists(fs::path(second.get()))) << "the last release removes the working folder";
}

}  // namespace
