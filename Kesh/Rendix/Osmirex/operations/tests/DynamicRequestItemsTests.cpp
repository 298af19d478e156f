// Request layer and table descriptions with dynamic sources reaching the map engine, and
// the folder workspaces a service registers for dynamic layers.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <Carto/DataSourceDescriptions.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/Variant.h>

#include "operations/PrepareRequestDescriptions.h"
#include "service/FolderDynamicLayerProvider.h"
#include "wms/MEFeatureLayerDrawingDescription.h"
#include "service/MapServiceLoader.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

// The colour values are red, green, blue and an alpha that CIM counts from 0 to 100, so this is an
// opaque red fill. The line breaks inside the raw string are plain JSON white space.
const wchar_t* kRedRenderer = LR"({"type": "CIMSimpleRenderer", "symbol": {"type": "CIMSymbolReference", "symbol":
    {"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMSolidFill", "enable": true,
    "color": {"type": "CIMRGBColor", "values": [255, 0, 0, 100]}}]}}})";

// Declares one GeoPackage workspace under the id "ne" before each test. Sources built by `Query`
// or by hand name that id, `Request` wraps a source in a layer description, and `Prepare` resolves
// it through the same manager, so the id here and in the tests must agree.
class DynamicRequestItems : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    manager_ = DynamicDataSourceManager::GetDynamicDataSourceManager();
    manager_->Init((L"[{\"id\": \"ne\", \"WorkspaceFactory\": \"GeoPackage\", \"path\": \"" + SamplePath("naturalearth.gpkg") +
                    L"\"}]").c_str());
  }
  // The manager comes from a static accessor and not from the fixture object, which gtest makes
  // anew for each test, so its declarations are reset explicitly.
  void TearDown() override { manager_->Reset(); }

 public:
  // Public because the case lambdas of `BadInputs` call it from outside the class. The workspace
  // id and the query are set through two interfaces of one object, which is then returned as the
  // plain IUnknown that `put_Source` takes.
  static ComPtr<IUnknown> Query(const wchar_t* workspace, const wchar_t* query) {
    ComPtr<IQueryTableDataSource> source = CreateAs<IQueryTableDataSource>(carto::CLSID_QueryTableDataSource);
    source.As<IWorkspaceDataSource>()->put_WorkspaceID(BString(workspace));
    source->put_Query(BString(query));
    return source.As<IUnknown>();
  }

 protected:
  // A request layer (id -1, a new dynamic layer) with `source`, drawn in red.
  static ComPtr<ILayerDescription> Request(IUnknown* source, const wchar_t* where = L"") {
    ComPtr<ILayerDescription> request = CreateLayerDescriptionObject();
    request->put_ID(-1);
    request->put_Visible(VARIANT_TRUE);
    request->put_DefinitionExpression(BString(where));
    ComPtr<ICIMSerializer> serializer = CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
    ComPtr<IUnknown> renderer;
    // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which does not compile in a
    // function that returns the request.
    EXPECT_EQ(S_OK, serializer->FromJSON(kRedRenderer, &renderer));
    ComPtr<IMEFeatureLayerDrawingDescription> drawing;
    auto* object = new MEFeatureLayerDrawingDescription(nullptr);
    // The query comes before the release: `drawing` first takes its own reference, then the one
    // from creation is dropped. In the other order the object could be gone before anyone held it.
    object->InternalQueryInterface(IID_IMEFeatureLayerDrawingDescription, drawing.OutVoid());
    object->InternalRelease();
    drawing->put_Renderer(renderer.As<ICIMRenderer>());
    // Another interface of the same object, so the source and drawing set through it travel with
    // the returned `request`.
    ComPtr<IDynamicLayerDescription> dynamic = request.As<IDynamicLayerDescription>();
    dynamic->put_Source(source);
    dynamic->put_DrawingDescription(drawing.As<IUnknown>());
    return request;
  }
  HRESULT Prepare(ILayerDescription* request, LayerDescription& record) {
    return PrepareLayerDescription(instance_, request, L"MapServer.Test", manager_, service_->Logger(), nullptr, record);
  }

  DynamicDataSourceManager* manager_ = nullptr;
};

