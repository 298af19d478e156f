// The symbol service through `ovra-host serve`: its root, generateImage in every format
// (decoded with GDAL, xmllint and gzip), a changed portal item registered again, SVG
// uploads as multipart requests, and requests that must read nothing.
#include <cpl_string.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "HostTestServer.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;
using ovra::test::HttpClient;
using ovra::test::HttpGet;
using ovra::test::HttpReply;
using ovra::test::PercentEncode;

// The green square covers 4 to 28 in both directions, so the centre of the 32 by 32 image, at
// 16,16, lies well inside it.
const char kStar[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <rect x="4" y="4" width="24" height="24" fill="#00ff00"/></svg>)";

// The defaults stand for "not read": a size of 0 when GDAL cannot open the bytes, and -1, which no
// colour byte can be, for a centre that was not reached.
struct Raster {
  int width = 0, height = 0;
  int centre[3] = {-1, -1, -1};
  bool palette = false;
};

// The raster's size and centre colour through GDAL (a palette read through its colours).
Raster Decode(const std::string& bytes) {
  QzRegisterGdalDrivers();
  // A new name for every call, so that no image is opened under the path of an earlier one.
  static int serial = 0;
  const std::string name = "/vsimem/symbol_image_" + std::to_string(++serial);
  // FALSE leaves the memory with the caller: GDAL reads straight from bytes, which must stay
  // unchanged until the dataset is closed. Closing the handle at once keeps the virtual file.
  VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                  bytes.size(), FALSE));
  Raster raster;
  if (GDALDatasetH ds = GDALOpen(name.c_str(), GA_ReadOnly)) {
    raster.width = GDALGetRasterXSize(ds);
    raster.height = GDALGetRasterYSize(ds);
    const int x = raster.width / 2, y = raster.height / 2;
    GDALColorTableH palette = GDALGetRasterColorTable(GDALGetRasterBand(ds, 1));
    raster.palette = palette != nullptr;
    // In a palette image the pixel is only an index, so the colour comes from the table. An index
    // without an entry leaves the centre at -1.
    if (palette) {
      unsigned char index = 0;
      if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, x, y, 1, 1, &index, 1, 1, GDT_Byte, 0, 0) == CE_None)
        if (const GDALColorEntry* entry = GDALGetColorEntry(palette, index))
          raster.centre[0] = entry->c1, raster.centre[1] = entry->c2, raster.centre[2] = entry->c3;
    } else if (GDALGetRasterCount(ds) >= 3) {
      // GDAL numbers bands from 1, hence band + 1. Images with fewer than three bands and no
      // palette keep the centre at -1.
      for (int band = 0; band < 3; ++band) {
        unsigned char value = 0;
        if (GDALRasterIO(GDALGetRasterBand(ds, band + 1), GF_Read, x, y, 1, 1, &value, 1, 1, GDT_Byte, 0, 0) == CE_None)
          raster.centre[band] = value;
      }
    }
    // The dataset is closed before its file is removed, as it may read from the file until then.
    GDALClose(ds);
  }
  VSIUnlink(name.c_str());
  return raster;
}

// Each channel may be off by up to 3: against 168,0,0 a centre of 170,2,1 passes and 172,0,0 does
// not.
bool Near(const int (&rgb)[3], int r, int g, int b) {
  return std::abs(rgb[0] - r) <= 3 && std::abs(rgb[1] - g) <= 3 && std::abs(rgb[2] - b) <= 3;
}

// Gives "" for whatever is not an error answer, image bytes included, so that a test can compare
// the result directly with the expected message.
std::string ErrorMessage(const std::string& body) {
  rapidjson::Document doc;
  doc.Parse(body.c_str(), body.size());
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("error")) return "";
  return doc["error"]["message"].GetString();
}

using ovra::test::ReadText;

