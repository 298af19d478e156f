/*
 * Exercises the style gallery on small JSON style files that each test writes into its own
 * temporary directory. A file is opened with LoadStyle, its items are then listed by class or
 * found by name, and an item turns its stored symbol into an object only when GetObject is called.
 * The path text returned by Write is the key throughout: the same text opens, lists, searches and
 * closes a file. Further tests cover files that are refused, reopening after a change, and
 * conversion to a new file.
 */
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

// These two are pasted as they are into the style texts below. Their types differ, so a test can
// tell which item's symbol it was given.
const char* kPoint = R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker","enable":true,"size":60}]})";
const char* kLine = R"({"type":"CIMLineSymbol","symbolLayers":[{"type":"CIMSolidStroke","enable":true,"width":2}]})";

// Each test gets a new directory and a new gallery, so no file opened in one test is still open in
// the next.
class StyleGalleryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string,
    // and dir_ may take it only after the call.
    std::string pattern = (fs::temp_directory_path() / "stylegalXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_StyleGallery, nullptr, CLSCTX_ALL, IID_IStyleGallery, gallery_.OutVoid()));
  }
  void TearDown() override {
    // With an error code the removal does not throw, so a directory that cannot be deleted does
    // not fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Writing a name again replaces the old content, which the reopening test relies on. The stream
  // is a temporary that closes at the end of its statement, so the content is written out before
  // the path is returned.
  BString Write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return BString(ole::FromUtf8(path.string()));
  }
  // An empty class takes in all classes and a null path all opened files. A failed call is
  // recorded and gives an empty list, so callers check the size before they index.
  std::vector<ComPtr<IStyleGalleryItem>> Items(const wchar_t* styleClass, BSTR path = nullptr) {
    std::vector<ComPtr<IStyleGalleryItem>> items;
    ComPtr<IEnumStyleGalleryItem> list;
    EXPECT_EQ(S_OK, gallery_->get_Items(BString(styleClass), path, &list));
    if (!list) return items;
    ComPtr<IStyleGalleryItem> item;
    while (list->Next(&item) == S_OK) items.push_back(std::move(item));
    // Each item is moved out as it arrives, so the pointer is empty before the last Next, which
    // must leave it so.
    EXPECT_FALSE(item);
    return items;
  }
  // Taking the getter as a member pointer lets one helper check the result, copy the text and free
  // it. The length comes from SysStringLen, not from a terminator, so text after a NUL is kept; a
  // null string has length 0.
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
  // The third item's key holds slashes, dots and a NUL, and its name is a surrogate pair. They
  // check that a key is not treated as a path or cut short.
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
  // The pair d83c df33 in the file is one character, given here by its four UTF-8 bytes. The item
  // has no category, which reads as an empty text and not as an error.
  EXPECT_EQ(Text(&IStyleGalleryItem::get_Name, points[1].get()), ole::FromUtf8("\xF0\x9F\x8C\xB3"));
  EXPECT_EQ(Text(&IStyleGalleryItem::get_Category, points[1].get()), L"");

  ComPtr<IUnknown> object;
  // The second argument is an empty text here and null in the later call; both give the item's own
  // symbol.
  ASSERT_EQ(S_OK, points[0]->GetObject(nullptr, BString(L""), &object));
  ComPtr<ICIMSymbol> symbol = object.As<ICIMSymbol>();
  ASSERT_TRUE(symbol);
  EXPECT_TRUE(object.As<ICIMPointSymbol>());
  // Each call gives a separate copy.
  ComPtr<IUnknown> again;
  ASSERT_EQ(S_OK, points[0]->GetObject(nullptr, nullptr, &again));
  EXPECT_NE(object.get(), again.get());

  EXPECT_EQ(Items(L"Line Symbols", path).size(), 1u);
  // Two point symbols and one line symbol make 3. A class that no item has, as on the next line,
  // is an empty list with S_OK and not an error.
  EXPECT_EQ(Items(L"", nullptr).size(), 3u);
  EXPECT_EQ(Items(L"Text Symbols", path).size(), 0u);

  // VARIANT_FALSE closes the file. A second close finds nothing open and says so with S_FALSE, and
  // listing the path is then refused.
  EXPECT_EQ(S_OK, gallery_->LoadStyle(path, VARIANT_FALSE));
  EXPECT_EQ(S_FALSE, gallery_->LoadStyle(path, VARIANT_FALSE));
  ComPtr<IEnumStyleGalleryItem> closed;
  EXPECT_EQ(E_INVALIDARG, gallery_->get_Items(BString(L""), path, &closed));
}

