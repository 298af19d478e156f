/*
 * Checks how CIM layer definitions become web map layer JSON: layers are built in memory or
 * imported from web map JSON, written with ovra::WriteLayerJSON, and the resulting keys compared
 * with expected text or with the source. The small builders make a data connection and hang it on
 * a layer; Write then runs the writer and returns its success flag together with the JSON. What
 * outlives a single write, such as the web map ids by layer URI, the web scene flag and the
 * settings, belongs to the Converter, so it must be set up before the write, and a case that must
 * not see another's state makes its own Converter. The last tests use a loopback site and a fake
 * resolver provider to follow scene layers that have a modification layer.
 */
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <TestSupport.h>

#include "LocalSiteTest.h"
#include "ResolverProviderTestSupport.h"
#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/LayerTypeClassification.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/OperationalLayerWriter.h"

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using webmaptest::Converter;
using webmaptest::ParseObject;

// The ASSERT macros of GoogleTest need a function returning void, so a failed creation is recorded
// with EXPECT and the pointer still goes back to the caller.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> object = ovra::CreateAs<I>(clsid);
  EXPECT_TRUE(object);
  return object;
}

// Builds a layer whose connection sits directly on the layer. The class id must name a class that
// implements ICIMServiceLayerDefinition, since the cast result is used at once. Tests depend on
// the fixed name and URI: SharedKeysOfAServiceLayer expects the title "L" and looks up
// "CIMPATH=map/l.json", and Mode2PathInOtherCase matches the same URI in other letter case.
ComPtr<ICIMLayerDefinition> ServiceLayer(REFCLSID clsid, ICIMDataConnection* connection) {
  auto layer = Make<ICIMLayerDefinition>(clsid);
  Kesh::As<ICIMServiceLayerDefinition>(layer.get())->putref_DataConnection(connection);
  layer->put_Name(L"L");
  layer->put_URI(L"CIMPATH=map/l.json");
  return layer;
}

// The default URL appears literally in the JSON expected by SharedKeysOfAServiceLayer, so change
// both together. The service type is set separately from the URL.
ComPtr<ICIMLayerDefinition> MapService(const wchar_t* url = L"https://s.test/rest/services/A/MapServer") {
  auto service = Make<ICIMQVSServiceConnection>(CLSID_CIMQVSServiceConnection);
  service->put_URL(url);
  service->put_ServiceType(L"MapServer");
  return ServiceLayer(CLSID_CIMMapImageLayer, Kesh::As<ICIMDataConnection>(service.get()).get());
}

// Here the connection hangs on the feature table, not on the layer as in ServiceLayer, so the
// writer has to go through the table to find the URL. No name is set, and the URI differs from the
// one ServiceLayer gives.
ComPtr<ICIMLayerDefinition> FeatureLayer(ICIMDataConnection* connection) {
  auto layer = Make<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  auto table = Make<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  table->putref_DataConnection(connection);
  Kesh::As<ICIMFeatureLayerDefinition>(layer.get())->putref_FeatureTable(table.get());
  layer->put_URI(L"CIMPATH=map/f.json");
  return layer;
}

// The text goes in as the URL template of a tiled service connection, so it may hold placeholders
// such as {z}; it is passed on unchanged for the writer to rewrite.
ComPtr<ICIMLayerDefinition> WebTiled(const wchar_t* url) {
  auto tiled = Make<ICIMTiledServiceConnection>(CLSID_CIMTiledServiceConnection);
  tiled->put_URLTemplate(url);
  return ServiceLayer(CLSID_CIMWebTiledLayer, Kesh::As<ICIMDataConnection>(tiled.get()).get());
}

// Flag and JSON are kept side by side because the JSON has content even when the writer returns
// false: a skipped layer still gets its "id".
struct Written {
  bool ok = false;
  JSONObj json;
};

// The target object is new for each call, so any key found in it came from this write. Callers may
// pass the raw pointer of a temporary layer, as in Write(converter, MapService().get()), because
// the temporary lives until the end of that full expression.
Written Write(Converter& converter, ICIMLayerDefinition* layer) {
  Written result;
  result.json = JSONObj(ovra::CreateJSONObject().get());
  result.ok = ovra::WriteLayerJSON(*converter.object, layer, nullptr, result.json);
  return result;
}

// Turns layer validation on for a converter, and must run before Write. A failed ASSERT leaves
// this helper alone, not the test that called it; the failure is still recorded.
void Validate(Converter& converter) {
  ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
  Variant on;
  // The type tag and the value field of a VARIANT have to agree, and a true VARIANT_BOOL is
  // VARIANT_TRUE (-1), not 1.
  on.vt = VT_BOOL;
  on.boolVal = VARIANT_TRUE;
  settings->SetProperty(BString(L"ValidateLayersForSDK"), on);
  ASSERT_EQ(converter.converter->put_Settings(settings.get()), S_OK);
}

// Compares the complete JSON text, so an extra key, a missing key or a changed key order fails as
// well as a wrong value. A new shared key in the writer therefore means a change here.
TEST(OperationalLayerWriter, SharedKeysOfAServiceLayer) {
  Converter converter;
  ComPtr<ICIMLayerDefinition> layer = MapService();
  // An explicit id makes the output predictable; without one the writer generates an id, as the
  // next test shows.
  layer->put_WebMapLayerID(L"web-1");
  layer->put_SourceItemID(L"item-1");
  layer->put_Visibility(VARIANT_FALSE);
  // Transparency is a percentage and opacity a fraction of the opposite sense: 25 becomes 1 -
  // 25/100 = 0.75 in the expected text.
  layer->put_Transparency(25);
  auto reference = Make<ICIMLayerTemplate>(CLSID_CIMLayerTemplate);
  reference->put_LayerTemplateId(L"tpl");
  layer->putref_LayerTemplate(reference.get());
  const Written written = Write(converter, layer.get());
  ASSERT_TRUE(written.ok);
  EXPECT_EQ(written.json.ToJSONString().str(),
            L"{\"itemId\":\"item-1\",\"id\":\"web-1\",\"title\":\"L\",\"visibility\":false,\"blendMode\":\"normal\","
            L"\"opacity\":0.75,\"url\":\"https://s.test/rest/services/A/MapServer\","
            L"\"layerType\":\"ZintarMapServiceLayer\",\"layerTemplate\":{\"layerTemplateId\":\"tpl\"},"
            L"\"timeAnimation\":false}");
  // Besides writing the "id", the writer notes it in the converter under the layer's URI, so the
  // two have to agree.
  EXPECT_EQ(converter->WebMapIdsByLayerURI().at(L"CIMPATH=map/l.json"), L"web-1");
}

