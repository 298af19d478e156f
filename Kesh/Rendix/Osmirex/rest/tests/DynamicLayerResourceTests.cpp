// The dynamicLayer resource over the sample map regrouped (0 cities, 2 countries), with the
// GeoPackage declared as workspace "ne" and a folder of layer files as workspace "files":
// the answer's "id" and "drawingInfo" for each source type, the update document and the
// refusals; the engine keeps none of the request's layers.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <Rendix/DynamicDataSourceManager.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "frame/ClassFactory.h"
#include "service/FolderDynamicLayerProvider.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// The search is for plain text, so a fragment has to match the serialized answer exactly, with its
// member order and without spaces after colons or commas.
bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// Sent as the request's drawing info and then looked for unchanged in the answer, hence the
// compact spelling. The member "mine" belongs to no renderer, so finding it shows that the text
// came from the request.
constexpr const char* kDrawing =
    R"({"renderer":{"type":"simple","symbol":{"type":"ovraSFS","style":"ovraSFSSolid","color":[10,20,30,255]}},"mine":2})";

// Sends dynamicLayer requests through the service's dispatcher and reads the answer as text. SetUp
// prepares both workspaces that the sources name, and ExpectEngineUntouched is called after the
// requests to compare the engine with its starting state.
class DynamicLayerResourceTest : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    instance_->EnableDynamicLayers = true;
    manager_ = DynamicDataSourceManager::GetDynamicDataSourceManager();
    manager_->Init((L"[{\"id\": \"ne\", \"WorkspaceFactory\": \"GeoPackage\", \"path\": \"" +
                    SamplePath("naturalearth.gpkg") + L"\"}]")
                       .c_str());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the provider is given the folder. The layer definition names the countries of the
    // same GeoPackage but has no renderer, which is why its case below expects no drawing info of
    // its own.
    std::ofstream(folder_ / "world.lyrx")
        << R"({"type": "CIMLayerDocument", "layerDefinitions": [{"type": "CIMFeatureLayer", "name": "World",
      "featureTable": {"type": "CIMFeatureTable", "dataConnection": {"type": "CIMStandardDataConnection",
      "workspaceConnectionString": "DATABASE=)"
        << ole::ToUtf8(SamplePath("naturalearth.gpkg")) << R"(", "dataset": "countries"}}}]})";
    ComPtr<IClassFactory> factory;
    factory.Attach(new ClassFactory<FolderDynamicLayerProvider>());
    ComPtr<IFolderDynamicLayerProvider> provider;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IFolderDynamicLayerProvider, provider.OutVoid()));
    // The name is what a request gives as "workspaceId", and the file name within the folder is
    // its "layerId". Both properties are set before the engine gets the provider.
    provider->put_Name(BString(L"files"));
    provider->put_FolderPath(BString(folder_.Path().wstring().c_str()));
    ASSERT_EQ(S_OK, instance_->engine->RegisterDynamicLayerProvider(provider.As<IDynamicLayerProvider>()));
  }
  // The manager comes from a static accessor rather than from the fixture, so what Init declared
  // has to be taken back here before another test runs.
  void TearDown() override { manager_->Reset(); }

  // The pieces are pasted together as text: layer must be a whole JSON value, and more must start
  // with its own comma. For example, more = `, "returnUpdates": true` gives `{"layer": {...},
  // "returnUpdates": true}`.
  RESTAnswer Ask(const std::string& layer, const std::string& more = "", const wchar_t* format = L"json") {
    const std::string input = "{\"layer\": " + layer + more + "}";
    return Dispatch(service_, L"Map,Query,Data", L"dynamicLayer", L"", ole::FromUtf8(input).c_str(), format);
  }
  // No layer or table of the request stays in the engine.
  void ExpectEngineUntouched() {
    // Three layers and one table are what the sample map itself brings. A request layer left
    // behind would make the first count 4, a table left behind the second count 2.
    EXPECT_EQ(3u, instance_->engine->LayerIds().size());
    EXPECT_EQ(1u, instance_->engine->TableIds().size());
  }

  DynamicDataSourceManager* manager_ = nullptr;
  ovra::test::TempDir folder_{"osmirex-dynamic-layer"};
};

