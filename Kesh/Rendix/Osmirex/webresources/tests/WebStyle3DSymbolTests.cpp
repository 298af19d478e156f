/*
 * Writes whole 3D symbols through the web style writer and checks the files that come out: web,
 * CIM and glTF JSON, the model and the thumbnail. A marker names its model by a path, a STYLEPATH
 * entry in the style file or a CIMPATH entry in the document's repository, and the tests cover
 * each source with models that must and must not be found. The first fixture works from a style
 * file on disk without a repository, the second from a document. In both, Init and the glTF
 * options come before WriteSymbol, which takes the item's name for the file names.
 */
#include <rapidjson/document.h>

#include <Krgapi/KRG3D.h>
#include <Mervel/PreviewHelper.h>
#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/Base64.h>

#include "frame/TypedCreators.h"
#include "webresources/CWebStyle.h"
#include "GlbTestModel.h"
#include "WebItemTestSupport.h"
#include "WebStyleTestSupport.h"

namespace {

using namespace webstyletest;
using ovra::CWebStyle;
using ovra::StyleItemInfo;

// The URI goes into the JSON unescaped, so it must hold no quote or backslash.
std::string MarkerSymbol(const std::string& uri) {
  return R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMGLTFMarker3D","enable":true,"size":10,)"
         R"("width":2,"depth":2,"uRI":")" + uri + R"("}]})";
}

// Returns null when the text cannot be read as a symbol; tests that expect a later failure check
// this first, so that a bad parse is not taken for it.
ComPtr<ICIMSymbol> Symbol(const std::string& json) {
  ComPtr<ICIMSerializer> serializer = ovra::CreateCIMSerializer();
  ComPtr<IUnknown> object;
  if (serializer) serializer->FromJSON(ole::FromUtf8(json).c_str(), &object);
  return object.As<ICIMSymbol>();
}

// The style file lies in style/ with its models in style/models, while outside/ is a sibling
// folder holding a valid model that no symbol of this style may reach.
class WebStyle3DSymbolTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    stylePath_ = dir_ / "style" / "trees.stylx";
    WriteFile(stylePath_, "{}");
    WriteFile(dir_ / "style" / "models" / "tree.glb", TriangleGlb());
    WriteFile(dir_ / "outside" / "secret.glb", TriangleGlb());
    fs::create_directories(dir_ / "out");
  }
  // Can be called again within a test: files written before are then no longer found under
  // Styles(), which the loops over cases rely on when they expect a file to be absent.
  void Init(bool compress, bool gltf, bool glbGz) {
    ASSERT_TRUE(style_.Init(nullptr, (dir_ / "out").wstring(), L"", true, compress, true, 100, false, false));
    style_.SetGltfOptions(gltf, glbGz);
  }
  // The item's stylePath is what relative model paths are resolved against, so "models/tree.glb"
  // means style/models/tree.glb.
  bool Write(const std::string& uri, StyleItemInfo& item) {
    item.name = L"Tree";
    item.stylePath = stylePath_.wstring();
    return style_.WriteSymbol(Symbol(MarkerSymbol(uri)), item);
  }
  // The inner styles folder is part of the zip entry names, as in
  // "styles/gltf/resource/Tree.glb.gz"; the outer one is not.
  fs::path Styles() const { return fs::path(style_.WorkingFolder()) / "styles" / "styles"; }
  std::string Json(const fs::path& path) const {
    return path.extension() == ".gz" ? Shell("gzip -dc '" + path.string() + "'") : ReadFile(path);
  }
  fs::path stylePath_;
  CWebStyle style_;
};