// The tool's output is dropped. The result is 0 only when the command ran and exited with 0, so a
// tool that is not installed fails the check too.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Two parts, the field f with the value json and then the file. An empty line parts each header
// from its content, and the boundary with two more dashes closes the body; the content must
// therefore not contain the boundary.
std::string Multipart(const std::string& boundary, const std::string& field, const std::string& file,
                      const std::string& content) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\njson\r\n--" + boundary +
         "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + file +
         "\"\r\nContent-Type: image/svg+xml\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
}

// One host and one directory serve all the tests of this suite, so what a test changes stays for
// those after it. ChangedItemIsRegisteredAgain turns the Cities marker blue for good;
// ImageInEveryFormat expects it red and has to run earlier, as it does in the order of
// declaration.
class HostSymbolServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ovra::test::TempDir("ovra-symbols");
    // A copy of the sample portal, so that an item can change under the running host. One
    // service object: each object keeps its own registered styles, and objects serve in turn.
    fs::copy(ovra::test::SamplesDir() / "portal", dir_->Path() / "portal", fs::copy_options::recursive);
    // maxUploadBytes is the limit that the large upload in RefusedRequestsTable goes past. The
    // uploads directory is given by a relative name, and Uploads() expects it beside this file.
    std::ofstream(dir_->Path() / "serve.json") << R"({"logLevel": 1, "portal": "portal",
      "server": {"threads": 2, "maxUploadBytes": 65536},
      "platform": {"uploadsDirectory": "uploads"},
      "services": [{"name": "Symbols", "type": "SymbolServer", "instances": 1, "properties": {}}]})";
    server_ = new ovra::test::HostServer();
    ASSERT_TRUE(server_->Start((dir_->Path() / "serve.json").string())) << server_->Output();
  }
  static void TearDownTestSuite() {
    // The server goes first, since its portal and uploads lie in the directory.
    delete server_;
    delete dir_;
  }
  // The query is appended after "f=image&", so it starts without an ampersand, and its values must
  // already be percent-encoded.
  static HttpReply Image(const std::string& query) {
    return HttpGet(server_->Port(), "/rest/services/Symbols/SymbolServer/generateImage?f=image&" + query);
  }
  static fs::path Uploads() { return dir_->Path() / "uploads"; }
  // is_empty throws when the directory does not exist, so it has to be there by the time this is
  // called; RefusedRequestsTable creates it for that reason.
  static bool UploadsEmpty() { return fs::is_empty(Uploads()); }

  static ovra::test::TempDir* dir_;
  static ovra::test::HostServer* server_;
};
ovra::test::TempDir* HostSymbolServerTest::dir_ = nullptr;
ovra::test::HostServer* HostSymbolServerTest::server_ = nullptr;

TEST_F(HostSymbolServerTest, Root) {
  const HttpReply reply = HttpGet(server_->Port(), "/rest/services/Symbols/SymbolServer?f=json");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.contentType, "application/json");
  rapidjson::Document doc;
  doc.Parse(reply.body.c_str());
  ASSERT_TRUE(doc.IsObject()) << reply.body;
  EXPECT_STREQ(doc["contents"]["name"].GetString(), "SymbolServer");
  // The symbol service is no map service.
  EXPECT_EQ(HttpGet(server_->Port(), "/rest/services/Symbols/MapServer").status, 404u);
}