// Each source is asked for three times: with id 7 and a drawing info, without an id, and with id
// -1. The first answer must repeat what the request gave, the other two must show what the layer
// has by itself.
TEST_F(DynamicLayerResourceTest, EachSourceAnswersTheRequestsIdAndDrawing) {
  struct Case {
    const char* label;
    const char* source;
    const char* name;  // a member of the document
    bool ownDrawing;   // it draws with a renderer of its own
  } cases[] = {
      {"mapLayer", R"({"type": "mapLayer", "mapLayerId": 2})", R"("name":"Countries")", true},
      {"mapLayer without type", R"({"mapLayerId": 0})", R"("name":"Cities")", true},
      {"dataLayer table", R"({"type": "dataLayer", "dataSource": {"type": "table", "workspaceId": "ne",
          "dataSourceName": "countries"}})", R"("geometryType":"ovraGeometryPolygon")", true},
      {"dataLayer joinTable", R"({"type": "dataLayer", "dataSource": {"type": "joinTable",
          "leftTableSource": {"type": "mapLayer", "mapLayerId": 2},
          "rightTableSource": {"type": "dataLayer", "dataSource": {"workspaceId": "ne", "dataSourceName": "countries"}},
          "leftTableKey": "iso_a3", "rightTableKey": "iso_a3", "joinType": "ovraLefInnerJoin"}})",
       R"("geometryType":"ovraGeometryPolygon")", true},
      {"workspaceLayer", R"({"type": "workspaceLayer", "workspaceId": "files", "layerId": "world.lyrx"})",
       R"("name":"World")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts with a comma so that it can follow the id; the requests without a leading id cut
    // these two characters off again.
    const std::string source = std::string(", \"source\": ") + c.source;
    // The request's id, whatever id the engine gave; its drawing info as it came.
    RESTAnswer given = Ask(std::string("{\"id\": 7") + source + ", \"drawingInfo\": " + kDrawing + "}");
    ASSERT_EQ(S_OK, given.hr) << TextOf(given.Object());
    const std::string text = TextOf(given.Object());
    EXPECT_TRUE(Has(text, c.name)) << text.substr(0, 300);
    EXPECT_TRUE(Has(text, R"("id":7)")) << text.substr(0, 300);
    // The whole drawing info is compared, "mine" included, so an answer rebuilt from the parsed
    // renderer would fail here.
    EXPECT_TRUE(Has(text, std::string("\"drawingInfo\":") + kDrawing)) << text;
    EXPECT_EQ(L"text/plain", given.ContentType());
    // Without an id (or with -1) the document has none; the drawing info is the renderer's.
    for (const char* id : {"", "\"id\": -1, "}) {
      // With an empty id this gives `{"source": ...}`, with the other `{"id": -1, "source": ...}`.
      RESTAnswer plain = Ask(std::string("{") + id + source.substr(2) + "}");
      ASSERT_EQ(S_OK, plain.hr);
      const std::string own = TextOf(plain.Object());
      // Starts as true so that a HasMember call that fails without setting it cannot pass for a
      // missing id.
      VARIANT_BOOL has = VARIANT_TRUE;
      plain.Object()->HasMember(BString(L"id"), &has);
      EXPECT_EQ(VARIANT_FALSE, has) << own.substr(0, 300);
      // Compares two truth values, so for the workspace layer it demands that the drawing info is
      // absent.
      EXPECT_EQ(c.ownDrawing, Has(own, R"("drawingInfo":{"renderer":{)")) << own.substr(0, 300);
      EXPECT_FALSE(Has(own, "\"mine\""));
    }
    ExpectEngineUntouched();
  }
}

TEST_F(DynamicLayerResourceTest, UpdateDocumentsOfLayersAndTables) {
  RESTAnswer layer = Ask(R"({"id": 4, "source": {"mapLayerId": 2}})", R"(, "returnUpdates": true)");
  ASSERT_EQ(S_OK, layer.hr);
  const std::string text = TextOf(layer.Object());
  // rfind with position 0 can only match at the start of the text, so this is a prefix test: the
  // id comes first and the extent directly after it.
  EXPECT_EQ(0u, text.rfind(R"({"id":4,"extent":{"xmin":-180)", 0)) << text;
  EXPECT_TRUE(Has(text, R"("spatialReference":{)")) << text;
  EXPECT_FALSE(Has(text, "timeExtent")) << text;
  // A time-aware layer has its time extent; a table has no extent and here no id.
  RESTAnswer cities = Ask(R"({"source": {"mapLayerId": 0}})", R"(, "returnUpdates": 1)");
  EXPECT_TRUE(Has(TextOf(cities.Object()), R"("timeExtent":[946684800000.0,978307200000.0])"))
      << TextOf(cities.Object());
  EXPECT_FALSE(Has(TextOf(cities.Object()), "\"id\""));
  RESTAnswer table = Ask(R"({"source": {"type": "dataLayer", "dataSource": {"workspaceId": "ne",
      "dataSourceName": "countries_cities"}}})", R"(, "returnUpdates": true)");
  ASSERT_EQ(S_OK, table.hr);
  EXPECT_EQ("{}", TextOf(table.Object()));
  ExpectEngineUntouched();
}

