/*
 * Checks what a CWebStyle leaves behind for a CIM symbol: the JSON under cim, the PNG under
 * thumbnails and the entry in the style root. Symbols come from JSON text, either straight through
 * the serializer into WriteSymbol or as gallery items of a small style file into WriteStyleItems.
 * The results are read back with the same serializer and with GDAL. The fixture's writer needs
 * Init before use, and tests that vary the options of Init build a writer of their own for each
 * case.
 */
#include <gdal_priv.h>

#include <Mervel/ObjectHash.h>
#include <Mervel/StyleGallery.h>
#include <Mervel/SymbolReaders.h>
#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include "frame/TypedCreators.h"
#include "webresources/CWebStyle.h"
#include "PngBase64.h"
#include "TestSupport.h"
#include "WebStyleTestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using namespace webstyletest;
using ovra::CWebStyle;
using ovra::StyleItemInfo;

// The ring runs along the edge of the 10 by 10 frame, so the drawn square reaches the corners of
// the marker. That lets the colour of a corner pixel tell whether the marker was drawn smaller
// than the image.
const std::string kMarker60 =
    R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker","enable":true,"size":60,)"
    R"("frame":{"xmin":-5,"ymin":-5,"xmax":5,"ymax":5},"markerGraphics":[{"type":"CIMMarkerGraphic",)"
    R"("geometry":{"rings":[[[-5,-5],[-5,5],[5,5],[5,-5],[-5,-5]]]},"symbol":{"type":"CIMPolygonSymbol",)"
    R"("symbolLayers":[{"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[200,0,0,100]}}]}}]}]})";
// The text ends with the closing brace of the symbol itself. The thumbnail test relies on that
// when it puts another property in before the last character.
const std::string kLine =
    R"({"type":"CIMLineSymbol","symbolLayers":[{"type":"CIMSolidStroke","enable":true,"width":4,)"
    R"("color":{"type":"CIMRGBColor","values":[0,0,255,100]}}]})";
const std::string k3D = R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMObjectMarker3D","enable":true,"size":10}]})";

std::wstring ToJSON(IUnknown* object) {
  ComPtr<ICIMSerializer> serializer = ovra::CreateCIMSerializer();
  BString text;
  if (!serializer || FAILED(serializer->ToJSON(object, text.Out()))) return L"<none>";
  return text.get() ? text.get() : L"";
}

// The result is null unless the text gives an object with the symbol interface, so tests that go
// on to use the symbol assert it first.
ComPtr<ICIMSymbol> Symbol(const std::string& json) {
  ComPtr<ICIMSerializer> serializer = ovra::CreateCIMSerializer();
  ComPtr<IUnknown> object;
  if (serializer) serializer->FromJSON(ole::FromUtf8(json).c_str(), &object);
  return object.As<ICIMSymbol>();
}

// Pixel size and whether anything was drawn: a pixel not fully transparent (with alpha) or not white
// (an opaque image, which the encoder writes without alpha).
struct Picture {
  int width = 0, height = 0;
  bool drawn = false;
  // Looks at two opposite corners, the first and the last pixel, not at all four.
  bool cornerClear = false;
};
// A file that can't be opened, is no PNG or has another number of bands than 3 or 4 gives the
// default Picture, whose width of 0 fails the size checks of the callers.
Picture ReadPNG(const fs::path& path) {
  Picture picture;
  QzRegisterGdalDrivers();
  GDALDataset* dataset = GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
  if (!dataset) return picture;
  const int bands = dataset->GetRasterCount();
  if (std::string(dataset->GetDriver()->GetDescription()) == "PNG" && (bands == 3 || bands == 4)) {
    const int w = dataset->GetRasterXSize(), h = dataset->GetRasterYSize();
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * bands);
    // The bands are read interleaved: a step of `bands` bytes from pixel to pixel, bands * w from
    // line to line and 1 from band to band, so pixel i starts at byte i * bands. For a 64 x 64
    // image with four bands a line takes 256 bytes, and pixel 65, the second of the second line,
    // starts at byte 260. The blank test below counts on this layout.
    if (dataset->RasterIO(GF_Read, 0, 0, w, h, pixels.data(), w, h, GDT_Byte, bands, nullptr, bands, bands * w, 1) ==
        CE_None) {
      picture.width = w;
      picture.height = h;
      auto blank = [&](size_t pixel) {
        const unsigned char* p = &pixels[pixel * bands];
        return bands == 4 ? p[3] == 0 : (p[0] == 255 && p[1] == 255 && p[2] == 255);
      };
      for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) picture.drawn = picture.drawn || !blank(i);
      picture.cornerClear = blank(0) && blank(static_cast<size_t>(w) * h - 1);
    }
  }
  GDALClose(dataset);
  return picture;
}

