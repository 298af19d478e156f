// Map image layers of web maps naming a service of `ovra-host serve`: the converter reads the
// service's REST description over HTTP (the loopback host allowed) and builds the sublayers from
// it, or a dynamic tree from the web map's layer list; the converted documents equal golden texts.
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <Formix/GeometryTypes.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/ServiceConnections.h>
#include <Qzbase/HostConfiguration.h>

#include "CountriesServerFixture.h"
#include "WebMapTestSupport.h"

namespace {

namespace fs = std::filesystem;

// GoogleTest makes a new fixture for each test, so each one starts its own server and has its own
// folder, port and converter. The converter is called directly in the test process, while the
// server answers it over HTTP.
class HostWebMapSublayerTest : public ::testing::Test {
 protected:
  // The order matters: the server needs serve.json to start, the port is known only once it has
  // started, and the allowed host names that port.
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [
        {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << (ovra::test::SamplesDir() / "countries.msd").string()
                                       << R"(", "OutputDir": ")" << (dir_ / "output").string()
                                       << R"(", "enableDynamicLayers": "true"}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
    port_ = server_.Port();
    // The converter takes its permission to fetch from the installed configuration, so this has to
    // be in place before a test calls Convert.
    auto configuration = std::make_shared<HostConfiguration>();
    HostConfiguration::SetProperty(configuration->environmentProperties, L"AllowedFetchHosts", Variant((L"127.0.0.1:" + std::to_wstring(port_)).c_str()));
    QzInstallHostConfiguration(configuration);
  }
  // Removes the installed configuration, so that a later test does not inherit permission for the
  // port of a server that has ended.
  void TearDown() override { QzInstallHostConfiguration(nullptr); }

