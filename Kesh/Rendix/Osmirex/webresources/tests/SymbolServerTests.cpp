// The symbol service: its REST tree, generateImage over local style files and portal
// items, the style cache, and generateSymbol over SVG files.
#include <gdal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include <Mervel/DictionaryUtil.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/Base64.h>
#include <Qzbase/GdalDrivers.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "webresources/DictionaryContainer.h"
#include "webresources/SymbolServer.h"
#include "webresources/tests/WebStyleTestSupport.h"

namespace {

using namespace webstyletest;

// The text is not valid JSON until Marker() puts three colour components in place of COLOR. The
// square fills its whole frame, so the marker is drawn at its full size of 12 points.
const char kMarker[] = R"({"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMVectorMarker", "enable": true,
  "size": 12, "frame": {"xmin": -5, "ymin": -5, "xmax": 5, "ymax": 5}, "markerGraphics": [{"type": "CIMMarkerGraphic",
  "geometry": {"rings": [[[-5, -5], [-5, 5], [5, 5], [5, -5], [-5, -5]]]}, "symbol": {"type": "CIMPolygonSymbol",
  "symbolLayers": [{"type": "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor",
  "values": [COLOR, 100]}}]}}]}]})";
// The line is blue like some markers, but as a stroke: it does not match kBlue, which looks for a
// fill.
const char kLine[] = R"({"type": "CIMLineSymbol", "symbolLayers": [{"type": "CIMSolidStroke", "enable": true,
  "width": 2, "color": {"type": "CIMRGBColor", "values": [0, 0, 255, 100]}}]})";
const char kPolygon[] = R"({"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMSolidFill", "enable": true,
  "color": {"type": "CIMRGBColor", "values": [0, 160, 0, 100]}}]})";

// Takes the components as they stand in a JSON array: "255, 0, 0" gives "values": [255, 0, 0,
// 100]. The 5 is the length of the word COLOR, which occurs once.
std::string Marker(const std::string& color) {
  std::string text = kMarker;
  text.replace(text.find("COLOR"), 5, color);
  return text;
}

// The marker moved 8 points to the right of its anchor.
std::string Offset(std::string marker) {
  // The 10 is the length of the text "size": 12 with its quotes. The spelling in kMarker has to
  // stay as it is: if the search finds nothing, replace throws std::out_of_range.
  marker.replace(marker.find("\"size\": 12"), 10, "\"size\": 12, \"offsetX\": 8");
  return marker;
}

// A style file of the style gallery with a point, a line and a polygon symbol.
std::string StyleText(const std::string& color = "255, 0, 0") {
  // The symbols are embedded as JSON objects, the form a local caller's style may use;
  // ResourceStyle() writes the form that names resources. Only the marker takes the colour, so a
  // test tells two versions of the style apart by "Dot".
  return R"({"items": [{"name": "Dot", "class": "Point Symbols", "symbol": )" + Marker(color) +
         R"(}, {"name": "Road", "class": "Line Symbols", "symbol": )" + kLine +
         R"(}, {"name": "Park", "class": "Polygon Symbols", "symbol": )" + kPolygon + "}]}";
}

// The width and height of 32 pixels are what SymbolFromSvg counts on, both for the PNG size and
// for the marker size in points.
const char kStar[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <polygon points="16,2 20,12 31,12 22,19 25,30 16,23 7,30 10,19 1,12 12,12" fill="#ff0000"/></svg>)";

// The fills of the marker in an SVG image.
const char kRed[] = "fill:rgb(100%,0%,0%)";
// Components appear as percentages in the image, so 255 becomes 100%. The tests search SVG answers
// for this exact text, which is why the colours they use are made of 0 and 255.
const char kBlue[] = "fill:rgb(0%,0%,100%)";

// What came back from one request. The result starts as E_FAIL, so an answer that was not filled
// in cannot pass for a success.
struct Answer {
  HRESULT hr = E_FAIL;
  std::string body, contentType;
  // The message of an error answer, else empty.
  std::string Message() const {
    rapidjson::Document doc;
    // An image is not a JSON object and so gives the empty text. Tables can therefore compare one
    // column with the message for drawn and refused cases alike.
    if (!QzParseJSONDocument(body, &doc).Ok() || !doc.IsObject() || !doc.HasMember("error")) return "";
    return doc["error"]["message"].GetString();
  }
};

// PNG width and height from the header.
std::pair<int, int> PngSize(const std::string& png) {
  // The width starts at byte 16, after the 8-byte signature and the length and type of the first
  // chunk, and the height at byte 20, so 24 bytes are needed. Anything else answers {0, 0}. The
  // comparison skips the first signature byte, which is not a letter.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  // Reads four bytes, most significant first: 0, 0, 0, 64 gives 64. The casts matter where char is
  // signed, since a byte of 128 or more would otherwise spread its sign over the higher bits.
  auto word = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  return {static_cast<int>(word(16)), static_cast<int>(word(20))};
}

// Whether GDAL reads the image's first band through a colour table (-1: not an image).
int HasPalette(const std::string& bytes) {
  QzRegisterGdalDrivers();
  const std::string name = "/vsimem/symbol_palette_" + std::to_string(getpid());
  // FALSE leaves the buffer with the caller: GDAL reads the bytes in place, so they have to
  // outlive the file name. Closing the handle does not remove the memory file; VSIUnlink below
  // does that, after the dataset is closed.
  VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())), bytes.size(),
                                  FALSE));
  int answer = -1;
  if (GDALDatasetH ds = GDALOpen(name.c_str(), GA_ReadOnly)) {
    answer = GDALGetRasterColorTable(GDALGetRasterBand(ds, 1)) != nullptr ? 1 : 0;
    GDALClose(ds);
  }
  VSIUnlink(name.c_str());
  return answer;
}