// The web and CIM files are written with any options, and only the glTF pair depends on its flag.
// Links between files must carry the real extension: with compression, web/Tree.json.gz refers to
// ./resource/Tree.json.gz.
TEST_F(WebStyle3DSymbolTest, FilesFollowTheGltfOptions) {
  struct Case {
    bool compress, gltf, glbGz;
    const char *json, *model;
  } cases[] = {{false, false, false, ".json", nullptr},
               {false, true, false, ".json", ".glb"},
               {true, true, true, ".json.gz", ".glb.gz"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.json) + (c.model ? c.model : " no model"));
    Init(c.compress, c.gltf, c.glbGz);
    StyleItemInfo item;
    ASSERT_TRUE(Write("models/tree.glb", item));
    EXPECT_EQ(item.dimensionality, L"volumetric");
    EXPECT_EQ(item.formats, (std::vector<std::wstring>{L"web3d", L"cim"}));
    const std::string json = c.json;
    const std::string web = Json(Styles() / ("web/Tree" + json));
    EXPECT_NE(web.find(R"("resource":{"href":"./resource/Tree)" + json + "\"}"), std::string::npos) << web;
    EXPECT_NE(web.find(R"("type":"PointSymbol3D")"), std::string::npos);
    const std::string model = Json(Styles() / ("web/resource/Tree" + json));
    EXPECT_NE(model.find("data:application/octet-stream;base64,"), std::string::npos) << "the model JSON holds the buffer";
    EXPECT_EQ(fs::exists(Styles() / ("gltf/Tree" + json)), c.gltf);
    if (!c.model) {
      // The folder exists even when it stays empty; is_empty would throw for a missing path.
      EXPECT_TRUE(fs::is_empty(Styles() / "gltf" / "resource")) << "no .glb without the glTF flag";
    } else {
      const fs::path glb = Styles() / ("gltf/resource/Tree" + std::string(c.model));
      ASSERT_TRUE(fs::exists(glb));
      if (c.glbGz) {
        EXPECT_TRUE(GzipOk(glb));
        // Unpacking must give back the source model byte for byte, so the writer may compress it
        // but not rewrite it.
        EXPECT_EQ(Shell("gzip -dc '" + glb.string() + "'"), TriangleGlb());
      } else {
        EXPECT_EQ(ReadFile(glb), TriangleGlb());
      }
      EXPECT_NE(Json(Styles() / ("gltf/Tree" + json)).find("\"href\":\"./resource/Tree" + std::string(c.model) + "\""),
                std::string::npos);
    }
    // The CIM JSON reads back as a symbol whose marker carries the model.
    const std::string cim = Json(Styles() / ("cim/Tree" + json));
    ComPtr<ICIMSymbol> back = Symbol(cim);
    ASSERT_TRUE(back) << cim;
    // The source marker only names a file, while the written one is of another type and holds the
    // model data itself, so the CIM JSON can be used without the model file.
    EXPECT_NE(cim.find(R"("type":"CIMObjectMarker3D")"), std::string::npos);
    EXPECT_NE(cim.find(R"("modelData":")"), std::string::npos);
    EXPECT_NE(cim.find(R"("version":"2.0.0")"), std::string::npos);
  }
}

// The thumbnail of a volumetric symbol is drawn on the thread's kept canvas, which leaves with
// the writer; the thumbnail is the same picture as one drawn on a canvas of its own.
TEST_F(WebStyle3DSymbolTest, VolumetricThumbnailsUseTheThreadCanvasUntilTheWriterGoes) {
  // Drops a canvas that an earlier test may have left on this thread; otherwise HasCachedCanvas
  // could be true without this writer having drawn.
  KRG3D::CachedCanvasOnThreadExit();
  std::string kept;
  {
    CWebStyle style;
    ASSERT_TRUE(style.Init(nullptr, (dir_ / "out").wstring(), L"", true, false, true, 100, false, false));
    StyleItemInfo item;
    item.name = L"Tree";
    item.stylePath = stylePath_.wstring();
    ASSERT_TRUE(style.WriteSymbol(Symbol(MarkerSymbol("models/tree.glb")), item));
    ASSERT_FALSE(item.thumbnailPath.empty());
    EXPECT_TRUE(KRG3D::HasCachedCanvas());
    // The bytes are read inside the block because the item, and the writer whose end is being
    // tested, go with it.
    kept = ReadFile(fs::path(item.thumbnailPath));
  }
  EXPECT_FALSE(KRG3D::HasCachedCanvas());
  // Uses the thumbnail's size and resolution, since the two pictures are compared byte for byte at
  // the end.
  Kesh::PreviewHelper own(64, 64, nullptr, nullptr);
  own.SetSize(64, 64, 96.0, 96.0);
  ComPtr<IMemoryBlobStream> blob = ovra::CreateMemoryBlobStream();
  ovraKRGRasterType type = ovraKRGRasterARGB;
  ASSERT_EQ(S_OK, own.CreateCanvas(blob, type));
  ComPtr<ICIMPointSymbol> point = Symbol(MarkerSymbol("models/tree.glb")).As<ICIMPointSymbol>();
  own.DrawPointSymbol(point);
  ASSERT_EQ(S_OK, own.ClearImage());
  const fs::path drawn = dir_ / "own.png";
  ASSERT_EQ(S_OK, blob->SaveToFile(BString(drawn.wstring()).get()));
  // Drawing on its own canvas must not leave one kept for the thread.
  EXPECT_FALSE(KRG3D::HasCachedCanvas());
  EXPECT_EQ(ReadFile(drawn), kept);
}

