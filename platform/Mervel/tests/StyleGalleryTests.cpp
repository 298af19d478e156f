#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Mervel/StyleGallery.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/comptr.h>

namespace {

namespace fs = std::filesystem;

const char* kPoint = R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker","enable":true,"size":60}]})";
const char* kLine = R"({"type":"CIMLineSymbol","symbolLayers":[{"type":"CIMSolidStroke","enable":true,"width":2}]})";

class StyleGalleryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "stylegalXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_StyleGallery, nullptr, CLSCTX_ALL, IID_IStyleGallery, gallery_.OutVoid()));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  BString Write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return BString(ole::FromUtf8(path.string()));
  }
  std::vector<ComPtr<IStyleGalleryItem>> Items(const wchar_t* styleClass, BSTR path = nullptr) {
    std::vector<ComPtr<IStyleGalleryItem>> items;
    ComPtr<IEnumStyleGalleryItem> list;
    EXPECT_EQ(S_OK, gallery_->get_Items(BString(styleClass), path, &list));
    if (!list) return items;
    ComPtr<IStyleGalleryItem> item;
    while (list->Next(&item) == S_OK) items.push_back(std::move(item));
    EXPECT_FALSE(item);
    return items;
  }
  static std::wstring Text(HRESULT (IStyleGalleryItem::*get)(BSTR*), IStyleGalleryItem* item) {
    BSTR out = nullptr;
    EXPECT_EQ(S_OK, (item->*get)(&out));
    std::wstring text(out ? out : L"", SysStringLen(out));
    SysFreeString(out);
    return text;
  }
  fs::path dir_;
  ComPtr<IStyleGallery> gallery_;
};

TEST_F(StyleGalleryTest, EnumeratesItemsByClassWithTheirTexts) {
  const std::string style = std::string(R"({"items":[)") +
      R"({"key":"k1","name":"Pin","class":"Point Symbols","category":"Pins","tags":"a;;b","symbol":)" + kPoint + "}," +
      R"({"key":"k2","name":"Road","class":"Line Symbols","symbol":)" + kLine + "}," +
      R"({"key":"a/..\\b\u0000c","name":"\ud83c\udf33","class":"Point Symbols","symbol":)" + kPoint + "}]}";
  BString path = Write("s.json", style);
  ASSERT_EQ(S_OK, gallery_->LoadStyle(path, VARIANT_TRUE));

  auto points = Items(L"Point Symbols", path);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(Text(&IStyleGalleryItem::get_Key, points[0].get()), L"k1");
  EXPECT_EQ(Text(&IStyleGalleryItem::get_Name, points[0].get()), L"Pin");
  EXPECT_EQ(Text(&IStyleGalleryItem::get_Category, points[0].get()), L"Pins");
  EXPECT_EQ(Text(&IStyleGalleryItem::get_Tags, points[0].get()), L"a;;b");
  EXPECT_EQ(Text(&IStyleGalleryItem::get_StylePath, points[0].get()), std::wstring(path.c_str()));
  // Names reach the caller as written, NUL and characters beyond the BMP included.
  EXPECT_EQ(Text(&IStyleGalleryItem::get_Key, points[1].get()), std::wstring(L"a/..\\b\0c", 8));
  EXPECT_EQ(Text(&IStyleGalleryItem::get_Name, points[1].get()), ole::FromUtf8("\xF0\x9F\x8C\xB3"));
  EXPECT_EQ(Text(&IStyleGalleryItem::get_Category, points[1].get()), L"");

  ComPtr<IUnknown> object;
  ASSERT_EQ(S_OK, points[0]->GetObject(nullptr, BString(L""), &object));
  ComPtr<ICIMSymbol> symbol = object.As<ICIMSymbol>();
  ASSERT_TRUE(symbol);
  EXPECT_TRUE(object.As<ICIMPointSymbol>());
  // Each call gives a separate copy.
  ComPtr<IUnknown> again;
  ASSERT_EQ(S_OK, points[0]->GetObject(nullptr, nullptr, &again));
  EXPECT_NE(object.get(), again.get());

  EXPECT_EQ(Items(L"Line Symbols", path).size(), 1u);
  EXPECT_EQ(Items(L"", nullptr).size(), 3u);
  EXPECT_EQ(Items(L"Text Symbols", path).size(), 0u);

  EXPECT_EQ(S_OK, gallery_->LoadStyle(path, VARIANT_FALSE));
  EXPECT_EQ(S_FALSE, gallery_->LoadStyle(path, VARIANT_FALSE));
  ComPtr<IEnumStyleGalleryItem> closed;
  EXPECT_EQ(E_INVALIDARG, gallery_->get_Items(BString(L""), path, &closed));
}

TEST_F(StyleGalleryTest, RefusesBadStyleFiles) {
  std::string deep(2000, '[');
  deep += std::string(2000, ']');
  struct Case {
    const char* label;
    std::string content;
  } cases[] = {
      {"truncated", std::string(R"({"items":[{"key":"k","symbol":)") + kPoint},
      {"not JSON", "styles"},
      {"no items", R"({"things":[]})"},
      {"item not an object", R"({"items":[3]})"},
      {"name not a text", std::string(R"({"items":[{"name":7,"symbol":)") + kPoint + "}]}"},
      {"no symbol", R"({"items":[{"key":"k"}]})"},
      {"deep symbol", R"({"items":[{"key":"k","symbol":{"type":"CIMPointSymbol","x":)" + deep + "}}]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BString path = Write("bad.json", c.content);
    EXPECT_EQ(E_INVALIDARG, gallery_->LoadStyle(path, VARIANT_TRUE));
    ComPtr<IEnumStyleGalleryItem> list;
    EXPECT_EQ(E_INVALIDARG, gallery_->get_Items(BString(L""), path, &list));
  }
  EXPECT_EQ(E_INVALIDARG, gallery_->LoadStyle(BString(ole::FromUtf8((dir_ / "missing.json").string())), VARIANT_TRUE));
  EXPECT_EQ(E_INVALIDARG, gallery_->LoadStyle(BString(ole::FromUtf8(dir_.string())), VARIANT_TRUE));
  EXPECT_EQ(E_INVALIDARG, gallery_->LoadStyle(nullptr, VARIANT_TRUE));
}

TEST_F(StyleGalleryTest, ReopeningReadsTheFileAnewAndASymbolOfNoKnownTypeFailsOnUse) {
  BString path = Write("s.json", std::string(R"({"items":[{"key":"k","symbol":)") + kPoint + "}]}");
  ASSERT_EQ(S_OK, gallery_->LoadStyle(path, VARIANT_TRUE));
  Write("s.json", R"({"items":[{"key":"a","symbol":{"type":"NoSuchType"}},{"key":"b","symbol":{}}]})");
  ASSERT_EQ(S_OK, gallery_->LoadStyle(path, VARIANT_TRUE));
  auto items = Items(L"", path);
  ASSERT_EQ(items.size(), 2u);
  for (auto& item : items) {
    ComPtr<IUnknown> object;
    EXPECT_TRUE(FAILED(item->GetObject(nullptr, nullptr, &object)));
    EXPECT_FALSE(object);
  }
}

}  // namespace
