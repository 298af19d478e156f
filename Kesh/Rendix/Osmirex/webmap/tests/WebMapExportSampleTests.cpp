// The web map export through the real layer writers: the sample map document against its golden web map,
// and sample web maps imported and exported again.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Modelra/ProjectDocument.h>
#include <Qzbase/ClassRegistry.h>
#include <TestSupport.h>

#include "WebMapTestSupport.h"
#include "webmap/WebMapResolver.h"

namespace {

namespace fs = std::filesystem;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using webmaptest::Converter;
using webmaptest::ParseObject;

std::string ReadText(const fs::path& path) {
  // Binary mode keeps line ends as they are in the file, which matters for the comparison with the
  // golden text. A file that cannot be opened gives an empty text, so the failure appears in the
  // caller's checks.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text stripped of the checkout's own folder, which varies between machines.
std::string WithoutFolder(std::string text, const std::string& folder) {
  // Searching for an empty text succeeds at position 0 every time, so the check on the folder is
  // what lets the loop end in that case.
  for (size_t at; !folder.empty() && (at = text.find(folder)) != std::string::npos;)
    text.replace(at, folder.size(), "SAMPLES");
  return text;
}

// Generated layer ids numbered by first appearance, so that runs compare equal.
std::string StableIds(const std::string& json) {
  // An id is 32 hexadecimal digits in capitals. If one id appears, then another, then the first
  // again, the text gets ID1, ID2, ID1: repeats keep their number, so references between layers
  // are still compared.
  const std::regex id("[0-9A-F]{32}");
  std::vector<std::string> seen;
  std::string out;
  size_t last = 0;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), id); it != std::sregex_iterator(); ++it) {
    // For an id not seen before, the search ends at the size of the list, which is exactly the
    // index it takes when it is added on the next line.
    const size_t index = std::find(seen.begin(), seen.end(), it->str()) - seen.begin();
    if (index == seen.size()) seen.push_back(it->str());
    out += json.substr(last, static_cast<size_t>(it->position()) - last) + "ID" + std::to_string(index + 1);
    last = static_cast<size_t>(it->position() + it->length());
  }
  // The text after the last id still has to be added; with no id at all this is the whole input.
  return out + json.substr(last);
}

// Layer and table objects cut down to the keys that place them ("id", "title", "layerType", a non-empty "url"): the
// document's own keys are compared whole, the layer writers' keys are theirs to test.
void ReduceEntries(const JSONObj& holder, const wchar_t* name) {
  const JSONArr entries = holder.GetArray(name);
  for (LONG i = 0; i < entries.GetCount(); ++i) {
    JSONObj entry = entries.GetObj(i);
    // The members are walked from the last to the first because removing one moves the later ones
    // down. Going forwards would skip the member after each removed one.
    for (LONG m = entry.GetMemberCount() - 1; m >= 0; --m) {
      BString key;
      entry.GetMemberAt(m, key.Out());
      // An empty "url" is removed like the other keys. A group's "layers" is not in the list
      // either, so members of groups do not take part in the golden comparison.
      const bool kept = key.str() == L"id" || key.str() == L"title" || key.str() == L"layerType" ||
                        (key.str() == L"url" && !entry.GetString(L"url").IsEmpty());
      if (!kept) entry.RemoveProperty(key.c_str());
    }
  }
}

