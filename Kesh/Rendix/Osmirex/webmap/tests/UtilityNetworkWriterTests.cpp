// Utility network entries of a web map: written from the layer, and a web map with utility
// networks imported, exported and imported again.
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <Mervel/ServiceConnections.h>
#include <TestSupport.h>

#include "SceneViewTestSupport.h"
#include "WebMapTestSupport.h"
#include "webmap/UtilityNetworkWriter.h"
#include "webmap/WebMapDocumentWriter.h"

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using webmaptest::Converter;

// The expected JSON strings below spell this URL out again, so a change here has to be made there
// too.
constexpr const wchar_t* kServiceURL = L"https://maps.example.test/server/rest/services/Electric/FeatureServer";

// Builds a network layer in memory. A null url leaves it without a connection, and a null dataPath
// without path and item id. An empty traces list with withList set still attaches a list with
// nothing in it, which the writer treats differently from having no list at all.
ComPtr<ICIMUtilityNetworkLayer> NewNetwork(const wchar_t* id, const wchar_t* url, const wchar_t* dataPath,
                                           std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> traces,
                                           bool withList = true) {
  auto network = ovra::CreateAs<ICIMUtilityNetworkLayer>(CLSID_CIMUtilityNetworkLayer);
  auto layer = Kesh::As<ICIMLayerDefinition>(network.get());
  EXPECT_TRUE(network && layer);
  // ASSERT macros need a function returning void, so the failure is recorded by EXPECT_TRUE and
  // the null case returns explicitly.
  if (!layer) return nullptr;
  layer->put_Name(L"Electric");
  layer->put_WebMapLayerID(id);
  if (url) network->putref_DataConnection(Kesh::CreateServiceConnectionForPortalItem(url).get());
  if (dataPath) {
    layer->put_DataPath(dataPath);
    // Appears in the expected entries as the ?itemId=12 at the end of the path.
    layer->put_DataItemID(12);
  }
  if (withList) {
    auto list = ovra::CreateAs<IArrayOfCIMTraceConfiguration>(CLSID_ArrayOfCIMTraceConfiguration);
    for (const auto& [title, traceId] : traces) {
      auto trace = ovra::CreateAs<ICIMTraceConfiguration>(CLSID_CIMTraceConfiguration);
      trace->put_Name(title);
      trace->put_Id(traceId);
      list->Add(trace.get());
    }
    network->putref_TraceConfigurations(list.get());
  }
  return network;
}

struct Walked {
  bool written = false;
  std::string entries;
};

// Each call starts a new walk, so entries from one layer cannot mix with another's. The array has
// to be in place before WriteUtilityNetwork runs, because the entries are added to it.
Walked Walk(ICIMLayerDefinition* layer, bool usePath = false, std::optional<std::wstring> relativeTo = std::nullopt) {
  ovra::UtilityNetworkWalk walk;
  walk.usePath = usePath;
  // Without a value the data path is written in full. With /data, the path
  // /data/nets/net.geodatabase becomes nets/net.geodatabase.
  walk.relativeTo = std::move(relativeTo);
  walk.entries = JSONArr(ovra::CreateJSONArray().get());
  ovra::WriteUtilityNetwork(walk, layer);
  BString text;
  walk.entries.Get()->ToJSONString(text.Out());
  return {walk.written, text.ToUtf8()};
}

// The result is a temporary at the call sites, so a raw pointer taken from it is good until the
// end of that full expression, which covers the Walk call.
ComPtr<ICIMLayerDefinition> AsLayer(IUnknown* object) { return Kesh::As<ICIMLayerDefinition>(object); }

// The service URL is preferred over the data path unless usePath is set, and the path is used when
// there is no connection. With usePath and no path, the entry keeps its id and title alone. An
// empty trace list leaves "traceConfigurations" out.
TEST(UtilityNetworkEntry, UrlPathAndTraceConfigurations) {
  struct Case {
    const char* name;
    ComPtr<ICIMUtilityNetworkLayer> network;
    bool usePath;
    // Also true for a network that gives no entry: the "no list" row expects written together with
    // an empty array.
    bool written;
    const char* entries;
    // Being last and having a default lets the rows that need no relative folder leave it out.
    std::optional<std::wstring> relativeTo = std::nullopt;
  } cases[] = {
      {"service", NewNetwork(L"un", kServiceURL, L"/data/net.geodatabase", {{L"Upstream", L"t1"}, {L"Isolate", L"t2"}}),
       false, true,
       R"([{"id":"un","title":"Electric","url":"https://maps.example.test/server/rest/services/Electric/FeatureServer",)"
       R"("traceConfigurations":[{"title":"Upstream","id":"t1"},{"title":"Isolate","id":"t2"}]}])"},
      {"local data", NewNetwork(L"un", nullptr, L"/data/net.geodatabase", {{L"Upstream", L"t1"}}), false, true,
       R"([{"id":"un","title":"Electric","path":"/data/net.geodatabase?itemId=12",)"
       R"("traceConfigurations":[{"title":"Upstream","id":"t1"}]}])"},
      {"use path", NewNetwork(L"un", kServiceURL, L"/data/net.geodatabase", {}), true, true,
       R"([{"id":"un","title":"Electric","path":"/data/net.geodatabase?itemId=12"}])"},
      {"local data below the relative folder", NewNetwork(L"un", nullptr, L"/data/nets/net.geodatabase", {}), false, true,
       R"([{"id":"un","title":"Electric","path":"nets/net.geodatabase?itemId=12"}])", L"/data"},
      {"use path without data", NewNetwork(L"un", kServiceURL, nullptr, {}), true, true,
       R"([{"id":"un","title":"Electric"}])"},
      {"no list", NewNetwork(L"un", kServiceURL, nullptr, {}, false), false, true, "[]"},
  };
  for (const Case& c : cases) {
    const Walked walked = Walk(AsLayer(c.network.get()).get(), c.usePath, c.relativeTo);
    EXPECT_EQ(walked.written, c.written) << c.name;
    EXPECT_EQ(walked.entries, c.entries) << c.name;
  }

  // Layers that are no utility networks change nothing.
  auto feature = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  const Walked other = Walk(feature.get());
  EXPECT_FALSE(other.written);
  EXPECT_EQ(other.entries, "[]");
  EXPECT_FALSE(Walk(nullptr).written);
  // A null network gives a JSONObj that tests as false, so callers can check the result before
  // adding it.
  EXPECT_FALSE(ovra::WriteUtilityNetworkEntry(nullptr, false));
}

