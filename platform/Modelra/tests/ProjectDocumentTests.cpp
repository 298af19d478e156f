/*
 * Opens, saves and reopens map documents through the COM interfaces, working from a sample file
 * whose layers point at a data file beside it. The tests follow one path: data locations are
 * absolute while a document is open and relative in the saved text. Refused documents are written
 * to a temporary folder, and the thread's error info is matched against the file path and the
 * expected fault.
 */
#include <gtest/gtest.h>

#include "ModelraTestSupport.h"
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <ole/comptr.h>

#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>

namespace fs = std::filesystem;

namespace {

ComPtr<IProjectDocument> NewDocument() {
  ComPtr<IProjectDocument> doc;
  QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, doc.OutVoid());
  return doc;
}

fs::path Sample() { return ovra::test::SamplesDir() / "countries.msd"; }

using modelra_test::LastError;

// In one folder of the process's, removed at exit even when a test stops early.
fs::path WriteTemp(const std::string& name, const std::string& text) {
  // Being a function static, the folder is created on the first call and shared by the later ones,
  // so names must differ between files that exist together.
  static const ovra::test::TempDir folder("modelra");
  fs::path path = folder / name;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before a caller opens it.
  std::ofstream(path) << text;
  return path;
}

TEST(ProjectDocument, OpensTheSampleAndListsItsMapsAndItems) {
  auto doc = NewDocument();
  ASSERT_TRUE(doc);
  // The streamed text is evaluated only when the assertion fails, so a passing check does not
  // consume the error info.
  ASSERT_EQ(S_OK, doc->Open(Sample().wstring().c_str(), 0)) << LastError().c_str();

  ComPtr<IEnumCIMItems> maps;
  ASSERT_EQ(S_OK, doc->GetItems(ovraProjectItemMap, &maps));
  ComPtr<IUnknown> item;
  ASSERT_EQ(S_OK, maps->Next(&item));
  ComPtr<ICIMMapDefinition> map = item.As<ICIMMapDefinition>();
  ASSERT_TRUE(map);
  BString name;
  map->get_Name(&name);
  EXPECT_EQ(L"World", name.str());
  // S_FALSE marks the end of the enumeration, which proves the sample has exactly one map.
  EXPECT_EQ(S_FALSE, maps->Next(&item));

  ComPtr<IProjectDocumentProperties> props;
  ASSERT_EQ(S_OK, doc->get_DocumentProperties(&props));
  props->get_DefaultMapName(&name);
  EXPECT_EQ(L"World", name.str());

  // Layers by URI through the repository, with data paths made absolute.
  ComPtr<ICIMRepository> repo = doc.As<ICIMRepository>();
  ComPtr<ICIMDefinition> def;
  ASSERT_EQ(S_OK, repo->GetDefinition(L"CIMPATH=map/countries.json", &def));
  ComPtr<ICIMFeatureLayerDefinition> layer = def.As<ICIMFeatureLayerDefinition>();
  ASSERT_TRUE(layer);
  ComPtr<ICIMDisplayTableDefinition> table;
  ASSERT_EQ(S_OK, layer->get_FeatureTable(&table));
  ComPtr<ICIMDataConnection> connection;
  ASSERT_EQ(S_OK, table->get_DataConnection(&connection));
  BString cs;
  connection->get_WorkspaceConnectionString(&cs);
  // The connection string and the layer's data path are separate members, so each is checked for
  // the absolute form on its own.
  EXPECT_EQ(L"DATABASE=" + (Sample().parent_path() / "naturalearth.gpkg").wstring(), cs.str());
  BString dataPath;
  def.As<ICIMLayerDefinition>()->get_DataPath(&dataPath);
  EXPECT_EQ((Sample().parent_path() / "naturalearth.gpkg").wstring(), dataPath.str());
  ComPtr<ICIMRenderer> renderer;
  ASSERT_EQ(S_OK, def.As<ICIMGeoFeatureLayerDefinition>()->get_Renderer(&renderer));
  EXPECT_TRUE(renderer.As<ICIMUniqueValueRenderer>());

  ComPtr<IEnumCIMItemNames> names;
  ASSERT_EQ(S_OK, doc->GetItemNames(&names));
  ASSERT_EQ(S_OK, names->Next(&name));
  EXPECT_EQ(L"World", name.str());
}

