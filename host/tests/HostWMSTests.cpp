// The WMS extension through `ovra-host serve` over real HTTP.
#include <gtest/gtest.h>

#include "HostTestServer.h"

namespace {

namespace fs = std::filesystem;
using ovra::test::HttpClient;
using ovra::test::PercentEncode;

// Requests are sent by GET and by POST to one Countries service, and the tests check the status,
// the content type and a telling piece of the body. The settings allow three request types, so any
// other one should be turned down by the extension. Two layers of refusal are kept apart: WMS
// errors come back with status 200 and an exception document, while problems the host itself
// finds, such as a bad escape, an unknown service or an unsupported body type, get a 4xx status.
class HostWMSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    fs::create_directories(dir_.Path() / "output");
    const std::string config = (dir_.Path() / "serve.json").string();
    std::ofstream(config) << R"({"logLevel": 1, "services": [{"name": "maps/Countries", "type": "MapServer",
        "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                          << (ovra::test::SamplesDir() / "countries.msd").string() << R"(", "OutputDir": ")"
                          << (dir_.Path() / "output").string() << R"("},
        "extensions": [{"name": "WMSServer", "properties": {"AllowedRequests": "GetMap,GetFeatureInfo,GetSchemaExtension"}}]}]})";
    // The server's own output is printed if it does not start, since the reason would otherwise be
    // lost with the temporary directory.
    ASSERT_TRUE(server_.Start(config)) << server_.Output();
  }

  // The query is passed on as written, so callers encode values themselves and can also send
  // broken escapes on purpose.
  ovra::test::HttpReply Get(const std::string& path, const std::string& query) {
    return HttpClient(server_.Port()).Get(path + "?" + query);
  }

  ovra::test::TempDir dir_{"host-wms"};
  ovra::test::HostServer server_;
};

constexpr const char* kWMS = "/services/maps/Countries/MapServer/WMSServer";

TEST_F(HostWMSTest, RequestsReachTheExtensionOverHTTP) {
  // GetStyles is a real request but missing from AllowedRequests, so it gets the same code as the
  // invented UnknownRequest. In the last case %53 is 'S', so the name decodes to SERVICE; the
  // answer about the version shows that the request was recognised as a GetMap.
  struct Case {
    std::string path, query;
    const char* contentType;
    const char* expected;
  } cases[] = {
      {kWMS, "request=GetSchemaExtension", "text/xml", "wms:_ExtendedOperation"},
      {"/rest/services/maps/Countries/MapServer/WMSServer", "REQUEST=GetSchemaExtension", "text/xml", "<schema"},
      // The extension's format names are answered as their MIME types.
      {kWMS, "SERVICE=WMS&REQUEST=UnknownRequest", "application/vnd.ogc.se_xml", "RequestNotAllowed"},
      {kWMS, "SERVICE=WMS&REQUEST=GetStyles&LAYERS=0", "application/vnd.ogc.se_xml", "RequestNotAllowed"},
      {kWMS, "SERVICE=WFS&REQUEST=GetCapabilities", "application/vnd.ogc.se_xml", "Can't recognize service requested."},
      {kWMS, "SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&EXCEPTIONS=XML", "text/xml", "<ServiceException"},
      // Encoded names and values are decoded; an encoded '&' stays inside its value.
      {kWMS, "%53ERVICE=WMS&REQUEST=GetMap&STYLES=" + PercentEncode("a&b<c>"), "text/xml", "Parameter 'version' can't be empty."},
  };
  for (const Case& c : cases) {
    const ovra::test::HttpReply reply = Get(c.path, c.query);
    EXPECT_EQ(200u, reply.status) << c.query;
    EXPECT_EQ(c.contentType, reply.contentType) << c.query;
    EXPECT_NE(std::string::npos, reply.body.find(c.expected)) << c.query << "\n" << reply.body;
  }
  // Bad escapes are the host's 400; an unknown service its 404.
  EXPECT_EQ(400u, Get(kWMS, "REQUEST=GetMap&X=%zz").status);
  EXPECT_EQ(404u, Get("/services/maps/None/MapServer/WMSServer", "REQUEST=GetMap").status);
}

// The same request is posted once as form text and once as an XML document, and both must lead to
// the same answer. A damaged XML document is a matter for the extension, a JSON body for the host.
TEST_F(HostWMSTest, PostedFormsAndXMLRequestsAreAnswered) {
  HttpClient client(server_.Port());
  namespace http = boost::beast::http;
  ovra::test::HttpReply form = client.Send(http::verb::post, kWMS, "request=GetSchemaExtension");
  EXPECT_EQ(200u, form.status);
  EXPECT_EQ("text/xml", form.contentType);
  ovra::test::HttpReply xml =
      client.Send(http::verb::post, kWMS, "<?xml version=\"1.0\" ?>\n<GetSchemaExtension>\n</GetSchemaExtension>\n",
                  "text/xml");
  EXPECT_EQ(200u, xml.status);
  // The form reply was already checked for status and type, so equal bodies show that the XML was
  // read as the same request.
  EXPECT_EQ(form.body, xml.body);
  // XML that breaks off is still accepted as a request by the host, hence 200; the parse error is
  // reported in the body.
  ovra::test::HttpReply broken = client.Send(http::verb::post, kWMS, "<GetMap", "text/xml");
  EXPECT_EQ(200u, broken.status);
  EXPECT_NE(std::string::npos, broken.body.find("Can't parse XML request."));
  // An unsupported content type is refused at the HTTP level, before any WMS exception comes into
  // play.
  EXPECT_EQ(415u, client.Send(http::verb::post, kWMS, "{}", "application/json").status);
}

}  // namespace
