// The REST export through `ovra-host serve` on the sample service: image bytes, a file
// fetched by its "href" and embedded "imageData", decoded with GDAL and checked at
// known places; the request parameters that change the picture, and the refusals.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Qzbase/GdalDrivers.h>

#include "DecodedPicture.h"
#include "HostTestServer.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpGet;
using ovra::test::PercentEncode;

// The pixels of an encoded image, as RGB.
struct Picture : ovra::test::DecodedPicture {
  // Picture adds no data of its own, so the base's result is simply wrapped to gain the two colour
  // checks. Callers still test the width or an empty rgb before they read pixels directly.
  static Picture Decode(const std::string& bytes) { return Picture{DecodedPicture::Decode(bytes)}; }

  // Whether most of the 5 x 5 pixels about (x, y) have the colour (labels may cross it).
  bool Shows(double x, double y, int r, int g, int b) const {
    // Counts the matching pixels of the 5 x 5 block; 25 is the most it can reach.
    int hits = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        // The cast drops the fraction: on the 1024 x 512 world, 0.5 E, 47.5 N gives 513.4 and
        // 120.9, so the block is centred on pixel (513, 120).
        const int px = int(x) + dx, py = int(y) + dy;
        // Pixels off the picture are left out but still count against the point. In a corner just
        // 9 of the 25 exist, so a check there fails whatever the colours.
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        // Rows lie one after another without padding, three bytes a pixel, the top row first.
        const unsigned char* p = &rgb[(size_t(py) * width + px) * 3];
        // Each channel may be off by 2, so 113 to 117 passes for 115. That takes up rounding but
        // keeps the map's colours apart.
        if (std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2) ++hits;
      }
    // 13 is the smallest majority of 25.
    return hits >= 13;
  }
  // The world from -180,-90 to 180,90 in EPSG:4326.
  bool ShowsAt(double lon, double lat, int r, int g, int b) const {
    // Latitude runs against the rows, hence 90 - lat. The formula holds for a picture of exactly
    // the whole world; tests with another box work out the pixel themselves and call Shows.
    return Shows((lon + 180) / 360 * width, (90 - lat) / 180 * height, r, g, b);
  }
};

// The colours the sample map gives the countries of Europe and of Africa, and the background under
// them. They are the expected values at the points the tests look at.
constexpr int kEurope[3] = {115, 178, 255};
constexpr int kAfrica[3] = {230, 152, 0};
constexpr int kSea[3] = {253, 253, 253};
// Not a colour of the sample map: requests ask for it in their own renderers, so finding it shows
// that the request's drawing was used.
constexpr int kRed[3] = {255, 0, 0};
constexpr int kBlueSea[3] = {200, 230, 255};
// The farthest a palette PNG's pixel may lie from the 24-bit one's (RGB distance).
constexpr double kPaletteDistance = 24;

// One host serves every test of the suite, so a request must not change what later ones see. Its
// four services draw the same sample: "Countries" is the default, "Embedded" returns images inside
// the JSON, "Coarse" has an export object of low JPEG quality and "Three" holds three maps to be
// named as jobs.
class RESTExportTest : public ::testing::Test {
 protected:
  // The folder comes first because the helpers write into it, and the host comes last because its
  // settings name the portal, the output folders and the documents made before it.
  static void SetUpTestSuite() {
    dir_ = new ovra::test::TempDir("ovra-rest-export");
    const std::string document = (ovra::test::SamplesDir() / "countries.msd").string();
    fs::create_directories(dir_->Path() / "output");
    // "Embedded" has an output folder to itself, so a test can show that it writes no file there
    // while the other services share "output".
    fs::create_directories(dir_->Path() / "mime");
    // The portal folder is filled before the host that is pointed at it starts.
    WriteDictionaryItem();
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // the host reads it. WriteThreeMapDocument runs while the text is put together and returns the
    // path that goes into it.
    std::ofstream(dir_->Path() / "serve.json") << R"({"logLevel": 1, "server": {"threads": 2}, "portal": ")"
                                               << (dir_->Path() / "portal").string() << R"(",
      "services": [
        {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << (dir_->Path() / "output").string()
                                               << R"(", "enableDynamicLayers": "true"}},
        {"name": "Embedded", "type": "MapServer", "capabilities": "Map", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << (dir_->Path() / "mime").string()
                                               << R"(", "SupportedImageReturnTypes": "MIME"}},
        {"name": "Coarse", "type": "MapServer", "capabilities": "Map", "instances": 1,
         "imageExport": {"format": "jpg", "quality": 5},
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << (dir_->Path() / "output").string()
                                               << R"("}},
        {"name": "Three", "type": "MapServer", "capabilities": "Map", "instances": 1,
         "properties": {"FilePath": ")" << WriteThreeMapDocument() << R"(", "OutputDir": ")"
                                               << (dir_->Path() / "output").string() << R"("}}]})";
    server_ = new ovra::test::HostServer;
    server_->Start((dir_->Path() / "serve.json").string());
    // SetUp compares this port with 0 before each test, which is how a host that gave no port
    // shows up.
    port_ = server_->Port();
  }
  // The sample document with three maps: "World" as it is, "Europe" drawing Europe by
  // default and "Asia" over a blue sea; its data linked beside it.
  static std::string WriteThreeMapDocument() {
    const fs::path samples = ovra::test::SamplesDir();
    // The link's target is made absolute because a relative one would be resolved from the
    // temporary folder, not from the working directory.
    fs::create_symlink(fs::absolute(samples / "naturalearth.gpkg"), dir_->Path() / "naturalearth.gpkg");
    std::ifstream in(samples / "countries.msd");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    auto& allocator = doc.GetAllocator();
    rapidjson::Value& maps = doc["mapDefinitions"];
    // Copying with the allocator makes deep copies, so the edits below leave the first map as it
    // was. Both copies are taken from the untouched map, so Asia does not inherit Europe's
    // changes.
    rapidjson::Value europe(maps[0], allocator), asia(maps[0], allocator);
    // A literal is stored by pointer without a copy, which is fine here because it outlives the
    // document.
    europe["name"].SetString("Europe");
    europe["uRI"].SetString("CIMPATH=map/europe.json");
    // The box is 40 by 25 degrees about 10, 47.5. At the 400 x 250 pixels the jobs test asks for,
    // that is a tenth of a degree a pixel in both directions.
    europe["defaultExtent"]["xmin"] = -10;
    europe["defaultExtent"]["ymin"] = 35;
    europe["defaultExtent"]["xmax"] = 30;
    europe["defaultExtent"]["ymax"] = 60;
    asia["name"].SetString("Asia");
    asia["uRI"].SetString("CIMPATH=map/asia.json");
    // Just the first three numbers change; anything after them in the copied colour stays as it
    // was.
    asia["backgroundColor"]["values"][0] = kBlueSea[0];
    asia["backgroundColor"]["values"][1] = kBlueSea[1];
    asia["backgroundColor"]["values"][2] = kBlueSea[2];
    // PushBack moves the value into the array and leaves the variable null, so each map has to be
    // finished before this.
    maps.PushBack(europe, allocator);
    maps.PushBack(asia, allocator);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    // The document is written beside the link made above, where its data is looked for.
    const fs::path out = dir_->Path() / "three.msd";
    std::ofstream(out) << buffer.GetString();
    return out.string();
  }
  // A dictionary style item of the portal: countries by "region" (the request maps it to a
  // field), Asia dark or light by the configuration "scheme" (light by default).
  static void WriteDictionaryItem() {
    // The folder's name is the item's id, the "regions" in the address the dictionary tests send.
    const fs::path item = dir_->Path() / "portal" / "regions";
    // This also makes "portal" itself, which the recursive copy below needs: it creates its own
    // target folder but not that folder's parent.
    fs::create_directories(item);
    // A style item without a dictionary.
    fs::copy(ovra::test::SamplesDir() / "portal" / "countries-web-style", dir_->Path() / "portal" / "countries-web-style",
             fs::copy_options::recursive);
    std::ofstream(item / "item.json") << R"({"id": "regions", "type": "Style", "typeKeywords": ["Dictionary"]})";
    // Builds a polygon symbol of one solid fill from the text "r, g, b". The 100 added as the
    // fourth value makes it opaque, so the tests can compare the exact colour.
    const auto fill = [](const char* rgb) {
      return std::string(R"({"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMSolidFill", "enable": true,
        "color": {"type": "CIMRGBColor", "values": [)") + rgb + R"(, 100]}}]})";
    };
    // The order of the rules matters: dark Asia stands before plain Asia, so under "light" the
    // first fails and Yellow is taken, while under "dark" Black wins. No item is called "Missing",
    // so "Missing|Purple" has to fall back to Purple. South America has no rule and stays undrawn.
    std::ofstream(item / "style.json") << R"({"items": [{"name": "Green", "symbol": )" << fill("0, 160, 0")
                                       << R"(}, {"name": "Purple", "symbol": )" << fill("128, 0, 128")
                                       << R"(}, {"name": "Black", "symbol": )" << fill("0, 0, 0")
                                       << R"(}, {"name": "Yellow", "symbol": )" << fill("255, 255, 0") << R"(}],
      "dictionary": {"name": "regions", "attributes": ["region"], "configuration": {"scheme": "light"}, "rules": [
        {"when": {"region": "Africa"}, "keys": ["Green"]}, {"when": {"region": "Europe"}, "keys": ["Missing|Purple"]},
        {"when": {"region": "Asia", "scheme": "dark"}, "keys": ["Black"]}, {"when": {"region": "Asia"}, "keys": ["Yellow"]}]}})";
  }
  static void TearDownTestSuite() {
    // The host goes before the folder, since its settings, documents and output lie there.
    // Deleting a null pointer does nothing, so a setup that stopped early is handled too.
    delete server_;
    delete dir_;
  }
  // A fatal failure in SetUp skips the test's body, so no request goes to port 0.
  void SetUp() override { ASSERT_NE(0, port_); }

  // One export of the whole world at 1024 x 512 with extra parameters ("name=value" pairs).
  static Reply Export(const std::vector<std::pair<std::string, std::string>>& extra, const std::string& f = "image",
                      const std::string& service = "Countries") {
    // The format and the service go into the address as they are; the values of the parameters are
    // percent-encoded below.
    std::string target = "/rest/services/" + service + "/MapServer/export?f=" + f;
    // With these defaults the map fills the picture exactly: 360 by 180 degrees on 1024 by 512
    // pixels, the mapping ShowsAt relies on.
    std::vector<std::pair<std::string, std::string>> parameters = {
        {"bbox", "-180,-90,180,90"}, {"bboxSR", "4326"}, {"imageSR", "4326"}, {"size", "1024,512"},
        {"format", "png"}};
    // A parameter already in the list is overwritten and a new one is appended, so each name is
    // sent once. For example "size=800,500" takes the place of the default while "dpi=96" joins
    // the end. If a name comes twice in extra, the later value wins.
    for (const auto& p : extra) {
      bool replaced = false;
      for (auto& q : parameters)
        if (q.first == p.first) q.second = p.second, replaced = true;
      if (!replaced) parameters.push_back(p);
    }
    // An empty value is still sent, as "name=", which is how a test blanks a default such as
    // "imageSR".
    for (const auto& [name, value] : parameters) target += "&" + name + "=" + PercentEncode(value);
    return HttpGet(port_, target);
  }
  // Just for requests to "Countries" that should answer a PNG. ASSERT cannot be used in a function
  // that returns a value, so a failed reply is reported and decoding goes on; callers then check
  // for an empty picture.
  static Picture ExportPicture(const std::vector<std::pair<std::string, std::string>>& extra) {
    Reply reply = Export(extra);
    EXPECT_EQ(200u, reply.status) << reply.body;
    EXPECT_EQ("image/png", reply.contentType);
    return Picture::Decode(reply.body);
  }
  // Looks at the folder itself, not at folders in it. Several tests write to "output", so callers
  // compare a count before with one after instead of expecting a fixed number.
  static size_t FileCount(const char* folder) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir_->Path() / folder)) count += entry.is_regular_file();
    return count;
  }

  // Static because the suite's setup is static, and pointers so that the folder and the host live
  // from that setup to the teardown, not for the whole program.
  static ovra::test::TempDir* dir_;
  static ovra::test::HostServer* server_;
  static unsigned short port_;
};

