/*
 * Checks how a web map layer's URL and layer type decide which CIM layer is made and what its
 * connection holds. Most tests go through the fixture's Make, which parses JSON, calls
 * CreateLayerFromServiceURL and keeps the returned flags; helpers then read the layer's kind and
 * connection URL back. Tokens, custom parameters and dynamic layer definitions are followed to
 * where they end up: the registrations, the connection or the URL. The last test runs a complete
 * layer through the dispatcher with the common property reader added.
 */
#include <string>

#include <gtest/gtest.h>

#include <Mervel/LayerUtil.h>

#include "LayerPropertiesTestSupport.h"
#include "webmap/CommonLayerProperties.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/ServiceLayerByURL.h"

namespace {

using webmaptest::Converter;
using webmaptest::LayerJSON;

// Ends in a slash, so tests append the service name and type directly.
constexpr const wchar_t* kService = L"https://maps.example.test/server/rest/services/Countries/";

// The connection a layer holds: a feature layer's through its table, others' directly.
ComPtr<ICIMQVSServiceConnection> ConnectionOf(ICIMLayerDefinition* layer) {
  ComPtr<ICIMDataConnection> connection;
  // A feature layer does not offer the service layer interface, so this step leaves the connection
  // empty for it and the table supplies it below.
  if (auto service = Kesh::As<ICIMServiceLayerDefinition>(layer)) service->get_DataConnection(&connection);
  if (auto table = webmaptest::TableOf(layer)) table->get_DataConnection(&connection);
  return Kesh::As<ICIMQVSServiceConnection>(connection.get());
}

std::wstring ConnectionURL(ICIMLayerDefinition* layer) {
  BString url;
  auto connection = ConnectionOf(layer);
  // The marker makes a missing connection or URL show up as readable text in a failed comparison.
  if (!connection || connection->get_URL(url.Out()) != S_OK) return L"<none>";
  return url.str();
}

// The CIM type of a layer ("CIMFeatureLayer" ...), or "null".
std::string KindOf(ICIMLayerDefinition* layer) {
  auto object = Kesh::As<ICIMObject>(layer);
  BString text;
  if (!object || object->ToJSON(text.Out()) != S_OK) return "null";
  const std::string json = text.ToUtf8();
  // The searched text is 8 characters long, so start lands on the first letter of the value; the
  // cut then runs up to the closing quote. The first type key in the JSON is the one that counts.
  const size_t start = json.find("\"type\":\"") + 8;
  return json.substr(start, json.find('"', start) - start);
}

// Gives each test its own converter, so connection registrations from one test cannot satisfy
// another.
struct ByURL : ::testing::Test {
  ComPtr<ICIMLayerDefinition> Make(const std::wstring& json) {
    LayerJSON layer(json.c_str());
    // Cleared before each call, because tests call Make repeatedly and a flag left over from the
    // previous layer would blur the result.
    flags = {};
    return ovra::CreateLayerFromServiceURL(*converter.object, layer.json, flags);
  }
  Converter converter;
  ovra::ServiceURLLayerFlags flags;
};

TEST_F(ByURL, ServiceTypeAndLayerTypeChooseTheKind) {
  // The rows show that both inputs matter: one ImageServer URL gives an image or a tiled layer
  // depending on the layer type. The word dynamicLayer is matched with case, so DynamicLayer does
  // not count as naming a single layer.
  struct Case {
    const wchar_t* path;  // below kService, or a whole URL when it has a scheme
    const wchar_t* layerType;
    const char* kind;
    // Expected flags, which are compared even when no layer results: the tiled type on a
    // FeatureServer gives null and still reports a map service.
    bool mapService, singleLayer;
  } cases[] = {
      {L"Countries/MapServer", L"ZintarMapServiceLayer", "CIMMapImageLayer", true, false},
      {L"Countries/MapServer/3", L"ZintarFeatureLayer", "CIMFeatureLayer", true, true},
      {L"Countries/MapServer/dynamicLayer", L"", "CIMFeatureLayer", true, true},
      {L"Countries/MapServer/DynamicLayer", L"ZintarMapServiceLayer", "CIMMapImageLayer", true, false},
      {L"Countries/FeatureServer/0", L"ZintarFeatureLayer", "CIMFeatureLayer", false, true},
      {L"Countries/FeatureServer", L"ZintarFeatureLayer", "null", false, false},
      // A tiled map service type makes a map service of any URL; a feature service makes no map layer.
      {L"Countries/FeatureServer", L"ZintarTiledMapServiceLayer", "null", true, false},
      {L"Countries/ImageServer", L"ZintarImageServiceLayer", "CIMImageServiceLayer", false, false},
      {L"Countries/ImageServer", L"ZintarTiledImageServiceLayer", "CIMTiledServiceLayer", false, false},
      {L"Countries/SceneServer/layers/0", L"ZintarSceneServiceLayer", "CIMSceneServiceLayer", false, true},
      {L"Countries/SceneServer", L"Voxel", "CIMVoxelLayer", false, true},
      {L"Countries/SceneServer/layers/0", L"PointCloudLayer", "CIMPointCloudLayer", false, true},
      {L"Countries/StreamServer", L"ZintarStreamLayer", "CIMFeatureLayer", false, false},
      {L"file:///srv/rest/services/Countries/MapServer", L"", "null", false, false},
      {L"maps.example.test/rest/services/Countries/MapServer", L"", "null", false, false},
  };
  for (const Case& c : cases) {
    // A path that contains /rest/ is used as it stands, which covers the last two rows, one with a
    // file scheme and one with no scheme; any other is appended to kService.
    const std::wstring url = std::wstring(c.path).find(L"/rest/") != std::wstring::npos ? c.path : kService + std::wstring(c.path);
    auto layer = Make(L"{\"url\":\"" + url + L"\",\"layerType\":\"" + c.layerType + L"\"}");
    EXPECT_EQ(KindOf(layer.get()), c.kind) << ole::ToUtf8(url);
    EXPECT_EQ(flags.mapService, c.mapService) << ole::ToUtf8(url);
    EXPECT_EQ(flags.singleLayer, c.singleLayer) << ole::ToUtf8(url);
  }
}

TEST_F(ByURL, LongURLsAndBadKeysMakeNoLayer) {
  // The layer number alone has 65536 digits, so the URL is refused for its length although its
  // form is that of a map layer.
  EXPECT_FALSE(Make(L"{\"url\":\"" + std::wstring(kService) + L"C/MapServer/" + std::wstring(65536, L'1') + L"\"}"));
  // A url that is a number, or no url at all, gives a null layer and not an error to handle.
  EXPECT_FALSE(Make(L"{\"url\":7}"));
  EXPECT_FALSE(Make(L"{}"));
}

// A URL names a layer when its last part is all digits or exactly dynamicLayer. The part 1x fails
// because of its letter, and the last line shows that no service type is needed before the number.
TEST_F(ByURL, NamesOfLayers) {
  EXPECT_TRUE(ovra::IsLayerNamingURL(L"https://h/rest/services/A/MapServer/12"));
  EXPECT_TRUE(ovra::IsLayerNamingURL(L"https://h/rest/services/A/MapServer/dynamicLayer"));
  EXPECT_FALSE(ovra::IsLayerNamingURL(L"https://h/rest/services/A/MapServer/dynamiclayer"));
  EXPECT_FALSE(ovra::IsLayerNamingURL(L"https://h/rest/services/A/MapServer"));
  EXPECT_FALSE(ovra::IsLayerNamingURL(L"https://h/rest/services/A/MapServer/1x"));
  EXPECT_TRUE(ovra::IsLayerNamingURL(L"https://h/other/7"));
}

TEST_F(ByURL, BaseMapScales) {
  auto layer = Make(L"{\"url\":\"" + std::wstring(kService) + L"C/MapServer\",\"baseMapLayers\":[{}]}");
  // Starting at -1 proves that the zeros below were written by the getters.
  double minimum = -1, maximum = -1;
  ASSERT_EQ(layer->get_MinScale(&minimum), S_OK);
  layer->get_MaxScale(&maximum);
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(maximum, 0);
  // Without baseMapLayers the same URL leaves the scale unset, so the zeros above come from that
  // key.
  EXPECT_EQ(Make(L"{\"url\":\"" + std::wstring(kService) + L"C/MapServer\"}")->get_MinScale(&minimum), S_FALSE);
}

TEST_F(ByURL, TokensStayOutOfConnections) {
  // In the URL's query and in "token": registered for the layer URL, never in the connection.
  const std::wstring url = std::wstring(kService) + L"C/ImageServer?token=s3cret&f=json";
  auto layer = Make(L"{\"url\":\"" + url + L"\"}");
  ASSERT_TRUE(layer);
  // Only the token parameter is cut out; f=json stays and moves up behind the question mark.
  EXPECT_EQ(ConnectionURL(layer.get()), std::wstring(kService) + L"C/ImageServer?f=json");
  // The registration is looked up by the layer's URL as written in the JSON, query included, not
  // by the shortened one in the connection.
  EXPECT_TRUE(converter->ConnectionRegistrations().Find(url.c_str()));

  // The second way in: the token is a key of its own, so the URL has nothing to remove and must
  // stay the same.
  const std::wstring plain = std::wstring(kService) + L"C/MapServer/1";
  layer = Make(L"{\"url\":\"" + plain + L"\",\"token\":\"t0ken\"}");
  ASSERT_TRUE(layer);
  EXPECT_EQ(ConnectionURL(layer.get()), plain);
  EXPECT_TRUE(converter->ConnectionRegistrations().Find(plain.c_str()));
  BString json;
  Kesh::As<ICIMObject>(layer.get())->ToJSON(json.Out());
  // Searches the whole serialised layer, so the token would be noticed in any property and not
  // just in the connection.
  EXPECT_EQ(json.str().find(L"t0ken"), std::wstring::npos);
}

TEST_F(ByURL, DynamicLayerDefinitionTravelsEncoded) {
  const std::wstring source = L"\"layerDefinition\":{\"source\":{\"type\":\"mapLayer\",\"mapLayerId\":1},\"gdbVersion\":\"v2\"}";
  auto layer = Make(L"{\"url\":\"" + std::wstring(kService) + L"C/MapServer/dynamicLayer\"," + source + L"}");
  ASSERT_TRUE(layer);
  const std::wstring url = ConnectionURL(layer.get());
  // In percent encoding %7B is an opening brace and %22 a quote, so this is the start of the
  // source object. Comparing just the prefix leaves the rest of the encoded JSON open.
  const std::wstring expected = std::wstring(kService) + L"C/MapServer/dynamicLayer?layer=%7B%22source%22";
  EXPECT_EQ(url.substr(0, expected.size()), expected);
  // One raw brace anywhere would mean that part of the definition went into the URL unencoded.
  EXPECT_EQ(url.find(L'{'), std::wstring::npos);
  BString version;
  // gdbVersion sits beside source in the layer definition and arrives as a property of the
  // connection.
  ConnectionOf(layer.get())->get_GDBVersion(version.Out());
  EXPECT_EQ(version.str(), L"v2");

  // After a query the parameter follows "&"; without "source" the URL stays.
  EXPECT_EQ(ovra::AppendLayerParameter(L"https://h/x?f=json", L"{}"), L"https://h/x?f=json&layer=%7B%7D");
  layer = Make(L"{\"url\":\"" + std::wstring(kService) + L"C/MapServer/dynamicLayer\",\"layerDefinition\":{}}");
  EXPECT_EQ(ConnectionURL(layer.get()), std::wstring(kService) + L"C/MapServer/dynamicLayer");
}

TEST_F(ByURL, CustomParametersOnServiceURLsReachTheConnectionOnly) {
  auto layer = Make(L"{\"url\":\"" + std::wstring(kService) + L"C/MapServer\",\"customParameters\":{\"k\":\"v\"}}");
  ASSERT_TRUE(layer);
  // On a rest/services URL the parameter must not appear in the query; the connection holds it
  // separately, as checked next.
  EXPECT_EQ(ConnectionURL(layer.get()), std::wstring(kService) + L"C/MapServer");
  SAFEARRAY* pairs = nullptr;
  ASSERT_EQ(Kesh::As<ICIMCustomParameters>(ConnectionOf(layer.get()).get())->get_CustomParameters(&pairs), S_OK);
  // Parameters are stored as one flat list in which each key is followed by its value.
  EXPECT_EQ(Kesh::TextsOf(pairs), (std::vector<std::wstring>{L"k", L"v"}));

  layer = Make(L"{\"url\":\"https://h/gis/Countries/MapServer\",\"customParameters\":{\"k\":\"v w\"}}");
  ASSERT_TRUE(layer);
  // This URL has no rest/services part, and here the parameter goes into the query, with the space
  // written as %20.
  EXPECT_EQ(ConnectionURL(layer.get()), L"https://h/gis/Countries/MapServer?k=v%20w");
}

// A web map layer by URL through the dispatcher, with the common reader.
TEST(ServiceLayerWebMap, FeatureLayerByURLCarriesItsKeys) {
  ovra::LayerReaderTable readers = ovra::DefaultLayerReaders();
  // Starts from the default table and sets the two readers under test, so the dispatcher calls the
  // real URL and common property readers.
  readers.serviceURL = ovra::CreateLayerFromServiceURL;
  readers.readCommonLayerProperties = ovra::ReadCommonLayerProperties;
  const std::string renderer = webmaptest::kPolygonRenderer;
  // The renderer text is widened character by character, which is correct only as long as it is
  // plain ASCII.
  const std::wstring json =
      L"{\"id\":\"c1\",\"title\":\"Countries\",\"url\":\"" + std::wstring(kService) +
      L"Countries/MapServer/0\",\"layerType\":\"ZintarFeatureLayer\",\"visibility\":false,\"opacity\":0.75,"
      L"\"minScale\":50000000,\"maxScale\":1000,\"token\":\"abc123\",\"showLabels\":true,"
      L"\"popupInfo\":{\"title\":\"{NAME}\"},\"layerDefinition\":{\"drawingInfo\":{\"renderer\":" +
      std::wstring(renderer.begin(), renderer.end()) + L",\"labelingInfo\":[{\"labelExpression\":\"[NAME]\"}]}}}";
  Converter converter;
  LayerJSON layer(json.c_str());
  ComPtr<ICIMLayerDocument> document = ovra::ConvertOperationalLayer(*converter.object, layer.json, false, readers);
  ASSERT_TRUE(document);
  auto main = ovra::GetFirstLayerDefinition(document.get());
  ASSERT_TRUE(main);
  EXPECT_EQ(KindOf(main.get()), "CIMFeatureLayer");
  BString name;
  // Each flag starts at the opposite of its expected value, so a getter that writes nothing makes
  // the test fail.
  VARIANT_BOOL visible = VARIANT_TRUE, popups = VARIANT_FALSE, labels = VARIANT_FALSE;
  double transparency = 0, minimum = 0, maximum = 0;
  main->get_Name(name.Out());
  main->get_Visibility(&visible);
  main->get_Transparency(&transparency);
  main->get_MinScale(&minimum);
  main->get_MaxScale(&maximum);
  main->get_ShowPopups(&popups);
  auto geo = Kesh::As<ICIMGeoFeatureLayerDefinition>(main.get());
  geo->get_LabelVisibility(&labels);
  ComPtr<ICIMRenderer> cimRenderer;
  ComPtr<IArrayOfCIMLabelClass> classes;
  ComPtr<ICIMPopupInfo> popup;
  EXPECT_EQ(name.str(), L"Countries");
  EXPECT_EQ(visible, VARIANT_FALSE);
  // The web map gives opacity and CIM stores transparency in percent: 0.75 becomes (1 - 0.75) *
  // 100 = 25.
  EXPECT_EQ(transparency, 25);
  EXPECT_EQ(minimum, 50000000);
  EXPECT_EQ(maximum, 1000);
  EXPECT_EQ(popups, VARIANT_TRUE);
  EXPECT_EQ(labels, VARIANT_TRUE);
  // S_OK shows that the renderer is really present, since an unset property would answer S_FALSE;
  // the label classes and popup are checked the same way.
  EXPECT_EQ(geo->get_Renderer(&cimRenderer), S_OK);
  EXPECT_EQ(geo->get_LabelClasses(&classes), S_OK);
  EXPECT_EQ(main->get_PopupInfo(&popup), S_OK);
  EXPECT_EQ(ConnectionURL(main.get()), std::wstring(kService) + L"Countries/MapServer/0");
  // The search covers the whole document and not only the main layer, so the token may not turn up
  // in any definition that would be saved.
  const std::string saved = webmaptest::StableJSON(document.get());
  EXPECT_EQ(saved.find("abc123"), std::string::npos);
}

}  // namespace