// A raster layer is not written, yet an id is generated, put in the JSON and recorded under the
// layer's URI. The missing "layerType" shows that a rejected layer gets no type, while its id
// remains available for lookup by URI.
TEST(OperationalLayerWriter, SkippedLayersGetAnIdRecordedToo) {
  Converter converter;
  auto raster = Make<ICIMLayerDefinition>(CLSID_CIMRasterLayer);
  raster->put_URI(L"CIMPATH=map/r.json");
  const Written written = Write(converter, raster.get());
  EXPECT_FALSE(written.ok);
  const std::wstring id = written.json.GetString(L"id").str();
  // The id is generated, so its value cannot be compared; its length of 32 characters and its
  // equality with the recorded one can.
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(converter->WebMapIdsByLayerURI().at(L"CIMPATH=map/r.json"), id);
  EXPECT_FALSE(written.json.GetString(L"layerType"));
}

// Maps CIM blend names to web names. Multi-word names gain a hyphen (SoftLight to soft-light), and
// a name the writer does not know falls back to "normal" instead of dropping the key. The null
// entry stands for a layer whose mode was never set.
TEST(OperationalLayerWriter, BlendModes) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"Multiply", L"multiply"}, {L"SoftLight", L"soft-light"}, {L"Normal", L"normal"}, {L"None", L"normal"},
      {L"Saturation", L"saturation"},
      // Code 2 (screen) is written as "saturation", which reads back as saturation.
      {L"Screen", L"saturation"}, {L"Unheard", L"normal"}, {nullptr, L"normal"}};
  for (const auto& [cim, web] : cases) {
    Converter converter;
    ComPtr<ICIMLayerDefinition> layer = MapService();
    if (cim) layer->put_BlendingMode(cim);
    // str() gives a std::wstring, so this compares characters, not pointers. The message guards
    // against null because the last case has no CIM name to print.
    EXPECT_EQ(Write(converter, layer.get()).json.GetString(L"blendMode").str(), web) << (cim ? ole::ToUtf8(cim) : "");
  }
}

// JSON has no notation for NaN or infinity, so bad numbers must not reach the output. The two
// properties differ in how: an unusable refresh interval loses its key, while opacity is brought
// into the range 0 to 1 and stays present.
TEST(OperationalLayerWriter, RefreshIntervalAndOpacityStayFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double rate;
    LONG unit;
    // Expected value in minutes; nullopt means the key must be absent. Unit 3 leaves the rate as
    // it is, 2 in unit 4 gives 2 * 60 = 120, and 30 in unit 2 gives 30 / 60 = 0.5. Units 7 and -1
    // give no key, nor do zero, negative or NaN rates. The rate 1e300 is finite but is dropped
    // too, so a check for finiteness alone would not pass.
    std::optional<double> minutes;
  } refreshCases[] = {{0.5, 3, 0.5}, {2, 4, 120}, {30, 2, 0.5}, {nan, 3, std::nullopt}, {-4, 3, std::nullopt},
                      {1e300, 3, std::nullopt}, {5, 7, std::nullopt}, {5, -1, std::nullopt}, {0, 3, std::nullopt}};
  for (const Case& c : refreshCases) {
    Converter converter;
    ComPtr<ICIMLayerDefinition> layer = MapService();
    layer->put_RefreshRate(c.rate);
    layer->put_RefreshRateUnit(c.unit);
    EXPECT_EQ(Write(converter, layer.get()).json.GetDouble(L"refreshInterval"), c.minutes) << c.rate << " " << c.unit;
  }
  // Worked from 1 - transparency / 100: 30 gives 0.7, 150 would give -0.5 and is raised to 0, -5
  // would give 1.05 and is lowered to 1. NaN counts as fully opaque. Ordinary comparisons with NaN
  // are false, so a clamp written with them alone can let it through.
  const std::pair<double, double> opacityCases[] = {{30, 0.7}, {nan, 1.0}, {150, 0.0}, {-5, 1.0}, {100, 0.0}};
  for (const auto& [transparency, opacity] : opacityCases) {
    Converter converter;
    ComPtr<ICIMLayerDefinition> layer = MapService();
    layer->put_Transparency(transparency);
    const Written written = Write(converter, layer.get());
    // The comparison is exact, without a tolerance, so the writer's arithmetic must arrive at the
    // very double that the literal denotes.
    EXPECT_EQ(written.json.GetDouble(L"opacity"), opacity) << transparency;
    // Looks at the whole text, so a non-finite number written as null under any key would be
    // noticed, not just one under "opacity".
    EXPECT_EQ(written.json.ToJSONString().str().find(L"null"), std::wstring::npos);
  }
}

// Each of {z}, {x} and {y} is replaced at its first occurrence, with letter case respected. So
// {z}/{z} becomes {level}/{z}, {Z} stays as it is, and a template already in the web form passes
// through unchanged.
TEST(OperationalLayerWriter, WebTiledTemplateRewriting) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"https://t.test/{z}/{x}/{y}.png", L"https://t.test/{level}/{col}/{row}.png"},
      {L"https://t.test/{Z}/{x}/{Y}", L"https://t.test/{Z}/{col}/{Y}"},
      {L"https://t.test/{z}/{z}/{y}/{y}", L"https://t.test/{level}/{z}/{row}/{y}"},
      {L"https://t.test/{level}/{col}/{row}", L"https://t.test/{level}/{col}/{row}"}};
  for (const auto& [url, expected] : cases) {
    Converter converter;
    const Written written = Write(converter, WebTiled(url).get());
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.json.GetString(L"templateUrl").str(), expected);
    // For this layer the class name stands under "type"; RoundTripOfImportedLayers expects the
    // same name under "layerType".
    EXPECT_EQ(written.json.GetString(L"type").str(), L"WebTiledLayer");
  }
  Converter converter;
  EXPECT_FALSE(Write(converter, WebTiled(L"").get()).ok);
}

// A WMS address is held by a server connection nested in the WMS connection, hence the two
// objects. Both trailing question marks have to go, not just the last one, and the cleaned address
// is written under "mapUrl" as well as "url".
TEST(OperationalLayerWriter, WMSURLWithoutTrailingQuestionMarks) {
  auto server = Make<ICIMServerConnection>(CLSID_CIMServerConnection);
  server->put_URL(L"https://w.test/wms??");
  auto wms = Make<ICIMWMSServiceConnection>(CLSID_CIMWMSServiceConnection);
  wms->putref_ServerConnection(server.get());
  Converter converter;
  const Written written =
      Write(converter, ServiceLayer(CLSID_CIMWMSLayer, Kesh::As<ICIMDataConnection>(wms.get()).get()).get());
  ASSERT_TRUE(written.ok);
  EXPECT_EQ(written.json.GetString(L"mapUrl").str(), L"https://w.test/wms");
  EXPECT_EQ(written.json.GetString(L"url").str(), L"https://w.test/wms");
  EXPECT_EQ(written.json.GetString(L"layerType").str(), L"WMS");
}