// Adds a binary reference to the sample, saves it under a new name, and expects a fresh document
// to offer the reference as a font item with the same bytes.
TEST(ProjectDocument, SavesRelativePathsAndFontItemsAndReadsThemBack) {
  auto doc = NewDocument();
  ASSERT_EQ(S_OK, doc->Open(Sample().wstring().c_str(), 0));
  ComPtr<ICIMBinaryReference> font;
  QzCreateInstance(CLSID_CIMBinaryReference, nullptr, CLSCTX_ALL, IID_ICIMBinaryReference, font.OutVoid());
  font->put_Name(L"Sample.ttf");
  font->put_URI(L"CIMPATH=fonts/Sample.ttf");
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 5);
  void* data;
  SafeArrayAccessData(bytes, &data);
  // The explicit length matters: the data begins with a zero byte, so anything that measured it as
  // a C string would see a length of 0.
  std::memcpy(data, "\0\1\2\3\4", 5);
  // The lock taken by SafeArrayAccessData must be given back first, because a locked array cannot
  // be destroyed.
  SafeArrayUnaccessData(bytes);
  font->put_Data(bytes);
  SafeArrayDestroy(bytes);
  ASSERT_EQ(S_OK, doc.As<ICIMRepository>()->AddBinaryReference(font));

  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's copy.
  fs::path copy = Sample().parent_path() / ("saved_" + std::to_string(::getpid()) + ".kolt");
  // Beside the sample for its relative data path; gone even when an assertion stops the test.
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ec;
      // The error_code overload does not throw, which a destructor must not do. On a full run the
      // file is already gone, and removing a missing file is no error.
      fs::remove(path, ec);
    }
  } removeCopy{copy};
  ASSERT_EQ(S_OK, doc->SaveAs(copy.wstring().c_str())) << LastError().c_str();
  std::ifstream in(copy);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The quotes are part of the search: "DATABASE=/data/naturalearth.gpkg" would not match, so a
  // path left absolute fails the test.
  EXPECT_NE(std::string::npos, text.find("\"DATABASE=naturalearth.gpkg\""));
  EXPECT_NE(std::string::npos, text.find("\"dataPath\": \"naturalearth.gpkg\""));

  auto reopened = NewDocument();
  ASSERT_EQ(S_OK, reopened->Open(copy.wstring().c_str(), 0)) << LastError().c_str();
  // Deleted straight after opening, so the item and its bytes must be available without the file
  // at this path.
  fs::remove(copy);
  ComPtr<IUnknown> item;
  ASSERT_EQ(S_OK, reopened->GetItem(L"Sample.ttf", &item));
  ComPtr<ICIMFontItem> fontItem = item.As<ICIMFontItem>();
  ASSERT_TRUE(fontItem);
  SAFEARRAY* read = nullptr;
  ASSERT_EQ(S_OK, fontItem->get_Data(&read));
  LONG upper = -1;
  SafeArrayGetUBound(read, 1, &upper);
  // The upper bound is inclusive and the array starts at 0, so 4 means five bytes.
  EXPECT_EQ(4, upper);
  SafeArrayDestroy(read);
  // Read as a stream: the byte count and the bytes themselves.
  ComPtr<ICIMFontStreamSize> size = item.As<ICIMFontStreamSize>();
  ComPtr<ICIMFontStreamData> stream = item.As<ICIMFontStreamData>();
  ASSERT_TRUE(size && stream);
  ULONG count = 0;
  const BYTE* pointer = nullptr;
  ASSERT_EQ(S_OK, size->get_ByteCount(&count));
  ASSERT_EQ(S_OK, stream->get_DataPointer(&pointer));
  // Stops the test on a wrong count, because the comparison below reads five bytes through the raw
  // pointer.
  ASSERT_EQ(5u, count);
  EXPECT_EQ(0, std::memcmp(pointer, "\0\1\2\3\4", 5));
  EXPECT_EQ(E_POINTER, size->get_ByteCount(nullptr));

  ComPtr<ICIMMapDocument> a, b;
  doc->get_Document(&a);
  reopened->get_Document(&b);
  VARIANT_BOOL equal = VARIANT_FALSE;
  // Both sides hold absolute paths again, so the relative form in the file must have been resolved
  // against the folder of the copy, which is the sample's folder.
  a.As<IClone>()->IsEqual(b.As<IClone>(), &equal);
  EXPECT_EQ(VARIANT_TRUE, equal);
}