// Runs one SymbolServer per test over a temporary folder. SetUp leaves the host configuration out,
// so requests count as local and may name a style by its path. A test of the portal or the uploads
// calls RunInServer() first and then Make() for a server constructed under that configuration.
// Requests go through Call() or its short form Image(); Handler() goes round the dispatcher.
class SymbolServerTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    Make({});
    style_ = (dir_ / "style.json").string();
    WriteFile(style_, StyleText());
  }
  void TearDown() override {
    // The server goes first, while the configuration and the folder it worked with still exist.
    // The configuration lives outside the fixture, so it is taken back here; otherwise the next
    // test would still run as if inside a host.
    Drop();
    QzInstallHostConfiguration(nullptr);
    TempDir::TearDown();
  }
  // Replaces the server by a new one with the given properties, so a test can call it again after
  // changing the host configuration. The object comes with one reference, which server_ holds as a
  // plain pointer until Drop() releases it.
  void Make(const HostProperties& properties) {
    Drop();
    server_ = new ovra::SymbolServer(nullptr);
    ComPtr<IPropertySet> set;
    ASSERT_TRUE(SUCCEEDED(QzCreatePropertySet(properties, set.GetAddressOf())));
    ASSERT_EQ(server_->Construct(set), S_OK);
  }
  void Drop() {
    // Clearing the pointer makes a second call harmless: Make(), TearDown() and some tests call
    // this without knowing whether a server is there.
    if (server_) server_->InnerUnknown()->Release();
    server_ = nullptr;
  }
  // Installs a host configuration: a portal below dir_/portal and uploads in dir_/uploads.
  void RunInServer() {
    // Installing a configuration is what makes the service treat its callers as remote: item ids
    // instead of paths, and SVG files from the uploads folder alone. Both folders are created
    // here, but the items have to be written by the test.
    auto configuration = std::make_shared<HostConfiguration>();
    HostConfiguration::SetProperty(configuration->environmentProperties, L"PortalItemsFolder",
                                   Variant((dir_ / "portal").wstring().c_str()));
    fs::create_directories(dir_ / "portal");
    fs::create_directories(dir_ / "uploads");
    configuration->platform.uploadsDirectory = (dir_ / "uploads").wstring();
    QzInstallHostConfiguration(configuration);
  }
  void WriteItem(const std::string& id, const std::string& itemJSON, const std::string& style) {
    WriteFile(dir_ / "portal" / id / "item.json", itemJSON);
    // An empty style means no style.json, which gives an item that exists but has nothing to load.
    // Calling again with the same id overwrites the files.
    if (!style.empty()) WriteFile(dir_ / "portal" / id / "style.json", style);
  }
  // The item's resource below resources/styles, and the address a style names it by.
  std::string Resource(const std::string& id, const std::string& name, const std::string& symbol) {
    // Writing the file is part of the call, so building a style text with this function also puts
    // its symbols on disk. The path after "items/" in the address mirrors the folders below the
    // portal folder.
    WriteFile(dir_ / "portal" / id / "resources" / "styles" / name, symbol);
    return "https://portal.example/items/" + id + "/resources/styles/" + name;
  }
  // StyleText of a portal item: the symbols are resources of the item, the marker's named
  // after its colour.
  std::string ResourceStyle(const std::string& id, const std::string& color = "255, 0, 0") {
    // Spaces are dropped and commas become underscores: "255, 0, 0" gives dot-255_0_0.json, a name
    // other tests write out in full. Another colour gets a file of its own, so rewriting an item
    // in blue leaves the red marker's file in place.
    std::string dot = "dot-";
    for (char c : color)
      if (c != ' ') dot += c == ',' ? '_' : c;
    dot += ".json";
    return R"({"items": [{"name": "Dot", "class": "Point Symbols", "symbol": ")" + Resource(id, dot, Marker(color)) +
           R"("}, {"name": "Road", "class": "Line Symbols", "symbol": ")" + Resource(id, "road.json", kLine) +
           R"("}, {"name": "Park", "class": "Polygon Symbols", "symbol": ")" + Resource(id, "park.json", kPolygon) +
           "\"}]}";
  }
  // Sends the request through the REST dispatcher, as a client's would go, and unpacks both
  // results: the body bytes and the content type, which comes as a member of the properties JSON.
  // The text members stay empty where the service gave nothing.
  Answer Call(const wchar_t* operation, const std::string& input) {
    Answer answer;
    BString properties;
    SAFEARRAY* body = nullptr;
    answer.hr = server_->HandleRESTRequest(nullptr, BString(L""), BString(operation),
                                           BString(String::FromUtf8(input)), BString(L""), BString(L""),
                                           properties.Out(), &body);
    if (body) {
      void* data = nullptr;
      if (SUCCEEDED(SafeArrayAccessData(body, &data))) {
        // The element count is passed as the length because image bytes may contain zeros. The
        // array belongs to the caller, so it is unlocked and then destroyed once the bytes are
        // copied.
        answer.body.assign(static_cast<const char*>(data), body->rgsabound[0].cElements);
        SafeArrayUnaccessData(body);
      }
      SafeArrayDestroy(body);
    }
    rapidjson::Document doc;
    if (QzParseJSONDocument(properties.ToUtf8(), &doc).Ok() && doc.IsObject() && doc.HasMember("Content-Type"))
      answer.contentType = doc["Content-Type"].GetString();
    return answer;
  }
  // The handler itself, for input the dispatcher would refuse before it.
  Answer Handler(RESTSupport::RESTHandler handler, const std::string& input) {
    Answer answer;
    IJSONObject* properties = nullptr;
    Variant response;
    // The handler is called with the server as an argument and answers in a variant instead of
    // bytes. Only a JSON object in it becomes the body; another kind of response leaves the body
    // empty, so Message() is empty too.
    answer.hr = handler(server_, L"", nullptr, {}, String::FromUtf8(input).c_str(), L"", nullptr, &properties, &response);
    if (properties) properties->Release();
    ComPtr<IJSONObject> json;
    BString text;
    if (response.vt == VT_UNKNOWN && SUCCEEDED(json.QueryFrom(response.punkVal)) && SUCCEEDED(json->ToJSONString(text.Out())))
      answer.body = text.ToUtf8();
    return answer;
  }
  // Takes further members as JSON text without braces and joins them to the fixture's style file:
  // "symbolName": "Dot" gives a request with both "webstyle" and "symbolName". With no members the
  // comma is left out as well.
  Answer Image(const std::string& members) {
    return Call(L"generateImage", R"({"webstyle": ")" + style_ + "\"" + (members.empty() ? "" : ", " + members) + "}");
  }
  // Writes the file and returns the request that names it, so the name decides the extension the
  // service sees. In a table the files exist before the first case runs, since the calls happen
  // while the table is built.
  std::string Svg(const std::string& name, const std::string& text) {
    const fs::path file = dir_ / name;
    WriteFile(file, text);
    return R"({"svgImage": {"uploadedFilePath": ")" + file.string() + R"("}})";
  }

  ovra::SymbolServer* server_ = nullptr;
  std::string style_;
};

TEST_F(SymbolServerTest, RootTreeSoapAndClassId) {
  const Answer root = Call(L"", "");
  EXPECT_EQ(root.hr, S_OK);
  EXPECT_EQ(root.contentType, "application/json");
  rapidjson::Document doc;
  ASSERT_TRUE(QzParseJSONDocument(root.body, &doc).Ok());
  EXPECT_STREQ(doc["contents"]["name"].GetString(), "SymbolServer");
  EXPECT_STREQ(doc["contents"]["serviceDescription"].GetString(), "Symbol utility service");
  EXPECT_TRUE(doc["contents"]["currentVersion"].IsNumber());

  RESTSupport::RESTResource* node = server_->Dispatcher().Root();
  ASSERT_NE(node, nullptr);
  const RESTSupport::RESTResource* image = node->FindOperation(L"generateImage");
  const RESTSupport::RESTResource* symbol = node->FindOperation(L"generateSymbol");
  ASSERT_TRUE(image && symbol);
  // The order counts in this comparison: a parameter that is renamed, added or moved in the REST
  // tree has to be changed here too.
  EXPECT_EQ(image->ParameterNames(), (RESTSupport::StringArray{L"webstyle", L"symbolName", L"dictionaryFeatures", L"dpi",
                                                               L"scaleFactor", L"centerAnchorPoint", L"size",
                                                               L"imageformat"}));
  EXPECT_EQ(image->OutputFormats(), RESTSupport::StringArray{L"image"});
  EXPECT_EQ(symbol->ParameterNames(), RESTSupport::StringArray{L"svgImage"});
  EXPECT_EQ(symbol->OutputFormats(), RESTSupport::StringArray{L"json"});

  // The hook has no SOAP operation to offer. The request below shows that its result reaches the
  // caller unchanged instead of turning into another error.
  EXPECT_EQ(server_->HandleSoapOperation(L"", nullptr, nullptr), E_NOTIMPL);
  // A SOAP request through the request handler fails with the hook's result.
  BString reply;
  const BString envelope(
      L"<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
      L"<GetServiceInfo xmlns=\"http://schemas.ovra.example/mapserver\"/></soap:Body></soap:Envelope>");
  EXPECT_EQ(server_->HandleStringRequest(nullptr, envelope, reply.Out()), E_NOTIMPL);
  CLSID clsid{};
  EXPECT_EQ(server_->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, ovra::CLSID_SymbolServer);
  EXPECT_EQ(server_->Construct(nullptr), E_POINTER);
}

