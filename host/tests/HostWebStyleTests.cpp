// ovra-host webstyle over the sample styles: the archives and folders checked with the shell's zip and
// gzip tools, the JSON parsed strictly, thumbnails decoded with GDAL, CIM symbols read back.
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/comptr.h>

#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra::test {
namespace {

namespace fs = std::filesystem;

// Single quotes keep spaces and shell characters in the path literal; the path itself must hold no
// single quote.
std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// The status stays -1 when the pipe can't be opened or the command doesn't exit normally, so a
// crash never passes for one of the exit codes 0, 1 or 2 that the tests expect.
struct ShellRun {
  int status = -1;
  std::string out;
};

// Runs a shell command; its stdout, its exit code.
ShellRun Shell(const std::string& command) {
  ShellRun run;
  // The appended redirect covers just the last simple command of the string. A caller that wants
  // stderr wraps its command in braces with its own 2>&1 inside, where this outer redirect no
  // longer reaches it.
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // pclose returns a wait status, not the exit code; a command ended by a signal fails WIFEXITED
    // and leaves -1 in place.
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  return run;
}

// The arguments go into the command line as they are, so callers quote each path themselves. A
// non-empty tmp becomes TMPDIR for this one run; the test's own environment stays unchanged.
ShellRun WebStyle(const std::string& arguments, const fs::path& tmp = {}) {
  const std::string env = tmp.empty() ? "" : "TMPDIR=" + Quote(tmp) + " ";
  return Shell(env + "'" + OVRA_HOST + "' --module '" + OVRA_MODULE + "' webstyle " + arguments);
}

// Empty lines are dropped, so output of one path and a newline compares equal to a one-element
// vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Read in binary, since callers compare contents byte by byte. A file that can't be opened gives
// an empty string, which StrictJSON then rejects.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Files below a folder, relative, sorted.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  // The error code keeps a missing folder from throwing; it gives an empty list, and so does an
  // empty folder. Folders themselves are never listed, so a test that cares about leftover empty
  // folders has to look for them separately.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

// The archive's file entries, sorted; each one must be stored.
std::vector<std::string> StoredEntries(const fs::path& archive) {
  std::vector<std::string> names;
  // Each entry of zipinfo's short listing is one line: eight columns split by blanks, then the
  // name.
  for (const std::string& line : Lines(Shell("unzip -Z -s " + Quote(archive)).out)) {
    std::istringstream fields(line);
    std::string permissions, version, system, size, kind, method, date, time, name;
    if (!(fields >> permissions >> version >> system >> size >> kind >> method >> date >> time) ||
        permissions.size() != 10 || (permissions[0] != '-' && permissions[0] != 'd'))
      continue;  // the listing's head and foot
    // The rest of the line is the name, so a name with spaces survives. Reading it with >> would
    // cut it at the first space.
    std::getline(fields >> std::ws, name);
    // Folder entries end in a slash and are left out, which makes the result comparable with
    // FilesBelow on the unpacked tree.
    if (name.empty() || name.back() == '/') continue;
    // "stor" is zipinfo's word for an entry kept without compression. EXPECT is used because
    // ASSERT returns without a value and so can't stand in a function that returns one.
    EXPECT_EQ(method, "stor") << name;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The default grammar refuses comments, trailing commas and text after the root value; the flag
// also refuses invalid UTF-8. On failure the caller's document is left as it was.
bool StrictJSON(const std::string& text, rapidjson::Document* into = nullptr) {
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseValidateEncodingFlag>(text.c_str(), text.size());
  if (doc.HasParseError()) return false;
  // Swap hands over the tree together with its allocator, so nothing is copied and the values
  // outlive the local document.
  if (into) into->Swap(doc);
  return true;
}

// The defaults stand for a picture that couldn't be read: 0 by 0 and not drawn, which fails the
// tests' size checks.
struct Picture {
  int width = 0, height = 0;
  bool drawn = false;
};

// The picture stays at its defaults unless GDAL opens the file as a real PNG with three or four
// bands and reads all its pixels. The extension alone proves nothing, so the driver's name is
// compared.
Picture ReadPNG(const fs::path& path) {
  Picture picture;
  // GDAL can open only formats whose drivers are registered, so this has to come before Open.
  QzRegisterGdalDrivers();
  GDALDataset* dataset = GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
  if (!dataset) return picture;
  const int bands = dataset->GetRasterCount();
  if (std::string(dataset->GetDriver()->GetDescription()) == "PNG" && (bands == 3 || bands == 4)) {
    const int w = dataset->GetRasterXSize(), h = dataset->GetRasterYSize();
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * bands);
    // The last three numbers are the steps between pixels, lines and bands, and give interleaved
    // bytes. For 64 RGBA pixels a line they are 4, 256 and 1, so the alpha of the second pixel is
    // byte 7.
    if (dataset->RasterIO(GF_Read, 0, 0, w, h, pixels.data(), w, h, GDT_Byte, bands, nullptr, bands, bands * w, 1) ==
        CE_None) {
      picture.width = w;
      picture.height = h;
      for (size_t i = 0; i < static_cast<size_t>(w) * h && !picture.drawn; ++i) {
        const unsigned char* p = &pixels[i * bands];
        // With alpha, one pixel that isn't fully transparent counts as drawn; without alpha, one
        // that isn't pure white. The loop stops at the first such pixel.
        picture.drawn = bands == 4 ? p[3] != 0 : !(p[0] == 255 && p[1] == 255 && p[2] == 255);
      }
    }
  }
  GDALClose(dataset);
  return picture;
}

// A CIM symbol's text after a round through the CIM serializer.
std::wstring Canonical(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  // Failures come back as text that starts with "<" instead of ending the test here. Two failures
  // would compare equal, so the caller must also look for "<" in the result.
  if (FAILED(QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid())))
    return L"<no serializer>";
  ComPtr<IUnknown> object;
  BString text;
  // The JSON is read into an object and written out again, so differences of layout in the input
  // drop out and two symbols can be compared as text. A null object or null text counts as a
  // failure even if the call reports success.
  if (FAILED(serializer->FromJSON(ole::FromUtf8(json).c_str(), &object)) || !object ||
      FAILED(serializer->ToJSON(object, text.Out())) || !text.get())
    return L"<unreadable>";
  return text.get();
}

// Whether a relative name stays below its folder: no ".." part, not absolute.
bool StaysInside(const std::string& name) {
  const fs::path path(name);
  if (path.is_absolute() || name.empty()) return false;
  // Whole parts are compared: "a..b" passes, while "x/../y" is refused although it would resolve
  // to a place inside the folder.
  for (const fs::path& part : path)
    if (part == "..") return false;
  return true;
}

// A reference of root.json ("./cim/x.json") as an archive entry.
std::string Entry(const std::string& reference) {
  // References are relative to root.json, which lies in styles/, so "./cim/x.json" becomes
  // "styles/cim/x.json". Any other form gives a name that no file has, and the caller's file check
  // then fails with the reference in its message.
  return reference.rfind("./", 0) == 0 ? "styles/" + reference.substr(2) : "<not relative: " + reference + ">";
}

// Each test gets its own temporary folder with an existing, empty "out" inside it. The program
// refuses an output folder that doesn't exist, so it has to be made first.
class HostWebStyleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    out_ = dir_.Path() / "out";
    fs::create_directories(out_);
  }
  // The style written as archives into a new folder; the unpacked tree.
  fs::path WriteArchive(const std::string& arguments, const std::string& folder) {
    // The folder name must differ between calls in one test, as the output and the unpacked tree
    // are both named after it under the same temporary folder.
    const fs::path out = dir_.Path() / folder;
    fs::create_directories(out);
    const ShellRun run = WebStyle(arguments + " --out " + Quote(out));
    EXPECT_EQ(run.status, 0) << arguments;
    const fs::path archive = out / "resources.zip";
    // The program's whole standard output must be the archive's path, so an extra message on
    // stdout fails here.
    EXPECT_EQ(Lines(run.out), std::vector<std::string>{archive.string()});
    // The archive is tested with 7z and unpacked with unzip, so two independent readers have to
    // accept it.
    EXPECT_EQ(Shell("7z t " + Quote(archive)).status, 0);
    const fs::path unpacked = dir_.Path() / (folder + "-unpacked");
    EXPECT_EQ(Shell("unzip -q " + Quote(archive) + " -d " + Quote(unpacked)).status, 0);
    // Besides comparing names, this call checks that each entry is stored uncompressed, so every
    // test that uses WriteArchive covers that too.
    EXPECT_EQ(StoredEntries(archive), FilesBelow(unpacked));
    return unpacked;
  }
  TempDir dir_{"host-webstyle"};
  fs::path out_;
};