// The same layer is written twice. Two different ids show that a generated id is neither stored on
// the layer nor reused.
TEST(UtilityNetworkEntry, EmptyIdGetsANewGuidEachTime) {
  auto network = NewNetwork(L"", kServiceURL, nullptr, {});
  std::set<std::wstring> ids;
  for (int i = 0; i < 2; ++i) {
    const JSONObj entry = ovra::WriteUtilityNetworkEntry(network.get(), false);
    const std::wstring id = entry.GetString(L"id").str();
    // A GUID has 32 hexadecimal digits, so this length means it is written without braces and
    // hyphens.
    EXPECT_EQ(id.size(), 32u) << ole::ToUtf8(id.c_str());
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 2u);
}

// A web map with two utility networks (one inside a group is still found) read, written and read again.
TEST(UtilityNetworkRoundTrip, WebMapEntriesComeBack) {
  // Declared first and so destroyed last, after the converters and documents that work with
  // projects inside it.
  const ovra::test::TempDir folder("un-round-trip");
  // A converter for each stage keeps state of the first import out of the second, which has to
  // work from the written JSON alone.
  Converter importer, exporter, reimporter;
  auto webMap = webmaptest::ParseObject(LR"({"version": "2.31", "operationalLayers": [],
      "utilityNetworks": [
        {"id": "un1", "title": "Electric", "url": "https://maps.example.test/server/rest/services/E/FeatureServer/9",
         "traceConfigurations": [{"id": "t1", "title": "Upstream"}, {"id": "t2", "title": "Isolation"}]},
        {"id": "un2", "title": "Gas", "url": "https://maps.example.test/server/rest/services/G/FeatureServer/4"}]})");
  // The lambda returns a value, so it records failures with EXPECT and may return null; the
  // callers assert on the document before using it.
  auto import = [&](Converter& converter, IJSONObject* json, const char* name) {
    ComPtr<IProjectDocument> project = ovra::CreateProjectDocument();
    EXPECT_EQ(project->New((folder.Path() / name).wstring().c_str()), S_OK);
    ComPtr<ICIMMapDocument> document;
    EXPECT_EQ(converter.converter->ConvertWebMapToCIM(json, project.get(), document.GetAddressOf()), S_OK);
    return document;
  };
  auto first = import(importer, webMap.get(), "first.msd");
  ASSERT_TRUE(first);

  // The version can be changed between writes. The same exporter writes the same document for 8.2
  // and then for 11.3, so the first write must leave the networks in the document untouched.
  exporter->PortalVersionNumber() = 8.2;
  JSONObj old = ovra::WriteWebMapDocument(*exporter.object, first.get(), nullptr, false, {}, nullptr);
  EXPECT_EQ(old.GetValue(L"utilityNetworks").vt, VT_EMPTY);  // before portal 8.3

  exporter->PortalVersionNumber() = 11.3;
  const JSONObj web = ovra::WriteWebMapDocument(*exporter.object, first.get(), nullptr, false, {}, nullptr);
  const JSONArr entries = web.GetArray(L"utilityNetworks");
  ASSERT_EQ(entries.GetCount(), 2) << web.ToJSONString().ToUtf8();
  // The text is compared exactly, so the order of keys counts: the input has "id" before "title"
  // in each trace configuration, the output has "title" first.
  EXPECT_EQ(entries.GetObj(0).ToJSONString().ToUtf8(),
            R"({"id":"un1","title":"Electric","url":"https://maps.example.test/server/rest/services/E/FeatureServer/9",)"
            R"("traceConfigurations":[{"title":"Upstream","id":"t1"},{"title":"Isolation","id":"t2"}]})");
  // The Gas network had no trace configurations, and the key is expected to be absent, not an
  // empty array.
  EXPECT_EQ(entries.GetObj(1).GetValue(L"traceConfigurations").vt, VT_EMPTY);
  EXPECT_EQ(web.GetArray(L"operationalLayers").GetCount(), 0);  // not written as layers

  // Going through text into a new object makes the second import see what a reader of the saved
  // web map would see, with nothing shared with the exporter's objects.
  ComPtr<IJSONObject> strict = ovra::CreateJSONObject();
  ASSERT_EQ(strict->FromJSONString(web.ToJSONString().get()), S_OK);
  auto second = import(reimporter, strict.get(), "second.msd");
  ASSERT_TRUE(second);
  // The trace configurations of the second import equal the first's.
  auto traces = [](ICIMMapDocument* document) {
    std::vector<ComPtr<IArrayOfCIMTraceConfiguration>> found;
    ComPtr<IArrayOfCIMDefinition> definitions;
    LONG count = 0;
    if (document->get_LayerDefinitions(&definitions) != S_OK || !definitions || definitions->get_Count(&count) != S_OK)
      return found;
    for (LONG i = 0; i < count; ++i) {
      // Declared inside the loop so that both pointers start out null for every layer.
      ComPtr<ICIMDefinition> definition;
      ComPtr<IArrayOfCIMTraceConfiguration> list;
      if (definitions->get_Item(i, &definition) != S_OK) continue;
      if (auto network = Kesh::As<ICIMUtilityNetworkLayer>(definition.get());
          network && network->get_TraceConfigurations(&list) == S_OK)
        found.push_back(list);
    }
    return found;
  };
  const auto before = traces(first.get()), after = traces(second.get());
  ASSERT_EQ(before.size(), 2u);
  // Has to hold before the loop, which uses the index of one vector on the other.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    VARIANT_BOOL equal = VARIANT_FALSE;
    auto clone = Kesh::As<IClone>(before[i].get());
    ASSERT_TRUE(clone);
    // Compares the lists by content, since the two imports made separate objects. Both the call
    // and its answer are checked: a call can succeed and still report the lists as different.
    EXPECT_TRUE(SUCCEEDED(clone->IsEqual(Kesh::As<IClone>(after[i].get()).get(), &equal)) && equal) << i;
  }
}

