/*
 * Builds CIM layers and data connections in memory and checks which web layer kind each is
 * classified as and which layer type text that kind gives. Small builders make the connections, a
 * helper puts one where its layer keeps it, and a table pairs the layers with the expected
 * results. Further tests take connection strings apart, read the URL out of a connection and check
 * which URLs a converter accepts. Telling an integrated mesh takes an answer from a server, so a
 * fixture writes layer descriptions to a temporary folder and serves them on the loopback address.
 * The host must be listed before the classifier will ask it.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Mervel/MultidimensionalSource.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "LocalSiteTest.h"
#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/ConnectionStringTokens.h"
#include "webmap/LayerTypeClassification.h"

namespace {

using ovra::WebLayerKind;
using webmaptest::Converter;

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one. A failed creation is reported and gives null.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> object = ovra::CreateAs<I>(clsid);
  EXPECT_TRUE(object);
  return object;
}

// A null type leaves the service type unset, so that the kind has to be found from the URL. The
// default URL names no server type, so cases that keep it rest on the type alone.
ComPtr<ICIMDataConnection> ServerService(const wchar_t* type, const wchar_t* url = L"https://s.test/rest/services/A") {
  auto service = Make<ICIMQVSServiceConnection>(CLSID_CIMQVSServiceConnection);
  if (type) service->put_ServiceType(type);
  service->put_URL(url);
  return Kesh::As<ICIMDataConnection>(service.get());
}

// The factory number decides how the connection string is read, so a case picks its rule with it.
// With 18 the layer is WFS or an OGC API layer, while with 4 it is a plain feature layer.
ComPtr<ICIMDataConnection> Workspace(LONG factory, const wchar_t* connectionString, const wchar_t* dataset = L"") {
  auto connection = Make<ICIMDataConnection>(CLSID_CIMStandardDataConnection);
  connection->put_WorkspaceFactory(factory);
  connection->put_WorkspaceConnectionString(connectionString);
  connection->put_Dataset(dataset);
  return connection;
}

// A null argument leaves the property unset instead of storing an empty text, so a case can have a
// provider without a URL or a URL without a provider.
ComPtr<ICIMDataConnection> TileSource(const wchar_t* url, const wchar_t* provider, const wchar_t* style = nullptr) {
  auto tiled = Make<ICIMTiledServiceConnection>(CLSID_CIMTiledServiceConnection);
  if (url) tiled->put_URLTemplate(url);
  if (provider) tiled->put_Provider(provider);
  if (style) tiled->put_StyleCode(style);
  return Kesh::As<ICIMDataConnection>(tiled.get());
}

// A layer of the class, holding the connection where its kind keeps one.
ComPtr<ICIMLayerDefinition> Layer(REFCLSID clsid, ICIMDataConnection* connection = nullptr) {
  auto layer = Make<ICIMLayerDefinition>(clsid);
  if (!layer || !connection) return layer;
  // A feature layer does not hold its connection directly but in its feature table, so a table is
  // made for it first. Service layers take the connection themselves.
  if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(layer.get())) {
    auto table = Make<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
    table->putref_DataConnection(connection);
    feature->putref_FeatureTable(table.get());
  } else if (auto service = Kesh::As<ICIMServiceLayerDefinition>(layer.get())) {
    service->putref_DataConnection(connection);
  } else {
    // Other layers, such as annotation, take it through the data element. The result is checked
    // because a layer that silently stayed without a connection would be classified by the wrong
    // rule.
    EXPECT_EQ(Kesh::PutDataConnectionInDataElement(layer.get(), connection), S_OK);
  }
  return layer;
}

// With a null renderer this is the plain image service; a vector field renderer on the same
// connection turns it into the vector kind.
ComPtr<ICIMLayerDefinition> ImageLayerWith(ICIMRenderer* renderer) {
  ComPtr<ICIMLayerDefinition> layer = Layer(CLSID_CIMImageServiceLayer, ServerService(L"ImageServer").get());
  Kesh::As<ICIMImageServiceLayerDefinition>(layer.get())->putref_Renderer(renderer);
  return layer;
}

TEST(LayerTypeClassification, EveryRuleGivesItsKindAndLayerType) {
  // The same service type gives different kinds depending on the layer's class: "MapServer" is a
  // map service on a map image layer, a tiled one on a tiled service layer and a feature layer on
  // a feature layer. Case is ignored, as "mapserver" and "FEATURESERVER" show.
  struct Case {
    const char* name;
    // A function, so that each layer is built only when its turn comes in the loop and is released
    // before the next one is made.
    std::function<ComPtr<ICIMLayerDefinition>()> make;
    // Some kinds hang on a second value. The keyed tile provider gives hybrid for style "2",
    // aerial for "1" and Unrecognized for "9". With factory 18, "ogcapi=true" gives the OGC kind,
    // while "OGCAPI=FALSE", no such token and an empty string give WFS.
    WebLayerKind kind;
    // Two kinds can share a text: WMTS and web tiled layers both give "WebTiledLayer". The text
    // alone would not show a mix-up, so the kind is compared as well.
    const wchar_t* layerType;
  } cases[] = {
      {"scene", [] { return Layer(CLSID_CIMSceneServiceLayer); }, WebLayerKind::SceneService, L"ZintarSceneServiceLayer"},
      {"point cloud", [] { return Layer(CLSID_CIMPointCloudLayer); }, WebLayerKind::PointCloud, L"PointCloudLayer"},
      {"kml", [] { return Layer(CLSID_CIMKMLLayer); }, WebLayerKind::KML, L"KML"},
      {"empty group", [] { return Layer(CLSID_CIMGroupLayer); }, WebLayerKind::Group, L"GroupLayer"},
      {"vector tile", [] { return Layer(CLSID_CIMVectorTileLayer); }, WebLayerKind::VectorTile, L"VectorTileLayer"},
      {"raster", [] { return Layer(CLSID_CIMRasterLayer); }, WebLayerKind::RasterData, L"RasterDataLayer"},
      {"building", [] { return Layer(CLSID_CIMBuildingSceneLayer); }, WebLayerKind::BuildingScene,
       L"BuildingSceneLayer"},
      {"voxel", [] { return Layer(CLSID_CIMVoxelLayer); }, WebLayerKind::Voxel, L"Voxel"},
      {"annotation", [] { return Layer(CLSID_CIMAnnotationLayer, ServerService(L"MapServer").get()); },
       WebLayerKind::Annotation, L"ZintarAnnotationLayer"},
      // A subtype group layer answers the group interface as well.
      {"subtype group", [] { return Layer(CLSID_CIMSubtypeGroupLayer); }, WebLayerKind::SubtypeGroup,
       L"SubtypeGroupLayer"},
      {"utility network", [] { return Layer(CLSID_CIMUtilityNetworkLayer); }, WebLayerKind::UtilityNetwork,
       L"UtilityNetwork"},
      {"dimension", [] { return Layer(CLSID_CIMDimensionLayer); }, WebLayerKind::Dimension, L"ZintarDimensionLayer"},
      {"catalog", [] { return Layer(CLSID_CIMCatalogLayer); }, WebLayerKind::Catalog, L"CatalogLayer"},
      {"map service", [] { return Layer(CLSID_CIMMapImageLayer, ServerService(L"MapServer").get()); },
       WebLayerKind::MapService, L"ZintarMapServiceLayer"},
      {"map server without sublayers", [] { return Layer(CLSID_CIMTiledServiceLayer, ServerService(L"mapserver").get()); },
       WebLayerKind::TiledMapService, L"ZintarTiledMapServiceLayer"},
      {"feature layer of a map service layer",
       [] { return Layer(CLSID_CIMFeatureLayer, ServerService(L"MapServer", L"https://s.test/rest/services/A/MapServer/0").get()); },
       WebLayerKind::Feature, L"ZintarFeatureLayer"},
      {"tile package", [] { return Layer(CLSID_CIMTilePackageLayer, Workspace(2, L"DATABASE=/p")); }, WebLayerKind::TiledMapService,
       L"ZintarTiledMapServiceLayer"},
      {"service type from the URL",
       [] { return Layer(CLSID_CIMMapImageLayer, ServerService(nullptr, L"https://s.test/rest/services/A/MapServer").get()); },
       WebLayerKind::MapService, L"ZintarMapServiceLayer"},
      {"feature service", [] { return Layer(CLSID_CIMFeatureLayer, ServerService(L"FEATURESERVER").get()); },
       WebLayerKind::Feature, L"ZintarFeatureLayer"},
      {"stream service", [] { return Layer(CLSID_CIMFeatureLayer, ServerService(L"StreamServer").get()); },
       WebLayerKind::Stream, L"ZintarStreamLayer"},
      {"stream connection",
       [] { return Layer(CLSID_CIMFeatureLayer, Make<ICIMDataConnection>(CLSID_CIMStreamServiceConnection).get()); },
       WebLayerKind::Stream, L"ZintarStreamLayer"},
      {"scene service on a feature layer", [] { return Layer(CLSID_CIMFeatureLayer, ServerService(L"SceneServer").get()); },
       WebLayerKind::SceneService, L"ZintarSceneServiceLayer"},
      {"other service type", [] { return Layer(CLSID_CIMFeatureLayer, ServerService(L"GPServer").get()); },
       WebLayerKind::Unrecognized, L"Unknown"},
      {"image service", [] { return ImageLayerWith(nullptr); }, WebLayerKind::ImageService, L"ZintarImageServiceLayer"},
      {"image service drawing a vector field",
       [] { return ImageLayerWith(Make<ICIMRenderer>(CLSID_CIMVectorFieldRenderer).get()); },
       WebLayerKind::ImageServiceVector, L"ZintarImageServiceVectorLayer"},
      {"tiled image service", [] { return Layer(CLSID_CIMTiledServiceLayer, ServerService(L"ImageServer").get()); },
       WebLayerKind::TiledImageService, L"ZintarTiledImageServiceLayer"},
      {"image server on a plain service layer", [] { return Layer(CLSID_CIMMapImageLayer, ServerService(L"ImageServer").get()); },
       WebLayerKind::ImageService, L"ZintarImageServiceLayer"},
      {"web tiled", [] { return Layer(CLSID_CIMWebTiledLayer, TileSource(L"https://t.test/{z}", nullptr).get()); },
       WebLayerKind::WebTiled, L"WebTiledLayer"},
      {"street tiles with a URL",
       [] { return Layer(CLSID_CIMWebTiledLayer, TileSource(L"https://t.test/{z}", L"openstreetmap").get()); },
       WebLayerKind::OpenStreetMap, L"OpenStreetMap"},
      {"road by name", [] { return Layer(CLSID_CIMWebTiledLayer, TileSource(nullptr, L"BINGMAPSROAD").get()); },
       WebLayerKind::BingMapsRoad, L"BingMapsRoad"},
      {"keyed hybrid", [] { return Layer(CLSID_CIMWebTiledLayer, TileSource(nullptr, L"KeyedImageryTiles", L"2").get()); },
       WebLayerKind::BingMapsHybrid, L"BingMapsHybrid"},
      {"keyed aerial", [] { return Layer(CLSID_CIMWebTiledLayer, TileSource(nullptr, L"keyedimagerytiles", L"1").get()); },
       WebLayerKind::BingMapsAerial, L"BingMapsAerial"},
      {"keyed, unknown style", [] { return Layer(CLSID_CIMWebTiledLayer, TileSource(nullptr, L"KeyedImageryTiles", L"9").get()); },
       WebLayerKind::Unrecognized, L"Unknown"},
      {"other provider", [] { return Layer(CLSID_CIMWebTiledLayer, TileSource(L"https://t.test", L"Elsewhere").get()); },
       WebLayerKind::Unrecognized, L"Unknown"},
      {"local feature class", [] { return Layer(CLSID_CIMFeatureLayer, Workspace(4, L"DATABASE=a.gpkg").get()); },
       WebLayerKind::Feature, L"ZintarFeatureLayer"},
      {"OGC API, value in lower case",
       [] { return Layer(CLSID_CIMFeatureLayer, Workspace(18, L"URL=https://o.test;ogcapi=true").get()); },
       WebLayerKind::OGCFeature, L"OGCFeatureLayer"},
      {"OGC API false", [] { return Layer(CLSID_CIMFeatureLayer, Workspace(18, L"URL=https://o.test;OGCAPI=FALSE").get()); },
       WebLayerKind::WFS, L"WFS"},
      {"WFS", [] { return Layer(CLSID_CIMFeatureLayer, Workspace(18, L"url=https://w.test;LAYERNAME=a").get()); },
       WebLayerKind::WFS, L"WFS"},
      {"WFS, empty connection string", [] { return Layer(CLSID_CIMFeatureLayer, Workspace(18, L"").get()); },
       WebLayerKind::WFS, L"WFS"},
      {"WMS", [] { return Layer(CLSID_CIMWMSLayer, Make<ICIMDataConnection>(CLSID_CIMWMSServiceConnection).get()); },
       WebLayerKind::WMS, L"WMS"},
      {"WMTS", [] { return Layer(CLSID_CIMWMTSLayer, Make<ICIMDataConnection>(CLSID_CIMWMTSServiceConnection).get()); },
       WebLayerKind::WMTS, L"WebTiledLayer"},
      {"feature layer without a connection", [] { return Layer(CLSID_CIMFeatureLayer); }, WebLayerKind::Unrecognized,
       L"Unknown"},
  };
  for (const Case& c : cases) {
    ComPtr<ICIMLayerDefinition> layer = c.make();
    // Ends the test when a layer could not be made, since the checks below would say nothing about
    // the rules.
    ASSERT_TRUE(layer) << c.name;
    const WebLayerKind kind = ovra::ClassifyLayer(layer.get(), nullptr);
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(ovra::LayerKindToLayerType(kind).str(), c.layerType) << c.name;
  }
  // No layer is not an error: it gives the same kind as a layer no rule fits.
  EXPECT_EQ(ovra::ClassifyLayer(nullptr, nullptr), WebLayerKind::Unrecognized);
}

TEST(LayerTypeClassification, LayerTypeOutsideTheTableThrows) {
  for (LONG value : {-1L, 36L, 1000L}) {
    try {
      ovra::LayerKindToLayerType(static_cast<WebLayerKind>(value));
      // Reached only when nothing was thrown. An exception of another type is not caught here, and
      // gtest reports it as a failure of the test.
      ADD_FAILURE() << value;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Invalid layer type");
    }
  }
  // The table above has no layer of these two kinds, so their texts are checked straight from the
  // kind.
  EXPECT_EQ(ovra::LayerKindToLayerType(WebLayerKind::GeoRSS).str(), L"GeoRSS");
  EXPECT_EQ(ovra::LayerKindToLayerType(WebLayerKind::RasterDataElevation).str(), L"RasterDataElevationLayer");
}

TEST(LayerTypeClassification, DataConnectionURL) {
  auto wms = Make<ICIMWMSServiceConnection>(CLSID_CIMWMSServiceConnection);
  auto server = Make<ICIMServerConnection>(CLSID_CIMServerConnection);
  server->put_URL(L"https://w.test/wms?");
  // A WMS connection keeps its URL in the server connection inside it, so the lookup has to go one
  // step further than for the other services.
  wms->putref_ServerConnection(server.get());
  // With factory 14 the later URL token wins, whatever its case, and the dataset is added after a
  // slash: "URL=first;X=1;url=U" with dataset "3" gives "U/3", and without a URL the slash and
  // dataset still come out as "/3". Factories 18 and 19 give the URL alone. Factory 1 gives
  // nothing although its string holds a URL.
  struct Case {
    const char* name;
    ComPtr<ICIMDataConnection> connection;
    const wchar_t* url;
  } cases[] = {
      {"factory 14, the later URL token", Workspace(14, L"URL=first;X=1;url=U", L"3"), L"U/3"},
      {"factory 14 without a URL", Workspace(14, L"X=1", L"3"), L"/3"},
      {"factory 18", Workspace(18, L"url=https://w.test;LAYERNAME=a"), L"https://w.test"},
      {"factory 19, tokens without = or name", Workspace(19, L"junk;=x;URL=https://u.test"), L"https://u.test"},
      {"other factory", Workspace(1, L"URL=https://u.test"), L""},
      {"server service", ServerService(L"MapServer", L"https://s.test/MapServer"), L"https://s.test/MapServer"},
      {"WMS server", Kesh::As<ICIMDataConnection>(wms.get()), L"https://w.test/wms?"},
      {"tile source", TileSource(L"https://t.test/{z}", nullptr), L"https://t.test/{z}"},
      {"none", nullptr, L""},
  };
  // A connection that is null gives an empty text, as the last case shows.
  for (const Case& c : cases) EXPECT_EQ(ovra::GetDataConnectionURL(c.connection.get()).str(), c.url) << c.name;
}

TEST(LayerTypeClassification, ConnectionStringTokensKeepOrderAndRepeats) {
  using Tokens = std::vector<std::pair<std::wstring, std::wstring>>;
  // Blanks around names and values are cut, so " NAME = v " gives NAME and v. Both URL tokens
  // stay, in their order; a map would drop one, and the rule that the later one counts needs both.
  // The final semicolon adds no token.
  EXPECT_EQ(ovra::SplitConnectionTokens(L"URL=a;URL=b; NAME = v ;"),
            (Tokens{{L"URL", L"a"}, {L"URL", L"b"}, {L"NAME", L"v"}}));
  // Text without "=", a token without a name and the empty token between two semicolons are
  // dropped. Only the first "=" divides, so "A=x=y" gives A and "x=y"; values that hold "="
  // themselves come through whole.
  EXPECT_EQ(ovra::SplitConnectionTokens(L"plain;=empty;;A=x=y"), (Tokens{{L"A", L"x=y"}}));
  EXPECT_TRUE(ovra::SplitConnectionTokens(nullptr).empty());
}

TEST(LayerTypeClassification, ValidationForSDKRefusesNonHTTPURLs) {
  const wchar_t* refused[] = {L"", L"   ", L"file:///data/a.gpkg", L"javascript:alert(1)", L"http://", L"ftp://f.test"};
  // The scheme is compared without regard to case.
  const wchar_t* accepted[] = {L"http://a.test/x", L"HTTPS://b.test"};
  Converter plain;
  // Without the setting nothing is refused, not even an empty URL; the check belongs to the
  // converter's settings and not to the URL alone.
  for (const wchar_t* url : refused) EXPECT_TRUE(ovra::IsAcceptedLayerURL(*plain.object, url)) << ole::ToUtf8(url);

  // A second converter, so the setting made below cannot reach the first one.
  Converter validating;
  ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
  Variant on;
  on.vt = VT_BOOL;
  on.boolVal = VARIANT_TRUE;
  settings->SetProperty(BString(L"ValidateLayersForSDK"), on);
  ASSERT_EQ(validating.converter->put_Settings(settings.get()), S_OK);
  for (const wchar_t* url : refused) EXPECT_FALSE(ovra::IsAcceptedLayerURL(*validating.object, url)) << ole::ToUtf8(url);
  for (const wchar_t* url : accepted) EXPECT_TRUE(ovra::IsAcceptedLayerURL(*validating.object, url)) << ole::ToUtf8(url);
}


// Scene services on a loopback site: only a layer whose store profile is "meshpyramids" and whose
// type is "IntegratedMesh" (case ignored) is an integrated mesh.
class IntegratedMeshClassification : public ovra::test::LocalSiteTest {
 protected:
  // The descriptions are written before the site starts and the port is known only afterwards, so
  // Scene() can be used only once this has run. A failed ASSERT here makes gtest skip the test
  // body.
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    root_ = std::filesystem::temp_directory_path() / ("mesh-kind-" + std::to_string(getpid()));
    Write("Mesh", R"({"layerType":"IntegratedMesh","store":{"profile":"meshpyramids"}})");
    Write("MeshUpper", R"({"layerType":"INTEGRATEDMESH","store":{"profile":"MeshPyramids"}})");
    // Each of the next two meets one condition and misses the other: this one has the right
    // profile with another type, the following one the right type with another profile.
    Write("Objects", R"({"layerType":"3DObject","store":{"profile":"meshpyramids"}})");
    Write("TypeOnly", R"({"layerType":"IntegratedMesh","store":{"profile":"points"}})");
    // The last closing brace is left out, so the text does not parse although both values in it
    // would match.
    Write("Bad", R"({"layerType":"IntegratedMesh","store":{"profile":"meshpyramids"})");
    // The log lies beside the served folder and not in it, so it is not part of the site.
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    ASSERT_NE(port_, 0);
  }
  void Write(const std::string& service, const std::string& text) {
    // The final "0" is a file and not a folder, so that a request for ".../layers/0" is answered
    // with the text itself. This is why only the parent path is created below.
    const std::filesystem::path path = root_ / "site" / "rest" / "services" / service / "SceneServer" / "layers" / "0";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  ComPtr<ICIMDataConnection> Scene(const wchar_t* service) {
    auto scene = Make<ICIMSceneDataConnection>(CLSID_CIMSceneDataConnection);
    const std::wstring uri = L"http://127.0.0.1:" + std::to_wstring(port_) + L"/rest/services/" + service +
                             L"/SceneServer/layers/0";
    scene->put_URI(uri.c_str());
    return Kesh::As<ICIMDataConnection>(scene.get());
  }
};

TEST_F(IntegratedMeshClassification, OnlyAMeshLayerOfAListedHostCounts) {
  // Has to come before the first check: a host that is not listed is not asked, and then even
  // "Mesh" would give false.
  Allow(Site());
  // "Missing" has no file on the site, so it stands for a service that does not answer with a
  // description.
  struct Case {
    const wchar_t* service;
    bool mesh;
  } cases[] = {{L"Mesh", true}, {L"MeshUpper", true}, {L"Objects", false}, {L"TypeOnly", false},
               {L"Bad", false},  {L"Missing", false}};
  for (const Case& c : cases) {
    ComPtr<ICIMDataConnection> connection = Scene(c.service);
    EXPECT_EQ(ovra::IsIntegratedMeshConnection(connection.get()), c.mesh) << ole::ToUtf8(c.service);
    ComPtr<ICIMLayerDefinition> layer = Layer(CLSID_CIMSceneServiceLayer);
    // Checks the same connection once more through a layer, to show that the classifier uses the
    // answer.
    Kesh::As<ICIMIndexedSceneLayerDefinition>(layer.get())->putref_DataConnection(connection.get());
    const WebLayerKind kind = ovra::ClassifyLayer(layer.get(), nullptr);
    // Whatever goes wrong with the description, the layer falls back to an ordinary scene service
    // and does not become Unrecognized.
    EXPECT_EQ(kind, c.mesh ? WebLayerKind::IntegratedMesh : WebLayerKind::SceneService) << ole::ToUtf8(c.service);
    EXPECT_EQ(ovra::LayerKindToLayerType(kind).str(), c.mesh ? L"IntegratedMeshLayer" : L"ZintarSceneServiceLayer");
  }
  EXPECT_FALSE(ovra::IsIntegratedMeshConnection(nullptr));
  // A scene connection without a URI has nothing to ask and counts as no mesh.
  EXPECT_FALSE(ovra::IsIntegratedMeshConnection(Make<ICIMDataConnection>(CLSID_CIMSceneDataConnection).get()));
}

TEST_F(IntegratedMeshClassification, AHostNotListedIsNotAsked) {
  // Lists some other host, so the loopback site is running but not listed.
  Allow(L"s.test");
  // "Mesh" does count in the test above, so the false here is due to the listing and not to the
  // description.
  EXPECT_FALSE(ovra::IsIntegratedMeshConnection(Scene(L"Mesh").get()));
  // The result alone could also come from an answer that was fetched and then ignored. That the
  // path is absent from the site's request log shows that no request for it was sent.
  EXPECT_EQ(Requests().find("/Mesh/"), std::string::npos);
}

}  // namespace