TEST_F(DynamicRequestItems, ARequestLayerWithADynamicSourceReachesTheEngine) {
  DynamicMapService& engine = *instance_->engine;
  // Counted before the request, as the baseline for both the new id and the cleanup. With map
  // layers 0 to 2 the count is 3, so a dynamic layer must get id 3 or higher.
  const size_t mapLayers = engine.LayerIds().size();
  LayerDescription record;
  // Two filters stack here: the query narrows the source to Oceania, and the definition expression
  // narrows the layer further by population.
  ASSERT_EQ(S_OK, Prepare(Request(Query(L"ne", L"SELECT * FROM countries WHERE continent = 'Oceania'"), L"pop_est > 1000000"),
                          record));
  ASSERT_GE(record.layerId, long(mapLayers));
  ASSERT_TRUE(engine.Layer(record.layerId));
  EXPECT_TRUE(record.renderer);
  EXPECT_EQ(std::wstring(L"pop_est > 1000000"), record.definitionExpression.str());
  LONG all = 0, big = 0;
  // Without an expression the count covers the whole source, and the second count adds the
  // record's expression. Requiring all > big > 0 shows that the expression reaches the data and
  // still leaves rows.
  ASSERT_EQ(S_OK, engine.QueryRowCount(record.layerId, nullptr, nullptr, &all));
  ASSERT_EQ(S_OK, engine.QueryRowCount(record.layerId, record.definitionExpression.c_str(), nullptr, &big));
  EXPECT_GT(all, big);
  EXPECT_GT(big, 0);
  // The engine's feature table lists the source's fields.
  ComPtr<IArrayOfCIMFieldDescription> fields;
  ComPtr<IUnknown>(record.featureTableOverride).As<ICIMDisplayTableDefinition>()->get_FieldDescriptions(&fields);
  LONG count = 0;
  ASSERT_TRUE(fields);
  fields->get_Count(&count);
  EXPECT_GT(count, 3);
  // Resetting the view must drop the dynamic layer: its id no longer resolves and the layer count
  // is back at the baseline.
  engine.ResetToDefaultView();
  EXPECT_FALSE(engine.Layer(record.layerId));
  EXPECT_EQ(mapLayers, engine.LayerIds().size());
}

TEST_F(DynamicRequestItems, ATableDescriptionWithAWorkspaceSourceReachesTheEngine) {
  ComPtr<ITableDataSource> source = CreateAs<ITableDataSource>(carto::CLSID_TableDataSource);
  source.As<IWorkspaceDataSource>()->put_WorkspaceID(BString(L"ne"));
  source->put_DataSourceName(BString(L"cities"));
  ComPtr<IStandaloneTableDescription> request = CreateAs<IStandaloneTableDescription>(carto::CLSID_StandaloneTableDescription);
  request->put_ID(-1);
  request.As<IDynamicTableDescription>()->put_Source(source.As<IUnknown>());
  // There is no output record here, unlike for layers. The id the engine gives the table is
  // written into the request in place of -1 and read back from there.
  ASSERT_EQ(S_OK, PrepareTableDescription(request, instance_, manager_, L"M", service_->Logger()));
  LONG id = -1;
  request->get_ID(&id);
  ASSERT_TRUE(instance_->engine->StandaloneTable(id));
  LONG rows = 0;
  EXPECT_EQ(S_OK, instance_->engine->QueryRowCount(id, nullptr, nullptr, &rows));
  EXPECT_GT(rows, 0);
}

// One bad request and the name its test gets. `source` is a function because gtest builds the
// parameters when it registers the tests, before `SetUp` runs; the COM object is thus created
// inside the test. `name` becomes part of the test name, so it must be letters and digits.
struct Refusal {
  const char* name;
  std::function<ComPtr<IUnknown>()> source;
  const wchar_t* where;
};

class DynamicRequestRefusals : public DynamicRequestItems, public ::testing::WithParamInterface<Refusal> {};

TEST_P(DynamicRequestRefusals, FailWithErrorInfoAndLeaveNoDynamicLayer) {
  const size_t layers = instance_->engine->LayerIds().size();
  LayerDescription record;
  // Clears the thread's error object, so that whatever GetErrorInfo hands out below was set by
  // this call. GetErrorInfo answers S_FALSE when there is none, which the S_OK check catches.
  SetErrorInfo(0, nullptr);
  EXPECT_TRUE(FAILED(Prepare(Request(GetParam().source(), GetParam().where), record)));
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
  BString text;
  info->GetDescription(&text);
  EXPECT_FALSE(text.IsEmpty());
  // A refused request must not leave a half-made layer behind, even when the failure comes late,
  // as with the definition expression over a valid source.
  EXPECT_EQ(layers, instance_->engine->LayerIds().size());
}