// Each message of generateImage from a request of its own (a local caller: style paths).
TEST_F(SymbolServerTest, ImageErrorsTable) {
  // The file is readable JSON, but "items" is a number and not an array. It therefore gets past
  // the access check and fails at initialising, a different message from that of a missing file.
  WriteFile(dir_ / "broken.json", "{\"items\": 3}");
  const std::string broken = (dir_ / "broken.json").string();
  // Each request is in order up to the step whose message it expects: first the "webstyle" member,
  // then the file, the symbol or dictionary, the size, and last the drawing. A size has to be a
  // string of two numbers, so the plain number 64 and "64" are refused, and so are a third number,
  // a side of 4000 and a number too long for an integer.
  const struct {
    std::string input;
    const char* message;
  } cases[] = {
      {"{}", "WebStyle parameter is missing"},
      {R"({"webstyle": ""})", "WebStyle parameter is missing"},
      {R"({"webstyle": "/no/such/style.json", "symbolName": "Dot"})", "Unable to access web style item."},
      {R"({"webstyle": ")" + broken + R"(", "symbolName": "Dot"})", "Failed to initialize web style item."},
      {R"({"webstyle": ")" + style_ + R"(", "symbolName": "Nope"})", "Failed to retrieve symbol."},
      {R"({"webstyle": ")" + style_ + R"("})", "Missing parameters: symbolName or dictionaryFeatures must be specified."},
      {R"({"webstyle": ")" + style_ + R"(", "dictionaryFeatures": null})",
       "Missing parameters: symbolName or dictionaryFeatures must be specified."},
      {R"({"webstyle": ")" + style_ + R"(", "dictionaryFeatures": "x"})",
       "Missing parameters: symbolName or dictionaryFeatures must be specified."},
      // A plain style has no dictionary.
      {R"({"webstyle": ")" + style_ + R"(", "symbolName": "", "dictionaryFeatures": {"attributes": {"a": 1}}})",
       "Failed to initialize dictionary style."},
      {R"({"webstyle": ")" + style_ + R"(", "symbolName": "Dot", "size": 64})", "Invalid size parameter."},
      {R"({"webstyle": ")" + style_ + R"(", "symbolName": "Dot", "size": "64"})", "Invalid size parameter."},
      {R"({"webstyle": ")" + style_ + R"(", "symbolName": "Dot", "size": "64,64,2"})", "Invalid size parameter."},
      {R"({"webstyle": ")" + style_ + R"(", "symbolName": "Dot", "size": "4000,64"})", "Invalid size parameter."},
      {R"({"webstyle": ")" + style_ + R"(", "symbolName": "Dot", "size": "64,99999999999999999999999"})",
       "Invalid size parameter."},
      {R"({"webstyle": ")" + style_ + R"(", "symbolName": "Dot", "dpi": 5000})",
       "Unable to generate image for the given parameters."},
      {R"({"webstyle": ")" + style_ + R"(", "symbolName": "Dot", "dpi": "high"})",
       "Unable to generate image for the given parameters."},
      {R"({"webstyle": ")" + style_ + R"(", "symbolName": "Dot", "scaleFactor": 500})",
       "Unable to generate image for the given parameters."},
      // A line cannot be drawn at its own size: it needs a canvas.
      {R"({"webstyle": ")" + style_ + R"(", "symbolName": "Road"})", "Unable to generate image for the given parameters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Answer answer = Call(L"generateImage", c.input);
    // The result and the message are separate: the error has to be reported in the HRESULT as well
    // as in the body.
    EXPECT_TRUE(FAILED(answer.hr));
    EXPECT_EQ(answer.Message(), c.message);
  }
}

TEST_F(SymbolServerTest, InputThatIsNoJSON) {
  // One text that is no JSON at all, and an array and an object that break off. Both handlers
  // parse their input themselves and answer with the same message, so neither may count on the
  // dispatcher having checked it.
  for (const char* input : {"not json", "[1,", "{\"webstyle\": "}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(Handler(&ovra::SymbolServer::HandleREST_GenerateImage, input).Message(), "Error parsing input.");
    EXPECT_EQ(Handler(&ovra::SymbolServer::HandleREST_GenerateSymbol, input).Message(), "Error parsing input.");
  }
}

TEST_F(SymbolServerTest, ImageFormatsTable) {
  // Format names are read without regard to case, as "PNG8" shows. "png" means the palette form,
  // and "webp" is answered with a PNG in true colour, so a caller has to go by the content type
  // and not by the format asked for. The SVG forms are not rasters and skip the palette check.
  const struct {
    const char* format;
    const char* contentType;
    const char* magic;
    int palette;  // as GDAL reads it: 1 a colour table, 0 none, -1 not read
  } cases[] = {
      {"png", "image/png", "\x89PNG", 1},  {"PNG8", "image/png", "\x89PNG", 1}, {"png24", "image/png", "\x89PNG", 0},
      {"png32", "image/png", "\x89PNG", 0}, {"webp", "image/png", "\x89PNG", 0}, {"jpg", "image/jpeg", "\xFF\xD8", 0},
      {"gif", "image/gif", "GIF8", 1},      {"bmp", "image/bmp", "BM", 0},       {"tif", "image/tiff", "", 0},
      {"svg", "image/svg+xml", "", -1},     {"svgz", "image/svg+xml", "\x1F\x8B", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const Answer answer = Image(R"("symbolName": "Dot", "size": "64,64", "imageformat": ")" + std::string(c.format) + "\"");
    ASSERT_EQ(answer.hr, S_OK) << answer.body.substr(0, 200);
    EXPECT_EQ(answer.contentType, c.contentType);
    // An empty prefix matches every body, so this says nothing for "svg" and "tif". They have
    // their own checks below: a TIFF starts with II or MM, depending on its byte order.
    EXPECT_EQ(answer.body.compare(0, std::string(c.magic).size(), c.magic), 0);
    if (c.palette >= 0) {
      EXPECT_EQ(HasPalette(answer.body), c.palette);
    }
    if (std::string(c.format) == "svg") {
      EXPECT_NE(answer.body.find("<svg"), std::string::npos);
    }
    if (std::string(c.format) == "tif") {
      EXPECT_TRUE(answer.body.rfind("II*", 0) == 0 || answer.body.rfind("MM", 0) == 0);
    }
  }
}

TEST_F(SymbolServerTest, ImageSizesTable) {
  // The image without a "size" is the yardstick for the table. It has to be narrower than 64
  // pixels, or the cases that fall back to it could not be told from those that get a canvas of
  // 64. A size of 12 points is 16 pixels at 96 dpi.
  const Answer own = Image(R"("symbolName": "Dot")");
  ASSERT_EQ(own.hr, S_OK);
  const auto ownSize = PngSize(own.body);
  EXPECT_GT(ownSize.first, 0);
  EXPECT_LT(ownSize.first, 64);
  // A width or height of zero or less turns the whole size off: "-5,40" gives the symbol's own
  // size, not an image 40 high. A dpi of zero or less counts as not given and leaves an explicit
  // size alone.
  const struct {
    std::string members;
    std::pair<int, int> size;  // {0, 0}: the symbol's own size
  } cases[] = {
      {R"("size": "64,64")", {64, 64}},
      {R"("size": "30,20")", {30, 20}},
      {R"("size": "-5,40")", ownSize},
      {R"("size": "-64,-64")", ownSize},
      {R"("size": "0,0")", ownSize},
      {R"("size": "64,64", "dpi": 0)", {64, 64}},
      {R"("dpi": -3)", ownSize},
      {R"("centerAnchorPoint": true)", ownSize},  // no offset: the same image
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    const Answer answer = Image(R"("symbolName": "Dot", )" + c.members);
    ASSERT_EQ(answer.hr, S_OK);
    EXPECT_EQ(PngSize(answer.body), c.size);
  }
  // dpi 0 draws as 96 does; a larger scale factor draws a larger marker.
  EXPECT_EQ(Image(R"("symbolName": "Dot", "dpi": 0)").body, Image(R"("symbolName": "Dot", "dpi": 96)").body);
  // The factor changes the image only because no size is given; with one, the canvas would stay as
  // asked.
  EXPECT_GT(PngSize(Image(R"("symbolName": "Dot", "scaleFactor": 3)").body).first, ownSize.first);
  // "centerAnchorPoint" keeps an offset marker's anchor at the centre of its own-size image;
  // without it the image just holds the marker.
  WriteFile(style_, R"({"items": [{"name": "Pin", "symbol": )" + Offset(Marker("255, 0, 0")) + "}]}");
  // The server notices a changed style by its time stamp. Two writes in quick succession could
  // carry the same one, so the stamp is moved ahead by hand.
  fs::last_write_time(style_, fs::last_write_time(style_) + std::chrono::seconds(5));
  // The marker covers 2 to 14 points to the right of its anchor. To keep the anchor in the middle,
  // the image must reach 14 points to both sides, about 28 instead of 12. There is no vertical
  // offset, so the height stays the same.
  const auto anchored = PngSize(Image(R"("symbolName": "Pin", "centerAnchorPoint": true)").body);
  const auto tight = PngSize(Image(R"("symbolName": "Pin", "centerAnchorPoint": false)").body);
  EXPECT_EQ(tight, ownSize);
  EXPECT_GT(anchored.first, tight.first);
  EXPECT_EQ(anchored.second, tight.second);
  WriteFile(style_, StyleText());
  // The step is longer than the 5 seconds used above, so the restored file again has a stamp the
  // server has not seen.
  fs::last_write_time(style_, fs::last_write_time(style_) + std::chrono::seconds(10));
  // Lines and polygons fill the canvas asked for.
  EXPECT_EQ(PngSize(Image(R"("symbolName": "Road", "size": "40,20")").body), std::make_pair(40, 20));
  EXPECT_EQ(PngSize(Image(R"("symbolName": "Park", "size": "20,20")").body), std::make_pair(20, 20));
  // "symbolName" wins over "dictionaryFeatures".
  EXPECT_EQ(Image(R"("symbolName": "Dot", "dictionaryFeatures": {"attributes": {}})").hr, S_OK);
}

TEST_F(SymbolServerTest, ChangedStyleFileIsReadAgain) {
  // SVG is asked for because its colours can be found as text; a PNG would have to be decoded to
  // tell red from blue.
  const Answer red = Image(R"("symbolName": "Dot", "size": "16,16", "imageformat": "svg")");
  ASSERT_EQ(red.hr, S_OK);
  WriteFile(style_, StyleText("0, 0, 255"));
  fs::last_write_time(style_, fs::last_write_time(style_) + std::chrono::seconds(5));
  const Answer blue = Image(R"("symbolName": "Dot", "size": "16,16", "imageformat": "svg")");
  ASSERT_EQ(blue.hr, S_OK);
  EXPECT_NE(red.body.find(kRed), std::string::npos);
  EXPECT_NE(blue.body.find(kBlue), std::string::npos);
  // The new version takes the place of the old entry under the same path instead of being added
  // beside it.
  EXPECT_EQ(server_->Cache().Size(), 1u);
  // A style file that went away keeps its entry but answers the access message.
  fs::remove(style_);
  EXPECT_EQ(Image(R"("symbolName": "Dot")").Message(), "Unable to access web style item.");
  EXPECT_EQ(server_->Cache().Size(), 1u);
}

// Inside a server host: item ids of the portal only; the item's checks and messages.
TEST_F(SymbolServerTest, PortalItemsTable) {
  // The configuration is installed before the server is made anew, since the one from SetUp was
  // constructed without it.
  RunInServer();
  Make({});
  WriteItem("web1", R"({"type": "Style", "typeKeywords": ["Web2D", "Style"], "modified": 1})", ResourceStyle("web1"));
  // The type is written in lower case and still accepted: the request for this item at the end
  // fails for want of a dictionary, not at the type check.
  WriteItem("dict1", R"({"type": "style", "typeKeywords": ["Dictionary"]})", StyleText());
  WriteItem("plain", R"({"type": "Style"})", ResourceStyle("plain"));
  WriteItem("map1", R"({"type": "Web Map"})", StyleText());
  WriteItem("scene", R"({"type": "Style", "typeKeywords": ["Web3D"]})", StyleText());
  WriteItem("nostyle", R"({"type": "Style"})", "");
  WriteItem("badjson", "{not json", ResourceStyle("badjson"));
  // The text is valid JSON, but an array where a style has to be an object, so the item passes its
  // own checks and fails at loading.
  WriteItem("badstyle", R"({"type": "Style"})", "[1, 2]");
  fs::create_directories(dir_ / "portal" / "link");
  // The link leads to a readable file outside the portal. "nostyle" lacks a style.json as well but
  // gets as far as initialising, so the access message for this item shows that the linked
  // item.json is what was refused.
  fs::create_symlink(style_, dir_ / "portal" / "link" / "item.json");
  // Some ids would lead to something real if they were simply joined to the portal folder:
  // "../portal/web1" ends at the valid item web1. They are refused as ids, with the same message
  // as an item that does not exist, so the caller learns nothing about what is there.
  const struct {
    std::string webstyle;
    const char* message;  // empty: drawn
  } cases[] = {
      {"web1", ""},
      {"plain", ""},
      {"badjson", ""},  // unreadable item JSON skips the checks
      {"map1", "The itemid is not a web style item."},
      {"scene", "Only web2D and dictionary styles are supported."},
      {"nostyle", "Failed to initialize web style item."},
      {"badstyle", "Failed to initialize web style item."},
      {"missing", "Unable to access web style item."},
      {"link", "Unable to access web style item."},
      {"../portal/web1", "Unable to access web style item."},
      {"a/b", "Unable to access web style item."},
      {"..", "Unable to access web style item."},
      {style_, "Unable to access web style item."},  // no paths from a remote caller
      {std::string(200, 'a'), "Unable to access web style item."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.webstyle);
    const Answer answer =
        Call(L"generateImage", R"({"webstyle": ")" + c.webstyle + R"(", "symbolName": "Dot", "size": "8,8"})");
    // A drawn image has no message, so this one comparison covers both outcomes; the size check
    // below then confirms that an image came back.
    EXPECT_EQ(answer.Message(), c.message);
    if (!*c.message) {
      EXPECT_EQ(PngSize(answer.body), std::make_pair(8, 8));
    }
  }
  // Refused items leave neither a cache entry nor a registered copy.
  EXPECT_EQ(server_->Cache().Size(), 3u);
  // A copy is named after its item id and a dash. Searching backwards from position 0 can match at
  // the start alone, so a result of 0 would mean that a copy of the refused item was left behind.
  for (const auto& entry : fs::directory_iterator(DictionaryUtil::RegistrationFolder()))
    EXPECT_NE(entry.path().filename().string().rfind("badstyle-", 0), 0u) << entry.path();
  // A style item without a dictionary opens none.
  EXPECT_EQ(Call(L"generateImage", R"({"webstyle": "dict1", "dictionaryFeatures": {}})").Message(),
            "Failed to initialize dictionary style.");
}

// A registered copy is made again only for a new "modified" stamp, and the old copy goes.
TEST_F(SymbolServerTest, PortalItemRegisteredAgainOnNewStamp) {
  RunInServer();
  Make({});
  WriteItem("web1", R"({"type": "Style", "modified": 1})", ResourceStyle("web1"));
  const std::string ask = R"({"webstyle": "web1", "symbolName": "Dot", "size": "16,16", "imageformat": "svg"})";
  // Counts the registered copies of this item by their name prefix. The folder is not part of the
  // test's own folder and may hold copies from elsewhere, so the test compares with the count
  // taken before its first request.
  auto copies = [&] {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(DictionaryUtil::RegistrationFolder()))
      count += entry.path().filename().string().rfind("web1-", 0) == 0;
    return count;
  };
  const size_t before = copies();
  const Answer first = Call(L"generateImage", ask);
  ASSERT_EQ(first.hr, S_OK);
  EXPECT_NE(first.body.find(kRed), std::string::npos);
  EXPECT_EQ(copies(), before + 1);
  // A changed style under the same stamp is not registered again.
  WriteItem("web1", R"({"type": "Style", "modified": 1})", ResourceStyle("web1", "0, 0, 255"));
  EXPECT_NE(Call(L"generateImage", ask).body.find(kRed), std::string::npos);
  // A new stamp registers it again, and the old copy is deleted.
  WriteItem("web1", R"({"type": "Style", "modified": 2})", ResourceStyle("web1", "0, 0, 255"));
  const Answer second = Call(L"generateImage", ask);
  ASSERT_EQ(second.hr, S_OK);
  EXPECT_NE(second.body.find(kBlue), std::string::npos);
  // One copy was added and one deleted, so the count is the same as after the first request; a
  // leftover would make it two more than before.
  EXPECT_EQ(copies(), before + 1);
  Drop();
}