TEST_F(HostSymbolServerTest, ImageInEveryFormat) {
  // check picks how the answer is verified: the raster formats are decoded and measured, while the
  // two vector formats are handed to a command line tool.
  const struct {
    const char* format;
    const char* contentType;
    const char* check;  // "gdal", "xmllint" or "gzip"
  } cases[] = {
      {"png", "image/png", "gdal"},  {"png8", "image/png", "gdal"},     {"png24", "image/png", "gdal"},
      {"png32", "image/png", "gdal"}, {"jpg", "image/jpeg", "gdal"},    {"bmp", "image/bmp", "gdal"},
      {"tif", "image/tiff", "gdal"},  {"gif", "image/gif", "gdal"},     {"svg", "image/svg+xml", "xmllint"},
      {"svgz", "image/svg+xml", "gzip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const HttpReply reply =
        Image("webstyle=countries-web-style&symbolName=Cities&size=64,64&imageformat=" + std::string(c.format));
    ASSERT_EQ(reply.status, 200u) << reply.body.substr(0, 300);
    EXPECT_EQ(reply.contentType, c.contentType);
    const std::string check = c.check;
    if (check == "gdal") {
      const Raster raster = Decode(reply.body);
      EXPECT_EQ(raster.width, 64);
      EXPECT_EQ(raster.height, 64);
      // The cities marker's fill at the centre; the palette and lossy formats come near it.
      const std::string format = c.format;
      // The fill is 168,0,0. These three formats may shift it by more than Near allows, so they
      // are held only to the wider limits below, which still tell a dark red from white, grey or
      // black.
      if (format != "gif" && format != "png8" && format != "jpg") {
        EXPECT_TRUE(Near(raster.centre, 168, 0, 0)) << raster.centre[0] << "," << raster.centre[1] << "," << raster.centre[2];
      }
      EXPECT_GT(raster.centre[0], 100);
      EXPECT_LT(raster.centre[1], 60);
      EXPECT_LT(raster.centre[2], 60);
    } else {
      const fs::path file = dir_->Path() / (std::string("image.") + c.format);
      // The temporary stream closes at the end of the statement, so the tool reads a complete
      // file.
      std::ofstream(file, std::ios::binary) << reply.body;
      // gzip -t unpacks the data and checks its checksum without writing anything; xmllint --noout
      // does the same for well-formed XML.
      EXPECT_EQ(Shell(check == "gzip" ? "gzip -t '" + file.string() + "'" : "xmllint --noout '" + file.string() + "'"), 0);
    }
  }
}

TEST_F(HostSymbolServerTest, ChangedItemIsRegisteredAgain) {
  const std::string query = "webstyle=countries-web-style&symbolName=Cities&size=16,16&imageformat=png";
  const Raster before = Decode(Image(query).body);
  ASSERT_TRUE(Near(before.centre, 168, 0, 0));
  const fs::path item = dir_->Path() / "portal" / "countries-web-style";
  // The style names its symbols by the item's resources: a blue copy of the marker, and
  // the style naming it, which only a new registration reads.
  std::string marker = ReadText(item / "resources" / "styles" / "cities.json");
  // Has to match the file's text exactly, with its line breaks and indentation. If the sample is
  // laid out anew, the check below fails before replace is called with a position that was not
  // found.
  const std::string red = "168,\n          0,\n          0,";
  ASSERT_NE(marker.find(red), std::string::npos);
  marker.replace(marker.find(red), red.size(), "0,\n          0,\n          200,");
  // The blue marker is a new file, and cities.json itself stays red. The image can therefore
  // change only when the style, with its new reference, is read again.
  std::ofstream(item / "resources" / "styles" / "cities-blue.json") << marker;
  std::string style = ReadText(item / "style.json");
  const std::string reference = "/resources/styles/cities.json";
  ASSERT_NE(style.find(reference), std::string::npos);
  style.replace(style.find(reference), reference.size(), "/resources/styles/cities-blue.json");
  std::ofstream(item / "style.json") << style;
  // Under the same stamp the registered style stays.
  EXPECT_TRUE(Near(Decode(Image(query).body).centre, 168, 0, 0));
  // This stamp is the trigger: the style and the marker were already in place for the request
  // before, which still gave red. It is written last, so that the new registration finds both
  // complete.
  std::ofstream(item / "item.json") << R"({"type": "Style", "typeKeywords": ["Web2D"], "modified": 1767225600001})";
  const Raster after = Decode(Image(query).body);
  EXPECT_TRUE(Near(after.centre, 0, 0, 200)) << after.centre[0] << "," << after.centre[1] << "," << after.centre[2];
}

// A dictionary symbol is the symbol its rules name; a class whose key names no symbol
// gives the dictionary's "Invalid_P".
TEST_F(HostSymbolServerTest, DictionarySymbolIsTheOneItsRulesName) {
  const std::string common = "webstyle=roads-dictionary&size=32,32&imageformat=png";
  // Wraps one class value as the JSON of a feature and encodes it, since braces, quotes and spaces
  // cannot stand in a URL as they are. The leading ampersand lets it follow common directly.
  const auto features = [](const std::string& value) {
    return "&dictionaryFeatures=" + PercentEncode(R"({"attributes": {"class": ")" + value + R"("}})");
  };
  const HttpReply junction = Image(common + features("junction"));
  ASSERT_EQ(junction.status, 200u) << junction.body;
  EXPECT_EQ(junction.contentType, "image/png");
  // Compared byte for byte, which works because both requests share the same style, size and
  // format.
  EXPECT_EQ(junction.body, Image(common + "&symbolName=junction").body);
  // Guards the comparison above: it would also hold if every feature gave one and the same
  // picture.
  EXPECT_NE(junction.body, Image(common + features("motorway")).body);
  // Two different outcomes: ferry gives a key that no symbol has and is drawn as Invalid_P, while
  // the value "nothing" yields no key at all and is an error.
  EXPECT_EQ(Image(common + features("ferry")).body, Image(common + "&symbolName=Invalid_P").body);
  EXPECT_EQ(ErrorMessage(Image(common + features("nothing")).body), "Unable to find symbol keys for the given values.");
  EXPECT_EQ(ErrorMessage(Image("webstyle=countries-web-style" + features("junction")).body),
            "Failed to initialize dictionary style.");
}

TEST_F(HostSymbolServerTest, SymbolFromUploadedSvg) {
  HttpClient client(server_->Port());
  const std::string boundary = "symbolBoundary42";
  // The upper-case extension is deliberate: "star.SVG" has to be accepted like "star.svg".
  const HttpReply reply =
      client.Send(boost::beast::http::verb::post, "/rest/services/Symbols/SymbolServer/generateSymbol",
                  Multipart(boundary, "svgImage", "star.SVG", kStar), "multipart/form-data; boundary=" + boundary);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.contentType, "application/json");
  rapidjson::Document doc;
  doc.Parse(reply.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("symbolLayers")) << reply.body;
  const std::string url = doc["symbolLayers"][0]["url"].GetString();
  const std::string prefix = "data:image/png;base64,";
  // rfind with position 0 looks only at the start, so this asks whether the URL begins with the
  // prefix.
  ASSERT_EQ(url.rfind(prefix, 0), 0u);
  std::string bytes = url.substr(prefix.size());
  // The decoding overwrites the text in its own buffer and returns the number of bytes. That is
  // fewer than the characters before it, so the string is cut to that length.
  bytes.resize(CPLBase64DecodeInPlace(reinterpret_cast<GByte*>(bytes.data())));
  const Raster raster = Decode(bytes);
  EXPECT_EQ(raster.width, 32);
  EXPECT_TRUE(Near(raster.centre, 0, 255, 0));
  // The uploaded file has to be gone once the answer is given; the picture lives on only inside
  // the symbol's URL.
  EXPECT_TRUE(UploadsEmpty());
}