TEST_F(HostWebStyleTest, SampleStyleGivesCheckedArchive) {
  const fs::path tree = WriteArchive(Quote(SamplesDir() / "countries-style.json") + " --web2d", "plain");
  const std::vector<std::string> files = FilesBelow(tree);
  EXPECT_TRUE(std::count(files.begin(), files.end(), "styles/root.json"));
  EXPECT_TRUE(std::count(files.begin(), files.end(), "string_tokens.txt"));
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(StaysInside(file));
    if (fs::path(file).extension() == ".json") {
      EXPECT_TRUE(StrictJSON(ReadFile(tree / file)));
    }
  }

  rapidjson::Document root, style;
  ASSERT_TRUE(StrictJSON(ReadFile(tree / "styles/root.json"), &root));
  ASSERT_TRUE(StrictJSON(ReadFile(SamplesDir() / "countries-style.json"), &style));
  ASSERT_TRUE(root["items"].IsArray());
  ASSERT_EQ(root["items"].Size(), style["items"].Size());
  // Seeded with the two files that no item refers to; the loop adds the symbol and the thumbnail
  // of each item.
  std::set<std::string> referenced{"styles/root.json", "string_tokens.txt"};
  for (const auto& item : root["items"].GetArray()) {
    const std::string cim = Entry(item["cimRef"].GetString());
    const std::string thumbnail = Entry(item["thumbnail"]["href"].GetString());
    SCOPED_TRACE(cim);
    referenced.insert(cim);
    referenced.insert(thumbnail);
    EXPECT_TRUE(fs::is_regular_file(tree / cim));
    const Picture picture = ReadPNG(tree / thumbnail);
    EXPECT_EQ(picture.width, 64);
    EXPECT_EQ(picture.height, 64);
    EXPECT_TRUE(picture.drawn);
  }
  // A set iterates in the same order that FilesBelow sorts by, so the two lists compare directly.
  // A file without a reference and a reference without a file both fail here.
  EXPECT_EQ(std::vector<std::string>(referenced.begin(), referenced.end()), files) << "every file is referenced";

  // Each CIM file holds its item's symbol.
  for (const auto& item : style["items"].GetArray()) {
    const std::string key = item["key"].GetString();
    SCOPED_TRACE(key);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // Canonical takes text, so the symbol is written back out of the parsed sample first.
    item["symbol"].Accept(writer);
    // The CIM file is named after the item's key, not its name.
    const std::wstring written = Canonical(ReadFile(tree / "styles/cim" / (key + ".json")));
    EXPECT_EQ(written, Canonical(buffer.GetString()));
    // Catches the error texts of Canonical, which would otherwise match each other when both sides
    // fail.
    EXPECT_EQ(written.find(L"<"), std::wstring::npos);
  }
}