ovra::test::TempDir* RESTExportTest::dir_ = nullptr;
ovra::test::HostServer* RESTExportTest::server_ = nullptr;
unsigned short RESTExportTest::port_ = 0;

// The ASSERTs return from this function alone: the calling test goes on, with the failure
// recorded.
void ExpectWorld(const Picture& picture) {
  ASSERT_EQ(1024, picture.width);
  ASSERT_EQ(512, picture.height);
  ASSERT_FALSE(picture.rgb.empty());
  // This point lies in France; the next is in Chad and the last in the open South Atlantic, at
  // pixel (426, 341).
  EXPECT_TRUE(picture.ShowsAt(0.5, 47.5, kEurope[0], kEurope[1], kEurope[2]));
  EXPECT_TRUE(picture.ShowsAt(20, 10, kAfrica[0], kAfrica[1], kAfrica[2]));
  EXPECT_TRUE(picture.ShowsAt(-30, -30, kSea[0], kSea[1], kSea[2]));
}

// The same world is asked for in three ways and each answer goes through the same check. The file
// counts tell the ways apart: an "href" adds one file, "imageData" none.
TEST_F(RESTExportTest, AnswersImageBytesAFileByHrefAndEmbeddedImageData) {
  Picture bytes = ExportPicture({});
  EXPECT_EQ("PNG", bytes.driver);
  ExpectWorld(bytes);

  // Taken after the request for plain bytes, so the difference below belongs to the JSON export
  // alone.
  const size_t before = FileCount("output");
  Reply json = Export({}, "json");
  ASSERT_EQ(200u, json.status) << json.body;
  rapidjson::Document doc;
  doc.Parse(json.body.c_str());
  ASSERT_TRUE(doc.IsObject()) << json.body;
  ASSERT_TRUE(doc.HasMember("href") && doc["href"].IsString()) << json.body;
  EXPECT_EQ(1024, doc["width"].GetInt());
  EXPECT_EQ(512, doc["height"].GetInt());
  EXPECT_TRUE(doc["extent"].IsObject() && doc["extent"].HasMember("xmin"));
  EXPECT_GT(doc["scale"].GetDouble(), 0.0);
  // Exactly one more: the answer leaves the picture and no helper file in the folder.
  EXPECT_EQ(before + 1, FileCount("output"));
  std::string href = doc["href"].GetString();
  const size_t host = href.find("//");
  if (host != std::string::npos) href = href.substr(href.find('/', host + 2));
  EXPECT_NE(std::string::npos, href.find("/_qvs_map")) << href;
  Reply file = HttpGet(port_, href);
  ASSERT_EQ(200u, file.status) << href;
  ExpectWorld(Picture::Decode(file.body));

  const size_t mimeFiles = FileCount("mime");
  Reply embedded = Export({}, "json", "Embedded");
  ASSERT_EQ(200u, embedded.status) << embedded.body;
  rapidjson::Document data;
  data.Parse(embedded.body.c_str());
  ASSERT_TRUE(data.IsObject() && data.HasMember("imageData") && data["imageData"].IsString()) << embedded.body;
  EXPECT_FALSE(data.HasMember("href"));
  EXPECT_STREQ("image/png", data["contentType"].GetString());
  // A copy, because the decoder below overwrites its input.
  std::string text = data["imageData"].GetString();
  // Decoding turns four characters into at most three bytes and returns the new length. The string
  // keeps its old size with leftovers at the end, so it is cut to that length before GDAL sees it.
  const int length = CPLBase64DecodeInPlace(reinterpret_cast<GByte*>(text.data()));
  ExpectWorld(Picture::Decode(text.substr(0, size_t(length))));
  EXPECT_EQ(mimeFiles, FileCount("mime"));
}

// Mean distance of two decoded pictures of one size, over every channel of every pixel.
double MeanDistance(const Picture& a, const Picture& b) {
  // Guards the loop against reading past the shorter picture and the division against zero. The
  // huge value makes an upper bound, such as the one on the fine JPEG, fail.
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  // Divides by channels, not pixels: if one channel of every pixel is off by 3, the mean is 1.
  return sum / double(a.rgb.size());
}

// A service the host gives an export object encodes its JPEG maps at that object's
// quality; its other formats and other services stay as they were.
TEST_F(RESTExportTest, TheHostsExportObjectSetsTheJpegQuality) {
  // The PNG of the same map is the measure for both JPEGs.
  const Picture exact = ExportPicture({});
  // ExportPicture will not do here, since it insists on a PNG from "Countries".
  auto picture = [](const std::string& format, const std::string& service) {
    Reply reply = Export({{"format", format}}, "image", service);
    EXPECT_EQ(200u, reply.status) << reply.body;
    return Picture::Decode(reply.body);
  };
  const Picture fine = picture("jpg", "Countries"), coarse = picture("jpg", "Coarse");
  ASSERT_EQ("JPEG", fine.driver);
  ASSERT_EQ("JPEG", coarse.driver);
  const double fineError = MeanDistance(exact, fine), coarseError = MeanDistance(exact, coarse);
  // On a scale of 255 a mean of 3 is what ordinary JPEG loss may cost; it also proves that both
  // pictures show the same map.
  EXPECT_LT(fineError, 3.0);
  // The coarse error is measured against the fine one, not a fixed number, so the check does not
  // hang on how much detail the map has.
  EXPECT_GT(coarseError, 2 * fineError) << fineError << " " << coarseError;
  // Compared byte for byte: the quality of 5 must leave a PNG of the same service untouched.
  EXPECT_EQ(exact.rgb, picture("png", "Coarse").rgb);
}