// Inside the host a style item names its symbols by resources of the item: symbol JSON in
// its style, or another item's resource, is refused.
TEST_F(HostSymbolServerTest, SymbolsOnlyFromResourcesOfTheItem) {
  const fs::path portal = dir_->Path() / "portal";
  const std::string cities = ReadText(portal / "countries-web-style" / "resources" / "styles" / "cities.json");
  // The three ways out of the item: the symbol itself written into the style, a resource of
  // another item, and a path that starts in the item's own resources and leaves them through "..".
  const struct {
    const char* id;
    std::string symbol;  // the style's symbol member
  } items[] = {
      {"embedded-json", cities},
      {"other-item", "\"https://portal.example/items/countries-web-style/resources/styles/cities.json\""},
      {"leaving", "\"https://portal.example/items/leaving/resources/../item.json\""},
  };
  for (const auto& item : items) {
    SCOPED_TRACE(item.id);
    fs::create_directories(portal / item.id);
    // The items are added while the host runs, each under an id not asked for before, so no
    // earlier registration can answer for them.
    std::ofstream(portal / item.id / "item.json") << R"({"type": "Style", "typeKeywords": ["Web2D"]})";
    std::ofstream(portal / item.id / "style.json") << R"({"items": [{"name": "Cities", "symbol": )" + item.symbol + "}]}";
    const HttpReply reply = Image(std::string("webstyle=") + item.id + "&symbolName=Cities&size=16,16&imageformat=png");
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(ErrorMessage(reply.body), "Failed to retrieve symbol.");
  }
  // The sample item's symbols are its resources.
  EXPECT_EQ(Image("webstyle=countries-web-style&symbolName=Africa&size=16,16&imageformat=png").status, 200u);
}