// The cache keeps at most "maxCachedStyles" styles; an evicted item's copy is deleted, a
// caller's own style file never is.
TEST_F(SymbolServerTest, CacheIsBounded) {
  RunInServer();
  // With room for one style, "one" is cached and gets its copy, and "two" then pushes it out. The
  // cache size is back at 1 and the copy of "one" is gone, although its item is unchanged in the
  // portal.
  Make({{L"maxCachedStyles", Variant(1L)}});
  WriteItem("one", R"({"type": "Style"})", ResourceStyle("one"));
  WriteItem("two", R"({"type": "Style"})", ResourceStyle("two"));
  auto copies = [&](const std::string& id) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(DictionaryUtil::RegistrationFolder()))
      count += entry.path().filename().string().rfind(id + "-", 0) == 0;
    return count;
  };
  const size_t before = copies("one");
  ASSERT_EQ(Call(L"generateImage", R"({"webstyle": "one", "symbolName": "Dot"})").hr, S_OK);
  EXPECT_EQ(copies("one"), before + 1);
  ASSERT_EQ(Call(L"generateImage", R"({"webstyle": "two", "symbolName": "Dot"})").hr, S_OK);
  EXPECT_EQ(server_->Cache().Size(), 1u);
  EXPECT_EQ(copies("one"), before);
  EXPECT_TRUE(fs::exists(style_));
}