// An export object the host cannot make stops it with the setting's message.
TEST(RESTExportSettings, AnUnknownExportFormatOrQualityStopsTheHost) {
  // Each setting has one fault: a format that does not exist beside a usable quality, then a known
  // format with a quality of 0. Each gets a folder and a host of its own, apart from the suite's
  // shared one.
  for (const char* setting : {R"({"format": "xyz", "quality": 40})", R"({"format": "jpg", "quality": 0})"}) {
    ovra::test::TempDir dir("ovra-export-object");
    std::ofstream(dir.Path() / "serve.json") << R"({"logLevel": 1, "services": [
        {"name": "Countries", "type": "MapServer", "capabilities": "Map", "instances": 1, "imageExport": )"
                                             << setting << R"(, "properties": {"FilePath": ")"
                                             << (ovra::test::SamplesDir() / "countries.msd").string() << R"("}}]})";
    ovra::test::HostServer server;
    ovra::test::HostServerOptions options;
    options.withErrors = true;
    EXPECT_FALSE(server.Start((dir.Path() / "serve.json").string(), options)) << setting;
    // The output has to name the setting, quotes included, so that stopping for some other reason
    // does not pass.
    EXPECT_NE(std::string::npos, server.Output().find("\"imageExport\"")) << server.Output();
  }
}

// The alpha of each pixel of a decoded PNG (GDAL's fourth band); empty without one.
std::vector<unsigned char> AlphaOf(const std::string& bytes) {
  // GDALOpen finds no format until the drivers are registered.
  QzRegisterGdalDrivers();
  const std::string name = "/vsimem/rest_export_alpha.png";
  // FALSE leaves the bytes with the caller: GDAL reads them in place, so they must stay until the
  // unlink below. The cast serves the C signature. Closing this handle keeps the memory file,
  // which is then opened by name.
  VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())), bytes.size(),
                                  FALSE));
  std::vector<unsigned char> alpha;
  if (GDALDatasetH ds = GDALOpen(name.c_str(), GA_ReadOnly)) {
    const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
    // One byte a pixel, sized first because the read writes straight into it.
    alpha.resize(size_t(w) * h);
    // The count is tested first so that band 4 is not asked for where it does not exist. A failed
    // read clears the buffer too, so callers see an empty result instead of zeros that look like a
    // clear picture.
    if (GDALGetRasterCount(ds) < 4 ||
        GDALRasterIO(GDALGetRasterBand(ds, 4), GF_Read, 0, 0, w, h, alpha.data(), w, h, GDT_Byte, 0, 0) != CE_None)
      alpha.clear();
    GDALClose(ds);
  }
  // After the dataset is closed, so nothing still reads the file; the fixed name is then free for
  // the next call.
  VSIUnlink(name.c_str());
  return alpha;
}

// "jpgpng" answers a JPEG for an opaque map and a PNG with its alpha for a transparent
// one, each showing what the png32 export shows.
TEST_F(RESTExportTest, JpgpngAnswersJpegForAnOpaqueMapAndPngForATransparentOne) {
  // A PNG without loss, against which the JPEG is measured and whose transparent form the PNG
  // answer must equal.
  const Picture reference = ExportPicture({{"format", "png32"}});
  Reply opaque = Export({{"format", "jpgpng"}});
  ASSERT_EQ(200u, opaque.status) << opaque.body;
  EXPECT_EQ("image/jpeg", opaque.contentType);
  const Picture jpeg = Picture::Decode(opaque.body);
  EXPECT_EQ("JPEG", jpeg.driver);
  // Equal sizes are required before the loop indexes both pictures together.
  ASSERT_EQ(reference.rgb.size(), jpeg.rgb.size());
  ASSERT_FALSE(jpeg.rgb.empty());
  double error = 0;
  for (size_t i = 0; i < jpeg.rgb.size(); ++i) error += std::abs(int(jpeg.rgb[i]) - int(reference.rgb[i]));
  // The same allowance as for the JPEG of ordinary quality: the mean over all channels.
  EXPECT_LT(error / double(jpeg.rgb.size()), 3.0);

  Reply clear = Export({{"format", "jpgpng"}, {"transparent", "true"}});
  ASSERT_EQ(200u, clear.status) << clear.body;
  EXPECT_EQ("image/png", clear.contentType);
  Reply clearPng32 = Export({{"format", "png32"}, {"transparent", "true"}});
  ASSERT_EQ(200u, clearPng32.status) << clearPng32.body;
  const Picture png = Picture::Decode(clear.body);
  EXPECT_EQ("PNG", png.driver);
  // The colours must agree even where the map is clear, so both formats have to be drawn alike,
  // not just look alike.
  EXPECT_EQ(Picture::Decode(clearPng32.body).rgb, png.rgb);
  const std::vector<unsigned char> alpha = AlphaOf(clear.body);
  ASSERT_EQ(size_t(1024) * 512, alpha.size());
  EXPECT_EQ(AlphaOf(clearPng32.body), alpha);
  // The index is row times width plus column: 120 of 180 degrees down is row 341, and 150 of 360
  // degrees across is column 427, rounded.
  EXPECT_EQ(0, alpha[size_t(341) * 1024 + 427]);  // the sea at 30 S, 30 W
  // Row 208 is 48 rows above the equator's 256, at 180 / 512 degrees each. Full alpha here and
  // none at sea show that transparency touches the background and not the countries.
  EXPECT_EQ(255, alpha[size_t(256 - 48) * 1024 + 513]);  // Africa at 17 N, 0.5 E

  // By URL the file is the same kind of image.
  Reply json = Export({{"format", "jpgpng"}}, "json");
  ASSERT_EQ(200u, json.status) << json.body;
  rapidjson::Document doc;
  doc.Parse(json.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("href") && doc["href"].IsString()) << json.body;
  std::string href = doc["href"].GetString();
  if (const size_t host = href.find("//"); host != std::string::npos) href = href.substr(href.find('/', host + 2));
  Reply file = HttpGet(port_, href);
  ASSERT_EQ(200u, file.status) << href;
  EXPECT_EQ("JPEG", Picture::Decode(file.body).driver);
  // The type the file is served with has to match its content, since the request's word "jpgpng"
  // does not say which of the two was made.
  EXPECT_EQ("image/jpeg", file.contentType) << href;
  Reply clearJson = Export({{"format", "jpgpng"}, {"transparent", "true"}}, "json");
  // Parsing again replaces the document's content; the first address was copied to a string, so
  // nothing still points into the old one.
  doc.Parse(clearJson.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("href") && doc["href"].IsString()) << clearJson.body;
  href = doc["href"].GetString();
  if (const size_t host = href.find("//"); host != std::string::npos) href = href.substr(href.find('/', host + 2));
  Reply clearFile = HttpGet(port_, href);
  ASSERT_EQ(200u, clearFile.status) << href;
  EXPECT_EQ("PNG", Picture::Decode(clearFile.body).driver);
  EXPECT_EQ("image/png", clearFile.contentType) << href;
}