// For an image service a "rest" element is put in front of "services": /server/services/Elevation
// becomes /server/rest/services/Elevation. An address that already has it must come out the same,
// not with "rest" twice.
TEST(OperationalLayerWriter, ImageServicesAreWrittenByTheirRESTAddress) {
  struct Case {
    const CLSID* clsid;
    const wchar_t* serviceType;
    const wchar_t* url;
    const wchar_t* written;
  } cases[] = {
      {&CLSID_CIMImageServiceLayer, L"ImageServer", L"https://h.test/server/services/Elevation/ImageServer",
       L"https://h.test/server/rest/services/Elevation/ImageServer"},
      {&CLSID_CIMImageServiceLayer, L"ImageServer", L"https://h.test/server/rest/services/Elevation/ImageServer",
       L"https://h.test/server/rest/services/Elevation/ImageServer"},
      // No "services" element: the URL is kept as it is.
      {&CLSID_CIMImageServiceLayer, L"ImageServer", L"https://h.test/images/Elevation",
       L"https://h.test/images/Elevation"},
      // Only image services are rewritten.
      {&CLSID_CIMMapImageLayer, L"MapServer", L"https://h.test/server/services/A/MapServer",
       L"https://h.test/server/services/A/MapServer"},
  };
  for (const Case& c : cases) {
    auto service = Make<ICIMQVSServiceConnection>(CLSID_CIMQVSServiceConnection);
    service->put_URL(c.url);
    service->put_ServiceType(c.serviceType);
    Converter converter;
    const Written written = Write(converter, ServiceLayer(*c.clsid, Kesh::As<ICIMDataConnection>(service.get()).get()).get());
    // The input URL in the message tells which row failed, as the loop has no other label.
    ASSERT_TRUE(written.ok) << ole::ToUtf8(c.url);
    EXPECT_EQ(written.json.GetString(L"url").str(), c.written);
  }
}

// Runs with and without a URL template on the connection. The "wmtsInfo" object must be the same
// in both runs, including the address with its trailing question mark removed; what changes is
// whether "templateUrl" is written.
TEST(OperationalLayerWriter, WMTSInformation) {
  for (bool withTemplate : {false, true}) {
    auto server = Make<ICIMServerConnection>(CLSID_CIMServerConnection);
    server->put_URL(L"https://m.test/wmts?");
    auto wmts = Make<ICIMWMTSServiceConnection>(CLSID_CIMWMTSServiceConnection);
    wmts->putref_ServerConnection(server.get());
    wmts->put_LayerName(L"roads");
    wmts->put_TileMatrixSet(L"grid");
    if (withTemplate) wmts->put_URLTemplate(L"https://m.test/{TileMatrix}");
    // Custom parameters travel as one flat string array in which keys and values alternate:
    // {"key", "v"} is written as {"key":"v"}. The length must therefore be even.
    SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG index = 0;
    // SafeArrayPutElement stores its own copy of a BSTR, so the temporary BString may go away at
    // the end of the statement. It takes the index by address, hence the variable.
    SafeArrayPutElement(texts, &index, BString(L"key").get());
    index = 1;
    SafeArrayPutElement(texts, &index, BString(L"v").get());
    Kesh::As<ICIMCustomParameters>(wmts.get())->put_CustomParameters(texts);
    SafeArrayDestroy(texts);
    Converter converter;
    const Written written =
        Write(converter, ServiceLayer(CLSID_CIMWMTSLayer, Kesh::As<ICIMDataConnection>(wmts.get()).get()).get());
    ASSERT_TRUE(written.ok);
    // Custom parameters of a WMTS layer are expected inside "wmtsInfo", unlike those of a feature
    // service, which ServiceCustomParameters finds at the top level of the layer.
    EXPECT_EQ(written.json.GetChild(L"wmtsInfo").ToJSONString().str(),
              L"{\"layerIdentifier\":\"roads\",\"tileMatrixSet\":\"grid\",\"url\":\"https://m.test/wmts\","
              L"\"customParameters\":{\"key\":\"v\"}}");
    EXPECT_EQ(written.json.GetString(L"layerType").str(), L"WebTiledLayer");
    // The layer is a WebTiledLayer either way, and the template is copied with {TileMatrix}
    // intact: the placeholder rewriting seen for web tiled layers does not touch it.
    EXPECT_EQ(written.json.GetString(L"templateUrl").str(), withTemplate ? L"https://m.test/{TileMatrix}" : L"");
    EXPECT_EQ(written.json.GetString(L"templateUrl") ? true : false, withTemplate);
  }
}

// Writes the same layers with validation off and on. Without it each layer here is written,
// whatever its address. With it a layer needs an http or https address, except that the catalog
// layer, which has no URL at all, still passes.
TEST(OperationalLayerWriter, URLKeysWithValidationOnAndOff) {
  auto local = Make<ICIMDataConnection>(CLSID_CIMStandardDataConnection);
  local->put_WorkspaceFactory(4);
  local->put_WorkspaceConnectionString(L"DATABASE=/data/a.gpkg");
  local->put_Dataset(L"a");
  auto service = Make<ICIMQVSServiceConnection>(CLSID_CIMQVSServiceConnection);
  // The path looks like that of a feature service, so this case shows that the scheme decides and
  // not the shape of the path.
  service->put_URL(L"file:///data/FeatureServer/0");
  service->put_ServiceType(L"FeatureServer");
  auto catalog = Make<ICIMLayerDefinition>(CLSID_CIMCatalogLayer);
  auto server = Make<ICIMServerConnection>(CLSID_CIMServerConnection);
  server->put_URL(L"file:///srv/wms");
  auto wms = Make<ICIMWMSServiceConnection>(CLSID_CIMWMSServiceConnection);
  wms->putref_ServerConnection(server.get());
  // The two flags are the expected return values of the writer: writtenPlain with default
  // settings, writtenValidating after Validate.
  struct Case {
    const char* name;
    ComPtr<ICIMLayerDefinition> layer;
    bool writtenPlain;
    bool writtenValidating;
  } cases[] = {
      {"local feature layer", FeatureLayer(local.get()), true, false},
      {"service URL of another scheme", ServiceLayer(CLSID_CIMMapImageLayer, Kesh::As<ICIMDataConnection>(service.get()).get()),
       true, false},
      {"catalog without URL", catalog, true, true},
      {"WMS on a file URL", ServiceLayer(CLSID_CIMWMSLayer, Kesh::As<ICIMDataConnection>(wms.get()).get()), true, false},
      {"script template", WebTiled(L"javascript:alert(1)//{z}"), true, false},
      {"http service", MapService(L"http://s.test/rest/services/A/MapServer"), true, true},
  };
  for (const Case& c : cases) {
    // Two converters per case, because validation is a setting of the converter and would
    // otherwise affect the plain write of the same layer.
    Converter plain;
    const Written written = Write(plain, c.layer.get());
    EXPECT_EQ(written.ok, c.writtenPlain) << c.name;
    Converter validating;
    Validate(validating);
    EXPECT_EQ(Write(validating, c.layer.get()).ok, c.writtenValidating) << c.name;
  }
}