TEST_F(StyleGalleryTest, RefusesBadStyleFiles) {
  // The brackets are balanced, so the deep case is refused for its 2000 levels and not for broken
  // syntax.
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
    // A refused file must not stay behind as an open one with some of its items, so listing its
    // path fails as well.
    EXPECT_EQ(E_INVALIDARG, gallery_->get_Items(BString(L""), path, &list));
  }
  EXPECT_EQ(E_INVALIDARG, gallery_->LoadStyle(BString(ole::FromUtf8((dir_ / "missing.json").string())), VARIANT_TRUE));
  // The path names a directory here. It is refused with the same code as a path without a file and
  // a null path.
  EXPECT_EQ(E_INVALIDARG, gallery_->LoadStyle(BString(ole::FromUtf8(dir_.string())), VARIANT_TRUE));
  EXPECT_EQ(E_INVALIDARG, gallery_->LoadStyle(nullptr, VARIANT_TRUE));
}

TEST_F(StyleGalleryTest, ReopeningReadsTheFileAnewAndASymbolOfNoKnownTypeFailsOnUse) {
  BString path = Write("s.json", std::string(R"({"items":[{"key":"k","symbol":)") + kPoint + "}]}");
  ASSERT_EQ(S_OK, gallery_->LoadStyle(path, VARIANT_TRUE));
  // The file changes while it is open. The second LoadStyle must drop the item k and bring in a
  // and b, so 2 items are expected and not 1 or 3.
  Write("s.json", R"({"items":[{"key":"a","symbol":{"type":"NoSuchType"}},{"key":"b","symbol":{}}]})");
  ASSERT_EQ(S_OK, gallery_->LoadStyle(path, VARIANT_TRUE));
  auto items = Items(L"", path);
  ASSERT_EQ(items.size(), 2u);
  for (auto& item : items) {
    ComPtr<IUnknown> object;
    // Loading accepts any JSON object as a symbol; its type is looked at only here. An item can
    // thus be listed and still fail when its symbol is asked for.
    EXPECT_TRUE(FAILED(item->GetObject(nullptr, nullptr, &object)));
    EXPECT_FALSE(object);
  }
}

}  // namespace

namespace {

// The second interface finds an opened file's item by name; a symbol named by a resource
// address comes as that text, and only its portal item can turn it into a symbol.
TEST_F(StyleGalleryTest, FindsItemsByNameWithTheirSymbolText) {
  const char kAddress[] = "https://portal.example/items/web1/resources/styles/pin.json";
  // Two items share the name Pin, the point symbol first and the line symbol last, so the type
  // found in the text shows which one a search picks.
  BString path = Write("s.json", std::string(R"({"items":[{"name":"Pin","symbol":)") + kPoint +
                                     R"(},{"name":"Ref","symbol":")" + kAddress + R"("},{"name":"Pin","symbol":)" +
                                     kLine + "}]}");
  BString other = Write("o.json", std::string(R"({"items":[{"name":"Other","symbol":)") + kPoint + "}]}");
  // The search belongs to a second interface of the same gallery object, so it sees the files
  // opened through the first.
  ComPtr<IStyleGalleryStorage> storage = gallery_.As<IStyleGalleryStorage>();
  ASSERT_TRUE(storage);
  ComPtr<IStyleGalleryItem> item;
  // Only opened files are looked in.
  EXPECT_EQ(E_INVALIDARG, storage->FindItem(path, kStyleItemLookupByName, BString(L"Pin"), &item));
  ASSERT_EQ(S_OK, gallery_->LoadStyle(path, VARIANT_TRUE));
  ASSERT_EQ(S_OK, gallery_->LoadStyle(other, VARIANT_TRUE));

  ASSERT_EQ(S_OK, storage->FindItem(path, kStyleItemLookupByName, BString(L"Pin"), &item));
  // The first item of the name, its symbol text the CIM JSON it holds.
  const std::wstring text = Text(&IStyleGalleryItem::get_SymbolText, item.get());
  EXPECT_NE(text.find(L"CIMPointSymbol"), std::wstring::npos) << text;
  ComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, item->GetObject(nullptr, nullptr, &object));