// The box is in degrees and the picture in Web Mercator. The box becomes about 4.45 million metres
// wide and 4.90 million high, which is not the 4:3 of the picture, so the extent really drawn is
// read from the answer and used to place the points.
TEST_F(RESTExportTest, DrawsWebMercatorFromAGeographicBox) {
  Reply json = Export({{"bbox", "-10,30,30,60"}, {"imageSR", "3857"}, {"size", "800,600"}}, "json");
  ASSERT_EQ(200u, json.status) << json.body;
  rapidjson::Document doc;
  doc.Parse(json.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc["extent"].IsObject()) << json.body;
  const auto& extent = doc["extent"];
  EXPECT_EQ(3857, extent["spatialReference"]["wkid"].GetInt()) << json.body;
  const double xmin = extent["xmin"].GetDouble(), xmax = extent["xmax"].GetDouble();
  const double ymin = extent["ymin"].GetDouble(), ymax = extent["ymax"].GetDouble();
  std::string href = doc["href"].GetString();
  href = href.substr(href.find('/', href.find("//") + 2));
  Picture picture = Picture::Decode(HttpGet(port_, href).body);
  ASSERT_EQ(800, picture.width);
  // Projects a place to metres with the formulas of the spherical Mercator, apart from the host,
  // then scales it into the answer's extent.
  auto mercator = [&](double lon, double lat, const int* rgb) {
    // Half the way round the equator is 180 degrees, so 10 degrees east is about 1,113,195 metres.
    const double x = lon * 20037508.342789244 / 180;
    // At the equator this is the logarithm of tan 45 degrees, so 0; north is positive, south
    // negative.
    const double y = std::log(std::tan((90 + lat) * M_PI / 360)) * 6378137.0;
    return picture.Shows((x - xmin) / (xmax - xmin) * picture.width, (ymax - y) / (ymax - ymin) * picture.height,
                         rgb[0], rgb[1], rgb[2]);
  };
  EXPECT_TRUE(mercator(10, 51, kEurope)) << "Germany";
  // 15 W lies outside the requested box, which ends at 10 W. The point is in the picture just
  // because the extent was widened to the picture's shape, so this checks the widening too.
  EXPECT_TRUE(mercator(-15, 45, kSea)) << "the Atlantic";
  EXPECT_TRUE(mercator(2, 32, kAfrica)) << "Algeria";
}

// The palette PNG (format=png, the default, and png8) keeps the map's colours: every
// pixel lies within a small distance of the png24 export's, on the world and on a close-up
// of Europe with its cities and labels.
TEST_F(RESTExportTest, PalettePngKeepsThePng24ExportsColours) {
  // The second view has far more label edges and small symbols, whose blended shades compete for
  // places in the palette.
  const struct {
    const char* bbox;
    const char* size;
  } views[] = {{"-180,-90,180,90", "1024,512"}, {"-10,35,30,60", "1600,1000"}};
  for (const auto& view : views) {
    // Each view has its own reference of the same box and size, so pixels can be compared one to
    // one.
    const Picture full = ExportPicture({{"bbox", view.bbox}, {"size", view.size}, {"format", "png24"}});
    ASSERT_FALSE(full.rgb.empty());
    for (const char* format : {"png", "png8"}) {
      SCOPED_TRACE(std::string(format) + " " + view.bbox);
      // Asked for through Export because the test needs the encoded bytes as well as the picture.
      const Reply reply = Export({{"bbox", view.bbox}, {"size", view.size}, {"format", format}});
      ASSERT_EQ(200u, reply.status) << reply.body;
      // Makes sure the byte read next exists.
      ASSERT_GT(reply.body.size(), 26u);
      // The offset follows from the PNG layout: 8 bytes of signature, 4 of length, 4 of chunk
      // name, 4 each of width and height and 1 of bit depth, so 25 come before it. Type 3 means
      // palette indices.
      EXPECT_EQ(3, reply.body[25]) << "an indexed PNG";  // IHDR's colour type
      const Picture palette = Picture::Decode(reply.body);
      ASSERT_EQ(full.width, palette.width);
      ASSERT_EQ(full.rgb.size(), palette.rgb.size());
      double worst = 0, sum = 0;
      size_t at = 0;
      for (size_t i = 0; i < full.rgb.size(); i += 3) {
        // The squared distance of one pixel. The worst one is kept squared, as the order is the
        // same, and its root is taken once at the end.
        double d = 0;
        for (size_t k = 0; k < 3; ++k) d += std::pow(int(full.rgb[i + k]) - int(palette.rgb[i + k]), 2);
        sum += std::sqrt(d);
        // Remembers the pixel's number, not its byte, so the message can split it into column and
        // row: on a width of 1024, number 2050 is column 2 of row 2.
        if (d > worst) worst = d, at = i / 3;
      }
      // The limit for a single pixel: one that is off by 10 in each channel lies 17.3 away and
      // passes, one off by 14 lies 24.2 away and fails.
      EXPECT_LE(std::sqrt(worst), kPaletteDistance) << "at " << at % size_t(full.width) << "," << at / size_t(full.width);
      // The mean is held much tighter than the worst pixel: a few blended edges may move, but a
      // shift of whole areas shows here.
      EXPECT_LT(sum / double(full.rgb.size() / 3), 0.5) << "the mean distance";
    }
  }
}

TEST_F(RESTExportTest, LayersLayerDefsClippingAndSpatialFilterChangeThePicture) {
  // Each case gives a request and the colours then expected in France and in Chad; the sea's
  // colour means that nothing was drawn there. Layer 0 holds the cities and layer 1 the countries,
  // so "show:0" empties both points. The clip ends at 38 N and cuts France off, while the spatial
  // filter takes whole countries that meet its box.
  struct Case {
    // The first pair's value also names the case in failure messages, so a case needs at least one
    // parameter.
    std::vector<std::pair<std::string, std::string>> parameters;
    const int* europe;
    const int* africa;
  } cases[] = {
      {{{"layers", "show:0"}}, kSea, kSea},
      {{{"layers", "hide:0"}}, kEurope, kAfrica},
      {{{"layerDefs", R"({"1": "continent = 'Africa'"})"}}, kSea, kAfrica},
      {{{"layerDefs", "1:continent = 'Europe'"}}, kEurope, kSea},
      {{{"clipping", R"({"geometryType": "ovraGeometryPolygon", "geometry": {"rings":
          [[[-20,-40],[-20,38],[55,38],[55,-40],[-20,-40]]], "spatialReference": {"wkid": 4326}}})"}},
       kSea, kAfrica},
      {{{"layerDrawingOptions", R"({"1": {"renderer": {"type": "simple", "symbol": {"type": "ovraSFS",
          "style": "ovraSFSSolid", "color": [255, 0, 0, 255]}}}})"}},
       kRed, kRed},
      {{{"dynamicLayers", R"([{"id": 5, "source": {"type": "mapLayer", "mapLayerId": 1}, "drawingInfo": {"renderer":
          {"type": "simple", "symbol": {"type": "ovraSFS", "style": "ovraSFSSolid", "color": [255, 0, 0, 255]}}}}])"}},
       kRed, kRed},
      {{{"spatialFilter", R"({"geometryType": "ovraGeometryEnvelope", "geometry": "-10,35,30,60"})"}}, kEurope,
       kSea},
  };
  // The cases run one after another on the same service, so a setting left over from one would
  // spoil the next as well as the plain export at the end.
  for (const Case& c : cases) {
    Picture picture = ExportPicture(c.parameters);
    ASSERT_FALSE(picture.rgb.empty()) << c.parameters[0].second;
    EXPECT_TRUE(picture.ShowsAt(0.5, 47.5, c.europe[0], c.europe[1], c.europe[2])) << c.parameters[0].second;
    EXPECT_TRUE(picture.ShowsAt(20, 10, c.africa[0], c.africa[1], c.africa[2])) << c.parameters[0].second;
  }
  // Each request leaves the engine as it found it.
  ExpectWorld(ExportPicture({}));
}

// The request's dynamic layers replace the map: only the listed layers are drawn.
TEST_F(RESTExportTest, DynamicLayersDrawTheListedLayersOnly) {
  // The "id" values are the request's own; "mapLayerId" picks the layer of the map. An empty list
  // is a list too: it draws nothing instead of falling back to the map's layers.
  struct Case {
    const char* dynamicLayers;
    const int* europe;
    const int* africa;
  } cases[] = {
      {"[]", kSea, kSea},
      {R"([{"id": 3, "source": {"mapLayerId": 0}}])", kSea, kSea},
      {R"([{"id": 4, "source": {"mapLayerId": 1}}])", kEurope, kAfrica},
      {R"([{"id": 3, "source": {"mapLayerId": 0}}, {"id": 4, "source": {"mapLayerId": 1}}])", kEurope, kAfrica},
  };
  for (const Case& c : cases) {
    Picture picture = ExportPicture({{"dynamicLayers", c.dynamicLayers}});
    ASSERT_FALSE(picture.rgb.empty()) << c.dynamicLayers;
    EXPECT_TRUE(picture.ShowsAt(0.5, 47.5, c.europe[0], c.europe[1], c.europe[2])) << c.dynamicLayers;
    EXPECT_TRUE(picture.ShowsAt(20, 10, c.africa[0], c.africa[1], c.africa[2])) << c.dynamicLayers;
    // Open sea in every case, so a picture flooded with one colour cannot pass.
    EXPECT_TRUE(picture.ShowsAt(-30, 0, kSea[0], kSea[1], kSea[2])) << c.dynamicLayers;
  }
  // A request without dynamic layers must get the document's own layers back.
  ExpectWorld(ExportPicture({}));
}