TEST_F(HostWebStyleTest, CompressedResourcesAreGzip) {
  const fs::path tree = WriteArchive(Quote(SamplesDir() / "countries-style.json") + " --web2d --compress", "gz");
  const std::vector<std::string> files = FilesBelow(tree);
  EXPECT_TRUE(std::count(files.begin(), files.end(), "styles/root.json.gz"));
  size_t compressed = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // extension() gives the last suffix only: "root.json.gz" has ".gz", so this fails just for
    // JSON left uncompressed.
    EXPECT_NE(fs::path(file).extension(), ".json") << "JSON is compressed";
    if (fs::path(file).extension() != ".gz") {
      continue;
    }
    ++compressed;
    // gzip -t checks the stored checksum and length, which a look at the unpacked text wouldn't
    // report.
    EXPECT_EQ(Shell("gzip -t " + Quote(tree / file)).status, 0);
    EXPECT_TRUE(StrictJSON(Shell("gzip -dc " + Quote(tree / file)).out));
  }
  // Keeps the loop from passing with root.json.gz as the sole compressed file.
  EXPECT_GT(compressed, 1u);
}

TEST_F(HostWebStyleTest, FolderFormGivesTheSameTree) {
  const fs::path tree = WriteArchive(Quote(SamplesDir() / "trees-style.json") + " --web2d", "zip");
  const ShellRun run = WebStyle(Quote(SamplesDir() / "trees-style.json") + " --web2d --folders --out " + Quote(out_));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(Lines(run.out), std::vector<std::string>{(out_ / "resources").string()});
  const std::vector<std::string> files = FilesBelow(out_ / "resources");
  // An ASSERT, so that the byte comparison below runs over names known to exist in both trees.
  ASSERT_EQ(files, FilesBelow(tree));
  for (const std::string& file : files) EXPECT_EQ(ReadFile(out_ / "resources" / file), ReadFile(tree / file)) << file;
}