// The keys are given as b, then a, and expected back in that order: the writer keeps the order of
// the array and does not sort. The comparison is of text, so a sorted result would fail.
TEST(OperationalLayerWriter, ServiceCustomParameters) {
  auto service = Make<ICIMQVSServiceConnection>(CLSID_CIMQVSServiceConnection);
  service->put_URL(L"https://s.test/rest/services/A/FeatureServer/0");
  service->put_ServiceType(L"FeatureServer");
  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 4);
  const wchar_t* values[] = {L"b", L"2", L"a", L"1"};
  // The loop counter doubles as the element index that SafeArrayPutElement reads through the
  // pointer; the call does not change it.
  for (LONG i = 0; i < 4; ++i) SafeArrayPutElement(texts, &i, BString(values[i]).get());
  Kesh::As<ICIMCustomParameters>(service.get())->put_CustomParameters(texts);
  SafeArrayDestroy(texts);
  Converter converter;
  const Written written = Write(converter, FeatureLayer(Kesh::As<ICIMDataConnection>(service.get()).get()).get());
  ASSERT_TRUE(written.ok);
  EXPECT_EQ(written.json.GetChild(L"customParameters").ToJSONString().str(), L"{\"b\":\"2\",\"a\":\"1\"}");
  EXPECT_EQ(written.json.GetString(L"layerType").str(), L"ZintarFeatureLayer");
}

// The web scene flag changes which keys appear. A feature layer loses "blendMode", while a vector
// tile layer keeps it but has no "type".
TEST(OperationalLayerWriter, WebSceneDifferences) {
  Converter converter;
  // The flag is read during the write, so it has to be set first. It stays set for both writes
  // below, which share this converter.
  converter->WebSceneFlag() = true;
  auto service = Make<ICIMQVSServiceConnection>(CLSID_CIMQVSServiceConnection);
  service->put_URL(L"https://s.test/rest/services/A/FeatureServer/0");
  service->put_ServiceType(L"FeatureServer");
  const Written feature = Write(converter, FeatureLayer(Kesh::As<ICIMDataConnection>(service.get()).get()).get());
  ASSERT_TRUE(feature.ok);
  EXPECT_FALSE(feature.json.GetString(L"blendMode"));

  // A vector tile layer has its own connection class, and that connection's URI is what comes out
  // as "styleUrl".
  auto tiles = Make<ICIMVectorTileDataConnection>(CLSID_CIMVectorTileDataConnection);
  tiles->put_URI(L"https://v.test/style.json");
  auto vectorTile = Make<ICIMVectorTileLayer>(CLSID_CIMVectorTileLayer);
  vectorTile->putref_DataConnection(Kesh::As<ICIMDataConnection>(tiles.get()).get());
  const Written tile = Write(converter, Kesh::As<ICIMLayerDefinition>(vectorTile.get()).get());
  ASSERT_TRUE(tile.ok);
  EXPECT_EQ(tile.json.GetString(L"blendMode").str(), L"normal");
  EXPECT_FALSE(tile.json.GetString(L"type"));
  EXPECT_EQ(tile.json.GetString(L"styleUrl").str(), L"https://v.test/style.json");
}

// "disablePopup" is the negation of the layer's ShowPopups and is written for both values, so
// false appears explicitly instead of being left out. Opacity must be absent, even though other
// layers get one by default.
TEST(OperationalLayerWriter, PointCloudHasNoOpacity) {
  for (VARIANT_BOOL popups : {VARIANT_FALSE, VARIANT_TRUE}) {
    Converter converter;
    auto layer = Make<ICIMLayerDefinition>(CLSID_CIMPointCloudLayer);
    layer->put_ShowPopups(popups);
    const Written written = Write(converter, layer.get());
    ASSERT_TRUE(written.ok);
    EXPECT_FALSE(written.json.GetDouble(L"opacity"));
    EXPECT_EQ(written.json.GetBool(L"disablePopup"), popups ? VARIANT_FALSE : VARIANT_TRUE);
  }
}

// A point-cloud layer read from a web scene is written back with its renderer under "drawingInfo".
TEST(OperationalLayerWriter, PointCloudRendererIsWrittenBack) {
  Converter converter;
  // Adjacent raw string pieces are joined into one JSON text. The layer uses two value infos so
  // that their order can be checked as well as their content.
  const JSONObj source(ParseObject(
      LR"({"layerType":"PointCloudLayer","title":"Lidar","url":"https://h.test/rest/services/Lidar/SceneServer/layers/0",)"
      LR"("layerDefinition":{"drawingInfo":{"renderer":{"type":"pointCloudUniqueValueRenderer","field":"CLASS_CODE",)"
      LR"("colorUniqueValueInfos":[{"values":["2"],"label":"Ground","color":[139,69,19,255]},)"
      LR"({"values":["6"],"label":"Building","color":[200,0,0,255]}]}}}})")
                          .get());
  // The import yields a whole layer document, so the layer to write is taken out of it as its
  // first definition.
  ComPtr<ICIMLayerDocument> document = ovra::ConvertOperationalLayer(*converter.object, source, false);
  ASSERT_TRUE(document);
  ComPtr<ICIMLayerDefinition> layer = ovra::GetFirstLayerDefinition(document.get());
  ASSERT_TRUE(layer);
  const Written written = Write(converter, layer.get());
  ASSERT_TRUE(written.ok);
  const JSONObj renderer = written.json.GetChild(L"layerDefinition").GetChild(L"drawingInfo").GetChild(L"renderer");
  const JSONObj original = source.GetChild(L"layerDefinition").GetChild(L"drawingInfo").GetChild(L"renderer");
  // The full JSON goes into the message, because a renderer missing at any level shows up here
  // first, as an empty type.
  EXPECT_EQ(renderer.GetString(L"type").str(), L"pointCloudUniqueValueRenderer") << written.json.ToJSONString().ToUtf8();
  EXPECT_EQ(renderer.GetString(L"field").str(), L"CLASS_CODE");
  const JSONArr infos = renderer.GetArray(L"colorUniqueValueInfos");
  const JSONArr originalInfos = original.GetArray(L"colorUniqueValueInfos");
  // Must be an ASSERT: the loop below uses one index for both arrays, so unequal counts have to
  // end the test before it.
  ASSERT_EQ(infos.GetCount(), originalInfos.GetCount());
  for (LONG i = 0; i < infos.GetCount(); ++i) {
    const JSONObj a = infos.GetObj(i), b = originalInfos.GetObj(i);
    EXPECT_EQ(a.GetArray(L"values").GetString(0).str(), b.GetArray(L"values").GetString(0).str());
    EXPECT_EQ(a.GetString(L"label").str(), b.GetString(L"label").str());
    // Compares the first three components of each color; the fourth, 255 in the source, is not
    // checked.
    for (LONG k = 0; k < 3; ++k) EXPECT_EQ(a.GetArray(L"color").GetLong(k), b.GetArray(L"color").GetLong(k));
  }
  // A point-cloud layer without a renderer gets no drawing info.
  auto bare = Make<ICIMLayerDefinition>(CLSID_CIMPointCloudLayer);
  EXPECT_FALSE(Write(converter, bare.get()).json.GetChild(L"layerDefinition").GetChild(L"drawingInfo"));
}