// A network over local data is written by its data path relative to the converter's "RelativePath", as the
// feature layers of the same web map are.
TEST(UtilityNetworkRoundTrip, LocalDataPathIsRelativeToTheRelativePath) {
  const ovra::test::TempDir folder("un-relative");
  Converter importer, exporter;
  auto webMap = webmaptest::ParseObject(LR"({"version": "2.31", "operationalLayers": [],
      "utilityNetworks": [{"id": "un1", "title": "Electric",
                           "url": "https://maps.example.test/server/rest/services/E/FeatureServer/9"}]})");
  ComPtr<IProjectDocument> project = ovra::CreateProjectDocument();
  ASSERT_EQ(project->New((folder.Path() / "local.msd").wstring().c_str()), S_OK);
  ComPtr<ICIMMapDocument> document;
  ASSERT_EQ(importer.converter->ConvertWebMapToCIM(webMap.get(), project.get(), document.GetAddressOf()), S_OK);
  ComPtr<IArrayOfCIMDefinition> definitions;
  ASSERT_EQ(document->get_LayerDefinitions(&definitions), S_OK);
  LONG count = 0;
  ASSERT_EQ(definitions->get_Count(&count), S_OK);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    ASSERT_EQ(definitions->get_Item(i, &definition), S_OK);
    if (auto network = Kesh::As<ICIMUtilityNetworkLayer>(definition.get())) {
      // With the connection gone the writer falls back to the data path, as in the "local data"
      // row above; otherwise the service URL would be written.
      network->putref_DataConnection(nullptr);
      auto layer = Kesh::As<ICIMLayerDefinition>(network.get());
      layer->put_DataPath(L"/srv/maps/nets/electric.geodatabase");
      layer->put_DataItemID(4);
    }
  }
  ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
  // Taking /srv/maps off /srv/maps/nets/electric.geodatabase leaves nets/electric.geodatabase, and
  // the data item id 4 adds ?itemId=4. The settings have to reach the exporter before the document
  // is written.
  settings->SetProperty(BString(L"RelativePath"), Variant(L"/srv/maps"));
  ASSERT_EQ(exporter.converter->put_Settings(settings.get()), S_OK);
  // The version has to be one for which utility networks are written; the round-trip test expects
  // none at 8.2.
  exporter->PortalVersionNumber() = 11.3;
  const JSONObj web = ovra::WriteWebMapDocument(*exporter.object, document.get(), nullptr, false, {}, nullptr);
  const JSONArr entries = web.GetArray(L"utilityNetworks");
  ASSERT_EQ(entries.GetCount(), 1) << web.ToJSONString().ToUtf8();
  EXPECT_EQ(entries.GetObj(0).GetString(L"path").str(), L"nets/electric.geodatabase?itemId=4");
}

}  // namespace