TEST_F(HostWebStyleTest, DictionaryStyleCarriesRulesAndStyleFile) {
  const fs::path tree = WriteArchive(Quote(SamplesDir() / "roads-dictionary-style.json") + " --dictionary " +
                                         Quote(SamplesDir() / "roads-dictionary-rules.json"),
                                     "dictionary");
  rapidjson::Document root, info, rules, expected;
  ASSERT_TRUE(StrictJSON(ReadFile(tree / "styles/root.json"), &root));
  ASSERT_TRUE(StrictJSON(ReadFile(tree / "styles/dictionary-info.json"), &info));
  ASSERT_TRUE(StrictJSON(ReadFile(tree / "styles/rules.json"), &rules));
  ASSERT_TRUE(StrictJSON(ReadFile(SamplesDir() / "roads-dictionary-rules.json"), &expected));
  // Documents are compared by value: member order and spacing may differ. The style file below, in
  // contrast, must be carried over byte for byte.
  EXPECT_EQ(rules, expected);
  // These two references start at the resources folder and not at root.json, so Entry doesn't
  // apply to them.
  EXPECT_STREQ(root["rulesRef"].GetString(), "./resources/styles/rules.json");
  EXPECT_STREQ(root["cimStyleUrl"].GetString(), "./resources/styles/roads-dictionary-style.json");
  EXPECT_EQ(ReadFile(tree / "styles/roads-dictionary-style.json"), ReadFile(SamplesDir() / "roads-dictionary-style.json"));
  ASSERT_TRUE(info["itemsNames"].IsArray());
  // The count is checked in both files; the loop after it then requires a CIM file for each listed
  // name.
  EXPECT_EQ(info["itemsNames"].Size(), 5u);
  EXPECT_EQ(root["items"].Size(), 5u);
  for (const auto& name : info["itemsNames"].GetArray())
    EXPECT_TRUE(fs::is_regular_file(tree / "styles/cim" / (std::string(name.GetString()) + ".json")));
  for (const auto& item : root["items"].GetArray()) {  // the label's thumbnail is drawn text
    SCOPED_TRACE(item["name"].GetString());
    const Picture picture = ReadPNG(tree / Entry(item["thumbnail"]["href"].GetString()));
    EXPECT_EQ(picture.width, 64);
    EXPECT_TRUE(picture.drawn);
  }
}

TEST_F(HostWebStyleTest, BadInputWritesNothing) {
  const fs::path file = dir_.Path() / "file";
  // The unnamed stream closes at the end of the statement, so the content is on disk before the
  // program runs.
  std::ofstream(file) << "x";
  const fs::path truncated = dir_.Path() / "truncated.json";
  const std::string sample = ReadFile(SamplesDir() / "countries-style.json");
  // Half of a valid style, so the file exists and begins well but its JSON breaks off.
  std::ofstream(truncated) << sample.substr(0, sample.size() / 2);
  const fs::path badRules = dir_.Path() / "rules.json";
  std::ofstream(badRules) << "{\"a\": [1, 2";
  const fs::path withZip = dir_.Path() / "withzip";
  fs::create_directories(withZip);
  std::ofstream(withZip / "styles.zip") << "PK";
  const std::string style = Quote(SamplesDir() / "countries-style.json");
  // "out" is the folder searched for results afterwards. It differs from the --out argument where
  // that is a file, in which case the parent folder is searched. The status is 2 for a missing
  // --out and for the --size option, and 1 in the other rows, including --glb-gz without
  // --compress.
  struct Case {
    const char* what;
    std::string arguments;
    fs::path out;
    int status;
  } cases[] = {
      {"missing style", Quote(dir_.Path() / "none.json") + " --web2d --out " + Quote(out_), out_, 1},
      {"style is a folder", Quote(dir_.Path()) + " --web2d --out " + Quote(out_), out_, 1},
      {"truncated style", Quote(truncated) + " --web2d --out " + Quote(out_), out_, 1},
      {"missing output folder", style + " --web2d --out " + Quote(dir_.Path() / "none"), dir_.Path() / "none", 1},
      {"output is a file", style + " --web2d --out " + Quote(file), dir_.Path(), 1},
      {"styles.zip in the output", style + " --web2d --out " + Quote(withZip), withZip, 1},
      {"rules not JSON", style + " --dictionary " + Quote(badRules) + " --out " + Quote(out_), out_, 1},
      {"missing rules", style + " --dictionary " + Quote(dir_.Path() / "none") + " --out " + Quote(out_), out_, 1},
      {"no --out", style + " --web2d", out_, 2},
      {"--out of export's kind", style + " --web2d --out " + Quote(out_) + " --size 10x10", out_, 2},
      {"--glb-gz without --compress", style + " --gltf --glb-gz --out " + Quote(out_), out_, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WebStyle(c.arguments).status, c.status);
    // Both output forms are looked for, the archive and the folder, as a failed run must leave
    // neither.
    EXPECT_FALSE(fs::exists(c.out / "resources.zip"));
    EXPECT_FALSE(fs::exists(c.out / "resources"));
  }

  // A plain web style takes 3D symbols only: every item of the 2D sample is skipped, and no archive is
  // written for none of them.
  // Its stderr comes with its stdout.
  const ShellRun none =
      Shell("{ '" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' webstyle " + style + " --out " + Quote(out_) + " 2>&1; }");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("error: no item of " + (SamplesDir() / "countries-style.json").string() +
                          " could be written: all 8 items were skipped"),
            std::string::npos)
      << none.out;
  // Eight skipped items with a line each and the closing error make 8 + 1 = 9 lines.
  EXPECT_EQ(std::count(none.out.begin(), none.out.end(), '\n'), 9) << none.out;
  EXPECT_FALSE(fs::exists(out_ / "resources.zip"));
}