// The recorded path differs from the layer's URI in case, in the prefix ("cimpath") as well as the
// file name ("MAP/L.json"), so the lookup must ignore case throughout. The second converter has no
// path recorded and must write no "mode" key at all.
TEST(OperationalLayerWriter, Mode2PathInOtherCase) {
  Converter converter;
  converter->Mode2LayerPaths()->Add(BString(L"cimpath=MAP/L.json"));
  EXPECT_EQ(Write(converter, MapService().get()).json.GetLong(L"mode"), 2);
  Converter other;
  EXPECT_FALSE(Write(other, MapService().get()).json.GetLong(L"mode"));
}

// Imports a group with two members and writes the group alone; the members have to turn up inside
// its "layers" array.
TEST(OperationalLayerWriter, GroupLayerWithMembers) {
  const wchar_t* webMap = LR"({"operationalLayers":[{"id":"g","layerType":"GroupLayer","title":"G","layers":[
    {"id":"a","layerType":"ZintarMapServiceLayer","title":"A","url":"https://s.test/rest/services/A/MapServer"},
    {"id":"b","layerType":"ZintarMapServiceLayer","title":"B","url":"https://s.test/rest/services/B/MapServer"}]}]})";
  Converter converter;
  ComPtr<ICIMMapDocument> document;
  ASSERT_EQ(converter.converter->ConvertWebMapToCIM(ParseObject(webMap).get(), nullptr, document.GetAddressOf()), S_OK);
  // Write receives just the group layer, so the document that also holds its members is made the
  // converter's current one before the write.
  converter->CurrentMapDocument() = document;
  ComPtr<ICIMLayerDefinition> group;
  ComPtr<IArrayOfCIMDefinition> definitions;
  document->get_LayerDefinitions(definitions.GetAddressOf());
  LONG count = 0;
  definitions->get_Count(&count);
  // Searches by kind instead of by position, so the test does not depend on where the import
  // places the group among its members. The loop ends at the first group found.
  for (LONG i = 0; i < count && !group; ++i) {
    ComPtr<ICIMDefinition> definition;
    definitions->get_Item(i, definition.GetAddressOf());
    if (ovra::ClassifyLayer(Kesh::As<ICIMLayerDefinition>(definition.get()).get(), definitions.get()) ==
        ovra::WebLayerKind::Group)
      group = Kesh::As<ICIMLayerDefinition>(definition.get());
  }
  ASSERT_TRUE(group);
  const Written written = Write(converter, group.get());
  ASSERT_TRUE(written.ok);
  EXPECT_EQ(written.json.GetString(L"layerType").str(), L"GroupLayer");
  // Two entries, one for each of the member layers "a" and "b".
  EXPECT_EQ(written.json.GetArray(L"layers").GetCount(), 2);
  EXPECT_FALSE(written.json.GetChild(L"layerDefinition"));
  EXPECT_EQ(written.json.GetString(L"blendMode").str(), L"normal");
}