// Inside a server host a style item names its symbols by resources of the item; symbol JSON
// in the style, another item's resource or an address leaving the resources is refused.
TEST_F(SymbolServerTest, InsideAHostSymbolsAreResourcesOfTheItem) {
  RunInServer();
  Make({});
  const std::string address = "https://portal.example/items/";
  // The symbol is written as a JSON string, meaning an address, where StyleText() writes an
  // object. The text is put in as it stands and must not need escaping.
  auto styleOf = [](const std::string& symbolText) {
    return R"({"items": [{"name": "Dot", "symbol": ")" + symbolText + "\"}]}";
  };
  WriteItem("refs", R"({"type": "Style"})", ResourceStyle("refs"));
  WriteItem("embedded", R"({"type": "Style"})", StyleText());
  // The file named here exists, because the "refs" item above wrote it. The refusal can only come
  // from its belonging to another item, so "refs" has to stay in the list.
  WriteItem("foreign", R"({"type": "Style"})", styleOf(address + "refs/resources/styles/dot-255_0_0.json"));
  WriteItem("relative", R"({"type": "Style"})", styleOf("styles/dot.json"));
  // The resource is on disk, so the relative form of the name is what fails, not a missing file.
  // The "query" item below works the same way: its file exists and the added "?x=1" spoils the
  // address.
  Resource("relative", "dot.json", Marker("255, 0, 0"));
  // Followed as a path, this address would end at the item's own item.json, which exists but lies
  // outside its resources. The "escaped" item tries to leave them with the dots written as %2E.
  WriteItem("dotdot", R"({"type": "Style"})", styleOf(address + "dotdot/resources/../item.json"));
  WriteItem("query", R"({"type": "Style"})", styleOf(Resource("query", "dot.json", Marker("255, 0, 0")) + "?x=1"));
  WriteItem("escaped", R"({"type": "Style"})", styleOf(address + "escaped/resources/styles/%2E%2E/item.json"));
  WriteItem("missing", R"({"type": "Style"})", styleOf(address + "missing/resources/styles/none.json"));
  // The address is good and the file is there, but its JSON is no symbol, so finding the resource
  // is not enough.
  WriteItem("notcim", R"({"type": "Style"})", styleOf(Resource("notcim", "dot.json", R"({"a": 1})")));
  // The scheme may be in capitals, and a further path may stand before "items". The marker is
  // blue, unlike those of the other items, so the answer shows that this item's own resource was
  // drawn.
  WriteItem("upper", R"({"type": "Style"})", styleOf("HTTP://portal.example/x/items/upper/resources/styles/dot.json"));
  Resource("upper", "dot.json", Marker("0, 0, 255"));
  const struct {
    const char* webstyle;
    const char* fill;  // empty: refused
  } cases[] = {
      {"refs", kRed},    {"upper", kBlue}, {"embedded", ""}, {"foreign", ""}, {"relative", ""},
      {"dotdot", ""},    {"query", ""},    {"escaped", ""},  {"missing", ""}, {"notcim", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.webstyle);
    const Answer answer = Call(L"generateImage", std::string(R"({"webstyle": ")") + c.webstyle +
                                                     R"(", "symbolName": "Dot", "size": "16,16", "imageformat": "svg"})");
    if (*c.fill) {
      EXPECT_NE(answer.body.find(c.fill), std::string::npos) << answer.body.substr(0, 200);
    } else {
      // The reasons differ, but the message is the same for each: the style itself loads, and the
      // request fails when its symbol is fetched.
      EXPECT_EQ(answer.Message(), "Failed to retrieve symbol.");
    }
  }
  // A local caller's style may hold symbol JSON, but has no item to hold resources.
  QzInstallHostConfiguration(nullptr);
  Make({});
  EXPECT_EQ(Image(R"("symbolName": "Dot")").hr, S_OK);
  // The file behind this address is still on disk from the first part of the test. It is refused
  // because a style given by its path belongs to no item whose resources could be looked up.
  WriteFile(style_, styleOf(address + "refs/resources/styles/dot-255_0_0.json"));
  fs::last_write_time(style_, fs::last_write_time(style_) + std::chrono::seconds(5));
  EXPECT_EQ(Image(R"("symbolName": "Dot")").Message(), "Failed to retrieve symbol.");
}