TEST_F(HostWebStyleTest, CraftedNamesStayInTheTree) {
  const std::string symbol =
      R"({"type":"CIMLineSymbol","symbolLayers":[{"type":"CIMSolidStroke","enable":true,"width":2,)"
      R"("color":{"type":"CIMRGBColor","values":[0,0,0,100]}}]})";
  std::string items;
  // Keys that would leave the folder if used as file names unchanged. The backslashes are escaped
  // twice, for C++ and for JSON, so the fifth key reads a\..\..\b once parsed.
  for (const char* key : {"../../escaped", "..", ".", "/abs", "a\\\\..\\\\..\\\\b", "x/../../y"}) {
    if (!items.empty()) items += ",";
    items += std::string(R"({"key":")") + key + R"(","name":"n","class":"Line Symbols","category":"c","tags":"t",)" +
             R"("symbol":)" + symbol + "}";
  }
  const fs::path crafted = dir_.Path() / "crafted.json";
  std::ofstream(crafted) << R"({"items":[)" << items << "]}";
  // A temporary folder of its own for this run, so that whatever the program leaves behind can be
  // seen.
  const fs::path tmp = dir_.Path() / "tmp";
  fs::create_directories(tmp);
  const ShellRun run = WebStyle(Quote(crafted) + " --web2d --out " + Quote(out_), tmp);
  // The run has to succeed: such keys must still give an archive, and a refusal of the whole style
  // would fail here.
  ASSERT_EQ(run.status, 0);
  // The listing covers the whole test folder, so a file that landed beside "out" or in "tmp" would
  // show up. Empty folders don't appear in it, hence the separate check of "tmp" below.
  EXPECT_EQ(FilesBelow(dir_.Path()), (std::vector<std::string>{"crafted.json", "out/resources.zip"}));
  EXPECT_TRUE(fs::is_empty(tmp)) << "the working folder is gone";
  for (const std::string& entry : StoredEntries(out_ / "resources.zip")) EXPECT_TRUE(StaysInside(entry)) << entry;
}

}  // namespace
}  // namespace ovra::test