  std::wstring ServiceURL() const {
    return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/rest/services/Countries/MapServer";
  }
  // The map document of a web map with one map image layer: `more` joins its members.
  ComPtr<ICIMMapDocument> Convert(const std::wstring& more) {
    // `more` is placed right after the url's closing quote, so it must be empty or begin with a
    // comma, as in `, "visibleLayers": [1]`.
    const std::wstring json = LR"({"version": "2.31", "operationalLayers": [{"id": "countries", "title": "Countries",
        "layerType": "ZintarMapServiceLayer", "url": ")" + ServiceURL() + L"\"" + more + L"}]}";
    ComPtr<ICIMMapDocument> document;
    // An ASSERT macro cannot be used in a function that returns a value. After a failed conversion
    // the caller may therefore get a null document, which SublayersOf accepts.
    EXPECT_EQ(converter_.converter->ConvertWebMapToCIM(webmaptest::ParseObject(json.c_str()).get(), nullptr,
                                                       document.GetAddressOf()),
              S_OK);
    return document;
  }
  // Gives null unless the document has exactly one layer definition and that layer is a service
  // layer, so callers check the result before they use it.
  static ComPtr<IArrayOfCIMSubLayerBase> SublayersOf(ICIMMapDocument* document) {
    ComPtr<IArrayOfCIMDefinition> layers;
    ComPtr<ICIMDefinition> first;
    ComPtr<IArrayOfCIMSubLayerBase> sublayers;
    LONG count = 0;
    if (!document || document->get_LayerDefinitions(layers.GetAddressOf()) != S_OK || !layers ||
        FAILED(layers->get_Count(&count)) || count != 1 || FAILED(layers->get_Item(0, first.GetAddressOf())))
      return sublayers;
    if (auto service = Kesh::As<ICIMServiceLayerDefinition>(first.get())) service->get_SubLayers(sublayers.GetAddressOf());
    return sublayers;
  }
  // Gives null for a null list, and the caller must test the item before handing it to Visible,
  // which dereferences it.
  static ComPtr<ICIMSubLayer> Item(IArrayOfCIMSubLayerBase* list, LONG index) {
    ComPtr<ICIMSubLayer> item;
    if (list) list->get_Item(index, item.GetAddressOf());
    return item;
  }
  static bool Visible(ICIMSubLayer* sublayer) {
    // Starts as false, so a getter that fails without writing a value counts as hidden.
    VARIANT_BOOL visible = VARIANT_FALSE;
    sublayer->get_Visible(&visible);
    return visible != VARIANT_FALSE;
  }
  // CIM JSON with repository GUIDs numbered and the server's port replaced.
  std::string Stable(ICIMMapDocument* document) {
    const std::string json = webmaptest::StableJSON(document);
    return std::regex_replace(json, std::regex("127\\.0\\.0\\.1:" + std::to_string(port_)), "127.0.0.1:PORT");
  }
  void ExpectGolden(ICIMMapDocument* document, const char* name) {
    const fs::path golden = ovra::test::SourceDir() / "host" / "tests" / "golden" / name;
    // With WEBMAP_UPDATE_GOLDEN set, the golden text is rewritten first and then compared with the
    // same output, so such a run records the result rather than testing it. The temporary stream
    // closes before ReadText opens the file.
    if (std::getenv("WEBMAP_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << Stable(document);
    EXPECT_EQ(ovra::test::ReadText(golden), Stable(document)) << golden;
  }

  // Members are destroyed in reverse order, so `server_` goes before the folder that holds its
  // configuration and output.
  ovra::test::TempDir dir_{"host-webmap-sublayers"};
  ovra::test::HostServer server_;
  unsigned short port_ = 0;
  webmaptest::Converter converter_;
};

// The expected values come from the running service's own reply, so the test follows the sample
// when its layers change; only the golden text is fixed.
TEST_F(HostWebMapSublayerTest, SublayersEqualTheServiceRootsLayers) {
  ComPtr<ICIMMapDocument> document = Convert(L"");
  ComPtr<IArrayOfCIMSubLayerBase> sublayers = SublayersOf(document.get());
  ASSERT_TRUE(sublayers);

  const ovra::test::HttpReply reply = ovra::test::HttpGet(port_, "/rest/services/Countries/MapServer?f=json");
  ASSERT_EQ(200u, reply.status);
  rapidjson::Document root;
  root.Parse(reply.body.c_str());
  ASSERT_TRUE(root.IsObject() && root["layers"].IsArray());
  const auto& layers = root["layers"].GetArray();
  LONG count = 0;
  sublayers->get_Count(&count);
  // Equal counts also keep the index into `layers` within range in the loop below.
  ASSERT_EQ(static_cast<LONG>(layers.Size()), count);
  for (LONG i = 0; i < count; ++i) {
    const auto& layer = layers[static_cast<rapidjson::SizeType>(i)];
    ComPtr<ICIMSubLayer> sublayer = Item(sublayers.get(), i);
    ASSERT_TRUE(sublayer);
    BString id, name;
    sublayer->get_Id(id.Out());
    sublayer->get_Name(name.Out());
    // The service gives the id as a number and the sublayer holds it as text, so 0 is compared as
    // "0".
    EXPECT_EQ(std::to_wstring(layer["id"].GetInt()), id.str());
    EXPECT_EQ(ole::FromUtf8(layer["name"].GetString()), name.str());
    EXPECT_EQ(layer["defaultVisibility"].GetBool(), Visible(sublayer.get()));
    EXPECT_EQ(-1, layer["parentLayerId"].GetInt());  // the sample's layers are all top level
    EXPECT_FALSE(Kesh::As<ICIMCompositeSubLayer>(sublayer.get()));
    // Starting from -1 makes a getter that writes nothing fail the comparison with the service's
    // scales.
    double minScale = -1, maxScale = -1;
    auto service = Kesh::As<ICIMServiceSubLayer>(sublayer.get());
    ASSERT_TRUE(service);
    service->get_MinScale(&minScale);
    service->get_MaxScale(&maxScale);
    EXPECT_EQ(layer["minScale"].GetDouble(), minScale);
    EXPECT_EQ(layer["maxScale"].GetDouble(), maxScale);
  }
  ExpectGolden(document.get(), "webmap-service-sublayers.json");
}

TEST_F(HostWebMapSublayerTest, AVisibilityListShowsItsLayersOnly) {
  ComPtr<ICIMMapDocument> document = Convert(LR"(, "visibleLayers": [1])");
  ComPtr<IArrayOfCIMSubLayerBase> sublayers = SublayersOf(document.get());
  // Checked first because Visible dereferences the sublayer; an item at index 1 also means that
  // the list has an entry before it.
  ASSERT_TRUE(Item(sublayers.get(), 1));
  EXPECT_FALSE(Visible(Item(sublayers.get(), 0).get()));
  EXPECT_TRUE(Visible(Item(sublayers.get(), 1).get()));
}

// The web map's single entry replaces the service's own list, hence a count of 1. Its id 0 becomes
// 1000 in the dynamic definition, while "clientSubLayerId" keeps the 0 and "mapLayerId" still
// points at the service's layer 0.
TEST_F(HostWebMapSublayerTest, ADynamicTreeTakesIdsAboveTheServices) {
  ComPtr<ICIMMapDocument> document = Convert(LR"(, "layers": [
      {"id": 0, "name": "Capitals", "defaultVisibility": false, "layerDefinition": {
       "source": {"type": "mapLayer", "mapLayerId": 0}, "definitionExpression": "POP > 1000000"}}])");
  ComPtr<IArrayOfCIMSubLayerBase> sublayers = SublayersOf(document.get());
  LONG count = 0;
  ASSERT_TRUE(sublayers);
  sublayers->get_Count(&count);
  ASSERT_EQ(1, count);
  ComPtr<ICIMSubLayer> sublayer = Item(sublayers.get(), 0);
  // The sublayer is expected to be visible although its entry says "defaultVisibility": false.
  EXPECT_TRUE(Visible(sublayer.get()));
  BString definition;
  Kesh::As<ICIMServiceSubLayer>(sublayer.get())->get_DynamicLayerDefinition(definition.Out());
  EXPECT_EQ(LR"({"id":1000,"source":{"type":"mapLayer","mapLayerId":0},"clientSubLayerId":0,)"
            LR"("definitionExpression":"POP > 1000000"})",
            definition.str());
  ExpectGolden(document.get(), "webmap-dynamic-sublayers.json");
}

// Without the host allowed, nothing is fetched and the layer has no sublayers.
TEST_F(HostWebMapSublayerTest, AHostNotAllowedGivesNoSublayers) {
  // Takes back what SetUp installed while the server keeps running, so the missing sublayers come
  // from the permission and not from an unreachable service. Convert still expects S_OK: a refused
  // fetch does not fail the conversion.
  QzInstallHostConfiguration(nullptr);
  ComPtr<IArrayOfCIMSubLayerBase> sublayers = SublayersOf(Convert(L"").get());
  LONG count = 0;
  // Either a null list or an empty one passes, since `count` stays 0 for both.
  if (sublayers) sublayers->get_Count(&count);
  EXPECT_EQ(0, count);
}

// A catalog layer naming the sample's polygon layer: its dataset is the REST layer's features,
// read through the layer's query, and the document holds the catalog, its dynamic group and its
// footprint.
TEST_F(HostWebMapSublayerTest, ACatalogLayerReadsTheServicesFeaturesAsFootprints) {
  const std::wstring json = LR"({"version": "2.31", "operationalLayers": [{"id": "catalog", "title": "Catalog",
      "layerType": "CatalogLayer", "url": ")" + ServiceURL() + LR"(/1",
      "footprintLayer": {"showLabels": true}, "dynamicGroupLayer": {"maximumVisibleSublayers": 5}}]})";
  ComPtr<ICIMMapDocument> document;
  ASSERT_EQ(S_OK, converter_.converter->ConvertWebMapToCIM(webmaptest::ParseObject(json.c_str()).get(), nullptr,
                                                           document.GetAddressOf()));
  ComPtr<IArrayOfCIMDefinition> layers;
  ASSERT_EQ(S_OK, document->get_LayerDefinitions(layers.GetAddressOf()));
  LONG count = 0;
  layers->get_Count(&count);
  // One catalog entry of the web map becomes three layer definitions, with the catalog at index 0
  // and the footprint at index 2.
  ASSERT_EQ(3, count);
  ComPtr<ICIMDefinition> first, last;
  layers->get_Item(0, first.GetAddressOf());
  layers->get_Item(2, last.GetAddressOf());
  ASSERT_TRUE(Kesh::As<ICIMCatalogLayerDefinition>(first.get()));
  auto footprint = Kesh::As<ICIMLayerDefinition>(last.get());
  ASSERT_TRUE(Kesh::As<ICIMGeoFeatureLayerDefinition>(last.get()) && footprint);

  // The footprint's table opens on the service and holds every feature the REST query gives.
  ComPtr<ICIMDisplayTableDefinition> table = Kesh::GetDisplayTableFromLayer(footprint.get());
  ASSERT_TRUE(table);
  ComPtr<ICIMDataConnection> connection;
  table->get_DataConnection(connection.GetAddressOf());
  ComPtr<ITable> rows;
  ASSERT_EQ(S_OK, Kesh::GetTableFromDataConnection(connection.get(), rows.GetAddressOf()));
  LONGLONG features = 0;
  // A null filter counts all rows, which corresponds to the query's where clause: "1%3D1" is the
  // URL-encoded form of 1=1.
  ASSERT_EQ(S_OK, rows->RowCount(nullptr, &features));
  const ovra::test::HttpReply reply =
      ovra::test::HttpGet(port_, "/rest/services/Countries/MapServer/1/query?where=1%3D1&returnCountOnly=true&f=json");
  ASSERT_EQ(200u, reply.status) << reply.body;
  rapidjson::Document answer;
  answer.Parse(reply.body.c_str());
  // The checks run from left to right, because rapidjson's HasMember may be called only on an
  // object.
  ASSERT_TRUE(answer.IsObject() && answer.HasMember("count") && answer["count"].IsInt()) << reply.body;
  EXPECT_EQ(answer["count"].GetInt(), features);
  LONG shape = 0;
  ASSERT_EQ(S_OK, rows.As<IFeatureClass>()->get_ShapeType(&shape));
  EXPECT_EQ(formix::kGeometryPolygon, shape);
  ExpectGolden(document.get(), "webmap-catalog-layer.json");
}

}  // namespace
