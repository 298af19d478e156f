/*
 * Checks helpers that build layer documents and find layers in them, make repository paths, keep
 * pairs of path and item id, and read the URLs of scene services. Layers are created through the
 * class registry and told apart by their URI, so most comparisons come down to URI strings. The
 * scene layer tests put a URL into a service connection and check which feature layer or ids come
 * out of it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Mervel/IndexedSceneLayerUtil.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/TolvexUtil.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. A failed creation is reported here, and the caller gets the empty
// pointer.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> object;
  EXPECT_EQ(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid()), S_OK);
  return object;
}

ComPtr<ICIMLayerDefinition> Layer(const wchar_t* uri) {
  auto layer = Make<ICIMLayerDefinition>(CLSID_CIMRasterLayer);
  layer->put_URI(uri);
  return layer;
}

// A null layer gives an empty string, so a failed lookup shows as a mismatch and not as a crash.
std::wstring URIOf(ICIMLayerDefinition* layer) {
  BString uri;
  if (layer) layer->get_URI(&uri);
  return uri.str();
}

// A wrapped layer comes first in the document's definitions and alone in its layer list; the companions
// follow in order, and the walk over the document visits them in that order.
TEST(LayerUtil, WrapFindAndWalk) {
  auto extras = Make<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
  // The layer is a temporary, so after this line the array is what keeps b.json alive.
  extras->Add(Layer(L"CIMPATH=b.json").As<ICIMDefinition>().get());
  auto document = Kesh::LayerUtil::WrapInLayerDocument(Layer(L"CIMPATH=a.json").get(), extras.get());
  ASSERT_TRUE(document);
  SAFEARRAY* list = nullptr;
  ASSERT_EQ(document->get_Layers(&list), S_OK);
  EXPECT_EQ(Kesh::TextsOf(list), std::vector<std::wstring>{L"CIMPATH=a.json"});
  std::vector<std::wstring> visited;
  Kesh::LayerUtil::ForEachLayer(document.get(), [&](ICIMLayerDefinition* layer) {
    visited.push_back(URIOf(layer));
    return true;
  });
  EXPECT_EQ(visited, (std::vector<std::wstring>{L"CIMPATH=a.json", L"CIMPATH=b.json"}));
  ComPtr<IArrayOfCIMDefinition> definitions;
  document->get_LayerDefinitions(definitions.GetAddressOf());
  EXPECT_EQ(URIOf(Kesh::LayerUtil::FindLayerDefinition(L"CIMPATH=b.json", definitions.get()).get()), L"CIMPATH=b.json");
  // A path that no definition has gives an empty pointer.
  EXPECT_FALSE(Kesh::LayerUtil::FindLayerDefinition(L"CIMPATH=c.json", definitions.get()));
  EXPECT_FALSE(Kesh::LayerUtil::WrapInLayerDocument(nullptr, nullptr));

  // Basemap and reference layers start collapsed.
  auto layer = Layer(L"CIMPATH=x.json");
  EXPECT_TRUE(Kesh::LayerUtil::GetDefaultExpansion(layer.get()));
  layer->put_MapLayerType(2);
  EXPECT_FALSE(Kesh::LayerUtil::GetDefaultExpansion(layer.get()));
  EXPECT_EQ(Kesh::LayerUtil::GetMapLayerType(layer.get()), 2);
}

TEST(LayerUtil, RepositoryPathsAndTolvexPairs) {
  const std::wstring first = Kesh::RepositoryUtil::CreateGUIDRepositoryPath(nullptr);
  const std::wstring inFolder = Kesh::RepositoryUtil::CreateGUIDRepositoryPath(L"layers");
  // The prefix has 8 characters, the GUID 32 digits without dashes, and 5 more make room for an
  // extension such as .json: 45 in all.
  EXPECT_EQ(first.size(), std::wstring(L"CIMPATH=").size() + 32 + 5);
  EXPECT_TRUE(Kesh::RepositoryUtil::IsCIMPath(first.c_str()));
  EXPECT_EQ(inFolder.rfind(L"CIMPATH=layers/", 0), 0u);
  // Two calls with the same argument must differ, since each path carries a new GUID.
  EXPECT_NE(first, Kesh::RepositoryUtil::CreateGUIDRepositoryPath(nullptr));

  Kesh::TolvexUtil::PathHelper paths;
  paths.InsertCIMPathAndItemId(L"CIMPATH=a.json", L"one");
  paths.InsertCIMPathAndItemId(L"CIMPATH=a.json", L"two");
  paths.InsertCIMPathAndItemId(L"", L"three");
  // Three inserts leave one pair: the second id replaces the first for the same path, and an empty
  // path is not kept.
  EXPECT_EQ(paths.Pairs().size(), 1u);
  EXPECT_EQ(paths.FindItemId(L"CIMPATH=a.json"), L"two");
  paths.Reset();
  EXPECT_TRUE(paths.Pairs().empty());
}

// The associated feature layer of a hosted scene layer lies in the same service's feature service; scene
// connections that name no layer, or other connections, have none.
TEST(IndexedSceneLayerUtil, AssociatedFeatureLayerOfSceneServices) {
  // A null feature means that S_FALSE is expected. The rows cover the number with and without
  // layers before it, a query string that is dropped, a service name in lower case, and a slash at
  // the end; the last two name no layer or no scene service.
  struct Case {
    const wchar_t* url;
    const wchar_t* feature;
  } cases[] = {
      {L"https://h/server/rest/services/Hosted/City/SceneServer/layers/3", L"https://h/server/rest/services/Hosted/City/FeatureServer/3"},
      {L"https://h/services/City/SceneServer/0?token=x", L"https://h/services/City/FeatureServer/0"},
      {L"https://h/services/City/sceneserver/layers/1/", L"https://h/services/City/FeatureServer/1"},
      {L"https://h/services/City/SceneServer", nullptr},
      {L"https://h/services/City/MapServer/0", nullptr},
  };
  for (const Case& c : cases) {
    auto scene = Make<ICIMIndexedSceneLayerDefinition>(CLSID_CIMSceneServiceLayer);
    auto service = Make<ICIMQVSServiceConnection>(CLSID_CIMQVSServiceConnection);
    service->put_URL(c.url);
    scene->putref_DataConnection(service.As<ICIMDataConnection>().get());
    ComPtr<ICIMLayerDefinition> feature;
    HRESULT hr = Kesh::IndexedSceneLayerUtil::CreateAssociatedFeatureLayer(scene.get(), feature);
    if (!c.feature) {
      EXPECT_EQ(hr, S_FALSE) << ole::ToUtf8(c.url);
      EXPECT_FALSE(feature);
      // There is no feature layer to look into, so the checks below are skipped.
      continue;
    }
    ASSERT_EQ(hr, S_OK) << ole::ToUtf8(c.url);
    // The URL sits three steps down: feature layer, its table, the table's data connection.
    ComPtr<ICIMDisplayTableDefinition> table;
    feature.As<ICIMFeatureLayerDefinition>()->get_FeatureTable(table.GetAddressOf());
    ComPtr<ICIMDataConnection> connection;
    table->get_DataConnection(connection.GetAddressOf());
    BString url;
    connection.As<ICIMQVSServiceConnection>()->get_URL(&url);
    EXPECT_EQ(url.str(), c.feature);
    // The new layer also gets a repository path of its own as URI.
    EXPECT_TRUE(Kesh::RepositoryUtil::IsCIMPath(URIOf(feature.get()).c_str()));
  }
  // A scene layer without any connection counts as having no associated layer, S_FALSE, while a
  // null scene is an error.
  auto package = Make<ICIMIndexedSceneLayerDefinition>(CLSID_CIMSceneServiceLayer);
  ComPtr<ICIMLayerDefinition> none;
  EXPECT_EQ(Kesh::IndexedSceneLayerUtil::CreateAssociatedFeatureLayer(package.get(), none), S_FALSE);
  EXPECT_EQ(Kesh::IndexedSceneLayerUtil::CreateAssociatedFeatureLayer(nullptr, none), E_POINTER);
}

// The second integer of a scene connection is the layer's id among its building's sublayers.
TEST(IndexedSceneLayerUtil, ConnectionInfoGivesTheSublayerId) {
  // The sublayer number wins where there is one (12), else the layer number is given (7), and
  // without either the id is -1. The file URL shows that a connection which is no service still
  // succeeds, with its flag false.
  struct Case {
    const wchar_t* url;
    bool service;
    LONG sublayer;
  } cases[] = {
      {L"https://h/services/City/SceneServer/layers/0/sublayers/12", true, 12},
      {L"https://h/services/City/SceneServer/layers/7", true, 7},
      {L"https://h/services/City/SceneServer", true, -1},
      {L"file:/data/city.slpk", false, -1},
  };
  for (const Case& c : cases) {
    auto service = Make<ICIMQVSServiceConnection>(CLSID_CIMQVSServiceConnection);
    service->put_URL(c.url);
    std::wstring url;
    // The ids start at -5 rather than -1, and the flag below starts as the opposite of what is
    // expected, so an output that was never written cannot pass for a right answer.
    LONG layerId = -5, sublayerId = -5;
    bool isService = !c.service;
    ASSERT_EQ(Kesh::IndexedSceneLayerUtil::GetConnectionInfo(service.As<ICIMDataConnection>().get(), url, layerId,
                                                             isService, sublayerId),
              S_OK)
        << ole::ToUtf8(c.url);
    EXPECT_EQ(isService, c.service) << ole::ToUtf8(c.url);
    EXPECT_EQ(sublayerId, c.sublayer) << ole::ToUtf8(c.url);
  }
}

}  // namespace