// Each bad document is refused, naming the file and the JSON path of the fault.
TEST(ProjectDocument, RefusesBadDocumentsNamingFileAndPath) {
  struct Case {
    const char* name;
    std::string text;
    // Matched as a part of the error text, not the whole. Array positions in the path count from
    // 0, so /layerDefinitions/0/type is the type of the first layer.
    const wchar_t* expected;
  } cases[] = {
      {"type.msd", R"({"type":"CIMMapDocument","layerDefinitions":[{"type":"CIMNoSuchLayer"}]})",
       L"/layerDefinitions/0/type: unknown type \"CIMNoSuchLayer\""},
      {"value.msd", R"({"type":"CIMMapDocument","mapDefinitions":[{"type":"CIMMap","uRI":"m","name":3}]})",
       L"/mapDefinitions/0/name: a string is needed"},
      {"kind.msd", R"({"type":"CIMMapDocument","layerDefinitions":[{"type":"CIMRGBColor"}]})",
       L"/layerDefinitions/0/type: \"CIMRGBColor\" is not ICIMDefinition"},
      {"ref.msd", R"({"type":"CIMMapDocument","mapDefinitions":[{"type":"CIMMap","uRI":"m","layers":["gone"]}]})",
       L"/mapDefinitions/0/layers/0: no definition \"gone\""},
      {"member.msd", R"({"type":"CIMMapDocument","colour":1})", L"/colour: no such member of CIMMapDocument"},
      {"broken.msd", R"({"type":"CIMMapDocument",)", L"malformed JSON"},
      {"other.txt", R"({"type":"CIMMapDocument"})", L"not a map service definition"},
      // 2 MB of nesting: refused without recursing.
      {"deep.msd", R"({"type":"CIMMapDocument","mapDefinitions":)" + std::string(2'000'000, '['),
       L"nesting deeper than 512 levels"},
  };
  for (const Case& c : cases) {
    fs::path path = WriteTemp(c.name, c.text);
    auto doc = NewDocument();
    EXPECT_TRUE(FAILED(doc->Open(path.wstring().c_str(), 0))) << c.name;
    // Taken before get_Document is called, since another failing call could replace the error
    // info. Reading it also clears it, so one case cannot pass on the message of the case before.
    std::wstring error = LastError();
    EXPECT_NE(std::wstring::npos, error.find(path.wstring())) << c.name;
    EXPECT_NE(std::wstring::npos, error.find(c.expected)) << c.name << ": " << ole::ToUtf8(error);
    ComPtr<ICIMMapDocument> nothing;
    // A failed Open must leave the object without a document, not with the part read before the
    // fault.
    EXPECT_TRUE(FAILED(doc->get_Document(&nothing)));
    fs::remove(path);
  }
  auto doc = NewDocument();
  // Here there is no JSON to point into, so only the file name is expected in the message.
  EXPECT_TRUE(FAILED(doc->Open(L"/no/such/file.msd", 0)));
  EXPECT_NE(std::wstring::npos, LastError().find(L"/no/such/file.msd"));
}

}  // namespace