namespace ovra::test {
namespace {

// The exterior rings of a table's features as OGR reads them, [x, y, z] per point, in feature order.
std::vector<std::vector<std::array<double, 3>>> OGRRings(const fs::path& file, const char* table) {
  // A file that can't be opened or a table that isn't there gives an empty list, so callers check
  // the count before they index into it.
  std::vector<std::vector<std::array<double, 3>>> rings;
  QzRegisterGdalDrivers();
  GDALDataset* dataset = GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY);
  if (!dataset) return rings;
  if (OGRLayer* layer = dataset->GetLayerByName(table)) {
    for (auto& feature : *layer) {
      // toPolygon is an unchecked cast in effect: every feature of the table must have a geometry,
      // and it must be a polygon.
      const OGRLinearRing* ring = feature->GetGeometryRef()->toPolygon()->getExteriorRing();
      std::vector<std::array<double, 3>> points;
      for (int i = 0; i < ring->getNumPoints(); ++i) points.push_back({ring->getX(i), ring->getY(i), ring->getZ(i)});
      rings.push_back(points);
    }
  }
  // The layer and its features belong to the dataset; the points were copied out above, so closing
  // it here doesn't affect the result.
  GDALClose(dataset);
  return rings;
}

// Reads the first ring only. A value that isn't a polygon gives no points and so can't equal a
// ring read by OGRRings.
std::vector<std::array<double, 3>> JSONRing(const rapidjson::Value& geometry) {
  std::vector<std::array<double, 3>> points;
  if (!geometry.IsObject() || !geometry.HasMember("rings") || !geometry["rings"].IsArray()) return points;
  // A point without a height gets -1e9, which differs from the sample's heights as OGR reads them,
  // so a lost z value fails the comparison instead of passing as 0.
  for (const auto& point : geometry["rings"][0].GetArray())
    points.push_back({point[0].GetDouble(), point[1].GetDouble(), point.Size() > 2 ? point[2].GetDouble() : -1e9});
  return points;
}

ShellRun WebResources(const std::string& arguments) {
  return Shell("'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' webresources " + arguments);
}

TEST_F(HostWebStyleTest, SceneDocumentGivesCheckedResources) {
  const ShellRun run = WebResources(Quote(SamplesDir() / "scene.msd") + " --style " +
                                    Quote(SamplesDir() / "trees-style.json") + " --out " + Quote(out_));
  ASSERT_EQ(run.status, 0);
  const fs::path style = out_ / "resources.zip", modifications = out_ / "modifications" / "resources.zip",
                 sections = out_ / "sections" / "resources.zip";
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{style.string(), modifications.string(), sections.string(),
                                                      (out_ / "layers.json").string()}))
      << "the style's archives first";
  for (const fs::path& archive : {style, modifications, sections}) {
    SCOPED_TRACE(archive.string());
    EXPECT_EQ(Shell("7z t " + Quote(archive)).status, 0);
    // The parent folder's name keeps the three trees apart: "out", "modifications" and "sections",
    // each with its own "unpacked" below the test folder.
    const fs::path unpacked = dir_.Path() / archive.parent_path().filename() / "unpacked";
    fs::create_directories(unpacked);
    EXPECT_EQ(Shell("unzip -q " + Quote(archive) + " -d " + Quote(unpacked)).status, 0);
    EXPECT_EQ(StoredEntries(archive), FilesBelow(unpacked));
  }

  // Sections: gzip that unpacks to the bytes the document stores.
  rapidjson::Document document;
  ASSERT_TRUE(StrictJSON(ReadFile(SamplesDir() / "scene.msd"), &document));
  EXPECT_EQ(StoredEntries(sections), (std::vector<std::string>{"sections/east.bin.gz", "sections/north.bin.gz"}));
  for (const auto& reference : document["binaryReferences"].GetArray()) {
    // The name without folder and extension links the document's reference to its archive entry,
    // so the reference for "east" is looked up as sections/east.bin.gz.
    const std::string name = fs::path(reference["uRI"].GetString()).stem().string();
    SCOPED_TRACE(name);
    const fs::path file = dir_.Path() / "sections" / "unpacked" / "sections" / (name + ".bin.gz");
    EXPECT_EQ(Shell("gzip -t " + Quote(file)).status, 0);
    // The data is base64, whose alphabet has no single quote, so it can stand quoted in the
    // command. printf %s adds no newline of its own.
    const std::string stored = Shell("printf %s '" + std::string(reference["data"].GetString()) + "' | base64 -d").out;
    // Without this, a failed decoding and a failed gunzip would both give empty text and pass as
    // equal.
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(Shell("gzip -dc " + Quote(file)).out, stored);
  }

  // Modifications and the polygon filter: the features as OGR reads them, heights included; every
  // URL names a file of the archive.
  rapidjson::Document layers;
  ASSERT_TRUE(StrictJSON(ReadFile(out_ / "layers.json"), &layers));
  const auto& layer = layers["CIMPATH=map/parts.json"];
  const fs::path unpacked = dir_.Path() / "modifications" / "unpacked";
  const std::string modificationsURL = layer["modifications"].GetString();
  const auto& filter = layer["layerDefinition"]["polygonFilter"];
  const std::string filterURL = filter["geometries"].GetString();
  for (const std::string& url : {modificationsURL, filterURL}) {
    // An ASSERT, because the prefix "./resources/" is 12 characters long and substr(12) below
    // relies on it: "./resources/a/b.json" becomes "a/b.json", the name inside the archive.
    ASSERT_EQ(url.rfind("./resources/", 0), 0u) << url;
    EXPECT_TRUE(fs::is_regular_file(unpacked / url.substr(12))) << url;
  }
  const auto rings = OGRRings(SamplesDir() / "scene.gpkg", "parts");
  ASSERT_EQ(rings.size(), 4u);
  rapidjson::Document written;
  ASSERT_TRUE(StrictJSON(ReadFile(unpacked / modificationsURL.substr(12)), &written));
  ASSERT_EQ(written.Size(), 4u);
  // The expected type of each feature in table order; null means that the fourth entry must have
  // no "type" member at all.
  const char* types[] = {"clip", "mask", "replace", nullptr};
  for (rapidjson::SizeType i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // The doubles are compared exactly, so the numbers must be written with enough digits to read
    // back unchanged.
    EXPECT_EQ(JSONRing(written[i]["geometry"]), rings[i]);
    EXPECT_EQ(written[i].HasMember("type"), types[i] != nullptr);
    if (types[i]) {
      EXPECT_STREQ(written[i]["type"].GetString(), types[i]);
    }
  }
  EXPECT_STREQ(filter["spatialRelationship"].GetString(), "disjoint");
  // Parsing into the same document replaces the modifications read before; no reference into the
  // old tree may be used from here on.
  ASSERT_TRUE(StrictJSON(ReadFile(unpacked / filterURL.substr(12)), &written));
  ASSERT_EQ(written.Size(), 2u) << "the features whose first mask value is 1";
  EXPECT_EQ(JSONRing(written[0]), rings[0]);
  EXPECT_EQ(JSONRing(written[1]), rings[1]);
}

