// The metadata document: element paths, XML saved and loaded (refusing what is no
// metadata document), the item description it translates into and its thumbnail.
#include <gtest/gtest.h>

#include <string>

#include <ole/comptr.h>
#include <Qzbase/Base64.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/MetadataDocument.h>
#include <Qzbase/Streams.h>
#include <Qzbase/Variant.h>

namespace {

// A 1 x 1 grey PNG picture.
constexpr char kPngBase64[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==";

// Creates the object through the class registry and asks for interface I. A failed creation is
// recorded but does not stop the test: gtest's fatal ASSERT macros need a void function, and this
// one returns a value.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  EXPECT_EQ(S_OK, QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid()));
  return p;
}

// Returns the set even when loading failed and hands the result out through hr, so callers look at
// hr before they rely on the content.
ComPtr<IPropertySet> Load(const std::string& xml, HRESULT* hr) {
  ComPtr<IPropertySet> set = Make<IPropertySet>(CLSID_MetadataPropertySet);
  ComPtr<IMemoryBlobStream> stream = Make<IMemoryBlobStream>(CLSID_MemoryBlobStream);
  // The length is passed explicitly without a terminating null, so an empty string makes a stream
  // of zero bytes.
  stream->ImportMemory(reinterpret_cast<const BYTE*>(xml.data()), static_cast<ULONG>(xml.size()));
  *hr = set.As<IPersistStreamInit>()->Load(stream.get());
  return set;
}

// Passes FALSE for the clear-dirty argument, so a test can look at the saved text between two
// IsDirty checks without changing the answer.
std::string Saved(IPropertySet* set) {
  ComPtr<IMemoryBlobStream> stream = Make<IMemoryBlobStream>(CLSID_MemoryBlobStream);
  EXPECT_EQ(S_OK, ComPtr<IPropertySet>(set).As<IPersistStreamInit>()->Save(stream.get(), FALSE));
  BYTE* data = nullptr;
  ULONG count = 0;
  stream->ExportMemory(&data, &count);
  return std::string(reinterpret_cast<const char*>(data), count);
}

std::string Get(IPropertySet* set, const wchar_t* path) {
  Variant value;
  if (FAILED(set->GetProperty(BString(path), &value)) || value.vt != VT_BSTR) return "<none>";
  return BString(value.bstrVal).ToUtf8();
}

HRESULT Set(IPropertySet* set, const wchar_t* path, const wchar_t* text) {
  Variant value;
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(text);
  return set->SetProperty(BString(path), value);
}

std::string Json(IPropertySet* metadata) {
  ComPtr<IItemDescription> item = Make<IItemDescription>(CLSID_ItemDescription);
  EXPECT_EQ(S_OK, Make<IMetadataTranslator>(CLSID_MetadataTranslator)->Translate(metadata, item.get()));
  ComPtr<IJSONObject> json;
  if (item->get_JSONObject(&json) != S_OK) return "<none>";
  BString text;
  json->ToJSONString(text.Out());
  return text.ToUtf8();
}

TEST(MetadataDocumentTest, PathsReadWriteAndRemoveElements) {
  HRESULT hr = E_FAIL;
  ComPtr<IPropertySet> set = Load("<metadata><a><b>one</b><b>two</b></a><c/></metadata>", &hr);
  ASSERT_EQ(S_OK, hr);
  LONG count = 0;
  set->get_Count(&count);
  // The elements a and c directly below the root make two; counting the nested b elements as well
  // would give four.
  EXPECT_EQ(2, count);
  struct Case {
    const wchar_t* path;
    const char* text;
  } reads[] = {{L"a/b", "one"}, {L"c", ""}, {L"a/x", "<none>"}, {L"", "<none>"}, {L"a//b", "<none>"}, {L"/a", "<none>"}};
  // Of two elements with the same name the first is read, so a/b gives "one". An empty path, an
  // empty step as in a//b and a leading slash find nothing.
  for (const Case& c : reads) EXPECT_EQ(c.text, Get(set, c.path)) << ole::ToUtf8(c.path);

  // New elements on the way; text is stored as text, markup and all.
  EXPECT_EQ(S_OK, Set(set, L"x/y", L"<b>&amp;</b>"));
  EXPECT_EQ("<b>&amp;</b>", Get(set, L"x/y"));
  // The one write created both x and y. The ampersand that was already in "&amp;" is escaped once
  // more to "&amp;amp;", which is why the text reads back unchanged.
  EXPECT_NE(std::string::npos, Saved(set).find("<x><y>&lt;b&gt;&amp;amp;&lt;/b&gt;</y></x>"));
  // An XML name cannot contain a space, so the path is refused and no such element is made.
  EXPECT_EQ(E_INVALIDARG, Set(set, L"bad name", L"v"));
  EXPECT_EQ(S_OK, set->RemoveProperty(BString(L"a")));
  // Removing what is no longer there is S_FALSE, not an error.
  EXPECT_EQ(S_FALSE, set->RemoveProperty(BString(L"a")));
  EXPECT_EQ("<none>", Get(set, L"a/b"));
}

TEST(MetadataDocumentTest, LoadRefusesWhatIsNoMetadataDocumentAndKeepsTheOld) {
  // The refused inputs are an empty stream, a tag that is never closed, a wrong root element, a
  // document type with its own entity, and an undefined entity. The fourth is well-formed XML and
  // is refused all the same.
  const char* refused[] = {
      "",
      "<metadata><open></metadata>",
      "<other/>",
      "<!DOCTYPE metadata [<!ENTITY e \"x\">]><metadata>&e;</metadata>",
      "<metadata><a>&undefined;</a></metadata>",
  };
  for (const char* xml : refused) {
    HRESULT hr = S_OK;
    ComPtr<IPropertySet> set = Load("<metadata><kept>yes</kept></metadata>", &hr);
    ASSERT_EQ(S_OK, hr);
    ComPtr<IMemoryBlobStream> stream = Make<IMemoryBlobStream>(CLSID_MemoryBlobStream);
    stream->ImportMemory(reinterpret_cast<const BYTE*>(xml), static_cast<ULONG>(std::string(xml).size()));
    EXPECT_EQ(E_FAIL, set.As<IPersistStreamInit>()->Load(stream.get())) << xml;
    // A refused load must leave the earlier content in place, so the old document may be replaced
    // only after the new one has been accepted.
    EXPECT_EQ("yes", Get(set, L"kept")) << xml;
  }
}

TEST(MetadataDocumentTest, NewDocumentSavesAsEmptyMetadataAndTracksChanges) {
  ComPtr<IPropertySet> set = Make<IPropertySet>(CLSID_MetadataPropertySet);
  ComPtr<IPersistStreamInit> persist = set.As<IPersistStreamInit>();
  ASSERT_EQ(S_OK, persist->InitNew());
  EXPECT_NE(std::string::npos, Saved(set).find("<metadata/>"));
  // S_FALSE means unchanged: neither InitNew nor the save just before counts as a change.
  EXPECT_EQ(S_FALSE, persist->IsDirty());
  Set(set, L"title", L"T");
  EXPECT_EQ(S_OK, persist->IsDirty());
  Saved(set);  // saving without clearing keeps the flag
  EXPECT_EQ(S_OK, persist->IsDirty());
  HRESULT hr = E_FAIL;
  ComPtr<IPropertySet> again = Load(Saved(set), &hr);
  ASSERT_EQ(S_OK, hr);
  EXPECT_EQ("T", Get(again, L"title"));
  CLSID clsid{};
  persist->GetClassID(&clsid);
  EXPECT_EQ(CLSID_MetadataPropertySet, clsid);
}

TEST(MetadataDocumentTest, TranslatorFillsTheItemDescription) {
  // The JSON is compared as exact text, so member order matters too. Blanks around a title are
  // dropped, and "a, b ,,c" is split at the commas, trimmed and rid of its empty part to give
  // three tags. Tags of only blanks and commas leave no tags member, and a title wins over Name.
  struct Case {
    const char* xml;
    const char* json;
  } cases[] = {
      {"<metadata/>", "{}"},
      {"<metadata><title> T </title><summary>S</summary><description>D</description><tags>a, b ,,c</tags>"
       "<credits>C</credits><useLimitation>L</useLimitation></metadata>",
       R"({"title":"T","snippet":"S","description":"D","tags":["a","b","c"],"accessInformation":"C","licenseInfo":"L"})"},
      // The map's name, description and attribution stand in for a missing title,
      // description and credits.
      {"<metadata><Name>N</Name><Description>ND</Description><Attribution>A</Attribution></metadata>",
       R"({"title":"N","description":"ND","accessInformation":"A"})"},
      {"<metadata><title>T</title><Name>N</Name><tags> , </tags></metadata>", R"({"title":"T"})"},
  };
  for (const Case& c : cases) {
    HRESULT hr = E_FAIL;
    ComPtr<IPropertySet> set = Load(c.xml, &hr);
    ASSERT_EQ(S_OK, hr) << c.xml;
    EXPECT_EQ(c.json, Json(set)) << c.xml;
  }
  ComPtr<IItemDescription> item = Make<IItemDescription>(CLSID_ItemDescription);
  ComPtr<IPropertySet> plain = Make<IPropertySet>(CLSID_PropertySet);
  // Any other property set class is refused, even though it has the same interface. The item stays
  // without a JSON object, unlike the "{}" that empty metadata gives.
  EXPECT_EQ(E_INVALIDARG, Make<IMetadataTranslator>(CLSID_MetadataTranslator)->Translate(plain.get(), item.get()));
  ComPtr<IJSONObject> none;
  EXPECT_EQ(S_FALSE, item->get_JSONObject(&none));
}

TEST(MetadataDocumentTest, ThumbnailReaderGivesOnlyPngPictures) {
  std::string png;
  ASSERT_TRUE(QzBase64Decode(kPngBase64, &png));
  // Puts a line break and two blanks inside the base64 text, as an indented document may have
  // them; the decoded picture must stay the same.
  const std::string wrapped = std::string(kPngBase64).insert(20, "\n  ");
  // S_FALSE stands for no picture, E_FAIL for content that is no PNG. The GIF text is valid
  // base64, so the decoded bytes have to be checked as well.
  struct Case {
    std::string xml;
    HRESULT hr;
  } cases[] = {
      {"<metadata/>", S_FALSE},
      {"<metadata><thumbnail>  </thumbnail></metadata>", S_FALSE},
      {"<metadata><thumbnail>" + std::string(kPngBase64) + "</thumbnail></metadata>", S_OK},
      {"<metadata><thumbnail>" + wrapped + "</thumbnail></metadata>", S_OK},
      {"<metadata><thumbnail>not base64!</thumbnail></metadata>", E_FAIL},
      {"<metadata><thumbnail>R0lGODlhAQABAAAAACw=</thumbnail></metadata>", E_FAIL},  // a GIF header
  };
  ComPtr<IMetadataThumbnailReader> reader = Make<IMetadataThumbnailReader>(CLSID_MetadataThumbnailReader);
  for (const Case& c : cases) {
    HRESULT hr = E_FAIL;
    ComPtr<IPropertySet> set = Load(c.xml, &hr);
    ASSERT_EQ(S_OK, hr) << c.xml;
    SAFEARRAY* bytes = nullptr;
    EXPECT_EQ(c.hr, reader->ReadThumbnail(set.get(), &bytes)) << c.xml;
    EXPECT_EQ(c.hr == S_OK, bytes != nullptr) << c.xml;
    if (!bytes) continue;
    void* data = nullptr;
    SafeArrayAccessData(bytes, &data);
    EXPECT_EQ(png, std::string(static_cast<const char*>(data), bytes->rgsabound[0].cElements));
    // The lock must be released first, since SafeArrayDestroy fails on a locked array. The array
    // belongs to the caller, who destroys it.
    SafeArrayUnaccessData(bytes);
    SafeArrayDestroy(bytes);
  }
  SAFEARRAY* bytes = nullptr;
  ComPtr<IPropertySet> plain = Make<IPropertySet>(CLSID_PropertySet);
  EXPECT_EQ(E_INVALIDARG, reader->ReadThumbnail(plain.get(), &bytes));
}

}  // namespace