// Paths are relative to the folder and sorted, because a directory iterator promises no order and
// the callers compare with fixed lists. Folders are not listed, so a tree of empty folders gives
// an empty result. The folder itself must exist, or the iterator throws.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

class WebStyleSymbolTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    out_ = dir_ / "out";
    fs::create_directories(out_);
  }
  // Puts the fixture's writer to work with item-relative references, archives and a size limit in
  // MB that a test may lower. The web 2D switch is no argument of the writer's Init and is set
  // afterwards. A failed assertion here ends this helper, not the test that called it.
  void Init(bool compress, bool web2D, int32_t limit = 100) {
    ASSERT_TRUE(style_.Init(nullptr, out_.wstring(), L"http://host/items/1/resources", true, compress, true, limit,
                            false, false));
    style_.SetWeb2DOnly(web2D);
  }
  // Asks the writer for its working folder on each call, so it has a meaning only after Init.
  fs::path Styles() const { return fs::path(style_.WorkingFolder()) / "styles" / "styles"; }
  // The items of a style file, through the style gallery.
  std::vector<ComPtr<IStyleGalleryItem>> Gallery(const std::string& items) {
    const fs::path file = dir_ / "style.json";
    // The caller passes the item objects joined by commas, without the brackets. A second call
    // replaces the same style.json.
    WriteFile(file, R"({"items":[)" + items + "]}");
    return Open(file);
  }
  std::vector<ComPtr<IStyleGalleryItem>> Open(const fs::path& file) {
    ComPtr<IStyleGallery> gallery;
    EXPECT_EQ(S_OK, QzCreateInstance(CLSID_StyleGallery, nullptr, CLSCTX_ALL, IID_IStyleGallery, gallery.OutVoid()));
    std::vector<ComPtr<IStyleGalleryItem>> list;
    // A style that can't be loaded gives an empty list instead of a failure here, which is why the
    // tests check the number of items they get.
    if (!gallery || FAILED(gallery->LoadStyle(BString(file.wstring()).get(), VARIANT_TRUE))) return list;
    ComPtr<IEnumStyleGalleryItem> items_;
    gallery->get_Items(BString(L"").get(), nullptr, &items_);
    ComPtr<IStyleGalleryItem> item;
    while (items_ && items_->Next(&item) == S_OK) list.push_back(std::move(item));
    return list;
  }
  fs::path out_;
  CWebStyle style_;
};