// Inside a server host a dictionary's symbols are resources of the item too; only its
// "Invalid_P" symbol may still be symbol JSON.
TEST_F(SymbolServerTest, InsideAHostDictionarySymbolsAreResources) {
  RunInServer();
  Make({});
  const char kGreen[] = "fill:rgb(0%,100%,0%)";
  // Three colours tell which symbol was used: red for the resource, blue for the symbol JSON that
  // must not be drawn, and green for "Invalid_P", which the service falls back to. The last is
  // embedded as JSON too and is still accepted.
  WriteItem("roads", R"({"type": "Style", "typeKeywords": ["Dictionary"]})",
            R"({"items": [{"name": "Dot", "symbol": ")" + Resource("roads", "dot.json", Marker("255, 0, 0")) +
                R"("}, {"name": "Embedded", "symbol": )" + Marker("0, 0, 255") +
                R"(}, {"name": "Invalid_P", "symbol": )" + Marker("0, 255, 0") + R"(}],
      "dictionary": {"attributes": ["kind"], "rules": [
        {"when": {"kind": "dot"}, "keys": ["Dot"]}, {"when": {"kind": "embedded"}, "keys": ["Embedded"]},
        {"when": {"kind": "fallback"}, "keys": ["Embedded|Dot"]}]}})");
  // For "embedded" the key is refused and "Invalid_P" takes its place. For "fallback" the key
  // lists two names with a bar between them: the first is refused, so the second is tried and the
  // red resource is drawn.
  const struct {
    const char* kind;
    const char* fill;
  } cases[] = {{"dot", kRed}, {"embedded", kGreen}, {"fallback", kRed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const Answer answer = Call(L"generateImage", std::string(R"({"webstyle": "roads", "size": "16,16", "imageformat": "svg",
        "dictionaryFeatures": {"attributes": {"kind": ")") + c.kind + "\"}}}");
    ASSERT_EQ(answer.hr, S_OK) << answer.body;
    EXPECT_NE(answer.body.find(c.fill), std::string::npos) << answer.body.substr(0, 300);
    // Checked for every case, so the embedded marker may not even appear beneath another symbol.
    EXPECT_EQ(answer.body.find(kBlue), std::string::npos);
  }
}

// The marker at twice its size, so that it shows around a marker drawn over it.
std::string Bigger(std::string marker) {
  marker.replace(marker.find("\"size\": 12"), 10, "\"size\": 24");
  return marker;
}

// A dictionary style: the rules pick keys from "kind", "gt" and the text field "label".
std::string DictionaryStyleText() {
  // A bar within a key separates alternatives, of which the first one found is used, while
  // separate keys are drawn together as one symbol. "gt" is not an attribute of the request but
  // follows from its geometry type, "L" being a line. The text setting is on by default, and a
  // request may turn it off.
  return R"({"items": [{"name": "Dot", "symbol": )" + Marker("255, 0, 0") + R"(}, {"name": "BlueDot", "symbol": )" +
         Bigger(Marker("0, 0, 255")) + R"(}, {"name": "Invalid_P", "symbol": )" + Marker("0, 255, 0") +
         R"(}, {"name": "Road", "symbol": )" + kLine + R"(}],
    "dictionary": {"attributes": ["kind"], "textFields": ["label"], "configuration": {"text": "ON"}, "rules": [
      {"when": {"kind": "road", "gt": "L"}, "keys": ["Road"]},
      {"when": {"kind": "city"}, "keys": ["Nothing|BlueDot"]},
      {"when": {"label": "red"}, "keys": ["Dot"]},
      {"when": {"kind": "broken"}, "keys": ["Missing", "Dot"]},
      {"when": {"kind": "merged"}, "keys": ["Dot", "BlueDot"]}]}})";
}

TEST_F(SymbolServerTest, DictionarySymbolsTable) {
  const std::string dictionary = (dir_ / "dictionary.json").string();
  WriteFile(dictionary, DictionaryStyleText());
  const char kGreen[] = "fill:rgb(0%,100%,0%)";
  // Some paths through the rules: "Nothing|BlueDot" skips the unknown name and gives blue; one
  // missing key in "broken" replaces the whole symbol by the green "Invalid_P", so no red is asked
  // for. The road rule needs a line and finds none for a point. With text off, "label" is not
  // looked at and no rule is left. Attributes that are nested or not an object count as absent
  // rather than as an error of their own.
  const struct {
    std::string features;
    std::vector<const char*> fills;  // in the SVG; none: the message
    const char* message;
  } cases[] = {
      {R"({"attributes": {"kind": "city"}})", {kBlue}, ""},
      {R"({"attributes": {"kind": "road"}, "geometryType": "ovraGeometryPolyline"})", {}, ""},
      {R"({"attributes": {"kind": "road"}, "geometryType": "ovraGeometryPoint"})", {}, "Unable to find symbol keys for the given values."},
      {R"({"attributes": {"label": "red"}})", {kRed}, ""},
      {R"({"attributes": {"kind": null, "label": "red"}})", {kRed}, ""},
      {R"({"attributes": {"label": "red"}, "configProperties": {"text": "off"}})", {},
       "Unable to find symbol keys for the given values."},
      {R"({"attributes": {"kind": "broken"}})", {kGreen}, ""},
      {R"({"attributes": {"kind": "merged"}})", {kRed, kBlue}, ""},
      {R"({"attributes": {"kind": {"nested": "city"}}})", {}, "Unable to find symbol keys for the given values."},
      {R"({"attributes": "city"})", {}, "Unable to find symbol keys for the given values."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.features);
    const Answer answer = Call(L"generateImage", R"({"webstyle": ")" + dictionary +
                                                     R"(", "size": "64,64", "imageformat": "svg", "dictionaryFeatures": )" +
                                                     c.features + "}");
    // The road case lists no fills and no message, so here it only has to be drawn; the request
    // after the loop looks at its stroke.
    EXPECT_EQ(answer.Message(), c.message);
    for (const char* fill : c.fills) EXPECT_NE(answer.body.find(fill), std::string::npos) << answer.body;
    if (!*c.message) {
      EXPECT_EQ(answer.contentType, "image/svg+xml");
    }
  }
  // The road is drawn as a line: a blue stroke, no fill.
  const Answer road = Call(L"generateImage", R"({"webstyle": ")" + dictionary +
                                                 R"(", "size": "16,16", "imageformat": "svg", "dictionaryFeatures":
      {"attributes": {"kind": "road"}, "geometryType": "ovraGeometryPolyline"}})");
  EXPECT_NE(road.body.find("stroke:rgb(0%,0%,100%)"), std::string::npos) << road.body;
  // A style without a dictionary opens none.
  EXPECT_EQ(Image(R"("dictionaryFeatures": {"attributes": {"kind": "city"}})").Message(),
            "Failed to initialize dictionary style.");
}