// A dynamic layer's "labelingInfo" labels its features when labels are shown; "showLabels"
// alone does not label a layer that has no labels of its own, and labels off draw none.
TEST_F(RESTExportTest, DynamicLayersLabelByTheirLabelingInfo) {
  // The labels are asked for in red so that their pixels can be told from the map and simply
  // counted.
  const std::string labeling =
      R"("labelingInfo": [{"labelExpression": "[name]", "symbol": {"type": "ovraTS", "color": [255, 0, 0, 255],
        "font": {"family": "DejaVu Sans", "size": 14, "weight": "bold"}}}])";
  const struct {
    std::string drawingInfo;
    // Whether red text is expected: it takes both a labelling and labels not switched off.
    bool labelled;
  } cases[] = {
      {R"({"showLabels": true, )" + labeling + "}", true},
      {R"({"showLabels": true})", false},
      {R"({"showLabels": false, )" + labeling + "}", false},
  };
  for (const auto& c : cases) {
    const std::string layers = R"([{"id": 4, "source": {"mapLayerId": 1}, "drawingInfo": )" + c.drawingInfo + "}]";
    Picture picture = ExportPicture({{"dynamicLayers", layers}});
    ASSERT_FALSE(picture.rgb.empty()) << layers;
    size_t red = 0;
    // Blended edges of the letters count when they are still clearly red. Africa's orange has
    // enough red but a green of 152, far above the limit of 80, so it is left out.
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
      red += picture.rgb[i] > 200 && picture.rgb[i + 1] < 80 && picture.rgb[i + 2] < 80;
    if (c.labelled) {
      // A bound well above a few stray pixels, yet low enough not to depend on which labels found
      // room.
      EXPECT_GT(red, 200u) << layers;
    } else {
      // Exactly none, which also shows that the map itself has no pixel the count takes for red.
      EXPECT_EQ(0u, red) << layers;
    }
    EXPECT_TRUE(picture.ShowsAt(-30, 0, kSea[0], kSea[1], kSea[2])) << layers;
  }
}

// A heat map of the cities in one colour: red about every city, nothing far from them.
TEST_F(RESTExportTest, HeatMapDynamicLayersColourAboutEachPoint) {
  // These must repeat the request's box. 40 by 25 degrees on 800 by 500 pixels is 0.05 degrees a
  // pixel both ways, so the box fits the picture and needs no widening.
  const double xmin = -10, ymin = 35, xmax = 30, ymax = 60;
  // Both colour stops are the same red, so the density of the cities cannot alter the shade and
  // one exact colour can be looked for.
  Reply reply = Export({{"bbox", "-10,35,30,60"}, {"size", "800,500"},
                        {"dynamicLayers", R"([{"id": 3, "source": {"mapLayerId": 0}, "drawingInfo": {"showLabels": false,
                          "renderer": {"type": "heatmap", "blurRadius": 6, "colorStops": [{"ratio": 0, "color": [255, 0, 0, 255]},
                          {"ratio": 1, "color": [255, 0, 0, 255]}]}}}])"}});
  ASSERT_EQ(200u, reply.status) << reply.body;
  Picture picture = Picture::Decode(reply.body);
  ASSERT_EQ(800, picture.width);
  // The place's pixel for this box, as ShowsAt computes it for the world.
  auto at = [&](double lon, double lat, const int* rgb) {
    return picture.Shows((lon - xmin) / (xmax - xmin) * picture.width, (ymax - lat) / (ymax - ymin) * picture.height,
                         rgb[0], rgb[1], rgb[2]);
  };
  // The cities come straight from the data, so the expected places do not depend on the host.
  GDALDatasetH ds = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR,
                               nullptr, nullptr, nullptr);
  ASSERT_TRUE(ds);
  OGRLayerH cities = GDALDatasetGetLayerByName(ds, "cities");
  ASSERT_TRUE(cities);
  // One degree, 20 pixels, is kept off each edge so that the blocks searched around a city lie
  // wholly in the picture.
  OGR_L_SetSpatialFilterRect(cities, xmin + 1, ymin + 1, xmax - 1, ymax - 1);
  int checked = 0;
  OGRFeatureH feature;
  while ((feature = OGR_L_GetNextFeature(cities)) != nullptr) {
    // The geometry belongs to the feature and goes with it, so it is read before the feature is
    // destroyed.
    OGRGeometryH point = OGR_F_GetGeometryRef(feature);
    // Red about the point: the city's label, drawn over the heat map, may cover the point itself.
    const double px = (OGR_G_GetX(point, 0) - xmin) / (xmax - xmin) * picture.width;
    const double py = (ymax - OGR_G_GetY(point, 0)) / (ymax - ymin) * picture.height;
    // The 5 x 5 block of Shows is moved up to 3 pixels each way until one place is mostly red, so
    // the search covers 11 x 11 pixels about the city.
    bool red = false;
    for (int dy = -3; dy <= 3 && !red; ++dy)
      for (int dx = -3; dx <= 3 && !red; ++dx) red = picture.Shows(px + dx, py + dy, kRed[0], kRed[1], kRed[2]);
    EXPECT_TRUE(red) << OGR_F_GetFID(feature);
    // Counted so that a filter that finds no city cannot let the test pass unchecked.
    ++checked;
    // Each feature handed out by the layer is the caller's to destroy; the layer itself goes with
    // the dataset.
    OGR_F_Destroy(feature);
  }
  GDALClose(ds);
  EXPECT_GT(checked, 20);
  // The Bay of Biscay and the Atlantic, far from any city, and no country drawn.
  EXPECT_TRUE(at(-6, 45.5, kSea));
  EXPECT_TRUE(at(-8, 55, kSea));
  // A weight field the layer does not have fails the layer, never draws it unweighted.
  Reply refused = Export({{"bbox", "-10,35,30,60"}, {"size", "800,500"},
                          {"dynamicLayers", R"([{"id": 3, "source": {"mapLayerId": 0}, "drawingInfo": {"renderer":
                            {"type": "heatmap", "field": "no_such_field", "colorStops": [{"ratio": 0, "color":
                            [255, 0, 0, 255]}]}}}])"}});
  // Any status but success will do: what matters is that no picture comes back as if the field had
  // been left out.
  EXPECT_NE(200u, refused.status);
}

// A dot density of the countries' populations: red dots over grey countries, one for
// every 10 million people, so none in a country of fewer.
TEST_F(RESTExportTest, DotDensityDynamicLayersDotTheAreasByTheirValues) {
  Picture picture = ExportPicture({{"dynamicLayers", R"([{"id": 4, "source": {"mapLayerId": 1}, "drawingInfo":
      {"renderer": {"type": "dotDensity", "dotValue": 10000000, "dotSize": 2, "backgroundColor": [200, 200, 200, 255],
      "attributes": [{"field": "pop_est", "label": "People", "color": [255, 0, 0, 255]}]}}}])"}});
  ASSERT_EQ(1024, picture.width);
  // Red pixels in a box of the world (degrees).
  auto red = [&](double west, double south, double east, double north) {
    int hits = 0;
    // Rows run from the northern edge down and the end is left out. For India's box that is rows
    // 164 to 232 and columns 705 to 767.
    for (int y = int((90 - north) / 180 * picture.height); y < int((90 - south) / 180 * picture.height); ++y)
      for (int x = int((west + 180) / 360 * picture.width); x < int((east + 180) / 360 * picture.width); ++x) {
        const unsigned char* p = &picture.rgb[(size_t(y) * picture.width + x) * 3];
        // Takes blended dot edges as well. The grey ground and the pale sea fail on green and
        // blue, which lie far above 80.
        hits += p[0] > 200 && p[1] < 80 && p[2] < 80;
      }
    return hits;
  };
  const int grey[3] = {200, 200, 200};
  // A wide margin: dots may overlap or fall outside the box, but a country of this size must show
  // many.
  EXPECT_GT(red(68, 8, 90, 32), 100) << "India";
  // Must be exactly none: a remainder below one dot's worth is not rounded up to a dot.
  EXPECT_EQ(0, red(-25, 63, -13, 67)) << "Iceland";
  // The grey proves that Iceland was drawn, so the missing dots do not come from a missing
  // country.
  EXPECT_TRUE(picture.ShowsAt(-18.5, 64.8, grey[0], grey[1], grey[2])) << "Iceland";
  EXPECT_EQ(0, red(-32, -40, -15, -5)) << "the Atlantic";
  EXPECT_TRUE(picture.ShowsAt(-25, -20, kSea[0], kSea[1], kSea[2]));
  // The same request draws the same dots.
  Picture again = ExportPicture({{"dynamicLayers", R"([{"id": 4, "source": {"mapLayerId": 1}, "drawingInfo":
      {"renderer": {"type": "dotDensity", "dotValue": 10000000, "dotSize": 2, "backgroundColor": [200, 200, 200, 255],
      "attributes": [{"field": "pop_est", "label": "People", "color": [255, 0, 0, 255]}]}}}])"}});
  // Equal byte for byte, so the dots' places must follow from the data and the request, not from
  // chance or from an earlier drawing.
  EXPECT_EQ(picture.rgb, again.rgb);
  // A renderer the reader cannot take is refused with the definition's message.
  Reply refused = Export({{"dynamicLayers", R"([{"id": 4, "source": {"mapLayerId": 1}, "drawingInfo":
      {"renderer": {"type": "dotDensity", "attributes": [{"field": "pop_est", "color": [255, 0, 0, 255]}]}}}])"}});
  // This definition leaves out "dotValue", without which the number of dots cannot be told.
  EXPECT_NE(std::string::npos, refused.body.find("Invalid renderer specified for dynamic mapLayer with 'mapLayerId': 1."))
      << refused.body;
}

