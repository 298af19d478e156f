/*
 * Runs a CWebStyle from Init to WriteArchives without real symbols: the tests put "{}" or other
 * small files into the working tree and add the root entries themselves. They then compare the
 * root object in memory, the files in the working folder and the archives or folders handed over
 * in the output folder. The order of calls matters: Init makes the working tree, items, rules and
 * dictionary info follow, and WriteArchives comes last, since it writes the root and the
 * dictionary info to disk. Zip and gzip files are checked with the shell tools, not with the
 * writer's own code.
 */
#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "webresources/CWebStyle.h"
#include "WebStyleTestSupport.h"

namespace {

using namespace webstyletest;
using ovra::CWebStyle;
using ovra::StyleItemInfo;

// Tells a property that is absent, "<missing>", from one that is there without text, which gives
// an empty string.
std::wstring Str(IJSONObject* object, const wchar_t* name) {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  object->GetString(BString(name).get(), &value, &found);
  return found ? std::wstring(value.get() ? value.get() : L"") : L"<missing>";
}

// Null when the text can't be parsed, so callers assert the result before they read from it.
ComPtr<IJSONObject> Parse(const std::string& text) {
  ComPtr<IJSONObject> object = ovra::CreateJSONObject();
  if (!object || FAILED(object->FromJSONString(BString(ole::FromUtf8(text)).get()))) return nullptr;
  return object;
}

ComPtr<IJSONObject> Entry(IJSONObject* root, LONG index) {
  ComPtr<IJSONArray> items;
  VARIANT_BOOL found = VARIANT_FALSE;
  root->GetArray(BString(L"items").get(), &items, &found);
  ComPtr<IJSONObject> entry;
  if (items) items->GetObject(index, &entry, &found);
  return entry;
}

// -1 means that there is no such array, which an empty array with its count of 0 must not be taken
// for.
LONG Count(IJSONObject* object, const wchar_t* array) {
  ComPtr<IJSONArray> items;
  VARIANT_BOOL found = VARIANT_FALSE;
  object->GetArray(BString(array).get(), &items, &found);
  LONG count = -1;
  if (items) items->GetCount(&count);
  return count;
}

StyleItemInfo Item(const std::wstring& name, const std::wstring& tags = L"") {
  StyleItemInfo item;
  item.name = name;
  item.title = name;
  item.tags = tags;
  item.itemType = L"pointSymbol";
  item.dimensionality = L"flat";
  item.formats = {L"web2d", L"cim"};
  return item;
}

// The options that vary between tests, in the order they take in Init. A test names the ones it
// changes, as in {.compress = true}, and the rest keep these defaults: uncompressed, handed over
// as archives, no tree texts, no resources prefix and a limit of 100 MB.
struct Options {
  bool compress = false;
  bool archives = true;
  bool tree = false;
  bool prefixed = false;
  int32_t limit = 100;
};

class WebStyleWriterTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    out_ = dir_ / "out";
    fs::create_directories(out_);
  }
  void Init(const Options& o) {
    ASSERT_TRUE(style_.Init(nullptr, out_.wstring(), L"http://host/items/1/resources", true, o.compress, o.archives,
                            o.limit, o.tree, o.prefixed));
  }
  fs::path Styles() const { return fs::path(style_.WorkingFolder()) / "styles" / "styles"; }
  // Adds a symbol file and its entry, as a symbol write leaves them.
  void AddItem(const StyleItemInfo& item, const std::string& ext = ".json") {
    // The file is written for a new name only, but the entry is added on each call, so a name used
    // twice gives two entries that share one file.
    if (!style_.IsNameWritten(item.name)) WriteFile(fs::path(style_.CIMFolder()) / (item.name + L"" + ole::FromUtf8(ext)), "{}");
    ASSERT_TRUE(style_.AddRootEntry(item));
  }
  fs::path out_;
  CWebStyle style_;
};

TEST_F(WebStyleWriterTest, SameKeyTwiceGivesTwoEntriesAndOneName) {
  Init({});
  AddItem(Item(L"A"));
  AddItem(Item(L"A"));
  // ItemCount counts different names, while the root's array counts entries, so adding "A" twice
  // gives 1 and 2.
  EXPECT_EQ(style_.ItemCount(), 1);
  EXPECT_EQ(Count(style_.Root(), L"items"), 2);
  EXPECT_FALSE(style_.AddRootEntry(Item(L""))) << "no entry without a name";
  EXPECT_EQ(Count(style_.Root(), L"items"), 2);
}