TEST_F(HostWebStyleTest, WebResourcesBadInput) {
  const std::string document = Quote(SamplesDir() / "scene.msd");
  struct Case {
    const char* what;
    std::string arguments;
    int status;
  } cases[] = {
      {"missing document", Quote(dir_.Path() / "none.msd") + " --out " + Quote(out_), 1},
      {"missing style", document + " --style " + Quote(dir_.Path() / "none.json") + " --out " + Quote(out_), 1},
      {"missing output folder", document + " --out " + Quote(dir_.Path() / "none"), 1},
      {"a style file as document", Quote(SamplesDir() / "trees-style.json") + " --out " + Quote(out_), 1},
      {"no --out", document, 2},
      {"--web2d of webstyle", document + " --web2d --out " + Quote(out_), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WebResources(c.arguments).status, c.status);
  }
  // Checked once after all rows: one file written by any of them into this folder fails the test,
  // whatever its name.
  EXPECT_EQ(FilesBelow(out_), std::vector<std::string>{}) << "nothing written";
}

TEST_F(HostWebStyleTest, ModelStyleGivesGltfResources) {
  const fs::path tree = WriteArchive(Quote(SamplesDir() / "models-style.json") + " --compress --gltf --glb-gz", "3d");
  rapidjson::Document root;
  ASSERT_TRUE(StrictJSON(Shell("gzip -dc " + Quote(tree / "styles/root.json.gz")).out, &root));
  ASSERT_TRUE(root["items"].IsArray());
  ASSERT_EQ(root["items"].Size(), 2u);
  for (const auto& item : root["items"].GetArray()) {
    const std::string name = item["name"].GetString();
    SCOPED_TRACE(name);
    EXPECT_STREQ(item["dimensionality"].GetString(), "volumetric");
    for (const char* ref : {"cimRef", "webRef"}) EXPECT_TRUE(fs::is_regular_file(tree / Entry(item[ref].GetString())));
    const fs::path glb = tree / ("styles/gltf/resource/" + name + ".glb.gz");
    EXPECT_EQ(Shell("gzip -t " + Quote(glb)).status, 0);
    std::string model = name;
    // Item names are capitalised while model files are lower case, so an item "Pine" is compared
    // with models/pine.glb.
    std::transform(model.begin(), model.end(), model.begin(), ::tolower);
    // Unpacking must give back the sample model's exact bytes; the model is only wrapped in gzip,
    // not rewritten.
    EXPECT_EQ(Shell("gzip -dc " + Quote(glb)).out, ReadFile(SamplesDir() / "models" / (model + ".glb")));
    rapidjson::Document web, gltf, modelJSON;
    ASSERT_TRUE(StrictJSON(Shell("gzip -dc " + Quote(tree / Entry(item["webRef"].GetString()))).out, &web));
    ASSERT_TRUE(StrictJSON(Shell("gzip -dc " + Quote(tree / ("styles/gltf/" + name + ".json.gz"))).out, &gltf));
    // Each href is relative to the file that holds it. The web symbol leads to
    // styles/web/resource/ and a JSON form of the model, the glTF symbol to styles/gltf/resource/
    // and the binary one.
    EXPECT_STREQ(web["symbolLayers"][0]["resource"]["href"].GetString(), ("./resource/" + name + ".json.gz").c_str());
    EXPECT_STREQ(gltf["symbolLayers"][0]["resource"]["href"].GetString(), ("./resource/" + name + ".glb.gz").c_str());
    ASSERT_TRUE(StrictJSON(Shell("gzip -dc " + Quote(tree / ("styles/web/resource/" + name + ".json.gz"))).out, &modelJSON));
    EXPECT_STREQ(modelJSON["asset"]["version"].GetString(), "2.0");
    // rfind with position 0 tests for a prefix. The buffer must be embedded as a data URI, so the
    // JSON model needs no second file.
    EXPECT_EQ(std::string(modelJSON["buffers"][0]["uri"].GetString()).rfind("data:application/octet-stream;base64,", 0), 0u);
  }
}

