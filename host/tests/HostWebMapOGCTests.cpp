// A web map's WMS layer without "layers" naming the WMS endpoint of `ovra-host serve`: the layer
// factory reads the capabilities the host answers, and the converted document matches its golden text.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/HostConfiguration.h>
#include <Qzbase/Variant.h>

#include "HostTestServer.h"
#include "TestSupport.h"
#include "WebMapTestSupport.h"

namespace {

namespace fs = std::filesystem;

class HostWebMapWMSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    fs::create_directories(dir_.Path() / "output");
    const std::string config = ovra::test::WriteCountriesWMSSettings(dir_.Path(), R"({"Title": "Countries"})");
    ASSERT_TRUE(server_.Start(config)) << server_.Output();
  }
  void TearDown() override { QzInstallHostConfiguration(nullptr); }

  // The conversion runs in this process, whose host configuration allows only `hosts`.
  ComPtr<ICIMMapDocument> Convert(webmaptest::Converter& converter, const wchar_t* hosts) {
    auto configuration = std::make_shared<HostConfiguration>();
    HostConfiguration::SetProperty(configuration->environmentProperties, L"AllowedFetchHosts", Variant(hosts));
    QzInstallHostConfiguration(configuration);
    const std::wstring url =
        L"http://127.0.0.1:" + std::to_wstring(server_.Port()) + L"/services/Countries/MapServer/WMSServer";
    const std::wstring webMap = L"{\"version\":\"2.31\",\"operationalLayers\":[{\"id\":\"wms1\",\"title\":\"Countries WMS\","
                                L"\"layerType\":\"WMS\",\"url\":\"" + url + L"\",\"version\":\"1.3.0\"}]}";
    ComPtr<ICIMMapDocument> document;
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
  ComPtr<ICIMMapDocument> document = Convert(converter, L"wms.example.test");
  ASSERT_TRUE(document);
  ASSERT_EQ(1u, converter->Messages().size());
  EXPECT_EQ(L"Skipping unsupported layer.", converter->Messages()[0].text.str());
  EXPECT_EQ(std::string::npos, webmaptest::StableJSON(document.get()).find("CIMWMSLayer"));
}

}  // namespace
