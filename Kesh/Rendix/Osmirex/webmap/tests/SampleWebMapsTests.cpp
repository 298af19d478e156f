#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <TestSupport.h>

#include "WebMapTestSupport.h"

namespace {

namespace fs = std::filesystem;
using webmaptest::Converter;
using webmaptest::ParseObject;
using webmaptest::StableJSON;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::wstring Wide(const std::string& text) {
  std::wstring wide;
  for (unsigned char c : text) wide += static_cast<wchar_t>(c);
  return wide;
}

// The sample web maps convert to their golden documents (repository GUIDs numbered) with the expected
// messages. The tile package's base folder is a temporary one holding packages/countries.tpk.
TEST(SampleWebMaps, ConvertToTheirGoldenDocuments) {
  struct Case {
    const char* name;
    std::vector<std::string> messages;
  } cases[] = {
      {"vector-tiles", {}},
      {"kml", {}},
      {"tile-package", {}},
      // A map has no ground for the elevation layer of its basemap: it is left out with the warning.
      {"basemap-reference", {"Skipping unsupported layer."}},
      {"feature-layer-by-url", {}},
  };
  ovra::test::TempDir base;
  fs::create_directories(base / "packages");
  std::ofstream(base / "packages/countries.tpk") << "package";
  for (const Case& c : cases) {
    Converter converter;
    ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
    settings->SetProperty(BString(Kesh::WebMapConstants::c_baseUri), Variant(Wide(base.Path().string() + "/").c_str()));
    ASSERT_EQ(converter.converter->put_Settings(settings.get()), S_OK);
    const std::string json = ReadText(ovra::test::SamplesDir() / "webmaps" / (std::string(c.name) + ".json"));
    ASSERT_FALSE(json.empty()) << c.name;
    ComPtr<ICIMMapDocument> document;
    ASSERT_EQ(converter.converter->ConvertWebMapToCIM(ParseObject(Wide(json).c_str()).get(), nullptr,
                                                      document.GetAddressOf()),
              S_OK)
        << c.name;
    std::string actual = StableJSON(document.get());
    // The package lies in a new folder each run.
    for (size_t at; (at = actual.find(base.Path().string())) != std::string::npos;)
      actual.replace(at, base.Path().string().size(), "BASE");
    const fs::path golden = ovra::test::SourceDir() / "Kesh/Rendix/Osmirex/webmap/tests/golden" /
                            ("sample-" + std::string(c.name) + ".json");
    EXPECT_EQ(actual, ReadText(golden)) << c.name;
    std::vector<std::string> messages;
    for (const auto& message : converter->Messages()) messages.push_back(BString(message.text).ToUtf8());
    EXPECT_EQ(messages, c.messages) << c.name;
  }
}

}  // namespace
