// A web map's WMS layer without "layers" naming the WMS endpoint of `ovra-host serve`: the layer
// factory reads the capabilities the host answers, and the converted document matches its golden text.
// A WMTS layer whose connection keeps no tile template is exported with the one its service's
// capabilities give (served by a local http.server).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <Qzbase/HostConfiguration.h>
#include <Qzbase/Variant.h>

#include "HostTestServer.h"
#include "LocalHttpSite.h"
#include "TestSupport.h"
#include "WebMapTestSupport.h"
#include "webmap/WebMapResolver.h"

namespace {

namespace fs = std::filesystem;

// Converts web maps in the test process against servers on loopback and compares the result with
// what those servers' capabilities say. Each fixture starts its server first, because the port it
// gets goes into both the layer's URL and the list of hosts the conversion may fetch from. That
// list travels in a host configuration installed for the whole process, which each conversion
// helper replaces and each TearDown clears. The WMS tests look at the converted document itself;
// the WMTS tests carry it through a second conversion back to a web map and read the tile template
// there.
class HostWebMapWMSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    fs::create_directories(dir_.Path() / "output");
    const std::string config = ovra::test::WriteCountriesWMSSettings(dir_.Path(), R"({"Title": "Countries"})");
    ASSERT_TRUE(server_.Start(config)) << server_.Output();
  }
  // The installed configuration outlives the fixture, so it is taken out here; otherwise the next
  // test in the process would start with this allow list.
  void TearDown() override { QzInstallHostConfiguration(nullptr); }

  // The conversion runs in this process, whose host configuration allows only `hosts`.
  ComPtr<ICIMMapDocument> Convert(webmaptest::Converter& converter, const wchar_t* hosts) {
    auto configuration = std::make_shared<HostConfiguration>();
    HostConfiguration::SetProperty(configuration->environmentProperties, L"AllowedFetchHosts", Variant(hosts));
    QzInstallHostConfiguration(configuration);
    const std::wstring url =
        L"http://127.0.0.1:" + std::to_wstring(server_.Port()) + L"/services/Countries/MapServer/WMSServer";
    // The layer has no "layers" member, so its sublayers can come only from the capabilities
    // behind the URL.
    const std::wstring webMap = L"{\"version\":\"2.31\",\"operationalLayers\":[{\"id\":\"wms1\",\"title\":\"Countries WMS\","
                                L"\"layerType\":\"WMS\",\"url\":\"" + url + L"\",\"version\":\"1.3.0\"}]}";
    ComPtr<ICIMMapDocument> document;
    // A fatal gtest assertion cannot stand in a function that returns a value, so this only
    // records a failure and the callers assert on the document.
    EXPECT_EQ(S_OK, converter.converter->ConvertWebMapToCIM(webmaptest::ParseObject(webMap.c_str()).get(), nullptr,
                                                            document.GetAddressOf()));
    return document;
  }

  ovra::test::TempDir dir_{"host-webmap-wms"};
  ovra::test::HostServer server_;
};

TEST_F(HostWebMapWMSTest, AWMSLayerWithoutLayersGetsTheCapabilitiesLayers) {
  webmaptest::Converter converter;
  ComPtr<ICIMMapDocument> document = Convert(converter, (L"127.0.0.1:" + std::to_wstring(server_.Port())).c_str());
  ASSERT_TRUE(document);
  // An allowed fetch leaves no message, whereas the refused one below leaves exactly one.
  EXPECT_TRUE(converter->Messages().empty());
  std::string json = webmaptest::StableJSON(document.get());
  // The port differs from run to run.
  const std::string port = ":" + std::to_string(server_.Port()) + "/";
  for (size_t at; (at = json.find(port)) != std::string::npos;) json.replace(at, port.size(), ":PORT/");
  EXPECT_EQ(ovra::test::ReadText(fs::path(OVRA_TEST_SOURCE_DIR) / "host/tests/golden/webmap-wms-capabilities.json"),
            json);
}

TEST_F(HostWebMapWMSTest, AHostThatIsNotAllowedGivesNoLayerAndNoRequest) {
  webmaptest::Converter converter;
  // The server is running and the URL is valid, so only the allow list, which names another host,
  // can cost the layer. The conversion still succeeds and returns a document.
  ComPtr<ICIMMapDocument> document = Convert(converter, L"wms.example.test");
  ASSERT_TRUE(document);
  ASSERT_EQ(1u, converter->Messages().size());
  EXPECT_EQ(L"Skipping unsupported layer.", converter->Messages()[0].text.str());
  EXPECT_EQ(std::string::npos, webmaptest::StableJSON(document.get()).find("CIMWMSLayer"));
}

// Two layers; the second lists a feature-info resource before its tiles.
constexpr const char* kWMTSCapabilities = R"(<?xml version="1.0" encoding="UTF-8"?>
<Capabilities xmlns="http://www.opengis.net/wmts/1.0" xmlns:ows="http://www.opengis.net/ows/1.1" version="1.0.0">
  <Contents>
    <Layer><ows:Title>Roads</ows:Title><ows:Identifier>Roads</ows:Identifier>
      <ResourceURL format="image/png" resourceType="tile" template="http://tiles.test/roads/{TileMatrix}/{TileRow}/{TileCol}.png"/>
    </Layer>
    <Layer><ows:Title>Relief</ows:Title><ows:Identifier> Relief </ows:Identifier>
      <ResourceURL format="application/xml" resourceType="FeatureInfo" template="http://tiles.test/relief/info"/>
      <ResourceURL format="image/jpeg" resourceType="tile" template="http://tiles.test/relief/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.jpg"/>
    </Layer>
  </Contents>