TEST(WebMapExportSample, CountriesDocumentGivesItsGoldenWebMap) {
  ComPtr<IProjectDocument> project;
  ASSERT_EQ(QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, project.OutVoid()), S_OK);
  const fs::path samples = ovra::test::SamplesDir();
  ASSERT_EQ(project->Open((samples / "countries.msd").wstring().c_str(), 0), S_OK);
  ComPtr<ICIMMapDocument> document;
  ASSERT_EQ(project->get_Document(document.GetAddressOf()), S_OK);
  ComPtr<IUnknown> resolver;
  // The resolver is given the document, the project as a repository and the samples folder. That
  // folder can appear in the written texts, which is why it is replaced before the comparison.
  ASSERT_EQ(ovra::CreateDocumentMapResolver(document.get(), project.As<ICIMRepository>().get(),
                                            samples.wstring().c_str(), resolver.GetAddressOf()),
            S_OK);
  Converter converter;
  ComPtr<IJSONObject> webMap;
  ASSERT_EQ(converter.converter->ConvertCIMMapToWebMap(document.get(), resolver.get(), webMap.GetAddressOf()), S_OK);
  const JSONObj json(webMap.get());
  // The wrapper and webMap refer to one object, so the reduction also shows in the text made from
  // webMap further down.
  ReduceEntries(json, L"operationalLayers");
  ReduceEntries(json, L"tables");
  ReduceEntries(json.GetChild(L"baseMap"), L"baseMapLayers");
  BString text;
  ASSERT_EQ(webMap->ToJSONString(text.Out()), S_OK);
  // Both replacements are needed for a stable result: the folder depends on the machine, and the
  // generated ids differ from run to run.
  const std::string actual = StableIds(WithoutFolder(text.ToUtf8(), samples.string()));
  const fs::path golden = ovra::test::SourceDir() / "Kesh/Rendix/Osmirex/webmap/tests/golden/countries-webmap.json";
  // The golden file ends with a line break that the JSON text does not have, so one is added here.
  EXPECT_EQ(actual + "\n", ReadText(golden));
}

// The "url" (else "styleUrl") of every layer object, in order.
std::vector<std::wstring> URLs(const JSONArr& layers) {
  std::vector<std::wstring> urls;
  for (LONG i = 0; i < layers.GetCount(); ++i) {
    const JSONObj layer = layers.GetObj(i);
    // The fallback applies when "url" is missing or empty. A layer with neither key adds an empty
    // text, so the lists still line up by position.
    BString url = layer.GetString(L"url");
    if (url.IsEmpty()) url = layer.GetString(L"styleUrl");
    urls.push_back(url.str());
  }
  return urls;
}

TEST(WebMapExportSample, ImportedWebMapsExportTheirLayersInOrder) {
  for (const char* name : {"basemap-reference", "vector-tiles", "kml", "feature-layer-by-url"}) {
    const std::string json = ReadText(ovra::test::SamplesDir() / "webmaps" / (std::string(name) + ".json"));
    ComPtr<IJSONObject> original = ParseObject(ole::FromUtf8(json).c_str());
    // One converter does both the import and the export, so this also covers a converter that is
    // used again in the other direction.
    Converter converter;
    ComPtr<ICIMMapDocument> document;
    ASSERT_EQ(converter.converter->ConvertWebMapToCIM(original.get(), nullptr, document.GetAddressOf()), S_OK) << name;
    ComPtr<IJSONObject> exported;
    ASSERT_EQ(converter.converter->ConvertCIMMapToWebMap(document.get(), nullptr, exported.GetAddressOf()), S_OK);
    const JSONObj before(original.get()), after(exported.get());
    // Two empty lists would compare as equal, so a sample whose layers could not be read has to
    // stop the test here.
    ASSERT_GT(before.GetArray(L"operationalLayers").GetCount(), 0) << name;
    // The export turns the map's top-first list into a bottom-first one, so the order matches the
    // original only if the import turned it round as well.
    EXPECT_EQ(URLs(after.GetArray(L"operationalLayers")), URLs(before.GetArray(L"operationalLayers")))
        << name << ": " << JSONObj(exported.get()).ToJSONString().ToUtf8();
  }
}

}  // namespace

