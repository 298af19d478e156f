// The sample web scenes and a web map with widgets and search convert to their golden documents; slide
// thumbnails are stored in the repository as the PNG images of the data URLs and named by the path
// array; copies compare equal.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gdal.h>
#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Qzbase/Base64.h>
#include <Qzbase/IClone.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <TestSupport.h>

#include "EngineDrawingSupport.h"
#include "DecodedImageSize.h"
#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;
using ovra::test::ReadText;
using webmaptest::Converter;
using webmaptest::ParseObject;
using webmaptest::StableJSON;

std::wstring Wide(const std::string& text) { return ole::FromUtf8(text); }

// The stable CIM JSON with the feature collections' dataset names (new GUIDs each run) numbered too.
std::string GoldenJSON(IUnknown* document) {
  const std::string json = StableJSON(document);
  const std::regex dataset("T?[0-9A-F]{32}");
  std::vector<std::string> seen;
  std::string out;
  size_t last = 0;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), dataset); it != std::sregex_iterator(); ++it) {
    const size_t index = std::find(seen.begin(), seen.end(), it->str()) - seen.begin();
    if (index == seen.size()) seen.push_back(it->str());
    out += json.substr(last, static_cast<size_t>(it->position()) - last) + "DATASET" + std::to_string(index + 1);
    last = static_cast<size_t>(it->position() + it->length());
  }
  return out + json.substr(last);
}

// The base64 payloads of the scene's thumbnail data URLs, in order.
std::vector<std::string> ThumbnailPayloads(const std::string& json) {
  std::vector<std::string> payloads;
  const std::string prefix = "data:image/png;base64,";
  for (size_t at = json.find(prefix); at != std::string::npos; at = json.find(prefix, at + 1)) {
    const size_t start = at + prefix.size();
    payloads.push_back(json.substr(start, json.find('"', start) - start));
  }
  return payloads;
}


TEST(SampleWebScenes, ConvertToTheirGoldenDocuments) {
  QzRegisterGdalDrivers();
  // A dated light keeps the host's zone.
  const webmaptest::ScopedTimeZone zone("Europe/Berlin");
  for (const char* name : {"global-scene", "local-scene"}) {
    SCOPED_TRACE(name);
    const std::string json = ReadText(ovra::test::SamplesDir() / "webscenes" / (std::string(name) + ".json"));
    ASSERT_FALSE(json.empty());
    Converter converter;
    ovra::test::TempDir folder;
    ComPtr<IProjectDocument> project = ovra::CreateProjectDocument();
    ASSERT_EQ(project->New((folder.Path() / "scene.msd").wstring().c_str()), S_OK);
    ComPtr<ICIMRepository> repository = Kesh::As<ICIMRepository>(project.get());
    ASSERT_TRUE(repository);
    ComPtr<ICIMMapDocument> document;
    ComPtr<IStringArray> paths;
    ASSERT_EQ(converter.converter->ConvertWebSceneToCIM(ParseObject(Wide(json).c_str()).get(), repository.get(),
                                                        document.GetAddressOf(), paths.GetAddressOf()),
              S_OK);
    const fs::path golden =
        ovra::test::SourceDir() / "Kesh/Rendix/Osmirex/webmap/tests/golden" / ("sample-" + std::string(name) + ".json");
    EXPECT_EQ(GoldenJSON(document.get()), ReadText(golden));
    for (const auto& message : converter->Messages()) ADD_FAILURE() << BString(message.text).ToUtf8();

    // Every thumbnail is in the repository with the bytes of its data URL, and the path array names it.
    ASSERT_TRUE(paths);
    LONG count = 0;
    paths->get_Count(&count);
    std::vector<std::string> stored;
    for (LONG i = 0; i < count; ++i) {
      BString path;
      paths->get_Element(i, path.Out());
      ComPtr<ICIMBinaryReference> reference;
      ASSERT_EQ(repository->GetBinaryReference(path.c_str(), reference.GetAddressOf()), S_OK) << path.ToUtf8();
      SAFEARRAY* data = nullptr;
      ASSERT_EQ(reference->get_Data(&data), S_OK);
      stored.emplace_back(static_cast<const char*>(data->pvData), data->rgsabound[0].cElements);
      SafeArrayDestroy(data);
    }
    for (const std::string& payload : ThumbnailPayloads(json)) {
      std::string bytes;
      ASSERT_TRUE(QzBase64Decode(payload, &bytes));
      EXPECT_NE(std::find(stored.begin(), stored.end(), bytes), stored.end());
      EXPECT_EQ(webmaptest::DecodedImageSize(bytes), (std::pair<int, int>{4, 4}));
    }

    // A copy and the document read back from its own JSON compare equal.
    ComPtr<IClone> clone = Kesh::As<IClone>(document.get()), copy;
    ASSERT_EQ(clone->Clone(copy.GetAddressOf()), S_OK);
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(clone->IsEqual(copy.get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    ComPtr<ICIMSerializer> serializer = ovra::CreateCIMSerializer();
    BString text;
    ComPtr<IUnknown> reopened;
    ASSERT_EQ(serializer->ToJSON(document.get(), text.Out()), S_OK);
    ASSERT_EQ(serializer->FromJSON(text.c_str(), reopened.GetAddressOf()), S_OK);
    equal = VARIANT_FALSE;
    EXPECT_EQ(clone->IsEqual(Kesh::As<IClone>(reopened.get()).get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
  }
}

// The web map road over the sample: bookmarks, range and floor infos, the widgets and the search reach
// the map as the golden document has them.
TEST(SampleWebScenes, WebMapWithWidgetsAndSearch) {
  const std::string json = ReadText(ovra::test::SamplesDir() / "webmaps/widgets-and-search.json");
  ASSERT_FALSE(json.empty());
  Converter converter;
  ovra::test::TempDir folder;
  ComPtr<IProjectDocument> project = ovra::CreateProjectDocument();
  ASSERT_EQ(project->New((folder.Path() / "map.msd").wstring().c_str()), S_OK);
  ComPtr<ICIMMapDocument> document;
  ASSERT_EQ(converter.converter->ConvertWebMapToCIM(ParseObject(Wide(json).c_str()).get(), project.get(),
                                                    document.GetAddressOf()),
            S_OK);
  EXPECT_EQ(GoldenJSON(document.get()),
            ReadText(ovra::test::SourceDir() / "Kesh/Rendix/Osmirex/webmap/tests/golden/sample-widgets-and-search.json"));
  for (const auto& message : converter->Messages()) ADD_FAILURE() << BString(message.text).ToUtf8();

  // The converted document, with its sliders, ranges and floors, opens in the engine and draws over
  // Europe, where its two capitals are.
  webmaptest::EnginePicture picture;
  size_t layers = 0;
  EXPECT_EQ(webmaptest::DrawInEngine(document, folder.Path() / "drawn.msd", {WKSEnvelope{-10, 35, 30, 60}, 200},
                                     &picture, &layers),
            S_OK);
  EXPECT_EQ(layers, 1u);
  EXPECT_EQ(picture.width, 200);
  EXPECT_EQ(picture.height, 100);
}

}  // namespace