</Capabilities>
)";

// Serves the capabilities as a plain file and keeps a log of the requests, so that a test can tell
// a fetched template from one the layer brought along.
class HostWebMapWMTSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    // These folders mirror the path of the URL that ExportedTemplate puts into the layer.
    fs::create_directories(dir_ / "site" / "wmts" / "1.0.0");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // site starts.
    std::ofstream(dir_ / "site" / "wmts" / "1.0.0" / "WMTSCapabilities.xml") << kWMTSCapabilities;
    port_ = site_.Start(dir_ / "site", dir_ / "requests.log");
    ASSERT_GT(port_, 0);
  }
  void TearDown() override {
    QzInstallHostConfiguration(nullptr);
    site_.Stop();
  }

  // The "templateUrl" of the one layer of the web map exported from the import of a WMTS layer `layer`
  // (with `more` members), the conversion allowed to fetch from `hosts`; "<none>" when it has none.
  std::string ExportedTemplate(const std::wstring& layer, const std::wstring& more, const std::wstring& hosts) {
    auto configuration = std::make_shared<HostConfiguration>();
    HostConfiguration::SetProperty(configuration->environmentProperties, L"AllowedFetchHosts", Variant(hosts.c_str()));
    QzInstallHostConfiguration(configuration);
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port_) + L"/wmts/1.0.0/WMTSCapabilities.xml";
    // The extra members are spliced in right after a value, so they must be empty or begin with a
    // comma, as in ,"templateUrl":"...".
    const std::wstring webMap = L"{\"version\":\"2.31\",\"operationalLayers\":[{\"id\":\"t1\",\"title\":\"Tiles\","
                                L"\"layerType\":\"WebTiledLayer\"" + more + L",\"wmtsInfo\":{\"url\":\"" + url +
                                L"\",\"layerIdentifier\":\"" + layer + L"\",\"tileMatrixSet\":\"default028mm\"}}]}";
    // Import and export use separate converters, so what the export knows of the layer comes
    // through the document and its resolver.
    webmaptest::Converter importer, exporter;
    ComPtr<ICIMMapDocument> document;
    ComPtr<IUnknown> resolver;
    ComPtr<IJSONObject> exported;
    BString text;
    // The steps run from left to right and stop at the first failure, since each needs the object
    // the one before it filled in.
    if (importer.converter->ConvertWebMapToCIM(webmaptest::ParseObject(webMap.c_str()).get(), nullptr,
                                               document.GetAddressOf()) != S_OK ||
        !document || ovra::CreateDocumentMapResolver(document.get(), nullptr, nullptr, resolver.GetAddressOf()) != S_OK ||
        exporter.converter->ConvertCIMMapToWebMap(document.get(), resolver.get(), exported.GetAddressOf()) != S_OK ||
        !exported || FAILED(exported->ToJSONString(text.Out())))
      return "<failed>";
    rapidjson::Document json;
    json.Parse(ole::ToUtf8(text.c_str()).c_str());
    if (!json.IsObject() || !json.HasMember("operationalLayers") || json["operationalLayers"].Size() != 1)
      return "<no layer> " + ole::ToUtf8(text.c_str());
    const rapidjson::Value& written = json["operationalLayers"][0];
    if (!written.HasMember("templateUrl")) return "<none>";
    // The characters belong to the local JSON document; the returned string copies them before it
    // is destroyed.
    return written["templateUrl"].GetString();
  }
  std::string Requests() const { return ovra::test::ReadText(dir_ / "requests.log"); }
  std::wstring Loopback() const { return L"127.0.0.1:" + std::to_wstring(port_); }

  ovra::test::TempDir dir_{"host-webmap-wmts"};
  ovra::test::LocalHttpSite site_;
  int port_ = 0;
};

TEST_F(HostWebMapWMTSTest, TemplateComesFromTheServicesCapabilities) {
  // Relief is found only if the blanks around its identifier are ignored, and its template only if
  // the feature-info resource listed first is passed over. Missing matches no identifier, so the
  // export has no template.
  const struct {
    const wchar_t* layer;
    const char* templateUrl;
  } cases[] = {
      {L"Relief", "http://tiles.test/relief/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.jpg"},
      {L"Roads", "http://tiles.test/roads/{TileMatrix}/{TileRow}/{TileCol}.png"},
      {L"Missing", "<none>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExportedTemplate(c.layer, L"", Loopback()), c.templateUrl) << ole::ToUtf8(c.layer);
  // Shows that the templates above were really asked for over HTTP.
  EXPECT_NE(Requests().find("GET /wmts/1.0.0/WMTSCapabilities.xml"), std::string::npos) << Requests();
}

TEST_F(HostWebMapWMTSTest, OwnTemplateOrAnUnlistedHostFetchesNothing) {
  // The host is allowed here, so the absence of a request is due to the layer's own template
  // alone.
  EXPECT_EQ(ExportedTemplate(L"Relief", L",\"templateUrl\":\"http://own.test/{level}/{row}/{col}\"", Loopback()),
            "http://own.test/{level}/{row}/{col}");
  EXPECT_EQ(ExportedTemplate(L"Relief", L"", L"tiles.example.test"), "<none>");
  // One look at the log covers both exports, as they share the fixture's site.
  EXPECT_EQ(Requests().find("WMTSCapabilities.xml"), std::string::npos) << Requests();
}

}  // namespace