// Requests that must read nothing: each gets its 400 (413 for a large upload), and no
// upload stays behind.
TEST_F(HostSymbolServerTest, RefusedRequestsTable) {
  fs::create_directories(Uploads());
  // A valid SVG, so a refusal can only come from where it lies and not from its content.
  std::ofstream(dir_->Path() / "outside.svg") << kStar;
  const std::string outside = PercentEncode(R"({"uploadedFilePath": ")" + (dir_->Path() / "outside.svg").string() + "\"}");
  // The same file as above, but by a path that begins inside the uploads directory: comparing only
  // the start of the path would let it through.
  const std::string escape = PercentEncode(R"({"uploadedFilePath": ")" + (Uploads() / ".." / "outside.svg").string() + "\"}");
  const struct {
    std::string target;
    unsigned status;
    const char* message;
  } cases[] = {
      {"generateSymbol?f=json&svgImage=" + outside, 400, "Invalid file input for svgImage parameter."},
      {"generateSymbol?f=json&svgImage=" + escape, 400, "Invalid file input for svgImage parameter."},
      {"generateImage?f=image&symbolName=Cities&webstyle=" + PercentEncode("../portal/countries-web-style"), 400,
       "Unable to access web style item."},
      {"generateImage?f=image&symbolName=Cities&webstyle=" + PercentEncode((dir_->Path() / "serve.json").string()), 400,
       "Unable to access web style item."},
      {"generateImage?f=image&symbolName=Cities&webstyle=countries-web-style&size=100000,100000", 400,
       "Invalid size parameter."},
      {"generateImage?f=image&symbolName=Cities&webstyle=countries-web-style&dpi=100000", 400,
       "Unable to generate image for the given parameters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const HttpReply reply = HttpGet(server_->Port(), "/rest/services/Symbols/SymbolServer/" + c.target);
    EXPECT_EQ(reply.status, c.status);
    // The whole message is compared here, not a part of it.
    EXPECT_EQ(ErrorMessage(reply.body), c.message);
  }
  HttpClient client(server_->Port());
  const std::string boundary = "b0undary";
  // 70000 blanks are more than the 65536 that maxUploadBytes allows, even before the multipart
  // headers are added.
  const HttpReply large = client.Send(boost::beast::http::verb::post, "/rest/services/Symbols/SymbolServer/generateSymbol",
                                      Multipart(boundary, "svgImage", "big.svg", std::string(70000, ' ')),
                                      "multipart/form-data; boundary=" + boundary);
  EXPECT_EQ(large.status, 413u);
  // Opens a part with the right boundary, but its header is never finished and no closing boundary
  // follows.
  const HttpReply broken = client.Send(boost::beast::http::verb::post,
                                       "/rest/services/Symbols/SymbolServer/generateSymbol", "--x\r\nnothing",
                                       "multipart/form-data; boundary=x");
  EXPECT_EQ(broken.status, 400u);
  // The file name and content type are those of an SVG, so this gets past the checks on the
  // upload's form and fails on the content.
  const HttpReply notSvg = client.Send(boost::beast::http::verb::post, "/rest/services/Symbols/SymbolServer/generateSymbol",
                                       Multipart(boundary, "svgImage", "star.svg", "plain text"),
                                       "multipart/form-data; boundary=" + boundary);
  EXPECT_EQ(ErrorMessage(notSvg.body), "Failed to generate symbol.");
  // Checked after all the uploads, so it covers the refused ones of each kind.
  EXPECT_TRUE(UploadsEmpty());
}