TEST_F(WebStyleSymbolTest, RefusalsByKindAndFlags) {
  // A 2D symbol is written when the style is for web 2D or is a dictionary, and refused when it is
  // neither. The 3D marker is refused in both kinds, but the explaining text in LastError is
  // expected for the dictionary alone. The label names the row in a failure.
  struct Case {
    const char* label;
    const std::string& json;
    bool web2D, dictionary, written, message;
  } cases[] = {
      {"2D without a flag", kMarker60, false, false, false, false},
      {"2D for web 2D", kMarker60, true, false, true, false},
      {"2D for a dictionary", kLine, false, true, true, false},
      {"3D for web 2D", k3D, true, false, false, false},
      {"3D for a dictionary", k3D, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A writer for each row, so that the dictionary state and the last error of one row can't
    // reach the next.
    CWebStyle style;
    ASSERT_TRUE(style.Init(nullptr, out_.wstring(), L"", true, false, true, 100, false, false));
    style.SetWeb2DOnly(c.web2D);
    if (c.dictionary) {
      ASSERT_EQ(S_OK, style.InitDictionaryInfo(ovra::CreateJSONObject()));
    }
    StyleItemInfo item;
    item.name = L"S";
    EXPECT_EQ(style.WriteSymbol(Symbol(c.json), item), c.written);
    EXPECT_EQ(fs::exists(fs::path(style.CIMFolder()) / "S.json"), c.written);
    EXPECT_EQ(style.LastError().find(L"3D markers are currently not supported") != std::wstring::npos, c.message);
  }
}

TEST_F(WebStyleSymbolTest, CimJsonReadsBackAndThumbnailIsDrawnSmaller) {
  Init(false, true);
  ComPtr<ICIMSymbol> symbol = Symbol(kMarker60);
  ASSERT_TRUE(symbol);
  StyleItemInfo item;
  item.name = L"Pin";
  ASSERT_TRUE(style_.WriteSymbol(symbol, item));
  EXPECT_EQ(item.itemType, L"pointSymbol");
  EXPECT_EQ(item.dimensionality, L"flat");
  EXPECT_EQ(item.formats, (std::vector<std::wstring>{L"web2d", L"cim"}));
  const std::string text = ReadFile(Styles() / "cim" / "Pin.json");
  EXPECT_NE(text.find(R"("version":"2.6.0")"), std::string::npos) << text;
  EXPECT_EQ(ToJSON(Symbol(text)), ToJSON(symbol)) << "the file holds the symbol, size 60 kept";
  // The caller's symbol must still have its size after the write: the smaller size used for the
  // thumbnail may show neither in the file nor in the object passed in.
  EXPECT_EQ(Kesh::GetSymbolSize(symbol, true), 60.0);
  ASSERT_EQ(item.thumbnailPath, (Styles() / "thumbnails" / "Pin.png").wstring());
  Picture picture = ReadPNG(item.thumbnailPath);
  EXPECT_EQ(picture.width, 64);
  EXPECT_EQ(picture.height, 64);
  EXPECT_TRUE(picture.drawn);
  // A marker of 60 points (80 px) would cover the image; drawn at 46 points (about 61 px) the corners stay clear.
  EXPECT_TRUE(picture.cornerClear);
  EXPECT_TRUE(style_.WriteSymbol(symbol, item)) << "a name written before is not written again";
}

// The CIM files are translated for the portal: above 10.0, a document of release 3.0 or later
// is written as CIM 3.1.0; anything else as 2.6.0. The style root says the same version.
TEST_F(WebStyleSymbolTest, CimVersionFollowsThePortalAndTheDocument) {
  // The rows sit on the borders of the rule. Portal 10.0 is not above 10.0 and gives 2.6.0, while
  // 10.1 with document 3.0.0 gives 3.1.0. An empty document version counts as an old one. The 9.4
  // row needs a comparison by number, since as text "9.4" would sort after "10.0".
  const struct {
    const wchar_t* portal;
    const wchar_t* document;
    const char* version;
  } cases[] = {
      {L"10.1", L"3.0.0", "3.1.0"}, {L"11.0", L"3.2.0", "3.1.0"}, {L"10.0", L"3.0.0", "2.6.0"},
      {L"10.1", L"2.9.0", "2.6.0"}, {L"10.1", L"", "2.6.0"},      {L"9.4", L"3.1.0", "2.6.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(std::wstring(c.portal) + L" " + c.document));
    // An output folder for each pair of versions keeps the cases apart; an empty document version
    // gives a name such as "out-10.1-".
    const fs::path out = dir_ / ("out-" + ole::ToUtf8(c.portal) + "-" + ole::ToUtf8(c.document));
    fs::create_directories(out);
    CWebStyle style;
    ASSERT_TRUE(style.Init(nullptr, out.wstring(), L"http://host/items/1/resources", true, false, true, 100, false, false));
    style.SetWeb2DOnly(true);
    style.SetPortalVersion(c.portal, false);
    style.SetDocumentVersion(c.document);
    StyleItemInfo item;
    item.name = L"Road";
    ASSERT_TRUE(style.WriteSymbol(Symbol(kLine), item));
    const fs::path styles = fs::path(style.WorkingFolder()) / "styles" / "styles";
    const std::string text = ReadFile(styles / "cim" / "Road.json");
    EXPECT_NE(text.find(std::string("\"version\":\"") + c.version + "\""), std::string::npos) << text;
    std::vector<std::wstring> paths;
    // The symbol file is there as soon as WriteSymbol returns, but root.json is read only after
    // this call, which writes the collected entries out.
    ASSERT_TRUE(style.WriteResourceFolders(paths));
    const std::string root = ReadFile(styles / "root.json");
    EXPECT_NE(root.find(std::string("\"cimVersion\":\"") + c.version + "\""), std::string::npos) << root;
  }
}

// A symbol's own thumbnail (a data URL, or base64 alone) is written as given; a symbol without
// one gets a drawn 64 x 64 image; text that is no base64 leaves the item without a thumbnail.
TEST_F(WebStyleSymbolTest, OwnThumbnailsAreWrittenAsGiven) {
  Init(false, true);
  // The given image is 2 x 1 pixels, so its size alone tells it from a drawn thumbnail of 64 x 64.
  const std::string png = testsupport::TwoPixelPngBase64("/vsimem/own_thumbnail.png");
  auto lineWith = [](const std::string& thumbnail) {
    std::string json = kLine;
    // Puts the property in front of the closing brace, with its own leading comma. An empty
    // argument leaves the symbol without the property, which is the case that gets a drawn image.
    if (!thumbnail.empty()) json.insert(json.size() - 1, R"(,"thumbnailURI":")" + thumbnail + "\"");
    return json;
  };
  const struct {
    const wchar_t* name;
    std::string thumbnail;
    int width, height;  // 0: no thumbnail
  } cases[] = {
      {L"DataUrl", "data:image/png;base64," + png, 2, 1},
      {L"Plain", png, 2, 1},
      {L"Broken", "data:image/png;base64,@@@@", 0, 0},
      {L"Drawn", "", 64, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.name));
    ComPtr<ICIMSymbol> symbol = Symbol(lineWith(c.thumbnail));
    ASSERT_TRUE(symbol);
    StyleItemInfo item;
    item.name = c.name;
    ASSERT_TRUE(style_.WriteSymbol(symbol, item)) << "a thumbnail never fails the item";
    const fs::path file = Styles() / "thumbnails" / (std::wstring(c.name) + L".png");
    if (!c.width) {
      EXPECT_TRUE(item.thumbnailPath.empty());
      EXPECT_FALSE(fs::exists(file));
      continue;
    }
    ASSERT_EQ(item.thumbnailPath, file.wstring());
    GDALDataset* dataset = GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
    ASSERT_TRUE(dataset);
    EXPECT_EQ(dataset->GetRasterXSize(), c.width);
    EXPECT_EQ(dataset->GetRasterYSize(), c.height);
    // Equal size does not prove equal content, so the given images are also checked by pixel. GDAL
    // counts bands from 1, so band 2 is green and band 3 is blue. The first pixel must have green
    // 200 and the second blue 200, which also shows that their order was kept.
    if (c.width == 2) {
      unsigned char green[2] = {}, blue[2] = {};
      EXPECT_EQ(CE_None, dataset->GetRasterBand(2)->RasterIO(GF_Read, 0, 0, 2, 1, green, 2, 1, GDT_Byte, 0, 0, nullptr));
      EXPECT_EQ(CE_None, dataset->GetRasterBand(3)->RasterIO(GF_Read, 0, 0, 2, 1, blue, 2, 1, GDT_Byte, 0, 0, nullptr));
      EXPECT_EQ(green[0], 200);
      EXPECT_EQ(blue[1], 200);
    }
    GDALClose(dataset);
  }
}