// Pie charts of France's population and GDP: the slices' shares of the pie's pixels are
// the fields' shares of their sum (read with OGR), at the point OGR finds inside France;
// the others slice takes the small share, and the size variable sets the diameter.
TEST_F(RESTExportTest, PieChartDynamicLayersDrawTheFieldsShares) {
  // The data is opened before the first picture is decoded, so the drivers are registered here.
  QzRegisterGdalDrivers();
  GDALDatasetH ds = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR,
                               nullptr, nullptr, nullptr);
  ASSERT_TRUE(ds);
  OGRLayerH countries = GDALDatasetGetLayerByName(ds, "countries");
  // The same condition goes to the host as "definitionExpression", so both sides speak of one
  // country.
  ASSERT_EQ(OGRERR_NONE, OGR_L_SetAttributeFilter(countries, "name = 'France'"));
  OGRFeatureH france = OGR_L_GetNextFeature(countries);
  ASSERT_TRUE(france);
  // The two fields have different units, yet a pie adds the plain numbers, so the test does the
  // same.
  const double population = OGR_F_GetFieldAsDouble(france, OGR_F_GetFieldIndex(france, "pop_est"));
  const double gdp = OGR_F_GetFieldAsDouble(france, OGR_F_GetFieldIndex(france, "gdp_md_est"));
  // A point on the surface is sure to lie in the country, which the centre of a shape in several
  // parts is not. The result is a new geometry, destroyed below, unlike the feature's own.
  OGRGeometryH inside = OGR_G_PointOnSurface(OGR_F_GetGeometryRef(france));
  ASSERT_TRUE(inside);
  const double lon = OGR_G_GetX(inside, 0), lat = OGR_G_GetY(inside, 0);
  OGR_G_DestroyGeometry(inside);
  OGR_F_Destroy(france);
  GDALClose(ds);
  // The slice expected for the population; the GDP's is 1 minus this.
  const double share = population / (population + gdp);

  // Europe at 0.05 degrees a pixel, 96 dpi: a point is 4/3 pixels.
  const double xmin = -10, ymax = 60;
  // The pie's centre in pixels: a point at 2 E, 47 N would be 12 degrees from the left and 13 from
  // the top, so (240, 260).
  const int cx = int((lon - xmin) / 0.05), cy = int((ymax - lat) / 0.05);
  struct Counts {
    int red = 0, blue = 0, green = 0;
  };
  // Draws France alone with the given renderer and counts the pure slice colours about the centre.
  auto pie = [&](const std::string& renderer) {
    Reply reply = Export({{"bbox", "-10,35,30,60"}, {"size", "800,500"}, {"dpi", "96"},
                          {"dynamicLayers", R"([{"id": 4, "source": {"mapLayerId": 1}, "definitionExpression":
                            "name = 'France'", "drawingInfo": {"renderer": )" + renderer + "}}]"}});
    EXPECT_EQ(200u, reply.status) << reply.body.substr(0, 300);
    Counts counts;
    // A refused request gives zeros, which fail the checks after it, instead of a decode of the
    // error text.
    if (reply.status != 200) return counts;
    Picture picture = Picture::Decode(reply.body);
    // The window reaches 60 pixels each way, and the largest pie, 60 points wide, has a radius of
    // 40. It is cut to the picture so no index runs outside.
    for (int y = std::max(0, cy - 60); y < std::min(picture.height, cy + 60); ++y)
      for (int x = std::max(0, cx - 60); x < std::min(picture.width, cx + 60); ++x) {
        const unsigned char* p = &picture.rgb[(size_t(y) * picture.width + x) * 3];
        // Almost pure colours count, so pixels blended at the rim or between slices are missed;
        // the tolerances on the areas below allow for them.
        counts.red += p[0] > 240 && p[1] < 15 && p[2] < 15;
        counts.blue += p[0] < 15 && p[1] < 15 && p[2] > 240;
        counts.green += p[0] < 15 && p[1] > 240 && p[2] < 15;
      }
    return counts;
  };
  const std::string attributes = R"("attributes": [{"field": "pop_est", "label": "People", "color": [255, 0, 0, 255]},
      {"field": "gdp_md_est", "label": "Wealth", "color": [0, 0, 255, 255]}])";
  const double pixelsPerPoint = 96.0 / 72.0;
  // The size is a diameter in points: 60 points are 80 pixels, so the disc has about 5027 pixels.
  auto area = [&](double points) { return M_PI * std::pow(points * pixelsPerPoint / 2, 2); };

  const Counts plain = pie(R"({"type": "pieChart", "size": 60, )" + attributes + "}");
  // Both slices together must fill the disc, to within 6 percent, or about 300 of those pixels.
  EXPECT_NEAR(area(60), plain.red + plain.blue, area(60) * 0.06);
  // The share is taken of the counted pixels, not of the ideal disc, so the missed rim hardly
  // matters.
  EXPECT_NEAR(share, double(plain.red) / (plain.red + plain.blue), 0.02);
  // The GDP's slice is narrow, and the tolerance above could hide its absence.
  EXPECT_GT(plain.blue, 0);
  // Green belongs to the others slice, which this renderer does not have.
  EXPECT_EQ(0, plain.green);

  // GDP's share is below a tenth: it joins the others slice.
  const Counts others = pie(R"({"type": "pieChart", "size": 60, "othersCategory": {"color": [0, 255, 0, 255],
      "label": "Rest", "threshold": 0.1}, )" + attributes + "}");
  // The small slice must give up its own colour entirely, not be drawn beside the others slice.
  EXPECT_EQ(0, others.blue);
  EXPECT_NEAR(1 - share, double(others.green) / (others.red + others.green), 0.02);

  // Sized by population between 10 and 60 points over 0 to 100 million people.
  const Counts sized = pie(R"({"type": "pieChart", "size": 20, "visualVariables": [{"type": "sizeInfo",
      "valueExpression": "$feature[\"pop_est\"]", "minSize": 10, "maxSize": 60, "minDataValue": 0,
      "maxDataValue": 100000000}], )" + attributes + "}");
  // Straight-line sizing: no people give 10 points and 100 million give 60, so 50 million would
  // give 35. The fixed "size" of 20 must not be used.
  const double diameter = 10 + 50 * population / 1e8;
  // The tolerance is wider than for the large pie because the rim is a bigger part of a smaller
  // disc.
  EXPECT_NEAR(area(diameter), sized.red + sized.blue, area(diameter) * 0.08);

  // Without the renderer France is drawn in its own colour there.
  Reply plainMap = Export({{"bbox", "-10,35,30,60"}, {"size", "800,500"}, {"dpi", "96"},
                           {"dynamicLayers", R"([{"id": 4, "source": {"mapLayerId": 1}, "definitionExpression":
                             "name = 'France'"}])"}});
  ASSERT_EQ(200u, plainMap.status);
  Picture map = Picture::Decode(plainMap.body);
  // About 14 pixels from the centre, well inside the 40 of the large pie, so the colours counted
  // before came from the chart and not from the country's own fill.
  EXPECT_TRUE(map.Shows(cx + 10, cy - 10, kEurope[0], kEurope[1], kEurope[2]));

  // What the reader cannot draw is refused.
  for (const std::string renderer :
       {R"({"type": "pieChart", "attributes": [{"field": "pop_est", "valueExpression": "$feature.x", "color": [1, 2, 3, 255]}]})",
        R"({"type": "pieChart", "attributes": []})",
        R"({"type": "pieChart", "attributes": [{"field": "pop_est", "color": [1, 2, 3, 255]}], "visualVariables":
            [{"type": "sizeInfo", "valueExpression": "$feature.pop_est * 2", "maxSize": 9, "maxDataValue": 9}]})"}) {
    Reply refused = Export({{"dynamicLayers", R"([{"id": 4, "source": {"mapLayerId": 1}, "drawingInfo": {"renderer": )" +
                                                   renderer + "}}]"}});
    EXPECT_NE(std::string::npos, refused.body.find("Invalid renderer specified for dynamic mapLayer with 'mapLayerId': 1."))
        << renderer << "\n" << refused.body.substr(0, 300);
  }
}