namespace {

// The CIM JSON of a map property, or "<none>".
std::string PropertyJSON(IUnknown* object) {
  ComPtr<ICIMObject> cim = ComPtr<IUnknown>(object).As<ICIMObject>();
  BString text;
  // A null object, one that is not a CIM object and a failed call all give the same text. Two maps
  // that both lack a colour therefore compare as equal.
  if (!cim || cim->ToJSON(text.Out()) != S_OK) return "<none>";
  return text.ToUtf8();
}

ComPtr<ICIMMapDefinition> FirstMap(ICIMMapDocument* document) {
  ComPtr<IArrayOfCIMDefinition> maps;
  ComPtr<ICIMDefinition> first;
  // A missing document, a failed call, a missing list and an empty list all end in null, which the
  // caller has to check before using the result.
  if (!document || document->get_MapDefinitions(maps.GetAddressOf()) != S_OK || !maps ||
      FAILED(maps->get_Item(0, first.GetAddressOf())))
    return nullptr;
  return Kesh::As<ICIMMapDefinition>(first.get());
}

// The widgets fixture imported, exported and imported again keeps its map-level settings.
TEST(WebMapExportSample, WidgetsFixtureSurvivesARoundTrip) {
  const std::string json = ReadText(ovra::test::SamplesDir() / "webmaps/widgets-and-search.json");
  ComPtr<IJSONObject> original = ParseObject(ole::FromUtf8(json).c_str());
  // Each step has its own converter, so nothing remembered from one conversion can help the next.
  // What survives must have gone through the exported JSON.
  Converter first, second, third;
  ComPtr<ICIMMapDocument> imported, reimported;
  ASSERT_EQ(first.converter->ConvertWebMapToCIM(original.get(), nullptr, imported.GetAddressOf()), S_OK);
  ComPtr<IJSONObject> exported;
  ASSERT_EQ(second.converter->ConvertCIMMapToWebMap(imported.get(), nullptr, exported.GetAddressOf()), S_OK);
  BString text;
  ASSERT_EQ(exported->ToJSONString(text.Out()), S_OK);
  ASSERT_EQ(third.converter->ConvertWebMapToCIM(exported.get(), nullptr, reimported.GetAddressOf()), S_OK);
  ComPtr<ICIMMapDefinition> a = FirstMap(imported.get()), b = FirstMap(reimported.get());
  // The getters below are called on both pointers, so the test must stop here if either map is
  // missing.
  ASSERT_TRUE(a && b);
  BString srA, srB, extentA, extentB;
  a->get_SpatialReference(srA.Out());
  b->get_SpatialReference(srB.Out());
  // The references are compared as texts, so a change in spelling or key order counts as a
  // difference too. The exported JSON is printed to show at which step a value was lost.
  EXPECT_EQ(srA.str(), srB.str()) << text.ToUtf8();
  a->get_DefaultExtent(extentA.Out());
  b->get_DefaultExtent(extentB.Out());
  EXPECT_EQ(extentA.str(), extentB.str());
  ComPtr<ICIMColor> colorA, colorB;
  a->get_BackgroundColor(colorA.GetAddressOf());
  b->get_BackgroundColor(colorB.GetAddressOf());
  EXPECT_EQ(PropertyJSON(colorA.get()), PropertyJSON(colorB.get()));
  // The bookmarks come back by name and place.
  auto viewA = Kesh::As<ICIMMap>(a.get()), viewB = Kesh::As<ICIMMap>(b.get());
  ComPtr<IArrayOfCIMBookmark> bookmarksA, bookmarksB;
  viewA->get_Bookmarks(bookmarksA.GetAddressOf());
  viewB->get_Bookmarks(bookmarksB.GetAddressOf());
  LONG countA = 0, countB = 0;
  ASSERT_TRUE(bookmarksA && bookmarksB) << text.ToUtf8();
  bookmarksA->get_Count(&countA);
  bookmarksB->get_Count(&countB);
  // The loop uses one index for both lists, so unequal counts have to end the test before it
  // starts.
  ASSERT_EQ(countA, countB);
  for (LONG i = 0; i < countA; ++i) {
    ComPtr<ICIMBookmark> one, two;
    bookmarksA->get_Item(i, one.GetAddressOf());
    bookmarksB->get_Item(i, two.GetAddressOf());
    BString nameA, nameB, placeA, placeB;
    one->get_Name(nameA.Out());
    two->get_Name(nameB.Out());
    EXPECT_EQ(nameA.str(), nameB.str());
    // The location is compared as the text the bookmark returns, so the place must come back
    // exactly, without a tolerance for rounding.
    one->get_Location(placeA.Out());
    two->get_Location(placeB.Out());
    EXPECT_EQ(placeA.str(), placeB.str());
  }
}

}  // namespace
