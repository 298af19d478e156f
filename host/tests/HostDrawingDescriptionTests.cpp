// Default layer drawing descriptions over SOAP, on a copy of the sample whose layers are
// changed: the answer and the renderer document it carries are read with libxml2.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "HostTestServer.h"

namespace fs = std::filesystem;
using ovra::test::HostServer;
using ovra::test::HttpClient;

namespace {

class XmlDocument {
 public:
  explicit XmlDocument(const std::string& text)
      : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET)) {}
  ~XmlDocument() {
    if (doc_) xmlFreeDoc(doc_);
  }
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  bool Valid() const { return doc_ != nullptr; }

  // The string value of `xpath` below `node` (the document when null).
  std::string Text(const std::string& xpath, xmlNodePtr node = nullptr) const {
    xmlXPathContextPtr context = xmlXPathNewContext(doc_);
    if (!context) return "?";
    if (node) context->node = node;
    xmlXPathObjectPtr value = xmlXPathEvalExpression(BAD_CAST ("string(" + xpath + ")").c_str(), context);
    std::string out = value && value->stringval ? reinterpret_cast<const char*>(value->stringval) : "?";
    if (value) xmlXPathFreeObject(value);
    xmlXPathFreeContext(context);
    return out;
  }
  // The nodes of `xpath`.
  std::vector<xmlNodePtr> Nodes(const std::string& xpath) const {
    std::vector<xmlNodePtr> out;
    xmlXPathContextPtr context = xmlXPathNewContext(doc_);
    if (!context) return out;
    xmlXPathObjectPtr value = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context);
    if (value && value->nodesetval)
      for (int i = 0; i < value->nodesetval->nodeNr; ++i) out.push_back(value->nodesetval->nodeTab[i]);
    if (value) xmlXPathFreeObject(value);
    xmlXPathFreeContext(context);
    return out;
  }

 private:
  xmlDocPtr doc_;
};

std::string Element(const char* name) { return "*[local-name()='" + std::string(name) + "']"; }

// A vector marker of a square `size` points wide, filled red, offset by `dx`.
std::string Square(double size, double dx) {
  return R"({"type":"CIMVectorMarker","enable":true,"size":)" + std::to_string(size) + R"(,"offsetX":)" +
         std::to_string(dx) + R"(,"frame":{"xmin":-5,"ymin":-5,"xmax":5,"ymax":5},"markerGraphics":[{"type":"CIMMarkerGraphic",
    "geometry":{"rings":[[[-5,-5],[-5,5],[5,5],[5,-5],[-5,-5]]]},"symbol":{"type":"CIMPolygonSymbol","symbolLayers":[
    {"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[255,0,0,100]}}]}}]})";
}

class DrawingDescriptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xmlInitParser();
    fs::copy_file(ovra::test::SamplesDir() / "naturalearth.gpkg", dir_ / "naturalearth.gpkg");
    rapidjson::Document document;
    document.Parse(ovra::test::FileText((ovra::test::SamplesDir() / "countries.msd").string()).c_str());
    ASSERT_FALSE(document.HasParseError());
    auto& layers = document["layerDefinitions"];
    auto& a = document.GetAllocator();
    // The cities: a point symbol no marker converter takes, too small to draw as a picture.
    rapidjson::Document markers;
    markers.Parse(("[" + Square(0.5, 0) + "," + Square(0.4, 1) + "]").c_str());
    ASSERT_FALSE(markers.HasParseError());
    layers[0]["renderer"]["symbol"]["symbol"]["symbolLayers"].CopyFrom(markers, a);
    // The countries: a rule renderer whose rule class the data does not have.
    rapidjson::Document rules;
    rules.Parse(R"({"type":"CIMRuleRenderer","ruleClassName":"NoSuchRules"})");
    layers[1]["renderer"].CopyFrom(rules, a);
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    document.Accept(writer);
    std::ofstream(dir_ / "changed.msd") << text.GetString();
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [{"name": "Countries", "type": "MapServer",
        "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                                       << (dir_ / "changed.msd").string() << R"(", "OutputDir": ")"
                                       << (dir_ / "output").string() << R"("}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
  }
  void TearDown() override { xmlCleanupParser(); }

  // The SOAP answer of GetDefaultLayerDrawingDescriptions for layers 0 (the cities) and 1 (the countries).
  std::string Describe() {
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:t=\"http://schemas.ovra.example/mapserver\">"
        "<soap:Body><GetDefaultLayerDrawingDescriptions xmlns=\"http://schemas.ovra.example/mapserver\"><MapName>World</MapName>"
        "<LayerIDs xsi:type=\"t:ArrayOfInt\"><Int>0</Int><Int>1</Int></LayerIDs>"
        "</GetDefaultLayerDrawingDescriptions></soap:Body></soap:Envelope>";
    const ovra::test::HttpReply reply = HttpClient(server_.Port())
                                            .Send(boost::beast::http::verb::post, "/soap/services/Countries/MapServer",
                                                  envelope, "text/xml");
    EXPECT_EQ(200u, reply.status) << reply.body.substr(0, 1000);
    return reply.body;
  }

  ovra::test::TempDir dir_{"ovra-ldd-host"};
  HostServer server_;
};

// A rule renderer that converts to nothing leaves its layer's description without a
// renderer; a point symbol too small for a picture becomes a simplified random marker,
// whose colour draws nothing.
TEST_F(DrawingDescriptionsTest, UnconvertedRenderersAndTinyPointSymbols) {
  const std::string body = Describe();
  XmlDocument answer(body);
  ASSERT_TRUE(answer.Valid()) << body.substr(0, 1000);
  std::map<std::string, xmlNodePtr> byLayer;
  for (xmlNodePtr node : answer.Nodes("//" + Element("FeatureLayerDrawingDescription")))
    byLayer[answer.Text(Element("LayerID"), node)] = node;
  ASSERT_EQ(2u, byLayer.size()) << body.substr(0, 2000);
  ASSERT_TRUE(byLayer.count("0") && byLayer.count("1")) << body.substr(0, 2000);

  EXPECT_EQ("", answer.Text(Element("FeatureRenderer") + "/" + Element("Definition"), byLayer["1"]))
      << body.substr(0, 4000);

  const std::string definition = answer.Text(Element("FeatureRenderer") + "/" + Element("Definition"), byLayer["0"]);
  XmlDocument renderer(definition);
  ASSERT_TRUE(renderer.Valid()) << definition;
  // The symbol of the simple renderer: a marker (it has an outline size) whose colour
  // draws nothing, at the new marker's size rather than the symbol's 0.5 points.
  const auto symbols = renderer.Nodes("/" + Element("FeatureRenderer") + "/" + Element("Symbol") + "/" + Element("Object"));
  ASSERT_EQ(1u, symbols.size()) << definition;
  EXPECT_NE("", renderer.Text(Element("OutlineSize"), symbols[0])) << definition;
  EXPECT_EQ("true", renderer.Text(Element("Color") + "//" + Element("NullColor"), symbols[0])) << definition;
  EXPECT_NE("0.5", renderer.Text(Element("Size"), symbols[0])) << definition;
  EXPECT_EQ(0, WEXITSTATUS(server_.Interrupt()));
}

}  // namespace