TEST_F(WebStyleWriterTest, TreeStyleFileNameFromTags) {
  // The second tag names the file if the folder is called RealisticTrees or ThematicTrees, in
  // exactly this spelling, and the tree option is on. White space goes, inside the tag too: "Tree;
  // Quercus rubra ;Oak" gives "Quercusrubra". With no second tag, or an empty one, the result is
  // empty and does not fall back to the item's name. In the other rows the name "Red Oak" itself
  // comes back.
  struct Case {
    const char* label;
    const wchar_t* folder;
    bool tree;
    const wchar_t* tags;
    const wchar_t* fileName;
  } cases[] = {
      {"second tag without white space", L"RealisticTrees", true, L"Tree; Quercus rubra ;Oak", L"Quercusrubra"},
      {"one tag gives none", L"RealisticTrees", true, L"Tree", L""},
      {"empty second tag", L"ThematicTrees", true, L"Tree;;Oak", L""},
      {"texts off", L"RealisticTrees", false, L"Tree;Quercus", L"Red Oak"},
      {"other folder", L"Shapes", true, L"Tree;Quercus", L"Red Oak"},
      {"case-sensitive folder", L"realistictrees", true, L"Tree;Quercus", L"Red Oak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path folder = out_ / c.folder;
    fs::create_directories(folder);
    CWebStyle style;
    ASSERT_TRUE(style.Init(nullptr, folder.wstring(), L"", true, false, true, 100, c.tree, false));
    EXPECT_EQ(style.ItemFileName(L"Red Oak", c.tags), c.fileName);
  }
}

TEST_F(WebStyleWriterTest, TitlesBecomeTokensWithOneLineEach) {
  // The tree option also turns texts into tokens, and it does so in an output folder with an
  // ordinary name, so the files here keep the names of the items.
  Init({.tree = true});
  StyleItemInfo item = Item(L"Red Oak", L"a;;b");
  item.category = L"Trees";
  AddItem(item);
  // This item has neither category nor tags, so it adds a single line, its title, to the token
  // file.
  AddItem(Item(L"Red Oak 2"));
  std::vector<std::wstring> paths;
  ASSERT_TRUE(style_.WriteArchives(paths));
  ComPtr<IJSONObject> root = Parse(ReadFile(Styles() / "root.json"));
  ASSERT_TRUE(root);
  ComPtr<IJSONObject> entry = Entry(root, 0);
  ASSERT_TRUE(entry);
  EXPECT_EQ(Str(entry, L"title"), L"@@title_Red Oak@@");
  EXPECT_EQ(Str(entry, L"category"), L"@@category_Trees@@");
  EXPECT_EQ(Count(entry, L"tags"), 3) << "a;;b keeps the empty tag";
  // The lines follow the order in which the texts were met: title, category and tags of the first
  // item, then the title of the second. The middle tag of "a;;b" is empty and still gets a line,
  // "@@tag_@@" with an empty text. Lines end with a carriage return and a line feed.
  EXPECT_EQ(ReadFile(fs::path(style_.PackedFolder()) / "string_tokens.txt"),
            "\"@@title_Red Oak@@\",\"Red Oak\"\r\n\"@@category_Trees@@\",\"Trees\"\r\n\"@@tag_a@@\",\"a\"\r\n"
            "\"@@tag_@@\",\"\"\r\n\"@@tag_b@@\",\"b\"\r\n\"@@title_Red Oak 2@@\",\"Red Oak 2\"\r\n");
}

TEST_F(WebStyleWriterTest, ReferencesFollowTheOptions) {
  // Relative references start at the styles folder, prefixed ones at "./resources/styles/", and
  // absolute ones put "/styles/" and the path after the URL given to Init. Compression adds ".gz"
  // to the symbol's reference but not to the thumbnail's.
  struct Case {
    const char* label;
    bool compress, prefixed, itemRelative;
    const wchar_t* cimRef;
    const wchar_t* thumbnail;
  } cases[] = {
      {"plain", false, false, true, L"./cim/Oak.json", L"./thumbnails/Oak.png"},
      {"compressed", true, false, true, L"./cim/Oak.json.gz", L"./thumbnails/Oak.png"},
      {"prefixed", false, true, true, L"./resources/styles/cim/Oak.json", L"./resources/styles/thumbnails/Oak.png"},
      {"absolute", false, false, false, L"http://host/items/1/resources/styles/cim/Oak.json",
       L"http://host/items/1/resources/styles/thumbnails/Oak.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CWebStyle style;
    ASSERT_TRUE(style.Init(nullptr, out_.wstring(), L"http://host/items/1/resources", c.itemRelative, c.compress, true,
                           100, false, c.prefixed));
    StyleItemInfo item = Item(L"Oak");
    // No such file exists. A path that is not empty is enough to give the entry a thumbnail, and
    // the reference takes its file name from the item: "Oak.png", not "x.png".
    item.thumbnailPath = L"x.png";
    ASSERT_TRUE(style.AddRootEntry(item));
    ComPtr<IJSONObject> entry = Entry(style.Root(), 0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(Str(entry, L"cimRef"), c.cimRef);
    ComPtr<IJSONObject> thumbnail;
    VARIANT_BOOL found = VARIANT_FALSE;
    entry->GetChild(BString(L"thumbnail").get(), &thumbnail, &found);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(Str(thumbnail, L"href"), c.thumbnail);
    EXPECT_EQ(Str(entry, L"webRef"), L"<missing>");
  }
}

// A compressed root and dictionary info are named ".json.gz" in the styles tree; with
// resources-prefixed references they keep the ".json" names their references use, and
// still hold gzip data.
TEST_F(WebStyleWriterTest, CompressedRootAndDictionaryInfoNames) {
  struct Case {
    const char* label;
    bool prefixed;
  } cases[] = {{"in the styles tree", false}, {"beside the output folder", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Emptied for each case, because the checks further down also look for names that must not be
    // there, and a root.json left by another round would spoil them.
    fs::remove_all(out_);
    fs::create_directories(out_);
    CWebStyle style;
    ASSERT_TRUE(style.Init(nullptr, out_.wstring(), L"", true, true, true, 100, false, c.prefixed));
    ComPtr<IJSONObject> info = ovra::CreateJSONObject();
    ASSERT_EQ(style.InitDictionaryInfo(info), S_OK);
    std::vector<std::wstring> paths;
    ASSERT_TRUE(style.WriteArchives(paths));
    const fs::path styles = fs::path(style.WorkingFolder()) / "styles" / "styles";
    // With prefixed references the root moves to the output folder, while the dictionary info
    // stays in the styles tree and changes only its name.
    const fs::path root = c.prefixed ? out_ / "root.json" : styles / "root.json.gz";
    const fs::path dictionary = styles / (c.prefixed ? "dictionary-info.json" : "dictionary-info.json.gz");
    EXPECT_TRUE(GzipOk(root));
    EXPECT_TRUE(GzipOk(dictionary));
    EXPECT_FALSE(fs::exists(c.prefixed ? out_ / "root.json.gz" : out_ / "root.json"));
    EXPECT_FALSE(fs::exists(styles / (c.prefixed ? "dictionary-info.json.gz" : "dictionary-info.json")));
    // Writing to standard output, gzip unpacks the file whatever its ending, which the prefixed
    // case needs because its gzip data is named ".json".
    ComPtr<IJSONObject> written = Parse(Shell("gzip -dc '" + dictionary.string() + "'"));
    ASSERT_TRUE(written);
    EXPECT_EQ(Str(written, L"cimRefTemplateUrl"), L"./resources/styles/cim/{itemName}.json");
  }
}

TEST_F(WebStyleWriterTest, CimVersionByStyleKind) {
  // No portal or document version is set here, so these are the starting values: 2.6.0 for a web
  // 2D style and 2.0.0 for any other.
  for (bool web2D : {true, false}) {
    CWebStyle style;
    ASSERT_TRUE(style.Init(nullptr, out_.wstring(), L"", true, false, true, 100, false, false));
    style.SetWeb2DOnly(web2D);
    std::vector<std::wstring> paths;
    ASSERT_TRUE(style.WriteArchives(paths));
    ComPtr<IJSONObject> root = Parse(ReadFile(fs::path(style.WorkingFolder()) / "styles" / "styles" / "root.json"));
    ASSERT_TRUE(root);
    EXPECT_EQ(Str(root, L"cimVersion"), web2D ? L"2.6.0" : L"2.0.0");
  }
}

TEST_F(WebStyleWriterTest, StylesZipInTheOutputFolderLeavesNoTree) {
  // Must be in place before Init, which looks for it. Init still reports success, so a caller
  // learns from the empty folder paths that there is no tree to write to.
  WriteFile(out_ / "styles.zip", "x");
  Init({});
  EXPECT_TRUE(style_.CIMFolder().empty());
  EXPECT_TRUE(style_.WorkingFolder().empty());
}

TEST_F(WebStyleWriterTest, DictionaryNamesEveryEntry) {
  Init({});
  ComPtr<IJSONObject> info = ovra::CreateJSONObject();
  ASSERT_EQ(style_.InitDictionaryInfo(info), S_OK);
  // Null is refused without harm to the dictionary already set, as the counts below show.
  EXPECT_EQ(style_.InitDictionaryInfo(nullptr), E_FAIL);
  for (const wchar_t* name : {L"A", L"B", L"A"}) AddItem(Item(name));
  // The writer fills the caller's own info object as entries are added. It lists a name for each
  // entry, so A, B and A give 3 names, although the archive below holds A.json once.
  EXPECT_EQ(Count(info, L"itemsNames"), 3);
  EXPECT_EQ(Str(info, L"cimRefTemplateUrl"), L"./resources/styles/cim/{itemName}.json");
  EXPECT_EQ(Str(info, L"cimVersion"), L"2.6.0");
  ASSERT_TRUE(style_.WriteRules(BString(L"{\"rules\":[{\"a\":1}]}").get()));
  std::vector<std::wstring> paths;
  ASSERT_TRUE(style_.WriteArchives(paths));
  ASSERT_EQ(paths.size(), 1u);
  // ZipEntries sorts its result, so this list is in alphabetical order and says nothing about the
  // order inside the archive.
  EXPECT_EQ(ZipEntries(paths[0]),
            (std::vector<std::string>{"styles/cim/A.json", "styles/cim/B.json", "styles/dictionary-info.json",
                                      "styles/root.json", "styles/rules.json"}));
  ComPtr<IJSONObject> written = Parse(ReadFile(Styles() / "dictionary-info.json"));
  ASSERT_TRUE(written);
  EXPECT_EQ(Count(written, L"itemsNames"), 3);
}

// Compressed files keep the ".json" references: clients ask for rules.json and the items'
// .json whatever the compression behind them.
TEST_F(WebStyleWriterTest, CompressedDictionaryKeepsItsJsonReferences) {
  Init({.compress = true});
  ComPtr<IJSONObject> info = ovra::CreateJSONObject();
  ASSERT_EQ(style_.InitDictionaryInfo(info), S_OK);
  ASSERT_TRUE(style_.WriteRules(BString(L"{\"r\":1}").get()));
  EXPECT_TRUE(GzipOk(Styles() / "rules.json.gz"));
  std::vector<std::wstring> paths;
  ASSERT_TRUE(style_.WriteArchives(paths));
  ASSERT_TRUE(GzipOk(Styles() / "dictionary-info.json.gz"));
  ASSERT_TRUE(GzipOk(Styles() / "root.json.gz"));
  // The file on disk ends in ".json.gz", but the references read from its content must end in
  // ".json", so both sides of the rule are checked here.
  ComPtr<IJSONObject> writtenInfo = Parse(Shell("gzip -dc '" + (Styles() / "dictionary-info.json.gz").string() + "'"));
  ComPtr<IJSONObject> root = Parse(Shell("gzip -dc '" + (Styles() / "root.json.gz").string() + "'"));
  ASSERT_TRUE(writtenInfo && root);
  EXPECT_EQ(Str(writtenInfo, L"cimRefTemplateUrl"), L"./resources/styles/cim/{itemName}.json");
  EXPECT_EQ(Str(root, L"rulesRef"), L"./resources/styles/rules.json");
}

TEST_F(WebStyleWriterTest, RulesAloneMakeADictionaryWithoutInfo) {
  Init({});
  // The rows share one writer, and the accepted one has to stay last: once rules are written the
  // root keeps its rulesRef, and the check that a refused text adds none would then fail. An array
  // is valid JSON but is refused, because the rules must be an object.
  struct Case {
    const wchar_t* rules;
    bool ok;
  } cases[] = {{L"not json", false}, {L"[1,2]", false}, {L"{\"a\":", false}, {L"{}", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.rules));
    EXPECT_EQ(style_.WriteRules(BString(c.rules).get()), c.ok);
    EXPECT_EQ(Str(style_.Root(), L"rulesRef") != L"<missing>", c.ok);
  }
  EXPECT_FALSE(style_.WriteRules(nullptr));
  EXPECT_TRUE(style_.IsDictionary());
  // Rules alone make the style a dictionary, but there is no info object to write until
  // InitDictionaryInfo has been given one.
  EXPECT_FALSE(style_.WriteDictionaryInfo());
  // One hundred thousand brackets that are opened and never closed. The reader must come back with
  // a refusal instead of running out of stack.
  std::string deep(100000, '[');
  EXPECT_FALSE(style_.WriteRules(BString(L"{\"a\":" + ole::FromUtf8(deep) + L"}").get()));
}

TEST_F(WebStyleWriterTest, StyleFileIsCopiedOnce) {
  Init({});
  WriteFile(dir_ / "src" / "dict.stylx", "style");
  EXPECT_FALSE(style_.SetCIMStyleUrl((dir_ / "src" / "missing.stylx").wstring()));
  EXPECT_FALSE(style_.SetCIMStyleUrl((dir_ / "src").wstring())) << "a folder";
  // The slash at the end leaves a path without a file name, a case apart from the folder path
  // before it.
  EXPECT_FALSE(style_.SetCIMStyleUrl((dir_ / "src/").wstring()));
  ASSERT_TRUE(style_.SetCIMStyleUrl((dir_ / "src" / "dict.stylx").wstring()));
  EXPECT_EQ(ReadFile(Styles() / "dict.stylx"), "style");
  // The reference has the "./resources/styles/" start even though this writer was set up without
  // prefixed references.
  EXPECT_EQ(Str(style_.Root(), L"cimStyleUrl"), L"./resources/styles/dict.stylx");
  EXPECT_FALSE(style_.SetCIMStyleUrl((dir_ / "src" / "dict.stylx").wstring())) << "the copy exists";
}

struct HandOverCase {
  const char* label;
  bool archives;
  int items;
  int32_t filesPerArchive;
  // Files expected in each archive or folder, in the order in which WriteArchives returns them;
  // the length is the expected number of parts.
  std::vector<size_t> counts;
};

TEST_F(WebStyleWriterTest, HandsOverArchivesOrFolders) {
  // 119 symbol files and root.json.
  const HandOverCase cases[] = {
      {"archives", true, 119, 100, {100, 20}},
      {"folders", false, 119, 100, {100, 20}},
      {"archives without file limit", true, 119, -1, {120}},
      {"folders without file limit", false, 119, -1, {120}},
  };
  for (const HandOverCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(out_);
    fs::create_directories(out_);
    CWebStyle style;
    // A case without a file limit also drops the size limit, passed as -1, so that neither can
    // split the output. The other cases keep 100 MB, which these tiny files never reach, so the
    // split comes from the number of files alone.
    ASSERT_TRUE(style.Init(nullptr, out_.wstring(), L"", true, false, c.archives, c.filesPerArchive < 0 ? -1 : 100,
                           false, false));
    style.SetFilesPerArchive(c.filesPerArchive);
    for (int i = 0; i < c.items; ++i) {
      // Starting at 1000 keeps the names equally long, s1000 to s1118, so they sort in the order
      // of their numbers.
      const std::wstring name = L"s" + std::to_wstring(1000 + i);
      WriteFile(fs::path(style.CIMFolder()) / (name + L".json"), "{}");
      ASSERT_TRUE(style.AddRootEntry(Item(name)));
    }
    std::vector<std::wstring> paths;
    ASSERT_TRUE(style.WriteArchives(paths));
    ASSERT_EQ(paths.size(), c.counts.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      // A single part is called "resources" without a number; several are numbered from 1, so 120
      // files at 100 per part give "resources_1" and "resources_2".
      const std::string name = c.counts.size() == 1 ? "resources" : "resources_" + std::to_string(i + 1);
      EXPECT_EQ(fs::path(paths[i]).filename().string(), c.archives ? name + ".zip" : name);
      size_t files = 0;
      if (c.archives) {
        files = ZipEntries(paths[i]).size();
      } else {
        for (const auto& e : fs::recursive_directory_iterator(paths[i])) files += e.is_regular_file();
      }
      EXPECT_EQ(files, c.counts[i]);
    }
    const fs::path last = paths.back();
    // The root must travel in the last part. ZipEntries sorts by name, and "styles/root.json"
    // comes after the "styles/cim/" files, so it is found at the end of the list.
    const bool hasRoot = c.archives ? ZipEntries(last).back() == "styles/root.json"
                                    : fs::exists(last / "styles" / "root.json");
    EXPECT_TRUE(hasRoot);
  }
}

TEST_F(WebStyleWriterTest, FolderFormRefusesANonEmptyResourcesFolder) {
  // Folders are not merged with what is already there: a file left in "resources" makes the
  // hand-over fail with no path returned. The archive form differs and replaces an old zip, as the
  // next test shows.
  WriteFile(out_ / "resources" / "old.txt", "x");
  Init({.archives = false});
  AddItem(Item(L"A"));
  std::vector<std::wstring> paths;
  EXPECT_FALSE(style_.WriteArchives(paths));
  EXPECT_TRUE(paths.empty());
}

TEST_F(WebStyleWriterTest, ArchiveFormReplacesResourcesZip) {
  // The old content is no zip archive at all, so the file has to be written anew and can't be
  // added to.
  WriteFile(out_ / "resources.zip", "old");
  Init({});
  AddItem(Item(L"A"));
  std::vector<std::wstring> paths;
  ASSERT_TRUE(style_.WriteArchives(paths));
  EXPECT_EQ(ZipEntries(out_ / "resources.zip"), (std::vector<std::string>{"styles/cim/A.json", "styles/root.json"}));
}

// A file over the size limit is left out of both forms, which hand over the rest.
TEST_F(WebStyleWriterTest, OversizedResourceIsLeftOutOfBothForms) {
  for (bool archives : {true, false}) {
    SCOPED_TRACE(archives ? "archives" : "folders");
    fs::remove_all(out_);
    fs::create_directories(out_);
    CWebStyle style;
    ASSERT_TRUE(style.Init(nullptr, out_.wstring(), L"", true, false, archives, 1, false, false));
    // 2,000,000 bytes are over a limit of 1 MB whether a megabyte is counted as 1,000,000 or as
    // 1,048,576 bytes.
    SparseFile(fs::path(style.ThumbnailFolder()) / "big.png", 2 * 1000000);
    WriteFile(fs::path(style.ThumbnailFolder()) / "small.png", "x");
    std::vector<std::wstring> paths;
    // Leaving a file out is no failure: the call succeeds, and the one warning that names the file
    // is how a caller hears of it.
    EXPECT_TRUE(style.WriteArchives(paths));
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(style.Warnings().size(), 1u);
    EXPECT_NE(style.Warnings()[0].find(L"big.png"), std::wstring::npos);
    if (archives) {
      EXPECT_EQ(ZipEntries(out_ / "resources.zip"),
                (std::vector<std::string>{"styles/root.json", "styles/thumbnails/small.png"}));
    } else {
      EXPECT_TRUE(fs::exists(out_ / "resources" / "styles" / "thumbnails" / "small.png"));
      EXPECT_FALSE(fs::exists(out_ / "resources" / "styles" / "thumbnails" / "big.png"));
      EXPECT_TRUE(fs::exists(out_ / "resources" / "styles" / "root.json"));
    }
  }
}

TEST_F(WebStyleWriterTest, GltfFolderLeavesWithoutTheFlag) {
  Init({});
  // The glTF flag was never turned on for this writer, so even a file that lies in the glTF folder
  // must not reach the archive.
  WriteFile(fs::path(style_.GltfFolder()) / "a.json", "{}");
  std::vector<std::wstring> paths;
  ASSERT_TRUE(style_.WriteArchives(paths));
  for (const std::string& entry : ZipEntries(paths.at(0))) EXPECT_EQ(entry.find("styles/gltf"), std::string::npos);
}

TEST_F(WebStyleWriterTest, ResetStartsOverInANewFolder) {
  Init({.tree = true});
  AddItem(Item(L"A"));
  // Kept before Reset, since the writer names another working folder afterwards.
  const fs::path old = style_.WorkingFolder();
  // Reset also clears this file from the output folder, not just the working folder.
  WriteFile(out_ / "styles.json", "{}");
  style_.Reset();
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(out_ / "styles.json"));
  EXPECT_EQ(style_.ItemCount(), 0);
  // The new folder is ready at once, without another call to Init.
  EXPECT_TRUE(fs::is_directory(style_.WorkingFolder()));
}

TEST_F(WebStyleWriterTest, WorkingFolderLeavesWithTheWriter) {
  // Declared outside the block so that the path can still be checked after the writer's destructor
  // has run.
  fs::path working;
  {
    CWebStyle style;
    ASSERT_TRUE(style.Init(nullptr, out_.wstring(), L"", true, false, true, 100, false, false));
    working = style.WorkingFolder();
    EXPECT_TRUE(fs::is_directory(working));
  }
  EXPECT_FALSE(fs::exists(working));
}

}  // namespace