TEST_F(WebStyleSymbolTest, ItemNamesBecomeSafeFileNames) {
  ComPtr<ICIMSymbol> symbol = Symbol(kLine);
  // Names that can't serve as a file name fall back to this hash of the symbol, so the same symbol
  // gives the same fallback in every such row.
  BString hash;
  ASSERT_EQ(S_OK, Kesh::GenerateHashFromObject(symbol, hash.Out()));
  const std::wstring hashed = hash.get();
  EXPECT_EQ(hashed.size(), 16u);
  // The first slash turns into "_", and what is left decides. "Group/Road" becomes "Group_Road",
  // but "a/b/c" becomes "a_b/c", still has a slash and is refused with an empty result, as is a
  // backslash. Names that are empty, "." or "..", or that hold a control character, take the hash.
  // "../.." ends as ".._..", a plain file name. The row with the zero character gives its length
  // of 3, since the literal alone would end after "a".
  struct Case {
    std::wstring name, file;
  } cases[] = {
      {L"Road", L"Road"},
      {L"Group/Road", L"Group_Road"},
      {L"/abs", L"_abs"},
      {L"a/b/c", L""},
      {L"../..", L".._.."},
      {L"..\\..\\x", L""},
      {L"a\\b", L""},
      {L"..", hashed},
      {L".", hashed},
      {L"", hashed},
      {std::wstring(L"a\0b", 3), hashed},
      {L"tab\tname", hashed},
      {L"\U0001F333 tree", L"\U0001F333 tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.name));
    EXPECT_EQ(CWebStyle::SymbolFileName(c.name, symbol), c.file);
  }
}

// The first "/" of a name becomes "_"; names that would still reach another folder are
// refused and write nothing.
TEST_F(WebStyleSymbolTest, CraftedNamesWriteNothingOutsideTheTree) {
  Init(true, true);
  // The key, not the name, decides the file. "../escaped" becomes ".._escaped" and is written,
  // "../../../escaped" keeps two slashes and is refused, and so is the key with backslashes, which
  // JSON writes doubled. The last two keys are written as well. "Dots" has another symbol than
  // "Nul", because fallback names come from the symbol's hash and two equal symbols would share
  // one file.
  auto items = Gallery(
      R"({"key":"../escaped","name":"Up","symbol":)" + kLine + "}," +
      R"({"key":"../../../escaped","name":"Way up","symbol":)" + kLine + "}," +
      R"({"key":"..\\..\\back","name":"Back","symbol":)" + kLine + "}," +
      R"({"key":"..","name":"Dots","symbol":)" + kMarker60 + "}," +
      R"({"key":"nul\u0000name","name":"Nul","category":"C","tags":"a;;b","symbol":)" + kLine + "}");
  ASSERT_EQ(items.size(), 5u);
  const bool written[] = {true, false, false, true, true};
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(style_.WriteStyleItems(items[i]), written[i]) << i;
  EXPECT_EQ(FilesBelow(dir_ / "out").size(), 0u) << "the output folder gets nothing before the archives";
  for (const std::string& file : FilesBelow(dir_)) {
    SCOPED_TRACE(file);
    // A find that may match only at position 0 tests for a prefix. Besides the styles tree, the
    // style.json that Gallery wrote is the one file allowed in the folder.
    const bool inTree = file.rfind("style.json", 0) == 0 ||
                        file.rfind(fs::relative(Styles(), dir_).string(), 0) == 0;
    EXPECT_TRUE(inTree);
  }
  const std::vector<std::string> cim = FilesBelow(Styles() / "cim");
  EXPECT_EQ(cim.size(), 3u);
  for (const std::string& file : cim) EXPECT_TRUE(GzipOk(Styles() / "cim" / file)) << file;
  ComPtr<IJSONObject> entry;
  ComPtr<IJSONArray> entries;
  VARIANT_BOOL found = VARIANT_FALSE;
  style_.Root()->GetArray(BString(L"items").get(), &entries, &found);
  ASSERT_TRUE(entries);
  entries->GetObject(0, &entry, &found);
  ASSERT_TRUE(entry);
  BString name, cimRef;
  entry->GetString(BString(L"name").get(), &name, &found);
  EXPECT_EQ(std::wstring(name.get()), L"../escaped") << "the entry keeps the name";
  entry->GetString(BString(L"cimRef").get(), &cimRef, &found);
  // The reference holds the changed file name with "_", while the name above keeps its slash.
  EXPECT_EQ(std::wstring(cimRef.get()), L"./cim/.._escaped.json.gz");
}

TEST_F(WebStyleSymbolTest, AFailedItemLeavesNoFiles) {
  // A limit of 0 MB makes the symbol's file too large, so the write fails at a point where files
  // may already be on disk. They must be gone afterwards, and the name must not be counted.
  Init(false, true, 0);
  auto items = Gallery(R"({"key":"Big","symbol":)" + kMarker60 + "}");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(style_.WriteStyleItems(items[0])) << "over a size limit of 0 MB";
  EXPECT_TRUE(FilesBelow(Styles()).empty());
  EXPECT_EQ(style_.ItemCount(), 0);
  EXPECT_FALSE(style_.WriteStyleItems(nullptr));
}

TEST_F(WebStyleSymbolTest, SymbolReferences) {
  Init(true, true);
  // The three spellings mix upper and lower case to show that built-in styles are known whatever
  // the case. A refused reference leaves the output pointer null.
  for (const wchar_t* builtIn : {L"OvraIconsStyle", L"ovrarealistictreesstyle", L"OVRATHEMATICSHAPESSTYLE"}) {
    SCOPED_TRACE(ole::ToUtf8(builtIn));
    ComPtr<ICIMSymbolReference> reference = ovra::CreateCIMSymbolReference();
    reference->putref_Symbol(Symbol(kLine).get());
    reference->put_StylePath(BString(builtIn).get());
    ComPtr<ICIMSymbolReference> web;
    EXPECT_FALSE(style_.AddSymbolReference(reference, web));
    EXPECT_FALSE(web);
  }
  ComPtr<ICIMSymbolReference> reference = ovra::CreateCIMSymbolReference();
  reference->putref_Symbol(Symbol(kLine).get());
  reference->put_SymbolName(BString(L"Blue road").get());
  ComPtr<ICIMSymbolReference> first, second;
  ASSERT_TRUE(style_.AddSymbolReference(reference, first));
  ASSERT_TRUE(style_.AddSymbolReference(reference, second));
  BString name, path;
  first->get_SymbolName(name.Out());
  first->get_StylePath(path.Out());
  EXPECT_EQ(std::wstring(path.get()), L"./resources/styles/root.json.gz");
  EXPECT_EQ(style_.ItemCount(), 1) << "the same symbol is written once";
  // The symbol name of the new reference is the base name of both files. Compression adds ".gz" to
  // the JSON but leaves the PNG as it is.
  EXPECT_TRUE(fs::exists(Styles() / "cim" / (std::wstring(name.get()) + L".json.gz")));
  EXPECT_TRUE(fs::exists(Styles() / "thumbnails" / (std::wstring(name.get()) + L".png")));
}

TEST_F(WebStyleSymbolTest, SampleStylesWriteEveryItem) {
  Init(false, true);
  auto items = Open(ovra::test::SamplesDir() / "countries-style.json");
  ASSERT_EQ(items.size(), 8u);
  for (auto& item : items) EXPECT_TRUE(style_.WriteStyleItems(item));
  EXPECT_EQ(style_.ItemCount(), 8);
  for (const std::string& file : FilesBelow(Styles() / "thumbnails")) {
    SCOPED_TRACE(file);
    Picture picture = ReadPNG(Styles() / "thumbnails" / file);
    EXPECT_EQ(picture.width, 64);
    EXPECT_TRUE(picture.drawn);
  }
  // Without this count the loop above would also pass on an empty thumbnail folder.
  EXPECT_EQ(FilesBelow(Styles() / "thumbnails").size(), 8u);

  // A tree style: the second tag names the files, without white space.
  CWebStyle trees;
  // The folder's name matters here: tags name the files only when the output folder has the name
  // of a tree style and the tree option of Init, the last but one argument, is on.
  const fs::path folder = dir_ / "RealisticTrees";
  fs::create_directories(folder);
  ASSERT_TRUE(trees.Init(nullptr, folder.wstring(), L"", true, false, true, 100, true, false));
  trees.SetWeb2DOnly(true);
  for (auto& item : Open(ovra::test::SamplesDir() / "trees-style.json")) EXPECT_TRUE(trees.WriteStyleItems(item));
  EXPECT_EQ(FilesBelow(trees.CIMFolder()), (std::vector<std::string>{"OakTree.json", "SilverFir.json"}));
}

}  // namespace