TEST_F(WebStyle3DSymbolTest, ArchiveHoldsTheModelAndRootNamesIt) {
  Init(true, true, true);
  StyleItemInfo item;
  ASSERT_TRUE(Write("models/tree.glb", item));
  // The root entry is made from the item that Write filled in, and is added before the archives
  // are written.
  ASSERT_TRUE(style_.AddRootEntry(item));
  std::vector<std::wstring> paths;
  ASSERT_TRUE(style_.WriteArchives(paths));
  ASSERT_FALSE(paths.empty());
  int status = -1;
  Shell("7z t '" + fs::path(paths[0]).string() + "'", &status);
  EXPECT_EQ(status, 0);
  const std::vector<std::string> entries = ZipEntries(paths[0]);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "styles/gltf/resource/Tree.glb.gz"), entries.end());
  const std::string root = Json(Styles() / "root.json.gz");
  EXPECT_NE(root.find("\"Tree\""), std::string::npos) << root;
  EXPECT_NE(root.find("web3d"), std::string::npos) << root;
}

// A model counts as part of the style only if its path, with ".." and links resolved, lies in the
// style file's folder. "models/../../outside/secret.glb" starts inside and still ends outside, and
// models/link.glb lies inside but points out. A folder, a missing file, an empty URI and a CIMPATH
// without a repository fail as well. A refused symbol must leave no file in any output folder.
TEST_F(WebStyle3DSymbolTest, HostileModelPathsCopyNothing) {
  fs::create_symlink(dir_ / "outside" / "secret.glb", dir_ / "style" / "models" / "link.glb");
  fs::create_directory_symlink(dir_ / "outside", dir_ / "style" / "linked");
  const std::string outside = (dir_ / "outside" / "secret.glb").string();
  struct Case {
    const char* label;
    std::string uri;
  } cases[] = {
      {"parent", "../outside/secret.glb"},
      {"parent inside", "models/../../outside/secret.glb"},
      {"absolute outside", outside},
      {"file link", "models/link.glb"},
      {"folder link", "linked/secret.glb"},
      {"folder", "models"},
      {"missing", "models/none.glb"},
      {"empty", ""},
      {"repository path without one", "CIMPATH=models/tree.glb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Init(false, true, false);
    StyleItemInfo item;
    EXPECT_FALSE(Write(c.uri, item));
    // The iterator does not descend, so the two resource folders are listed by themselves.
    for (const char* folder : {"cim", "web", "gltf", "web/resource", "gltf/resource"})
      for (const auto& entry : fs::directory_iterator(Styles() / folder))
        EXPECT_FALSE(entry.is_regular_file()) << folder << ": " << entry.path();
  }
  // An absolute path is not refused as such: this one names the model within the style folder and
  // is written.
  Init(false, true, false);
  StyleItemInfo item;
  EXPECT_TRUE(Write((dir_ / "style" / "models" / "tree.glb").string(), item)) << "an absolute path inside the folder";
}

// STYLEPATH= is followed by a key of the style file's "resources" object, whose value is the model
// in base64. An unknown key, an empty one and a value that is not base64 each fail the symbol and
// leave no .glb.
TEST_F(WebStyle3DSymbolTest, ModelsStoredInTheStyleFile) {
  const std::string glb = TriangleGlb();
  WriteFile(stylePath_, R"({"items":[],"resources":{"tree.glb":")" + QzBase64Encode(glb) +
                            R"(","bad":"***"}})");
  struct Case {
    const char* uri;
    bool written;
  } cases[] = {{"STYLEPATH=tree.glb", true}, {"STYLEPATH=none.glb", false}, {"STYLEPATH=bad", false},
               {"STYLEPATH=", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    Init(false, true, false);
    StyleItemInfo item;
    EXPECT_EQ(Write(c.uri, item), c.written);
    EXPECT_EQ(fs::exists(Styles() / "gltf" / "resource" / "Tree.glb"), c.written);
    if (c.written) {
      EXPECT_EQ(ReadFile(Styles() / "gltf" / "resource" / "Tree.glb"), glb);
    }
  }
}

TEST_F(WebStyle3DSymbolTest, BrokenOrRestrictedModelsFailTheSymbol) {
  // The first 40 bytes keep the 12-byte GLB header, whose length field then promises more than the
  // file holds.
  WriteFile(dir_ / "style" / "models" / "broken.glb", TriangleGlb().substr(0, 40));
  Init(false, true, false);
  StyleItemInfo item;
  EXPECT_FALSE(Write("models/broken.glb", item));
  EXPECT_FALSE(fs::exists(Styles() / "gltf" / "resource" / "Tree.glb"));
  // Starts from a fresh item, so nothing from the failed write above carries over.
  item = {};
  item.name = L"Tree";
  item.stylePath = stylePath_.wstring();
  // Names the same valid model that other tests write successfully; only isRestricted makes the
  // difference.
  const std::string restricted =
      R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMGLTFMarker3D","enable":true,"size":10,)"
      R"("isRestricted":true,"uRI":"models/tree.glb"}]})";
  ComPtr<ICIMSymbol> symbol = Symbol(restricted);
  ASSERT_TRUE(symbol);
  EXPECT_FALSE(style_.WriteSymbol(symbol, item));
  EXPECT_FALSE(fs::exists(Styles() / "web" / "Tree.json"));
}