// Web map layers go through the import and back through the writer: the shared and locating keys
// come back as they were.
TEST(OperationalLayerWriter, RoundTripOfImportedLayers) {
  // The values are chosen to differ from the defaults somewhere: the first layer is hidden, half
  // transparent, blended and refreshed every 2 minutes, and the fourth has both a template and a
  // "wmtsInfo". Each layer states its visibility and opacity, which lets the checks below compare
  // them without defaults.
  const wchar_t* webMap = LR"({"operationalLayers":[
    {"id":"ms","layerType":"ZintarMapServiceLayer","title":"Countries","visibility":false,"opacity":0.5,
     "url":"https://s.test/rest/services/Countries/MapServer","blendMode":"multiply","refreshInterval":2},
    {"id":"fl","layerType":"ZintarFeatureLayer","title":"Cities","visibility":true,"opacity":1,
     "url":"https://s.test/rest/services/Countries/FeatureServer/0","customParameters":{"k":"v"}},
    {"id":"wt","layerType":"WebTiledLayer","title":"Tiles","visibility":true,"opacity":0.75,
     "templateURL":"https://t.test/{level}/{col}/{row}.png"},
    {"id":"wm","layerType":"WebTiledLayer","title":"WMTS","visibility":true,"opacity":1,
     "templateURL":"https://m.test/{TileMatrix}/{TileRow}/{TileCol}",
     "wmtsInfo":{"url":"https://m.test/wmts","layerIdentifier":"roads","tileMatrixSet":"grid"}},
    {"id":"vt","layerType":"VectorTileLayer","title":"Streets","visibility":true,"opacity":1,
     "styleUrl":"https://v.test/style.json"},
    {"id":"km","layerType":"KML","title":"Capitals","visibility":true,"opacity":1,
     "url":"https://k.test/capitals.kml"}
  ]})";
  Converter converter;
  ComPtr<ICIMMapDocument> document;
  ASSERT_EQ(converter.converter->ConvertWebMapToCIM(ParseObject(webMap).get(), nullptr, document.GetAddressOf()), S_OK);
  // Parsed anew from the text, so the expected values are independent of the object that was
  // handed to the import.
  JSONArr source = JSONObj(ParseObject(webMap).get()).GetArray(L"operationalLayers");

  ComPtr<IArrayOfCIMDefinition> definitions;
  ASSERT_EQ(document->get_LayerDefinitions(definitions.GetAddressOf()), S_OK);
  // Keyed by "id", so the checks below do not rely on the order of the layer definitions.
  std::map<std::wstring, JSONObj> written;
  LONG count = 0;
  definitions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    definitions->get_Item(i, definition.GetAddressOf());
    auto layer = Kesh::As<ICIMLayerDefinition>(definition.get());
    // An entry that does not offer the layer interface gives a null pointer here and is passed
    // over.
    if (!layer) continue;
    JSONObj json(ovra::CreateJSONObject().get());
    // A layer the writer refuses is left out of the map and is then reported by the count check in
    // the loop below.
    if (ovra::WriteLayerJSON(*converter.object, layer.get(), nullptr, json)) written[json.GetString(L"id").str()] = json;
  }
  for (LONG i = 0; i < source.GetCount(); ++i) {
    const JSONObj in = source.GetObj(i);
    const std::wstring id = in.GetString(L"id").str();
    ASSERT_TRUE(written.count(id)) << ole::ToUtf8(id.c_str());
    const JSONObj& out = written[id];
    const std::string name = ole::ToUtf8(id.c_str());
    for (const wchar_t* key : {L"layerType", L"url", L"title", L"styleUrl", L"blendMode"}) {
      // Compares just the keys the source has. Defaults the writer adds, such as "blendMode" on a
      // layer that had none, are not counted as differences.
      if (in.GetString(key)) {
        EXPECT_EQ(out.GetString(key).str(), in.GetString(key).str()) << name << " " << ole::ToUtf8(key);
      }
    }
    // The import reads "templateURL"; the web map key written is "templateUrl".
    if (in.GetString(L"templateURL")) {
      EXPECT_EQ(out.GetString(L"templateUrl").str(), in.GetString(L"templateURL").str()) << name;
    }
    EXPECT_EQ(out.GetBool(L"visibility"), in.GetBool(L"visibility")) << name;
    // Opacity passes through transparency and back: 0.75 is stored as 25 and written as 1 - 0.25 =
    // 0.75. The comparison is exact.
    EXPECT_EQ(out.GetDouble(L"opacity"), in.GetDouble(L"opacity")) << name;
    if (in.GetDouble(L"refreshInterval")) {
      EXPECT_EQ(out.GetDouble(L"refreshInterval"), in.GetDouble(L"refreshInterval")) << name;
    }
    if (in.GetChild(L"customParameters")) {
      EXPECT_EQ(out.GetChild(L"customParameters").ToJSONString().str(),
                in.GetChild(L"customParameters").ToJSONString().str())
          << name;
    }
    // The identifying strings are compared one by one instead of the whole object, so further keys
    // inside "wmtsInfo" do not matter here.
    for (const wchar_t* key : {L"url", L"layerIdentifier", L"tileMatrixSet"}) {
      if (in.GetChild(L"wmtsInfo")) {
        EXPECT_EQ(out.GetChild(L"wmtsInfo").GetString(key).str(), in.GetChild(L"wmtsInfo").GetString(key).str()) << name;
      }
    }
  }
}

// Import, export and import again: the second document's layers equal the first's in kind, order and the
// shared properties.
TEST(OperationalLayerWriter, SecondImportEqualsTheFirst) {
  // Several layers leave out visibility, opacity or blend mode on purpose: the defaults filled in
  // by the export must read back as the same state as the missing keys did.
  const wchar_t* webMap = LR"({"operationalLayers":[
    {"id":"ms","layerType":"ZintarMapServiceLayer","title":"Countries","visibility":false,"opacity":0.5,
     "url":"https://s.test/rest/services/Countries/MapServer","blendMode":"multiply","refreshInterval":2},
    {"id":"fl","layerType":"ZintarFeatureLayer","title":"Cities","opacity":0.25,
     "url":"https://s.test/rest/services/Countries/FeatureServer/0","customParameters":{"k":"v"}},
    {"id":"wm","layerType":"WebTiledLayer","title":"WMTS",
     "wmtsInfo":{"url":"https://m.test/wmts","layerIdentifier":"roads","tileMatrixSet":"grid"}},
    {"id":"vt","layerType":"VectorTileLayer","title":"Streets","styleUrl":"https://v.test/style.json",
     "blendMode":"darken"}
  ]})";
  // Plain values copied out of a layer, so that two documents can be compared without regard to
  // object identity or generated ids. The kind has no default and is assigned as soon as an
  // instance is made.
  struct Facts {
    ovra::WebLayerKind kind;
    std::wstring name, blend, url;
    VARIANT_BOOL visible = VARIANT_TRUE;
    double transparency = 0, refresh = 0;
    std::vector<std::wstring> custom;
  };
  auto facts = [](ICIMMapDocument* document) {
    std::vector<Facts> list;
    ComPtr<IArrayOfCIMDefinition> definitions;
    document->get_LayerDefinitions(definitions.GetAddressOf());
    LONG count = 0;
    definitions->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMDefinition> definition;
      definitions->get_Item(i, definition.GetAddressOf());
      auto layer = Kesh::As<ICIMLayerDefinition>(definition.get());
      if (!layer) continue;
      Facts f;
      // Classification gets the full definition list along with the layer, as in
      // GroupLayerWithMembers.
      f.kind = ovra::ClassifyLayer(layer.get(), definitions.get());
      BString name, blend;
      layer->get_Name(name.Out());
      layer->get_BlendingMode(blend.Out());
      f.name = name.str();
      // An unset blending mode draws as "None", which is what "normal" reads back as.
      f.blend = blend.IsEmpty() ? L"None" : blend.str();
      layer->get_Visibility(&f.visible);
      layer->get_Transparency(&f.transparency);
      layer->get_RefreshRate(&f.refresh);
      // The helper is given the layer itself, so the same call serves feature layers, whose
      // connection is expected on the table, and service layers.
      ComPtr<ICIMDataConnection> connection = ovra::GetLayerDataConnection(layer.get());
      f.url = ovra::GetConnectionURIText(connection.get()).str();
      f.custom = webmaptest::CustomParameters(connection.get());
      list.push_back(f);
    }
    return list;
  };
  Converter first;
  ComPtr<ICIMMapDocument> firstDocument;
  ASSERT_EQ(first.converter->ConvertWebMapToCIM(ParseObject(webMap).get(), nullptr, firstDocument.GetAddressOf()), S_OK);

  // A separate converter does the export, so nothing remembered from the first import can help:
  // whatever comes back must have been in the CIM document.
  Converter exporter;
  JSONObj exported(ovra::CreateJSONObject().get());
  ComPtr<IJSONArray> layers;
  ASSERT_EQ(exported.Get()->CreateMemberArray(BString(L"operationalLayers"), layers.GetAddressOf()), S_OK);
  ComPtr<IArrayOfCIMDefinition> definitions;
  firstDocument->get_LayerDefinitions(definitions.GetAddressOf());
  LONG count = 0;
  definitions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    definitions->get_Item(i, definition.GetAddressOf());
    auto layer = Kesh::As<ICIMLayerDefinition>(definition.get());
    JSONObj json(ovra::CreateJSONObject().get());
    // Layers are added in document order, which matters because the two lists are compared index
    // by index at the end. The null check comes first, so the writer never sees a missing layer.
    if (layer && ovra::WriteLayerJSON(*exporter.object, layer.get(), nullptr, json)) layers->AddObject(json.Get());
  }
  Converter second;
  ComPtr<ICIMMapDocument> secondDocument;
  ASSERT_EQ(second.converter->ConvertWebMapToCIM(exported.Get(), nullptr, secondDocument.GetAddressOf()), S_OK)
      << exported.ToJSONString().ToUtf8();
  const std::vector<Facts> before = facts(firstDocument.get()), after = facts(secondDocument.get());
  // Fixing the count at 4 keeps the comparison from passing with two empty or equally shortened
  // lists. The next check must stop the test as well, since the loop indexes both lists by one
  // counter.
  ASSERT_EQ(before.size(), 4u);
  ASSERT_EQ(after.size(), before.size()) << exported.ToJSONString().ToUtf8();
  for (size_t i = 0; i < before.size(); ++i) {
    const std::string name = ole::ToUtf8(before[i].name.c_str());
    EXPECT_EQ(before[i].kind, after[i].kind) << name;
    EXPECT_EQ(before[i].name, after[i].name) << name;
    EXPECT_EQ(before[i].blend, after[i].blend) << name;
    EXPECT_EQ(before[i].url, after[i].url) << name;
    EXPECT_EQ(before[i].visible, after[i].visible) << name;
    EXPECT_EQ(before[i].transparency, after[i].transparency) << name;
    EXPECT_EQ(before[i].refresh, after[i].refresh) << name;
    EXPECT_EQ(before[i].custom, after[i].custom) << name;
  }
}