TEST_F(SymbolServerTest, SymbolFromSvg) {
  // The extension is in capitals to show that its case does not matter, while SymbolErrorsTable
  // shows that another extension is refused even for the same content.
  const Answer answer = Call(L"generateSymbol", Svg("star.SVG", kStar));
  ASSERT_EQ(answer.hr, S_OK) << answer.body;
  EXPECT_EQ(answer.contentType, "application/json");
  rapidjson::Document doc;
  ASSERT_TRUE(QzParseJSONDocument(answer.body, &doc).Ok());
  EXPECT_STREQ(doc["type"].GetString(), "CIMPointSymbol");
  const rapidjson::Value& layer = doc["symbolLayers"][0];
  EXPECT_STREQ(layer["type"].GetString(), "CIMPictureMarker");
  // An inch has 96 pixels and 72 points, so 32 * 72 / 96 = 24.
  EXPECT_DOUBLE_EQ(layer["size"].GetDouble(), 24.0);  // 32 pixels in points
  ASSERT_TRUE(layer.HasMember("url") && layer["url"].IsString());
  const std::string url = layer["url"].GetString();
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(url.rfind(prefix, 0), 0u);
  std::string png;
  ASSERT_TRUE(QzBase64Decode(url.substr(prefix.size()), &png));
  // The picture keeps the pixel size of the SVG; the conversion to points affects the marker's
  // "size" alone.
  EXPECT_EQ(PngSize(png), std::make_pair(32, 32));
}

TEST_F(SymbolServerTest, SymbolErrorsTable) {
  WriteFile(dir_ / "star.svg", kStar);
  // The link leads to the good file written just above, so the case fails because it is a link and
  // not because of its content.
  fs::create_symlink(dir_ / "star.svg", dir_ / "link.svg");
  const std::string link = R"({"svgImage": {"uploadedFilePath": ")" + (dir_ / "link.svg").string() + R"("}})";
  // The messages mark two stages. "Invalid file input" means the file was not accepted: no path,
  // no such file, another extension or a link. "Failed to generate symbol" means it was accepted
  // but not drawn: no SVG, references to other files or addresses, an external entity, no area, or
  // more than 2 MiB of text. The remote.svg text uses the delimiter X because it contains a
  // bracket followed by a quote, which would end a plain raw string.
  const struct {
    std::string input;
    const char* message;
  } cases[] = {
      {"{}", "svgImage parameter is missing."},
      {R"({"svgImage": "star.svg"})", "svgImage parameter is missing."},
      {R"({"svgImage": {}})", "Invalid file input for svgImage parameter."},
      {R"({"svgImage": {"uploadedFilePath": "/no/such.svg"}})", "Invalid file input for svgImage parameter."},
      {Svg("star.png", kStar), "Invalid file input for svgImage parameter."},
      {link, "Invalid file input for svgImage parameter."},
      {Svg("text.svg", "just text"), "Failed to generate symbol."},
      {Svg("broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\""), "Failed to generate symbol."},
      {Svg("external.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
         width="10" height="10"><image xlink:href="file:///etc/passwd" width="10" height="10"/></svg>)"),
       "Failed to generate symbol."},
      {Svg("remote.svg", R"X(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
         <rect width="10" height="10" fill="url(http://example.invalid/p.svg#x)"/></svg>)X"),
       "Failed to generate symbol."},
      {Svg("entity.svg", R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY e SYSTEM "file:///etc/passwd">]>
         <svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><text>&e;</text></svg>)"),
       "Failed to generate symbol."},
      {Svg("empty.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 0 0"/>)"), "Failed to generate symbol."},
      {Svg("huge.svg", std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)") +
                           std::string(2 * 1024 * 1024, ' ') + "</svg>"),
       "Failed to generate symbol."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 120));
    const Answer answer = Call(L"generateSymbol", c.input);
    EXPECT_TRUE(FAILED(answer.hr));
    EXPECT_EQ(answer.Message(), c.message);
  }
}

// Inside a server host only files of the uploads folder are read.
TEST_F(SymbolServerTest, UploadsOnlyFromTheUploadsFolder) {
  RunInServer();
  Make({});
  WriteFile(dir_ / "uploads" / "ok.svg", kStar);
  // The good case comes first: it shows that the folder and the file content are accepted, so the
  // refusals below are down to where the files lie.
  EXPECT_EQ(Call(L"generateSymbol", R"({"svgImage": {"uploadedFilePath": ")" + (dir_ / "uploads" / "ok.svg").string() +
                                        R"("}})")
                .hr,
            S_OK);
  fs::create_directories(dir_ / "uploads" / "sub");
  WriteFile(dir_ / "uploads" / "sub" / "deep.svg", kStar);
  // The link is made before its target exists, which the file system allows; the next line
  // supplies the target, so the case does not fail on a dangling link.
  fs::create_symlink(dir_ / "outside.svg", dir_ / "uploads" / "link.svg");
  WriteFile(dir_ / "outside.svg", kStar);
  // Each path ends at a readable SVG. Being somewhere below the uploads folder is not enough: a
  // file in a subfolder is refused as well, and so are a link and a path with ".." that lead out
  // of it.
  for (const fs::path& path : {dir_ / "outside.svg", dir_ / "uploads" / "sub" / "deep.svg", dir_ / "uploads" / "link.svg",
                               dir_ / "uploads" / ".." / "outside.svg"}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(Call(L"generateSymbol", R"({"svgImage": {"uploadedFilePath": ")" + path.string() + R"("}})").Message(),
              "Invalid file input for svgImage parameter.");
  }
}


// A dictionary style whose keys set primitive overrides: the fill "Fill" and the marker
// "Marker" of "Dot", and the text "Label" of "Sign", whose text is the field "label".
std::string OverrideStyleText() {
  std::string dot = Marker("255, 0, 0");
  // An override finds its target by name, so the marker and the fill each get a "name" member. The
  // 25 here and the 22 below are the lengths of the texts replaced; as in Offset(), the spelling
  // in kMarker must stay the same.
  dot.replace(dot.find("\"type\": \"CIMVectorMarker\""), 25, "\"type\": \"CIMVectorMarker\", \"name\": \"Marker\"");
  dot.replace(dot.find("\"type\": \"CIMSolidFill\""), 22, "\"type\": \"CIMSolidFill\", \"name\": \"Fill\"");
  const std::string sign = R"({"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMVectorMarker", "enable": true,
    "size": 12, "frame": {"xmin": -5, "ymin": -5, "xmax": 5, "ymax": 5}, "markerGraphics": [{"type": "CIMMarkerGraphic",
    "primitiveName": "Label", "textString": "[label]", "geometry": {"x": 0, "y": 0}, "symbol": {"type": "CIMTextSymbol",
    "height": 8}}]}]})";
  // An override key has the form po:name|property|value, with the prefix in either case. A field
  // name in square brackets is replaced by that field's value, also within longer text: "Exit
  // [ref]" with ref 12 gives "Exit 12". In the "fixed" rule the override stands before the symbol
  // key on purpose.
  return R"({"items": [{"name": "Dot", "symbol": )" + dot + R"(}, {"name": "Sign", "symbol": )" + sign + R"(}],
    "dictionary": {"attributes": ["kind", "tint", "size", "ref"], "textFields": ["label"],
      "configuration": {"text": "ON"}, "rules": [
      {"when": {"kind": "tinted"}, "keys": ["Dot", "po:Fill|Color|[tint]"]},
      {"when": {"kind": "fixed"}, "keys": ["PO:Fill|Color|0,0,255", "Dot"]},
      {"when": {"kind": "sized"}, "keys": ["Dot", "po:Marker|Size|[size]"]},
      {"when": {"kind": "sign"}, "keys": ["Sign"]},
      {"when": {"kind": "exit"}, "keys": ["Sign", "po:Label|TextString|Exit [ref]"]},
      {"when": {"kind": "nothing"}, "keys": ["po:Fill|Color|#00ff00"]}]}})";
}