// A dictionary renderer draws each country in the symbol its style's rules pick for the
// country's continent (the style's "region", mapped to the field), Asia by the
// configuration; countries no rule takes are not drawn.
TEST_F(RESTExportTest, DictionaryDynamicLayersDrawTheStylesSymbols) {
  // The same numbers as the fills in WriteDictionaryItem; the two have to be changed together.
  constexpr int kGreen[3] = {0, 160, 0}, kPurple[3] = {128, 0, 128}, kBlack[3] = {0, 0, 0}, kYellow[3] = {255, 255, 0};
  // Without labels: the countries' names would cover the points looked at.
  auto draw = [&](const std::string& configuration) {
    // The extra text is put in right after the field map, so it has to start with a comma or be
    // empty.
    return ExportPicture({{"dynamicLayers", R"([{"id": 4, "source": {"mapLayerId": 1}, "drawingInfo": {"showLabels": false, "renderer":
        {"type": "dictionary", "url": "https://portal.example/sharing/rest/content/items/regions/data",
         "fieldMap": {"region": "continent"})" + configuration + "}}}]"}});
  };
  const Picture light = draw("");
  EXPECT_TRUE(light.ShowsAt(20, 10, kGreen[0], kGreen[1], kGreen[2])) << "Chad";
  // Also shows the fallback at work, since the first name in Europe's rule does not exist.
  EXPECT_TRUE(light.ShowsAt(2, 46.5, kPurple[0], kPurple[1], kPurple[2])) << "France";
  EXPECT_TRUE(light.ShowsAt(78, 22, kYellow[0], kYellow[1], kYellow[2])) << "India";
  // No rule takes its continent, so the background shows instead of the layer's own colour.
  EXPECT_TRUE(light.ShowsAt(-52, -10, kSea[0], kSea[1], kSea[2])) << "Brazil";
  // Just Asia's rules look at "scheme", so India turns black while Chad stays as it was.
  const Picture dark = draw(R"(, "configuration": {"scheme": "dark"})");
  EXPECT_TRUE(dark.ShowsAt(78, 22, kBlack[0], kBlack[1], kBlack[2])) << "India";
  EXPECT_TRUE(dark.ShowsAt(20, 10, kGreen[0], kGreen[1], kGreen[2])) << "Chad";
  // Without the renderer the countries keep their own colours.
  const Picture plain = ExportPicture({{"dynamicLayers", R"([{"id": 4, "source": {"mapLayerId": 1}}])"}});
  EXPECT_TRUE(plain.ShowsAt(20, 10, kAfrica[0], kAfrica[1], kAfrica[2]));

  // Only a style item of the portal, by its address: no style file, dictionary name or other item.
  for (const std::string style :
       {R"("dictionaryName": "regions")", R"("stylePath": "/etc/passwd")",
        R"("url": "https://portal.example/sharing/rest/content/items/nothing-here/data")",
        R"("url": "https://portal.example/sharing/rest/content/items/regions/resources/../../x")",
        R"("url": "https://portal.example/sharing/rest/content/items/countries-web-style/data")"}) {
    // Besides the two settings that are no address, the list has an item that does not exist, a
    // path that climbs out of the item and an item that is there but has no dictionary.
    Reply refused = Export({{"dynamicLayers", R"([{"id": 4, "source": {"mapLayerId": 1}, "drawingInfo": {"renderer":
        {"type": "dictionary", )" + style + "}}}]"}});
    EXPECT_NE(std::string::npos, refused.body.find("Invalid renderer specified for dynamic mapLayer with 'mapLayerId': 1."))
        << style << "\n" << refused.body.substr(0, 300);
  }
  // The CIM form alike, when the request is read: its dictionary name is a portal address too.
  const std::string file = (ovra::test::SamplesDir() / "roads-dictionary-style.json").string();
  for (const std::string& name : {file, std::string("regions"), std::string("/etc/passwd")}) {
    Reply refused = Export({{"dynamicLayers", R"([{"id": 4, "source": {"mapLayerId": 1}, "drawingInfo": {"renderer":
        {"type": "CIMDictionaryRenderer", "dictionaryName": ")" + name + R"("}}}])"}},
                           "json");
    // Asked for as JSON, so the refusal must come as a 400 with the message, not as an answer with
    // an "href".
    EXPECT_EQ(400u, refused.status) << name << "\n" << refused.body.substr(0, 300);
    EXPECT_NE(std::string::npos, refused.body.find("Invalid renderer specified for dynamic mapLayer with 'mapLayerId': 1."))
        << name << "\n" << refused.body.substr(0, 300);
  }
  const Picture cim = ExportPicture({{"dynamicLayers", R"([{"id": 4, "source": {"mapLayerId": 1}, "drawingInfo": {"showLabels": false, "renderer":
      {"type": "CIMDictionaryRenderer", "dictionaryName": "https://portal.example/sharing/rest/content/items/regions/data",
       "fieldMap": [{"type": "CIMStringMap", "key": "region", "value": "continent"}]}}}])"}});
  // The same item through the CIM form, whose field map is a list of key and value pairs. The
  // purple shows that the mapping was read.
  EXPECT_TRUE(cim.ShowsAt(2, 46.5, kPurple[0], kPurple[1], kPurple[2])) << "France";
}

// A dictionary layer keeps the countries' own labels, as other renderers do: black text
// over the styles' fills, none with "showLabels" false.
TEST_F(RESTExportTest, DictionaryDynamicLayersKeepTheLayersLabels) {
  // Counts nearly black pixels. The text handed in goes before "renderer", so it has to end with a
  // comma or be empty.
  auto dark = [&](const char* showLabels) {
    const Picture picture = ExportPicture({{"bbox", "-10,35,30,60"}, {"size", "800,500"},
                                           {"dynamicLayers", R"([{"id": 4, "source": {"mapLayerId": 1}, "drawingInfo": {)" +
                                                                 std::string(showLabels) + R"("renderer":
        {"type": "dictionary", "url": "https://portal.example/sharing/rest/content/items/regions/data",
         "fieldMap": {"region": "continent"}}}}])"}});
    int count = 0;
    // The fills stay out of the count: green has 160 and purple 128 in some channel, above the
    // limit of 40. The light scheme applies, so no country is filled black.
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
      count += picture.rgb[i] < 40 && picture.rgb[i + 1] < 40 && picture.rgb[i + 2] < 40;
    return count;
  };
  EXPECT_GT(dark(""), 200);
  // Exactly none, which shows that the dark pixels counted above were text and not borders or
  // fills.
  EXPECT_EQ(0, dark(R"("showLabels": false, )"));
}