TEST_F(DynamicLayerResourceTest, TablesAnswerTheirTableDocument) {
  // A query table reads rows only here: it is answered as a table.
  const char* sources[] = {
      R"({"type": "dataLayer", "dataSource": {"workspaceId": "ne", "dataSourceName": "countries_cities"}})",
      R"({"type": "dataLayer", "dataSource": {"type": "queryTable", "workspaceId": "ne",
          "query": "SELECT name, continent FROM countries WHERE continent = 'Africa'"}})",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    // A drawing info is sent along on purpose: a table has no use for it, and the answer must
    // leave it out.
    RESTAnswer table = Ask(std::string(R"({"id": 12, "source": )") + source + ", \"drawingInfo\": " + kDrawing + "}");
    ASSERT_EQ(S_OK, table.hr);
    const std::string text = TextOf(table.Object());
    EXPECT_TRUE(Has(text, R"("type":"Table")")) << text.substr(0, 300);
    // The closing brace in the fragment pins the id as the last member. The message shows the last
    // 60 characters; the size check keeps the subtraction from wrapping around on a shorter text,
    // which would make substr throw.
    EXPECT_TRUE(Has(text, R"(,"id":12})")) << text.substr(text.size() > 60 ? text.size() - 60 : 0);
    EXPECT_FALSE(Has(text, "drawingInfo"));
    ExpectEngineUntouched();
  }
}

// The first two cases send the same empty input and differ only in the switch, which shows that
// the switch is looked at before the layer. The KMZ case has a valid layer, so the format alone is
// the reason for its refusal.
TEST_F(DynamicLayerResourceTest, Refusals) {
  struct Case {
    const char* label;
    bool enabled;
    const char* input;
    const wchar_t* format;
    HRESULT hr;
    LONG code;
    const wchar_t* message;
  } cases[] = {
      {"not enabled, even without layer", false, "{}", L"json", E_INVALIDARG, 400,
       L"'dynamicLayers' is not enabled on this MapService."},
      {"no layer", true, "{}", L"json", E_INVALIDARG, 400, L"Missing required 'layer' parameter for dynamicLayer."},
      {"layer as text", true, R"({"layer": "x"})", L"json", E_INVALIDARG, 400,
       L"Missing required 'layer' parameter for dynamicLayer."},
      {"layer as array", true, R"({"layer": [1]})", L"json", E_INVALIDARG, 400,
       L"Missing required 'layer' parameter for dynamicLayer."},
      {"refused definition", true, R"({"layer": {"id": 3, "source": {"mapLayerId": 99}}})", L"json", E_INVALIDARG,
       400, L"Invalid mapLayer with mapLayerId: 99."},
      {"kmz", true, R"({"layer": {"source": {"mapLayerId": 2}}})", L"KMZ", E_INVALIDARG, 400,
       L"Invalid or missing input parameters."},
      {"input that does not parse", true, "{\"layer\": ", L"json", E_INVALIDARG, 400,
       L"Invalid or missing input parameters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Set anew for each case, since the first one turns the switch off and the later ones would
    // otherwise all get its message.
    instance_->EnableDynamicLayers = c.enabled;
    // Ask is not used because it would wrap the text in a layer member, while these inputs have to
    // arrive whole, such as `{}` or the unfinished one.
    RESTAnswer answer = Dispatch(service_, L"Map,Query,Data", L"dynamicLayer", L"", ole::FromUtf8(c.input).c_str(),
                                 c.format);
    EXPECT_EQ(c.hr, answer.hr);
    EXPECT_EQ(c.code, answer.ErrorCode());
    EXPECT_EQ(c.message, answer.ErrorMessage());
    ExpectEngineUntouched();
  }
}

}  // namespace
}  // namespace ovra