// The layers of a converted document written back, by their "id".
std::map<std::wstring, JSONObj> WriteDocumentLayers(Converter& converter, ICIMMapDocument* document) {
  std::map<std::wstring, JSONObj> written;
  ComPtr<IArrayOfCIMDefinition> definitions;
  LONG count = 0;
  // If the document has no definitions the map stays empty, and the caller then sees each source
  // layer as not written.
  if (document->get_LayerDefinitions(definitions.GetAddressOf()) != S_OK || !definitions) return written;
  definitions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    definitions->get_Item(i, definition.GetAddressOf());
    auto layer = Kesh::As<ICIMLayerDefinition>(definition.get());
    JSONObj json(ovra::CreateJSONObject().get());
    // The map keeps one entry per id, so if two layers had the same id the later one would replace
    // the earlier.
    if (layer && ovra::WriteLayerJSON(*converter.object, layer.get(), nullptr, json))
      written[json.GetString(L"id").str()] = json;
  }
  return written;
}

// The sample web maps through the import and back: each layer comes back with its kind and keys, or is
// named among those not written.
TEST(OperationalLayerWriter, SampleWebMapLayersComeBack) {
  // notWritten lists the ids expected to be missing, in source order: operational layers first,
  // then basemap layers.
  struct Case {
    const char* name;
    std::vector<std::string> notWritten;
  } cases[] = {
      // The import makes no map layer of a web map basemap's elevation service.
      {"vector-tiles", {}}, {"kml", {}}, {"basemap-reference", {"elevation"}}, {"feature-layer-by-url", {}},
      {"tile-package", {}},
  };
  // Lives outside the loop so that the folder and the package file exist for each of the cases.
  ovra::test::TempDir base;
  std::filesystem::create_directories(base / "packages");
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before any conversion runs.
  std::ofstream(base / "packages/countries.tpk") << "package";
  for (const Case& c : cases) {
    Converter converter;
    ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
    std::wstring baseUri;
    // Widens byte by byte, which is right for ASCII paths. The added slash marks the base URI as a
    // folder, so a relative reference resolves inside it instead of replacing its last element.
    for (char ch : base.Path().string() + "/") baseUri += static_cast<wchar_t>(ch);
    settings->SetProperty(BString(Kesh::WebMapConstants::c_baseUri), Variant(baseUri.c_str()));
    // The base URI has to be set before the conversion that follows.
    ASSERT_EQ(converter.converter->put_Settings(settings.get()), S_OK);
    std::ifstream in(ovra::test::SamplesDir() / "webmaps" / (std::string(c.name) + ".json"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::wstring json;
    // Going through unsigned char keeps bytes above 127 from turning negative when widened. Import
    // and comparison both use this same text, so they see the same characters.
    for (unsigned char ch : text.str()) json += static_cast<wchar_t>(ch);
    ComPtr<ICIMMapDocument> document;
    ASSERT_EQ(converter.converter->ConvertWebMapToCIM(ParseObject(json.c_str()).get(), nullptr, document.GetAddressOf()),
              S_OK)
        << c.name;
    std::map<std::wstring, JSONObj> written = WriteDocumentLayers(converter, document.get());
    const JSONObj source(ParseObject(json.c_str()).get());
    std::vector<std::string> notWritten;
    for (const JSONArr& list : {source.GetArray(L"operationalLayers"), source.GetNestedArray(L"baseMap.baseMapLayers")}) {
      for (LONG i = 0; i < list.GetCount(); ++i) {
        const JSONObj layer = list.GetObj(i);
        const std::wstring id = layer.GetString(L"id").str();
        const std::string name = std::string(c.name) + " " + ole::ToUtf8(id.c_str());
        auto found = written.find(id);
        if (found == written.end()) {
          // A missing layer is collected, not failed on the spot. The comparison after the loops
          // then works both ways: a layer that unexpectedly disappears fails, and so does one
          // listed as missing that is now written.
          notWritten.push_back(ole::ToUtf8(id.c_str()));
          continue;
        }
        const JSONObj& out = found->second;
        for (const wchar_t* key : {L"layerType", L"url", L"title", L"styleUrl"}) {
          if (layer.GetString(key)) {
            EXPECT_EQ(out.GetString(key).str(), layer.GetString(key).str()) << name << " " << ole::ToUtf8(key);
          }
        }
        // A missing visibility counts as true on either side. For opacity the default of 1.0
        // applies to the source alone, so the written layer must carry the key even when the
        // sample has none.
        EXPECT_EQ(out.GetBool(L"visibility").value_or(VARIANT_TRUE), layer.GetBool(L"visibility").value_or(VARIANT_TRUE))
            << name;
        EXPECT_EQ(out.GetDouble(L"opacity"), layer.GetDouble(L"opacity").value_or(1.0)) << name;
        if (layer.GetChild(L"customParameters")) {
          EXPECT_EQ(out.GetChild(L"customParameters").ToJSONString().str(),
                    layer.GetChild(L"customParameters").ToJSONString().str())
              << name;
        }
      }
    }
    EXPECT_EQ(notWritten, c.notWritten) << c.name;
  }
}

// Scene layers of a loopback site: "Mesh" is an integrated mesh, "Objects" a scene service layer.
class SceneLayerResourceStep : public ovra::test::LocalSiteTest {
 protected:
  // Lays out files so that their paths equal the REST paths of two scene layers, then starts the
  // site on that folder. The layer resource is a plain file named "0", which is why just its
  // parent folders are created.
  void SetUp() override {
    // The process id in the folder name keeps test processes running at the same time apart.
    root_ = std::filesystem::temp_directory_path() / ("scene-resource-" + std::to_string(getpid()));
    for (const auto& [service, type] : {std::pair{"Mesh", "IntegratedMesh"}, std::pair{"Objects", "3DObject"}}) {
      const auto path = root_ / "site" / "rest" / "services" / service / "SceneServer" / "layers" / "0";
      std::filesystem::create_directories(path.parent_path());
      // The "layerType" in the served JSON is what sets the two services apart by kind: "Mesh"
      // answers IntegratedMesh and "Objects" answers 3DObject.
      std::ofstream(path, std::ios::binary) << R"({"layerType":")" << type << R"(","store":{"profile":"meshpyramids"}})";
    }
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    // A port of 0 means the site did not start. SceneLayer builds its URLs from port_, so it can
    // be used only after this point.
    ASSERT_NE(port_, 0);
    Allow(Site());
  }
  // Both services get the same CIM layer class, so whether the result is an integrated mesh cannot
  // be told from the class, just from what the connection leads to.
  ComPtr<ICIMLayerDefinition> SceneLayer(const wchar_t* service, const wchar_t* modificationLayer) {
    auto connection = Make<ICIMSceneDataConnection>(CLSID_CIMSceneDataConnection);
    const std::wstring uri =
        L"http://127.0.0.1:" + std::to_wstring(port_) + L"/rest/services/" + service + L"/SceneServer/layers/0";
    connection->put_URI(uri.c_str());
    auto layer = Make<ICIMLayerDefinition>(CLSID_CIMSceneServiceLayer);
    auto scene = Kesh::As<ICIMIndexedSceneLayerDefinition>(layer.get());
    scene->putref_DataConnection(Kesh::As<ICIMDataConnection>(connection.get()).get());
    // With null the property is left untouched, which is the case of a layer that has no
    // modification layer.
    if (modificationLayer) scene->put_ModificationLayerURI(modificationLayer);
    layer->put_Name(service);
    layer->put_URI(L"CIMPATH=map/scene.json");
    return layer;
  }
};

// A scene layer with a modification layer goes, with its URI and its own JSON, to the resolver provider's
// modification resource: flagged for an integrated mesh, not for a scene service layer.
TEST_F(SceneLayerResourceStep, ModificationLayersReachTheProvider) {
  using webmaptest::FakeResolverProvider;
  using Answer = FakeResolverProvider::Answer;
  // requests counts how often the provider was asked for its modification resource, and called
  // tells whether that resource was then used. They differ when the provider answers with null or
  // a failure: asked once, no call made.
  const struct Case {
    const char* name;
    const wchar_t* service;
    const wchar_t* modificationLayer;
    Answer answer;
    int requests;
    bool called;
    VARIANT_BOOL flag;  // of the call made
  } cases[] = {
      {"scene service", L"Objects", L"CIMPATH=map/cuts.json", Answer::Object, 1, true, VARIANT_FALSE},
      {"integrated mesh", L"Mesh", L"CIMPATH=map/cuts.json", Answer::Object, 1, true, VARIANT_TRUE},
      {"no modification layer", L"Mesh", nullptr, Answer::Object, 0, false, VARIANT_FALSE},
      {"empty modification layer", L"Objects", L"", Answer::Object, 0, false, VARIANT_FALSE},
      {"null resource", L"Mesh", L"CIMPATH=map/cuts.json", Answer::Null, 1, false, VARIANT_FALSE},
      {"failed request", L"Objects", L"CIMPATH=map/cuts.json", Answer::Failure, 1, false, VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Converter converter;
    // A new provider for each case, so that the request count and the recorded calls start from
    // nothing.
    auto provider = webmaptest::NewDouble<FakeResolverProvider>();
    provider->answer = c.answer;
    ASSERT_EQ(converter.converter->put_AuxiliaryObject(provider.get()), S_OK);
    const Written written = Write(converter, SceneLayer(c.service, c.modificationLayer).get());
    // Holds for the null and failed answers too: trouble with the modification resource must not
    // keep the layer from being written.
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(provider->modificationRequests, c.requests);
    const auto& calls = provider->modifications->calls;
    // An ASSERT, because calls[0] is read below. The "modifications" key must be present exactly
    // when a call was made.
    ASSERT_EQ(calls.size(), c.called ? 1u : 0u);
    EXPECT_EQ(static_cast<bool>(written.json.GetString(L"modifications")), c.called);
    if (!c.called) continue;
    EXPECT_EQ(calls[0].layerPath, L"CIMPATH=map/scene.json");
    // Compares pointers: the resource has to receive the very JSON object being written, not an
    // equal copy, so that what it adds ends up in the output.
    EXPECT_EQ(calls[0].layerJSON, written.json.Get());
    EXPECT_EQ(calls[0].modifications, c.flag);
    EXPECT_EQ(written.json.GetString(L"layerType").str(),
              c.flag ? L"IntegratedMeshLayer" : L"ZintarSceneServiceLayer");
  }

  // Without a provider, or with an auxiliary object of another kind, the layer is written all the same.
  for (bool other : {false, true}) {
    // The second round sets a plain JSON object as the auxiliary object, which is no resolver
    // provider. Both rounds must write the layer without a "modifications" key, although it has a
    // modification layer.
    Converter converter;
    ComPtr<IJSONObject> object = ParseObject(L"{}");
    if (other) {
      ASSERT_EQ(converter.converter->put_AuxiliaryObject(object.get()), S_OK);
    }
    const Written written = Write(converter, SceneLayer(L"Mesh", L"CIMPATH=map/cuts.json").get());
    EXPECT_TRUE(written.ok);
    EXPECT_FALSE(written.json.GetString(L"modifications"));
  }
}

}  // namespace