// The legend of a dictionary layer lists the symbols its countries are drawn with, once
// each, under the values they are built of: the continents OGR finds that a rule takes.
TEST_F(RESTExportTest, ADictionaryLayersLegendListsTheSymbolsItsFeaturesTake) {
  // One definition for both legend requests, so their answers can be held against the same
  // expectation.
  const std::string layers = R"([{"id": 4, "source": {"mapLayerId": 1}, "drawingInfo": {"renderer":
      {"type": "dictionary", "url": "https://portal.example/sharing/rest/content/items/regions/data",
       "fieldMap": {"region": "continent"}}}}])";
  // The legend's classes by label: the centre colour of each swatch.
  const auto colours = [&](const std::string& target) {
    std::map<std::string, std::vector<int>> found;
    // The target must already have a query, as the layers are added with "&".
    const Reply reply = HttpGet(port_, target + "&dynamicLayers=" + PercentEncode(layers));
    EXPECT_EQ(200u, reply.status) << reply.body;
    rapidjson::Document answer;
    answer.Parse(reply.body.c_str());
    if (!answer.IsObject() || !answer.HasMember("layers")) {
      // The lambda returns a value and so cannot use ASSERT: it records the failure and returns an
      // empty map, which keeps the loops below from reading members that are not there.
      ADD_FAILURE() << reply.body.substr(0, 300);
      return found;
    }
    for (const auto& layer : answer["layers"].GetArray()) {
      // The request's own id, not the 1 of the map's layer.
      if (layer["layerId"].GetInt() != 4) continue;
      for (const auto& swatch : layer["legend"].GetArray()) {
        std::string bytes = swatch["imageData"].GetString();
        // Decoded in place, then cut to the length the decoder returns.
        bytes.resize(CPLBase64DecodeInPlace(reinterpret_cast<GByte*>(bytes.data())));
        const Picture picture = Picture::Decode(bytes);
        // A swatch that does not decode is left out, so its label is missing from the result and
        // the comparison fails.
        if (picture.width <= 0) continue;
        // The middle of the swatch, away from an outline or a blank margin.
        const unsigned char* centre = &picture.rgb[(size_t(picture.height / 2) * picture.width + picture.width / 2) * 3];
        // The insertion fails when the label is already there, which is how a class listed twice
        // is caught.
        EXPECT_TRUE(found.emplace(swatch["label"].GetString(), std::vector<int>{centre[0], centre[1], centre[2]}).second);
      }
    }
    return found;
  };
  // What the style's rules give under its default light scheme.
  const std::map<std::string, std::vector<int>> rules = {
      {"Africa", {0, 160, 0}}, {"Europe", {128, 0, 128}}, {"Asia", {255, 255, 0}}};
  std::map<std::string, std::vector<int>> expected;
  QzRegisterGdalDrivers();
  GDALDatasetH data = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR, nullptr,
                                 nullptr, nullptr);
  ASSERT_TRUE(data);
  OGRLayerH distinct = GDALDatasetExecuteSQL(data, "SELECT DISTINCT continent FROM countries", nullptr, nullptr);
  ASSERT_TRUE(distinct);
  while (OGRFeatureH row = OGR_L_GetNextFeature(distinct)) {
    // A continent without a rule is expected to have no class, so an extra entry in the legend
    // makes the maps differ.
    if (auto rule = rules.find(OGR_F_GetFieldAsString(row, 0)); rule != rules.end()) expected.insert(*rule);
    OGR_F_Destroy(row);
  }
  // The result of a query has to be released while its dataset is still open.
  GDALDatasetReleaseResultSet(data, distinct);
  GDALClose(data);
  // Each of the three continents must occur in the data, or the comparison below would prove less
  // than it seems to.
  EXPECT_EQ(3u, expected.size());
  EXPECT_EQ(expected, colours("/rest/services/Countries/MapServer/legend?f=json"));
  // A view's legend too takes the renderer the request gives the layer.
  EXPECT_EQ(expected, colours("/rest/services/Countries/MapServer/queryLegends?f=json&bbox=0,45,10,50&size=400,200"));
}

TEST_F(RESTExportTest, RefusesBadParametersWithTheirMessagesAndLeavesNoFile) {
  // One bad value and the exact message for it. The cases go past plain nonsense: numbers that are
  // not finite or far too large, boxes without width or height, and conditions with a second
  // statement behind a semicolon.
  struct Case {
    std::pair<std::string, std::string> parameter;
    const char* message;
  } cases[] = {
      {{"size", "0,0"}, "Invalid 'size'."},
      {{"size", "800"}, "Invalid 'size'."},
      {{"dpi", "0"}, "Invalid argument 'dpi'."},
      {{"layerDefs", R"({"1": "name = 'a'; DELETE FROM countries"})"}, "Invalid 'layerDefs' is specified"},
      {{"layerDefs", ":continent = 'Asia'"}, "Invalid 'layerDefs' is specified"},
      {{"clipping", R"({"geometryType": "ovraGeometryPoint", "geometry": {"x": 1, "y": 2}})"},
       "Incorrect or missing `geometryType` specified in `clipping` for export operation."},
      {{"clipping", R"({"geometryType": "ovraGeometryPolygon", "geometry": {"rings": [[["a"]]]}})"},
       "Incorrect `geometry` conversion happened in `clipping` for export operation."},
      {{"spatialFilter", R"({"geometry": "0,0,1,1"})"},
       "Missing 'geometry' for input `spatialFilter` for export operation."},
      {{"spatialFilter", R"({"geometryType": "ovraGeometryEnvelope", "geometry": "0,0,1,1", "spatialRel": "x"})"},
       "Incorrect 'spatialRel' for input `spatialFilter` for export operation."},
      {{"size", "1e308,1e308"}, "Invalid 'size'."},
      {{"dpi", "NaN"}, "Invalid argument 'dpi'."},
      {{"bbox", "nan,-90,inf,90"}, "Invalid 'bbox'."},
      {{"bbox", "10,40,10,60"}, "Invalid 'bbox'."},
      {{"bbox", R"({"xmin": -10, "ymin": 40, "xmax": 20, "ymax": 40})"}, "Invalid 'bbox'."},
      {{"rotation", "NaN"}, "Invalid 'rotation'."},
      {{"rotation", "1e308"}, "Invalid 'rotation'."},
  };
  // Counted once before the loop, so a file left by any of the refusals shows at the end.
  const size_t before = FileCount("output");
  for (const Case& c : cases) {
    // The valid "layers" goes along on purpose: if a refusal came after it was applied and left it
    // in place, the countries would be missing from the export at the end.
    Reply reply = Export({c.parameter, {"layers", "show:0"}}, "json");
    EXPECT_EQ(400u, reply.status) << c.parameter.second << ": " << reply.body;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("error")) << reply.body;
    // The whole text is compared, since clients may tell the errors apart by it.
    EXPECT_STREQ(c.message, doc["error"]["message"].GetString()) << c.parameter.second;
  }
  EXPECT_EQ(before, FileCount("output"));
  // A box of too few numbers draws the map's extent; after the refusals the engine shows
  // every layer again.
  ExpectWorld(ExportPicture({{"bbox", "-90,180,90"}, {"imageSR", ""}, {"bboxSR", ""}}));
}

TEST_F(RESTExportTest, JobsExportTheMapTheyNameAndRefuseOthers) {
  // 400 x 250 pixels of each map's default extent.
  const auto job = [](const std::string& id, const std::string& f = "image") {
    // No box is sent, so the extent is the named map's own. The id goes in unencoded, which lets
    // the refusals below choose their own escapes.
    return HttpGet(port_, "/rest/services/Three/MapServer/jobs/" + id + "/export?f=" + f + "&size=400,250&format=png");
  };
  struct Case {
    const char* id;
    // The middle of the 400 x 250 picture. It stays the middle of the map's extent even when the
    // extent is widened to fit the picture.
    double x, y;  // a pixel, and its colour
    const int* colour;
  } cases[] = {
      {"World", 200, 125, kSea},       // 0, 0: the Gulf of Guinea
      {"Europe", 200, 125, kEurope},   // 10, 47.5
      {"EUROPE", 200, 125, kEurope},   // map names in any case
      {"Asia", 200, 125, kBlueSea},
  };
  // World and Asia are looked at in the same place and differ in the sea's colour alone, so a job
  // that fell back to the first map would be found out.
  for (const Case& c : cases) {
    Reply reply = job(c.id);
    ASSERT_EQ(200u, reply.status) << c.id << ": " << reply.body;
    const Picture picture = Picture::Decode(reply.body);
    ASSERT_EQ(400, picture.width) << c.id;
    EXPECT_TRUE(picture.Shows(c.x, c.y, c.colour[0], c.colour[1], c.colour[2])) << c.id;
  }
  Reply json = job("Europe", "json");
  ASSERT_EQ(200u, json.status) << json.body;
  rapidjson::Document doc;
  doc.Parse(json.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("extent")) << json.body;
  // The centre is compared instead of the edges because fitting the extent to the picture may move
  // the edges but not the centre.
  EXPECT_NEAR(10.0, (doc["extent"]["xmin"].GetDouble() + doc["extent"]["xmax"].GetDouble()) / 2, 1e-6);
  EXPECT_NEAR(47.5, (doc["extent"]["ymin"].GetDouble() + doc["extent"]["ymax"].GetDouble()) / 2, 1e-6);

  // A job naming no map of the service, or a path, draws nothing.
  const size_t before = FileCount("output");
  // An unknown name, then names that mean a path once their escapes are decoded: %2F is a slash
  // and %5C a backslash. "World%2F.." starts with a real map's name, so matching the beginning is
  // not enough.
  for (const char* id : {"Mars", "..", "..%2F..%2Fetc", "World%2F..", "a%5Cb"}) {
    Reply reply = job(id, "json");
    // Any error status will do, since an id with a slash may be turned away before it is taken for
    // a job.
    EXPECT_GE(reply.status, 400u) << id << ": " << reply.body;
    EXPECT_EQ(std::string::npos, reply.body.find("href")) << id;
  }
  EXPECT_EQ(before, FileCount("output"));
  // The service must still answer a proper job after the refusals.
  EXPECT_EQ(200u, job("World").status);
}

}  // namespace