// Keys that name primitive overrides change the symbol they come with.
TEST_F(SymbolServerTest, DictionaryOverridesTable) {
  const std::string path = (dir_ / "overrides.json").string();
  WriteFile(path, OverrideStyleText());
  // The container is used directly, without the service, so the finished symbol can be read as CIM
  // JSON before it is drawn.
  ovra::DictionaryContainer container;
  BString error;
  ASSERT_EQ(ovra::InitDictionaryContainer(container, String::FromUtf8(path).c_str(), error.Out()), S_OK);
  // A colour comes as "#" and six hex digits or as numbers with commas; a fourth number is the
  // last component, which is 100 if left out. "#00FF0" has five digits and is ignored, like the
  // word "green". Ignored values leave the symbol as the style has it, without an error. The cases
  // share one container, so those that expect the old red after an overridden one also show that
  // an override does not change the stored symbol.
  const struct {
    std::string features;
    std::vector<std::string> present, absent;  // in the symbol's CIM JSON
  } cases[] = {
      {R"({"attributes": {"kind": "tinted", "tint": "#00FF00"}})", {"[0.0,255.0,0.0,100.0]"}, {"[255.0,0.0,0.0,100.0]"}},
      {R"({"attributes": {"kind": "tinted", "tint": "0,0,255,50"}})", {"[0.0,0.0,255.0,50.0]"}, {"[255.0,0.0,0.0,100.0]"}},
      // A value that is no colour, or none, leaves the symbol's own colour.
      {R"({"attributes": {"kind": "tinted", "tint": "green"}})", {"[255.0,0.0,0.0,100.0]"}, {}},
      {R"({"attributes": {"kind": "tinted", "tint": "#00FF0"}})", {"[255.0,0.0,0.0,100.0]"}, {}},
      {R"({"attributes": {"kind": "tinted"}})", {"[255.0,0.0,0.0,100.0]"}, {}},
      {R"({"attributes": {"kind": "tinted", "tint": null}})", {"[255.0,0.0,0.0,100.0]"}, {}},
      // An override before the symbol key still applies to it.
      {R"({"attributes": {"kind": "fixed"}})", {"[0.0,0.0,255.0,100.0]"}, {"[255.0,0.0,0.0,100.0]"}},
      {R"({"attributes": {"kind": "sized", "size": "30"}})", {"\"size\":30.0"}, {"\"size\":12.0"}},
      {R"({"attributes": {"kind": "sized", "size": 30}})", {"\"size\":30.0"}, {"\"size\":12.0"}},
      // Sizes beyond the cap, or no number, are not taken.
      {R"({"attributes": {"kind": "sized", "size": "1e9"}})", {"\"size\":12.0"}, {}},
      {R"({"attributes": {"kind": "sized", "size": "-3"}})", {"\"size\":12.0"}, {}},
      {R"({"attributes": {"kind": "sized", "size": "3,5"}})", {"\"size\":12.0"}, {}},
      // The text field fills the symbol's text, unless text is off.
      {R"({"attributes": {"kind": "sign", "label": "Main St"}})", {"\"textString\":\"Main St\""}, {"[label]"}},
      {R"({"attributes": {"kind": "sign", "label": "Main St"}, "configProperties": {"text": "off"}})",
       {"\"textString\":\"\""}, {"Main St", "[label]"}},
      {R"({"attributes": {"kind": "sign"}})", {"\"textString\":\"\""}, {"[label]"}},
      // A later override wins over the text of the symbol.
      {R"({"attributes": {"kind": "exit", "ref": "12", "label": "Main St"}})", {"\"textString\":\"Exit 12\""},
       {"Main St"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.features);
    ComPtr<IJSONObject> features = ovra::CreateJSONObject();
    ASSERT_EQ(features->FromJSONString(BString(String::FromUtf8(c.features))), S_OK);
    ComPtr<ICIMSymbol> symbol;
    ASSERT_EQ(ovra::GetSymbolFromDictionaryFeatures(container, features, error.Out(), symbol.GetAddressOf()), S_OK)
        << error.ToUtf8();
    ComPtr<ICIMObject> object;
    BString json;
    // The symbol is written back to JSON and searched as text, so the expected parts have to match
    // the serializer's form: no spaces, and numbers such as 30.0.
    ASSERT_TRUE(SUCCEEDED(object.QueryFrom(symbol)) && SUCCEEDED(object->ToJSON(json.Out())));
    const std::string text = json.ToUtf8();
    for (const std::string& part : c.present) EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    // Looking for the new value alone would not notice the old one left beside it, for example a
    // second fill.
    for (const std::string& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part << " in " << text;
  }
  // Keys that are all overrides name no symbol.
  ComPtr<IJSONObject> features = ovra::CreateJSONObject();
  ASSERT_EQ(features->FromJSONString(BString(L"{\"attributes\": {\"kind\": \"nothing\"}}")), S_OK);
  ComPtr<ICIMSymbol> symbol;
  // The rule does match here, but its single key is an override with no symbol to apply to. The
  // caller gets the same message as when no rule matches.
  EXPECT_EQ(ovra::GetSymbolFromDictionaryFeatures(container, features, error.Out(), symbol.GetAddressOf()), E_FAIL);
  EXPECT_EQ(error.ToUtf8(), "Unable to find symbol keys for the given values.");
}

// A colour override changes the drawn image.
TEST_F(SymbolServerTest, DictionaryOverrideDrawn) {
  const std::string path = (dir_ / "overrides.json").string();
  WriteFile(path, OverrideStyleText());
  const char kGreen[] = "fill:rgb(0%,100%,0%)";
  // The tint goes into the request as a JSON string and reaches the fill through the "tinted"
  // rule, this time by way of the service.
  auto draw = [&](const std::string& tint) {
    return Call(L"generateImage", R"({"webstyle": ")" + path + R"(", "size": "64,64", "imageformat": "svg",
      "dictionaryFeatures": {"attributes": {"kind": "tinted", "tint": ")" + tint + R"("}}})");
  };
  // The word "none" is no colour, so the second image keeps the red of the style. It is the
  // counter-check: without the override the same request draws red.
  const Answer green = draw("#00ff00"), plain = draw("none");
  EXPECT_NE(green.body.find(kGreen), std::string::npos) << green.body;
  // Red must be gone entirely: the fill is replaced, not painted over with a green one.
  EXPECT_EQ(green.body.find(kRed), std::string::npos) << green.body;
  EXPECT_NE(plain.body.find(kRed), std::string::npos) << plain.body;
}

}  // namespace