// Images at the symbol's own size (no size, or a size with a part not above 0) and png8
// palettes; then the host stopped as Ctrl-C would exits 0. Under LeakSanitizer that exit
// also checks the service lost nothing: the style gallery of the symbol lookups once went
// with the module's statics.
TEST(HostSymbolServerExitTest, OwnSizeImagesAndPalettesThenACleanExit) {
  // Has a host of its own because the test ends it and looks at its exit, which the host shared by
  // the suite could not survive.
  ovra::test::TempDir dir("ovra-symbols-exit");
  fs::copy(ovra::test::SamplesDir() / "portal", dir.Path() / "portal", fs::copy_options::recursive);
  std::ofstream(dir.Path() / "serve.json") << R"({"logLevel": 1, "portal": "portal", "server": {"threads": 2},
      "services": [{"name": "Symbols", "type": "SymbolServer", "properties": {}}]})";
  ovra::test::HostServer server;
  ASSERT_TRUE(server.Start((dir.Path() / "serve.json").string())) << server.Output();
  const std::string ask = "/rest/services/Symbols/SymbolServer/generateImage?f=image&webstyle=countries-web-style"
                          "&symbolName=Cities&imageformat=";
  // Asked for without a size, this gives the measure for the rows below that expect the symbol's
  // own size.
  const Raster own = Decode(HttpGet(server.Port(), ask + "png32").body);
  ASSERT_GT(own.width, 0);
  EXPECT_FALSE(own.palette);
  // One part not above 0 is enough to drop the size: "-5,10" gives the symbol's own size although
  // 10 is usable. "PNG8" shows that the case of the format's name does not matter.
  const struct {
    const char* size;
    const char* format;
    int width, height;  // 0: the symbol's own size
    bool palette;
  } cases[] = {
      {"-64,-64", "png32", 0, 0, false}, {"-5,10", "png32", 0, 0, false}, {"0,0", "png8", 0, 0, true},
      {"-64,-64", "png8", 0, 0, true},   {"20,20", "png8", 20, 20, true}, {"20,20", "PNG8", 20, 20, true},
      {"20,20", "png24", 20, 20, false},
  };
  // The second round asks for the same images from a host that has already drawn them, and nothing
  // may differ.
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.size) + " " + c.format);
      const HttpReply reply = HttpGet(server.Port(), ask + c.format + "&size=" + c.size);
      ASSERT_EQ(reply.status, 200u) << reply.body.substr(0, 300);
      const Raster raster = Decode(reply.body);
      EXPECT_EQ(raster.width, c.width ? c.width : own.width);
      EXPECT_EQ(raster.height, c.height ? c.height : own.height);
      EXPECT_EQ(raster.palette, c.palette);
    }
  // The wait status is compared as a whole, not only its exit code: 0 means that the process ended
  // by itself with code 0, and a death by signal would show here as well.
  EXPECT_EQ(server.Interrupt(), 0) << server.Output();
}

}  // namespace