// The cases differ in where they go wrong: the workspace id, the query text, the layer's
// expression over a good query, a map id that no layer has, and a table that cannot be drawn as a
// layer.
INSTANTIATE_TEST_SUITE_P(
    BadInputs, DynamicRequestRefusals,
    ::testing::Values(
        Refusal{"UnknownWorkspace", [] { return DynamicRequestItems::Query(L"elsewhere", L"SELECT * FROM countries"); }, L""},
        Refusal{"RefusedQuery", [] { return DynamicRequestItems::Query(L"ne", L"SELECT * FROM countries; DELETE FROM countries"); }, L""},
        Refusal{"RefusedDefinitionExpression", [] { return DynamicRequestItems::Query(L"ne", L"SELECT * FROM countries"); },
                L"1 = 1; DROP TABLE countries"},
        Refusal{"UnknownMapId",
                [] {
                  ComPtr<IMapTableDataSource> source = CreateAs<IMapTableDataSource>(carto::CLSID_MapTableDataSource);
                  source->put_MapTableID(42);
                  return source.As<IUnknown>();
                },
                L""},
        Refusal{"TableWithoutShape",
                [] {
                  ComPtr<ITableDataSource> source = CreateAs<ITableDataSource>(carto::CLSID_TableDataSource);
                  source.As<IWorkspaceDataSource>()->put_WorkspaceID(BString(L"ne"));
                  source->put_DataSourceName(BString(L"countries_cities"));
                  return source.As<IUnknown>();
                },
                L""}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(DynamicRequestItems, FolderWorkspacesServeTheirLayerFilesToTheEngine) {
  ovra::test::TempDir folder("osmirex-layers");
  {
    // The inner block closes the stream, so the layer file is fully written before the engine
    // opens it.
    std::ofstream file(folder / "world.lyrx");
    file << R"({"type": "CIMLayerDocument", "layerDefinitions": [{"type": "CIMFeatureLayer", "name": "World",
      "featureTable": {"type": "CIMFeatureTable", "dataConnection": {"type": "CIMStandardDataConnection",
      "workspaceConnectionString": "DATABASE=)"
         << ole::ToUtf8(SamplePath("naturalearth.gpkg")) << R"(", "dataset": "countries"}}}]})";
  }
  // Two folder workspaces: "layers" exists and holds world.lyrx, while "gone" points to a folder
  // that was not created. One registration therefore succeeds and one fails.
  const std::wstring declared = L"[{\"id\": \"layers\", \"WorkspaceFactory\": \"folderWorkspace\", \"folderPath\": \"" +
                                folder.Path().wstring() +
                                L"\"}, {\"id\": \"gone\", \"WorkspaceFactory\": \"folderWorkspace\", \"folderPath\": \"" +
                                (folder / "missing").wstring() + L"\"}]";
  // Must exist before the loader runs, since the failed registration is logged during the load.
  LogCapture log;
  // The service's startup declares the workspaces and registers the folder providers.
  ComPtr<IPropertySet> properties;
  ASSERT_EQ(S_OK, QzCreatePropertySet({{L"OutputDir", Variant(folder.Path().wstring().c_str())},
                                       {L"dynamicDataWorkspaces", Variant(declared.c_str())}},
                                      &properties));
  MapServiceLoader loader(service_->Logger(), service_, instance_);
  ASSERT_EQ(S_OK, loader.LoadOtherPropertiesAfterInstanceCreation(properties, instance_->serviceProperties));
  // The load as a whole succeeds although one folder is missing; the failure shows up as a single
  // log entry. ASSERT guards the index 0 on the next line.
  ASSERT_EQ(1u, log.WithCode(10837).size());
  EXPECT_EQ(std::wstring(L"FolderWorkspace registration fails for empty path."), log.WithCode(10837)[0].text);
  DynamicMapService& engine = *instance_->engine;
  LayerDescription record;
  // The workspace id selects the provider and the file name selects the layer in its folder.
  ASSERT_EQ(S_OK, engine.CreateDynamicLayer(L"layers", L"world.lyrx", record));
  LONG rows = 0;
  EXPECT_EQ(S_OK, engine.QueryRowCount(record.layerId, nullptr, nullptr, &rows));
  EXPECT_EQ(177, rows);
  // A layer name cannot leave the folder, and an unregistered workspace has no layers.
  LayerDescription other;
  EXPECT_TRUE(FAILED(engine.CreateDynamicLayer(L"layers", L"../world.lyrx", other)));
  EXPECT_TRUE(FAILED(engine.CreateDynamicLayer(L"gone", L"world.lyrx", other)));
}

TEST_F(DynamicRequestItems, TheServiceRegistersProvidersWithItsEngine) {
  // The cast settles which IUnknown of the service is used; the registration interface is then
  // reached by QueryInterface, as a client would do it.
  ComPtr<IOsmirexObjects> objects = ComPtr<IUnknown>(static_cast<IMapServer*>(service_)).As<IOsmirexObjects>();
  ASSERT_TRUE(objects);
  EXPECT_EQ(E_POINTER, objects->RegisterDynamicLayerProvider(nullptr));
  ComPtr<IClassFactory> factory;
  // Attach takes over the reference that `new` created without adding another.
  factory.Attach(new ClassFactory<FolderDynamicLayerProvider>());
  ComPtr<IFolderDynamicLayerProvider> provider;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IFolderDynamicLayerProvider, provider.OutVoid()));
  provider->put_Name(BString(L"samples"));
  provider->put_FolderPath(BString(ovra::test::SamplesDir().wstring()));
  EXPECT_EQ(S_OK, objects->RegisterDynamicLayerProvider(provider.As<IDynamicLayerProvider>()));
  // The engine now asks it: the samples folder holds no layer file of that name.
  LayerDescription record;
  // Only the failure is checked, so this case shows that an absent file is refused, not that the
  // provider was reached.
  EXPECT_TRUE(FAILED(instance_->engine->CreateDynamicLayer(L"samples", L"none.lyrx", record)));
}

}  // namespace
}  // namespace ovra