// Models kept in the document: by repository path, or as files beside the document.
class WebStyle3DRepositoryTest : public webitemtest::RepositoryTest {
 protected:
  // Stores `content` in the document's repository under `uri`.
  void AddBinary(const wchar_t* uri, const std::string& content) {
    ComPtr<ICIMBinaryReference> reference;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_CIMBinaryReference, nullptr, CLSCTX_ALL, IID_ICIMBinaryReference,
                                     reference.OutVoid()));
    ASSERT_EQ(S_OK, reference->put_URI(uri));
    // The repository takes binary data as a one-dimensional array of bytes.
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(content.size()));
    void* data = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(bytes, &data));
    std::memcpy(data, content.data(), content.size());
    // Access locks the array, and a locked array cannot be destroyed, so this has to come before
    // SafeArrayDestroy.
    SafeArrayUnaccessData(bytes);
    ASSERT_EQ(S_OK, reference->put_Data(bytes));
    SafeArrayDestroy(bytes);
    ASSERT_EQ(S_OK, repository_->AddBinaryReference(reference));
  }
};

// No stylePath is set here, so a plain relative path is resolved against the folder of the
// document: "models/beside.glb" is found next to doc.msd, and "../models/beside.glb" leaves that
// folder and fails.
TEST_F(WebStyle3DRepositoryTest, ModelsComeFromTheDocument) {
  const std::string glb = TriangleGlb();
  AddBinary(L"CIMPATH=models/tree.glb", glb);
  WriteFile(dir_ / "models" / "beside.glb", glb);
  struct Case {
    const char* uri;
    bool written;
  } cases[] = {{"CIMPATH=models/tree.glb", true}, {"CIMPATH=models/none.glb", false},
               {"models/beside.glb", true}, {"../models/beside.glb", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    // A new writer for each case keeps a Tree.glb from an earlier case from being found in a later
    // one.
    CWebStyle style;
    ASSERT_TRUE(style.Init(repository_, out_.wstring(), L"", true, false, true, 100, false, false));
    style.SetGltfOptions(true, false);
    StyleItemInfo item;
    item.name = L"Tree";
    EXPECT_EQ(style.WriteSymbol(Symbol(MarkerSymbol(c.uri)), item), c.written);
    const fs::path model = fs::path(style.GltfFolder()) / "resource" / "Tree.glb";
    EXPECT_EQ(fs::exists(model), c.written);
    if (c.written) {
      EXPECT_EQ(ReadFile(model), glb);
    }
  }
}

// Pictures a 2D symbol keeps in the document's repository are written into its CIM JSON as
// data URLs; a repository path the document does not hold fails the item.
TEST_F(WebStyle3DRepositoryTest, RepositoryPicturesGoIntoTheWrittenSymbol) {
  // Begins with the PNG signature and goes on as plain text, so the expected URL holds the stored
  // bytes as they are, not a picture that was decoded and encoded again.
  const std::string png = "\x89PNG\r\n\x1a\nnot really a picture";
  AddBinary(L"CIMPATH=pictures/dot.png", png);
  auto picture = [](const std::string& url) {
    return R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMPictureMarker","enable":true,"size":12,"uRL":")" + url +
           R"("}]})";
  };
  // A web address is no repository path and passes through unchanged. The missing repository
  // picture fails the whole item, so not even a CIM file without the picture is written.
  const struct {
    const char* url;
    bool written;
    std::string expected;
  } cases[] = {
      {"CIMPATH=pictures/dot.png", true, "data:image/png;base64," + QzBase64Encode(png)},
      {"CIMPATH=pictures/none.png", false, ""},
      {"https://example.invalid/pin.png", true, "https://example.invalid/pin.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    CWebStyle style;
    ASSERT_TRUE(style.Init(repository_, out_.wstring(), L"", true, false, true, 100, false, false));
    style.SetWeb2DOnly(true);
    StyleItemInfo item;
    item.name = L"Dot";
    ComPtr<ICIMSymbol> symbol = Symbol(picture(c.url));
    ASSERT_TRUE(symbol);
    EXPECT_EQ(style.WriteSymbol(symbol, item), c.written);
    const fs::path cim = fs::path(style.WorkingFolder()) / "styles" / "styles" / "cim" / "Dot.json";
    EXPECT_EQ(fs::exists(cim), c.written);
    // A failed item has no file to parse; its absence was checked just above.
    if (!c.written) continue;
    rapidjson::Document doc;
    const std::string text = ReadFile(cim);
    doc.Parse(text.c_str());
    ASSERT_TRUE(doc.IsObject()) << text;
    // The member goes in as "uRL" and is written as "url", so the lookup uses the written
    // spelling.
    EXPECT_EQ(std::string(doc["symbolLayers"][0]["url"].GetString()), c.expected);
  }
}

}  // namespace