TEST_F(HostWebStyleTest, ModelsOutsideTheStyleAreNotCopied) {
  const fs::path folder = dir_.Path() / "style";
  fs::create_directories(folder / "models");
  fs::copy_file(SamplesDir() / "models" / "pine.glb", folder / "models" / "pine.glb");
  // A valid model, so that only the path check keeps it out.
  const std::string secret = ReadFile(SamplesDir() / "models" / "spruce.glb");
  std::ofstream(dir_.Path() / "secret.glb", std::ios::binary) << secret;
  // The link's own path lies inside the style's folder and only its target is outside, so a check
  // of the path's text alone wouldn't catch it.
  fs::create_symlink(dir_.Path() / "secret.glb", folder / "models" / "link.glb");
  std::string items;
  // The valid model must come first, since the loop gives the key "Pine" to whichever URI finds
  // the item list still empty.
  for (const std::string& uri : {std::string("models/pine.glb"), std::string("../secret.glb"),
                                 (dir_.Path() / "secret.glb").string(), std::string("models/link.glb")}) {
    // The number is the length of the text built so far, not an index. It grows with each item, so
    // the keys stay distinct, and "Bad" marks every item that must be refused.
    const std::string key = items.empty() ? "Pine" : "Bad" + std::to_string(items.size());
    items += std::string(items.empty() ? "" : ",") + R"({"key":")" + key + R"(","name":")" + key +
             R"(","class":"Point Symbols","category":"Trees","tags":"Tree","symbol":{"type":"CIMPointSymbol",)"
             R"("symbolLayers":[{"type":"CIMGLTFMarker3D","enable":true,"size":10,"uRI":")" + uri + R"("}]}})";
  }
  std::ofstream(folder / "hostile-style.json") << R"({"items":[)" + items + "]}";
  // WriteArchive expects exit code 0, so refused items must not fail the run as long as one item
  // can be written.
  const fs::path tree = WriteArchive(Quote(folder / "hostile-style.json") + " --gltf", "hostile");
  const std::vector<std::string> files = FilesBelow(tree);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(file.find("Bad") == std::string::npos) << "a refused item leaves no file";
    // The run is made without --compress, so a copied model would appear with its bytes unchanged
    // and be found here under any name.
    EXPECT_NE(ReadFile(tree / file), secret);
  }
  // Shows that the accepted model was still written; without it the checks above would also pass
  // on a tree with no models.
  EXPECT_TRUE(std::count(files.begin(), files.end(), "styles/gltf/resource/Pine.glb"));
}

}  // namespace
}  // namespace ovra::test