  ASSERT_EQ(S_OK, storage->FindItem(path, kStyleItemLookupByName, BString(L"Ref"), &item));
  EXPECT_EQ(Text(&IStyleGalleryItem::get_SymbolText, item.get()), ole::FromUtf8(kAddress));
  // The pointer still holds the symbol of Pin. It is cleared so that the check after the failed
  // call speaks for that call alone.
  object = nullptr;
  EXPECT_EQ(E_FAIL, item->GetObject(nullptr, nullptr, &object));
  EXPECT_FALSE(object);

  // E_FAIL means that the search ran and found nothing: names are compared with case, so pin does
  // not match Pin, and Other is open but belongs to the second file. E_INVALIDARG means that the
  // lookup kind or the path cannot be used, and a null path does not search all files.
  const struct {
    const char* label;
    BSTR path;
    LONG lookup;
    const wchar_t* name;
    HRESULT hr;
  } refused[] = {
      {"no such name", path, kStyleItemLookupByName, L"pin", E_FAIL},
      {"item of another file", path, kStyleItemLookupByName, L"Other", E_FAIL},
      {"another lookup", path, 1, L"Pin", E_INVALIDARG},
      {"no path", nullptr, kStyleItemLookupByName, L"Other", E_INVALIDARG},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    ComPtr<IStyleGalleryItem> none;
    EXPECT_EQ(c.hr, storage->FindItem(c.path, c.lookup, BString(c.name), &none));
    EXPECT_FALSE(none);
  }
  // An empty symbol text is no symbol.
  EXPECT_EQ(E_INVALIDARG, gallery_->LoadStyle(Write("e.json", R"({"items":[{"name":"E","symbol":""}]})"), VARIANT_TRUE));
}

// An older style file converts to the target only when it reads as a style; the target then opens
// with the same items.
TEST_F(StyleGalleryTest, ConversionWritesAReadableTarget) {
  ComPtr<IStyleGalleryConversion> conversion;
  ASSERT_EQ(S_OK, gallery_->QueryInterface(IID_IStyleGalleryConversion, conversion.OutVoid()));
  const BString source =
      Write("old.style", std::string(R"({"items":[{"name":"Pin","class":"Point Symbols","symbol":)") + kPoint + "}]}");
  const BString target(ole::FromUtf8((dir_ / "old.stylx").string()));
  ASSERT_EQ(S_OK, conversion->ConvertStyle(source, target, 0));
  ASSERT_EQ(S_OK, gallery_->LoadStyle(target, VARIANT_TRUE));
  EXPECT_EQ(Items(L"Point Symbols", target).size(), 1u);
  // No partial file may be left beside the finished target.
  EXPECT_FALSE(fs::exists(dir_ / "old.stylx.partial"));

  // The text is valid JSON, but its items are a number and not a list, so it does not read as a
  // style. No target may appear for it.
  const BString broken = Write("broken.style", "{\"items\": 3}");
  const BString brokenTarget(ole::FromUtf8((dir_ / "broken.stylx").string()));
  EXPECT_EQ(E_INVALIDARG, conversion->ConvertStyle(broken, brokenTarget, 0));
  EXPECT_FALSE(fs::exists(dir_ / "broken.stylx"));
  // A file cannot be its own target, and the last argument has to be 0, as the next call shows.
  // The source is one that converted before, so these arguments alone cause the refusals.
  EXPECT_EQ(E_INVALIDARG, conversion->ConvertStyle(source, source, 0));
  EXPECT_EQ(E_INVALIDARG, conversion->ConvertStyle(source, target, 1));
  EXPECT_EQ(E_INVALIDARG, conversion->ConvertStyle(nullptr, target, 0));
  // An empty file is no style either, even though it exists and can be opened.
  EXPECT_EQ(E_INVALIDARG, conversion->ConvertStyle(Write("gone.style", "").get(), target, 0));
}

}  // namespace