namespace {

// A text symbol's thumbnail shows "Aa" in its fill colour; a height larger than the thumbnail holds
// is drawn smaller, so the sample stays inside the image, and the CIM JSON keeps the height.
TEST_F(WebStyleSymbolTest, TextSymbolThumbnails) {
  Init(false, true);
  // 18 points fit into the thumbnail and 400 do not. Both must leave the two checked corners
  // clear, and both files must read back equal to the symbol passed in, so the smaller drawing
  // height may not reach the JSON.
  struct Case {
    const char* name;
    double height;
  } cases[] = {{"Label", 18}, {"Huge", 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ICIMSymbol> symbol = Symbol(
        R"({"type":"CIMTextSymbol","fontFamilyName":"DejaVu Sans","height":)" + std::to_string(c.height) +
        R"(,"symbol":{"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true,)"
        R"("color":{"type":"CIMRGBColor","values":[200,0,0,100]}}]}})");
    ASSERT_TRUE(symbol);
    StyleItemInfo item;
    item.name = ole::FromUtf8(c.name);
    ASSERT_TRUE(style_.WriteSymbol(symbol, item));
    EXPECT_EQ(item.itemType, L"textSymbol");
    ASSERT_FALSE(item.thumbnailPath.empty());
    const Picture picture = ReadPNG(item.thumbnailPath);
    EXPECT_EQ(picture.width, 64);
    EXPECT_TRUE(picture.drawn);
    EXPECT_TRUE(picture.cornerClear);
    EXPECT_EQ(ToJSON(Symbol(ReadFile(Styles() / "cim" / (std::string(c.name) + ".json")))), ToJSON(symbol));
  }
}

}  // namespace
