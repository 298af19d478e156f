// Dynamic layers, tables and custom graphics of the engine: they draw where their
// features are, answer queries, and are gone after the view is reset.
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <functional>
#include <map>

#include "ServimoTestSupport.h"
#include "GdalDrivers.h"
#include "TestSupport.h"

#include <Carto/RequestDescriptions.h>
#include <Formix/OgrBridge.h>
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/DynamicLayerProvider.h>
#include <Tabulon/RelQueryTable.h>
#include <Qzbase/GdalDrivers.h>

namespace {

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
// Hands out layer definitions from CIM JSON texts by name.
class TextLayerProvider final : public QzObject<IDynamicLayerProvider> {
 public:
  // Keys are the names asked of GetLayer, values the JSON text of each definition.
  TextLayerProvider(std::wstring name, std::map<std::wstring, std::wstring> layers)
      : name_(std::move(name)), layers_(std::move(layers)) {}
  // The engine finds the provider by this name. Where it is "shapes" it equals the id of a
  // workspace declared in SetUp, and the definitions then name just a dataset.
  HRESULT get_Name(BSTR* name) override { return BString(name_).CopyTo(name); }
  // The output is nulled first, so a failed call leaves no stale pointer. A null name is looked up
  // as the empty string, and each successful call parses the text anew, so callers don't share a
  // definition.
  HRESULT GetLayer(BSTR layerName, ICIMLayerDefinition** definition) override {
    *definition = nullptr;
    auto found = layers_.find(layerName ? layerName : L"");
    if (found == layers_.end()) return E_FAIL;
    ComPtr<ICIMSerializer> serializer;
    ComPtr<IUnknown> object;
    if (FAILED(QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid())) ||
        FAILED(serializer->FromJSON(found->second.c_str(), &object)))
      return E_FAIL;
    // QueryInterface adds the reference the caller receives; the local one is released on return.
    // JSON of some other CIM type ends here with a failure code.
    return object->QueryInterface(IID_ICIMLayerDefinition, reinterpret_cast<void**>(definition));
  }

 private:
  std::wstring name_;
  std::map<std::wstring, std::wstring> layers_;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// A complete JSON object, meant to be spliced in as the value of a "symbol" member; the text
// around it must close its own braces. The pure red is what IsRed looks for.
const wchar_t* kRedSymbol =
    LR"({"type": "CIMSymbolReference", "symbol": {"type": "CIMPolygonSymbol", "symbolLayers": [
      {"type": "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor", "values": [255, 0, 0, 100]}}]}})";

// Uses EXPECT because ASSERT can't return from a function with a result. Text that doesn't parse
// is printed with the failure, and the caller goes on with what the serializer left in `object`.
ComPtr<IUnknown> FromCIM(const std::wstring& json) {
  ComPtr<ICIMSerializer> serializer;
  ComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid()));
  EXPECT_EQ(S_OK, serializer->FromJSON(json.c_str(), &object)) << ole::ToUtf8(json);
  return object;
}

ComPtr<IUnknown> RedRenderer() { return FromCIM(std::wstring(LR"({"type": "CIMSimpleRenderer", "symbol": )") + kRedSymbol + L"}"); }

// A folder holding a shapefile with one square from (-30, 0) to (-20, 10) in WGS 84.
void MakeSquares(const std::filesystem::path& folder) {
  GDALDriverH driver = testsupport::VectorDriverForExtension("shp");
  ASSERT_TRUE(driver);
  // The dataset is the folder itself, so the layer name becomes the file name, and "dataset":
  // "squares" in a layer definition can find it.
  GDALDatasetH ds = GDALCreate(driver, folder.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_TRUE(ds);
  OGRSpatialReferenceH sr = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(sr, 4326);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "squares", sr, wkbPolygon, nullptr);
  ASSERT_TRUE(layer);
  OGRFieldDefnH field = OGR_Fld_Create("label", OFTString);
  OGR_L_CreateField(layer, field, TRUE);
  OGR_Fld_Destroy(field);
  OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
  OGR_F_SetFieldString(feature, 0, "square");
  OGRGeometryH geometry = nullptr;
  char wkt[] = "POLYGON ((-30 0,-20 0,-20 10,-30 10,-30 0))";
  // OGR_G_CreateFromWkt moves the pointer it is given past the text it has read, hence a pointer
  // of its own beside the buffer.
  char* text = wkt;
  OGR_G_CreateFromWkt(&text, sr, &geometry);
  // The feature takes ownership of the geometry, so destroying the feature frees both.
  OGR_F_SetGeometryDirectly(feature, geometry);
  EXPECT_EQ(OGRERR_NONE, OGR_L_CreateFeature(layer, feature));
  OGR_F_Destroy(feature);
  OSRDestroySpatialReference(sr);
  // Closing flushes the file to disk; it has to happen before the engine opens the folder.
  GDALClose(ds);
}

// A GeoPackage with the table "facts" (iso_a3, rank) of two countries.
void MakeFacts(const std::filesystem::path& file) {
  // The driver is looked up by name below, which finds nothing until the drivers are registered.
  QzRegisterGdalDrivers();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), file.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_TRUE(ds);
  // wkbNone makes a table without geometry. The refusal case that asks for a layer from "facts"
  // depends on that.
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "facts", nullptr, wkbNone, nullptr);
  ASSERT_TRUE(layer);
  for (const char* name : {"iso_a3", "rank"}) {
    // The first letter picks the type: "rank" becomes an integer, "iso_a3" a string.
    OGRFieldDefnH field = OGR_Fld_Create(name, name[0] == 'r' ? OFTInteger : OFTString);
    OGR_L_CreateField(layer, field, TRUE);
    OGR_Fld_Destroy(field);
  }
  // FRA gets 1 and BRA 2, so the filter "rank > 1" in the table test matches exactly one row.
  int rank = 1;
  for (const char* iso : {"FRA", "BRA"}) {
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGR_F_SetFieldString(feature, 0, iso);
    OGR_F_SetFieldInteger(feature, 1, rank++);
    EXPECT_EQ(OGRERR_NONE, OGR_L_CreateFeature(layer, feature));
    OGR_F_Destroy(feature);
  }
  GDALClose(ds);
}

// Every test gets a new engine over the sample map, new data files, and the process-wide data
// source manager initialised with three workspaces: "natural", "facts" and "shapes". Tests open
// sources by those ids, hand them to the engine and then query it or read pixels of an exported
// image.
class DynamicItemsTest : public ::testing::Test {
 public:
  void SetUp() override {
    servimotest::OpenFirstMap(ovra::test::SamplesDir().string() + "/countries.msd", document_, map_);
    // A fatal failure in the helper returns from the helper alone, so SetUp has to stop by itself
    // before using the map.
    ASSERT_FALSE(HasFatalFailure());
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    // Exported images land in the temporary folder and go away with it.
    engine_->SetPhysicalOutputDirectory(temp_.Path().wstring().c_str());
    std::filesystem::create_directories(temp_ / "shapes");
    MakeSquares(temp_ / "shapes");
    MakeFacts(temp_ / "facts.gpkg");
    const std::wstring gpkg = (ovra::test::SamplesDir() / "naturalearth.gpkg").wstring();
    const std::wstring declared = LR"([{"id": "natural", "WorkspaceFactory": "GeoPackage", "path": ")" + gpkg +
                                  LR"("}, {"id": "facts", "WorkspaceFactory": "GeoPackage", "path": ")" +
                                  (temp_ / "facts.gpkg").wstring() +
                                  LR"("}, {"id": "shapes", "WorkspaceFactory": "folderWorkspace", "folderPath": ")" +
                                  (temp_ / "shapes").wstring() + LR"("}])";
    // The manager is a singleton that outlives the test, so its declarations are replaced here and
    // dropped in TearDown; otherwise the next test would see workspaces whose files are deleted.
    manager_ = DynamicDataSourceManager::GetDynamicDataSourceManager();
    ASSERT_EQ(S_OK, manager_->Init(declared.c_str()));
  }
  void TearDown() override { manager_->Reset(); }

  // Opens a table of a workspace declared in SetUp, so it works only after Init. A failure is
  // recorded but doesn't stop the test; callers that need the source check it themselves.
  ComPtr<IUnknown> Table(const wchar_t* workspace, const wchar_t* name) {
    ComPtr<IUnknown> source;
    EXPECT_EQ(S_OK, manager_->GetDatasource(workspace, L"", L"test", nullptr, 0, name, &source));
    return source;
  }

  // The world drawn at half a degree per pixel; `Colour(lon, lat)` reads it back.
  void Export() {
    MapDescription map;
    // 360 by 270 degrees on 720 by 540 pixels is two pixels per degree both ways. With the same
    // proportions the extent needs no adjusting, which the pixel arithmetic in IsRed and
    // DarkPixels relies on.
    map.extent = WKSEnvelope{-180, -135, 180, 135};
    OGRSpatialReference sr;
    sr.importFromEPSG(4326);
    ComPtr<ISpatialReference> reference;
    formix::CreateSpatialReference(&sr, &reference);
    map.spatialReference = reference.As<IUnknown>();
    engine_->ApplyMapDescription(map);
    _ImageDescriptionDef image;
    image.formatCode = 5;  // PNG 24
    image.width = 720;
    image.height = 540;
    _MapImageDef result;
    // Accepts any success code, not just S_OK.
    ASSERT_TRUE(SUCCEEDED(engine_->ExportMapImage(nullptr, nullptr, image, &result)));
    GDALDatasetH ds = GDALOpen(ole::ToUtf8(result.path.c_str()).c_str(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    // Channels are interleaved: each band is read one byte further in, with a step of 3 bytes per
    // pixel and 2160 per row, so pixel (x, y) starts at (y * 720 + x) * 3. A fourth band, if there
    // is one, is not read.
    pixels_.assign(size_t(720) * 540 * 3, 0);
    for (int band = 0; band < 3; ++band)
      ASSERT_EQ(CE_None, GDALRasterIO(GDALGetRasterBand(ds, band + 1), GF_Read, 0, 0, 720, 540, pixels_.data() + band, 720, 540,
                                      GDT_Byte, 3, 720 * 3));
    GDALClose(ds);
  }
  bool IsRed(double lon, double lat) const {
    // For (-48, -20): x = 132 * 2 = 264, y = 155 * 2 = 310, so the pixel starts at byte (310 * 720
    // + 264) * 3 = 670392. Longitude must stay below 180 and latitude above -135, or the index
    // leaves the image. Export must have run first.
    const size_t x = size_t((lon + 180) * 2), y = size_t((135 - lat) * 2), at = (y * 720 + x) * 3;
    return pixels_[at] > 200 && pixels_[at + 1] < 60 && pixels_[at + 2] < 60;
  }
  // Dark pixels (all channels below 80) in the box of degrees.
  int DarkPixels(double lon0, double lat0, double lon1, double lat1) const {
    int dark = 0;
    // Rows run from the northern edge down, so lat1 gives the first row. The box (-50, 25) to
    // (-20, 35) covers rows 200 to 219 and columns 260 to 319, 1200 pixels. Pure red doesn't count
    // as dark, since its first channel is above the limit.
    for (size_t y = size_t((135 - lat1) * 2); y < size_t((135 - lat0) * 2); ++y)
      for (size_t x = size_t((lon0 + 180) * 2); x < size_t((lon1 + 180) * 2); ++x) {
        const uint8_t* p = pixels_.data() + (y * 720 + x) * 3;
        dark += p[0] < 80 && p[1] < 80 && p[2] < 80;
      }
    return dark;
  }

  // Declared first, so destroyed last: the engine, the map and the document are released before
  // the folder is deleted.
  ovra::test::TempDir temp_{"servimo-dynamic"};
  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  std::unique_ptr<DynamicMapService> engine_;
  // Not owned; it points to the singleton.
  DynamicDataSourceManager* manager_ = nullptr;
  std::vector<uint8_t> pixels_;
};

// One way of supplying a dynamic layer with what it must show: its row count, a point that must be
// red and one that must not, both as longitude and latitude.
struct SourceCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // A function rather than a ready object: the cases are built before any SetUp has run, when no
  // workspace is declared yet.
  std::function<ComPtr<IUnknown>(DynamicItemsTest&)> source;  // null: the layer comes from the provider
  LONG rows;
  std::pair<double, double> inside, outside;
};

class DynamicLayerSources : public DynamicItemsTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(DynamicLayerSources, DrawWhereTheirFeaturesAreAndAnswerQueries) {
  const SourceCase& c = GetParam();
  // With the map's own layers hidden, red at the inside point can come from the new layer alone.
  engine_->SetAllLayersInvisible();
  const size_t mapLayers = engine_->LayerIds().size();
  LayerDescription description;
  // The two branches use different overloads: one takes an opened source and a renderer, the other
  // the names of a provider and a layer, whose definition brings its own renderer. The provider
  // has to be registered before its name is used.
  if (c.source) {
    ComPtr<IUnknown> source = c.source(*this);
    ASSERT_TRUE(source);
    ASSERT_EQ(S_OK, engine_->CreateDynamicLayer(source, RedRenderer(), nullptr, description));
  } else {
    std::map<std::wstring, std::wstring> layers{
        {L"squares.lyrx", std::wstring(LR"({"type": "CIMFeatureLayer", "name": "Squares", "visibility": true,
            "featureTable": {"type": "CIMFeatureTable", "dataConnection": {"type": "CIMStandardDataConnection",
            "dataset": "squares"}}, "renderer": {"type": "CIMSimpleRenderer", "symbol": )") + kRedSymbol + L"}}"}};
    ComPtr<IDynamicLayerProvider> provider = QzMakeObject<TextLayerProvider, IDynamicLayerProvider>(L"shapes", layers);
    ASSERT_EQ(S_OK, engine_->RegisterDynamicLayerProvider(provider));
    ASSERT_EQ(S_OK, engine_->CreateDynamicLayer(L"shapes", L"squares.lyrx", description));
  }
  // The engine writes the id it chose into the description. It must not be below the number of the
  // map's layers.
  const long id = description.layerId;
  EXPECT_GE(id, long(mapLayers));
  ASSERT_TRUE(engine_->Layer(id));
  // Starts at a value no count can have, so a call that leaves it unset fails the comparison.
  LONG rows = -1;
  EXPECT_EQ(S_OK, engine_->QueryRowCount(id, nullptr, nullptr, &rows));
  EXPECT_EQ(c.rows, rows);
  Export();
  EXPECT_TRUE(IsRed(c.inside.first, c.inside.second));
  EXPECT_FALSE(IsRed(c.outside.first, c.outside.second));
  engine_->ResetToDefaultView();
  // The reset must remove the layer itself and also its id from the list.
  EXPECT_FALSE(engine_->Layer(id));
  EXPECT_EQ(mapLayers, engine_->LayerIds().size());
}

// Joins in memory on iso_a3, through a relationship class that the query table is then opened on.
// Rows without a partner are dropped: 177 countries against the two rows of "facts" are expected
// to give 2.
ComPtr<IUnknown> Join(ComPtr<IUnknown> left, ComPtr<IUnknown> right) {
  ComPtr<IMemoryRelationshipClassFactory> relationships;
  ComPtr<IRelQueryTableFactory> joins;
  EXPECT_EQ(S_OK, QzCreateInstance(tabulon::CLSID_MemoryRelationshipClassFactory, nullptr, CLSCTX_ALL,
                                   IID_IMemoryRelationshipClassFactory, relationships.OutVoid()));
  EXPECT_EQ(S_OK, QzCreateInstance(tabulon::CLSID_RelQueryTableFactory, nullptr, CLSCTX_ALL, IID_IRelQueryTableFactory,
                                   joins.OutVoid()));
  ComPtr<IUnknown> relationship;
  EXPECT_EQ(S_OK, relationships->Open(BString(L""), left, BString(L"iso_a3"), right, BString(L"iso_a3"), BString(L"Forward"),
                                      BString(L"Backward"), 2, &relationship));
  ComPtr<ITable> joined;
  EXPECT_EQ(S_OK, joins->Open(relationship, VARIANT_TRUE, nullptr, nullptr, BString(L"*"), VARIANT_FALSE, VARIANT_FALSE, &joined));
  return joined.As<IUnknown>();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DynamicLayerSources,
    ::testing::Values(
        SourceCase{"WorkspaceTable", [](DynamicItemsTest& t) { return t.Table(L"natural", L"countries"); },
                   177, {2.5, 46.5}, {-30, -30}},
        SourceCase{"QueryTable",
                   [](DynamicItemsTest&) {
                     // A lambda has no access to the fixture's manager_ unless it uses its
                     // argument, so this one asks for the singleton, which is the same object.
                     std::shared_ptr<WorkspaceInfo> info =
                         DynamicDataSourceManager::GetDynamicDataSourceManager()->GetWorkspaceInfo(L"natural");
                     ComPtr<IUnknown> table;
                     EXPECT_TRUE(info);
                     // EXPECT doesn't stop the lambda, so the pointer is tested again. The null
                     // table returned otherwise is caught by the ASSERT on the source in the test.
                     if (info) {
                       EXPECT_EQ(S_OK, info->GetQueryTable(L"SELECT * FROM countries WHERE iso_a3 = 'BRA'", L"", 4, nullptr, &table));
                     }
                     return table;
                   },
                   1, {-48, -20}, {2.5, 46.5}},
        SourceCase{"JoinToCountries",
                   [](DynamicItemsTest& t) {
                     // Countries go on the left and carry the shapes, as "facts" has none. France
                     // is in both tables and must be red; the outside point lies in Spain, which
                     // has no row in "facts".
                     return Join(t.Table(L"natural", L"countries"), t.Table(L"facts", L"facts"));
                   },
                   2, {2.5, 46.5}, {-4, 40}},
        SourceCase{"FolderProvider", nullptr, 1, {-25, 5}, {-35, 5}}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// Unlike the parameterised test, this one leaves the map's layers visible. Brazil is then also
// drawn by the map, and is red just when the new layer lies on top.
TEST_F(DynamicItemsTest, NewDynamicLayersDrawAboveTheMapsLayers) {
  std::shared_ptr<WorkspaceInfo> info = manager_->GetWorkspaceInfo(L"natural");
  ASSERT_TRUE(info);
  ComPtr<IUnknown> brazil;
  ASSERT_EQ(S_OK, info->GetQueryTable(L"SELECT * FROM countries WHERE iso_a3 = 'BRA'", L"", 4, nullptr, &brazil));
  LayerDescription description;
  ASSERT_EQ(S_OK, engine_->CreateDynamicLayer(brazil, RedRenderer(), nullptr, description));
  Export();
  EXPECT_TRUE(IsRed(-48, -20));
}

TEST_F(DynamicItemsTest, AStoodInLayerKeepsItsIdAndComesBackAfterTheReset) {
  const long countries = servimotest::LayerId(*engine_, L"Countries");
  ASSERT_GE(countries, 0);
  // Kept to compare identity: first to see that another object answers to the id, later that this
  // very one is back.
  IMELayer* own = engine_->Layer(countries);
  std::shared_ptr<WorkspaceInfo> info = manager_->GetWorkspaceInfo(L"natural");
  ComPtr<IUnknown> france;
  ASSERT_EQ(S_OK, info->GetQueryTable(L"SELECT * FROM countries WHERE iso_a3 = 'FRA'", L"", 4, nullptr, &france));
  LayerDescription description;
  // Fills the description with the existing layer's id. That makes the next call replace the layer
  // under this id, where a default description adds a new one.
  engine_->QueryDefaultLayerDescription(countries, description);
  ASSERT_EQ(S_OK, engine_->CreateDynamicLayer(france, nullptr, nullptr, description));
  EXPECT_EQ(countries, description.layerId);
  EXPECT_NE(own, engine_->Layer(countries));
  LONG rows = 0;
  EXPECT_EQ(S_OK, engine_->QueryRowCount(countries, nullptr, nullptr, &rows));
  EXPECT_EQ(1, rows);
  // Stood in for again, and a new layer stood in for in its turn: clearing puts back the
  // map's layer and drops the new one.
  ASSERT_EQ(S_OK, engine_->CreateDynamicLayer(france, nullptr, nullptr, description));
  const size_t layers = engine_->LayerIds().size();
  LayerDescription added;
  ASSERT_EQ(S_OK, engine_->CreateDynamicLayer(france, nullptr, nullptr, added));
  // `added` now holds the id from the call before, so this one stands in for the new layer, and
  // the count grows by one, not two.
  ASSERT_EQ(S_OK, engine_->CreateDynamicLayer(france, nullptr, nullptr, added));
  EXPECT_EQ(layers + 1, engine_->LayerIds().size());
  engine_->ClearDynamicItems();
  EXPECT_EQ(layers, engine_->LayerIds().size());
  EXPECT_FALSE(engine_->Layer(added.layerId));
  EXPECT_EQ(own, engine_->Layer(countries));
  EXPECT_EQ(S_OK, engine_->QueryRowCount(countries, nullptr, nullptr, &rows));
  EXPECT_EQ(177, rows);
}

TEST_F(DynamicItemsTest, ACopiedMapLayerGetsANewIdAndReadsTheSameData) {
  const long countries = servimotest::LayerId(*engine_, L"Countries");
  ASSERT_GE(countries, 0);
  ComPtr<IMELayer> copy;
  ASSERT_EQ(S_OK, engine_->CreateDynamicLayer(engine_->Layer(countries), 7, &copy));
  // The copying overload returns a layer and no description, so the id is looked up from the
  // object.
  const long id = engine_->LayerID(copy);
  EXPECT_GT(id, countries);
  LONG rows = 0;
  EXPECT_EQ(S_OK, engine_->QueryRowCount(id, L"continent = 'Europe'", nullptr, &rows));
  LONG own = 0;
  EXPECT_EQ(S_OK, engine_->QueryRowCount(countries, L"continent = 'Europe'", nullptr, &own));
  EXPECT_EQ(own, rows);
  // Without this, two empty results would pass as equal.
  EXPECT_GT(rows, 0);
  ComPtr<IMELayer> none;
  // The cast picks the overload that copies a map layer; a bare nullptr doesn't say which pointer
  // type is meant.
  EXPECT_TRUE(FAILED(engine_->CreateDynamicLayer(static_cast<IMELayer*>(nullptr), 7, &none)));
  engine_->ResetToDefaultView();
  // The test's own reference keeps `copy` alive, so the lookup gets a valid object that the engine
  // no longer knows.
  EXPECT_EQ(-1, engine_->LayerID(copy));
}

TEST_F(DynamicItemsTest, DynamicTablesReadTheirSourceUntilCleared) {
  ComPtr<IStandaloneTableDescription> request;
  ASSERT_EQ(S_OK, QzCreateInstance(carto::CLSID_StandaloneTableDescription, nullptr, CLSCTX_ALL, IID_IStandaloneTableDescription,
                                   request.OutVoid()));
  // Marks the description as having no id yet; the engine puts the new table's id into it, and it
  // is read back below.
  request->put_ID(-1);
  ASSERT_EQ(S_OK, engine_->CreateDynamicTable(Table(L"facts", L"facts"), request));
  LONG id = -1;
  request->get_ID(&id);
  ASSERT_TRUE(engine_->StandaloneTable(id));
  LONG rows = 0;
  // Only BRA, with rank 2, passes the filter.
  EXPECT_EQ(S_OK, engine_->QueryRowCount(id, L"rank > 1", nullptr, &rows));
  EXPECT_EQ(1, rows);
  engine_->ClearDynamicItems();
  EXPECT_FALSE(engine_->StandaloneTable(id));
}

TEST_F(DynamicItemsTest, CustomGraphicsDrawAboveTheLayersUntilTheReset) {
  // A red square over Brazil and a black text in the Atlantic.
  ASSERT_EQ(S_OK, engine_->AddCustomGraphic(FromCIM(std::wstring(LR"({"type": "CIMPolygonGraphic", "symbol": )") + kRedSymbol +
                                                     LR"(, "polygon": {"rings": [[[-55, -15], [-45, -15], [-45, -5], [-55, -5], [-55, -15]]]}})")));
  // The text is centred on no layer's red, and its black fill is what DarkPixels counts in the box
  // around (-35, 30).
  ASSERT_EQ(S_OK, engine_->AddCustomGraphic(FromCIM(LR"({"type": "CIMTextGraphic", "text": "WWWW", "shape": {"x": -35, "y": 30},
      "symbol": {"type": "CIMSymbolReference", "symbol": {"type": "CIMTextSymbol", "height": 30,
        "symbol": {"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMSolidFill", "enable": true,
          "color": {"type": "CIMRGBColor", "values": [0, 0, 0, 100]}}]}}}})")));
  EXPECT_EQ(2u, engine_->CustomGraphicCount());
  Export();
  // The middle of the square, well away from its edges.
  EXPECT_TRUE(IsRed(-50, -10));
  EXPECT_GT(DarkPixels(-50, 25, -20, 35), 50);
  engine_->ResetToDefaultView();
  EXPECT_EQ(0u, engine_->CustomGraphicCount());
  // The pixels are a snapshot, so the image has to be drawn again before the checks below mean
  // anything.
  Export();
  EXPECT_FALSE(IsRed(-50, -10));
  // Zero also shows that the dark pixels counted earlier came from the text and not from the map
  // beneath.
  EXPECT_EQ(0, DarkPixels(-50, 25, -20, 35));
}

struct BadInput {
  const char* name;
  // Must return the result of the one operation that is expected to fail, not that of its
  // preparation.
  std::function<HRESULT(DynamicItemsTest&, DynamicMapService&)> call;
};

class DynamicItemsRefusals : public DynamicItemsTest, public ::testing::WithParamInterface<BadInput> {};

// Counts are taken before the call and compared after it, so a refusal that comes late, when
// something has already been added, is noticed too.
TEST_P(DynamicItemsRefusals, FailWithAMessageAndLeaveNothingBehind) {
  const size_t layers = engine_->LayerIds().size(), tables = engine_->TableIds().size();
  // Drops any message that SetUp left on the thread.
  SetErrorInfo(0, nullptr);
  HRESULT hr = GetParam().call(*this, *engine_);
  EXPECT_TRUE(FAILED(hr));
  ComPtr<IErrorInfo> info;
  BSTR text = nullptr;
  // Gives S_FALSE when no error object is set, so a failure without a message stops here. The call
  // also takes the object off the thread.
  ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
  ASSERT_TRUE(info);
  info->GetDescription(&text);
  EXPECT_TRUE(text && *text);
  // The caller owns the description string. Freeing a null one is allowed.
  SysFreeString(text);
  EXPECT_EQ(layers, engine_->LayerIds().size());
  EXPECT_EQ(tables, engine_->TableIds().size());
  EXPECT_EQ(0u, engine_->CustomGraphicCount());
}

INSTANTIATE_TEST_SUITE_P(
    BadInputs, DynamicItemsRefusals,
    ::testing::Values(
        BadInput{"UnknownWorkspace",
                 [](DynamicItemsTest&, DynamicMapService& e) {
                   // No provider of that name has been registered.
                   LayerDescription d;
                   return e.CreateDynamicLayer(L"nowhere", L"squares.lyrx", d);
                 }},
        BadInput{"TableWithoutShapeAsLayer",
                 [](DynamicItemsTest& t, DynamicMapService& e) {
                   LayerDescription d;
                   return e.CreateDynamicLayer(t.Table(L"facts", L"facts"), nullptr, nullptr, d);
                 }},
        BadInput{"NoDataSource",
                 [](DynamicItemsTest&, DynamicMapService& e) {
                   LayerDescription d;
                   // The cast selects the overload that takes a data source.
                   return e.CreateDynamicLayer(static_cast<IUnknown*>(nullptr), nullptr, nullptr, d);
                 }},
        BadInput{"ProviderLayerWhoseDataDoesNotOpen",
                 [](DynamicItemsTest&, DynamicMapService& e) {
                   std::map<std::wstring, std::wstring> layers{
                       {L"gone", LR"({"type": "CIMFeatureLayer", "name": "Gone", "featureTable": {"type": "CIMFeatureTable",
                          "dataConnection": {"type": "CIMStandardDataConnection", "dataset": "missing"}}})"}};
                   // The provider and its layer are found, and the name matches the declared
                   // folder; it is the dataset "missing" that the folder doesn't hold.
                   e.RegisterDynamicLayerProvider(QzMakeObject<TextLayerProvider, IDynamicLayerProvider>(L"shapes", layers));
                   LayerDescription d;
                   return e.CreateDynamicLayer(L"shapes", L"gone", d);
                 }},
        BadInput{"RelativePathOutsideADeclaredWorkspace",
                 [](DynamicItemsTest& t, DynamicMapService& e) {
                   // "shapes" exists below the working directory, which must not be read.
                   const std::filesystem::path before = std::filesystem::current_path();
                   // The working directory belongs to the whole process, so the old one is saved
                   // first. From here "DATABASE=shapes" would resolve to the real folder with the
                   // squares if relative paths were followed.
                   std::filesystem::current_path(t.temp_.Path());
                   std::map<std::wstring, std::wstring> layers{
                       {L"loose", LR"({"type": "CIMFeatureLayer", "name": "Loose", "featureTable": {"type": "CIMFeatureTable",
                          "dataConnection": {"type": "CIMStandardDataConnection", "workspaceConnectionString": "DATABASE=shapes",
                          "dataset": "squares"}}})"}};
                   e.RegisterDynamicLayerProvider(QzMakeObject<TextLayerProvider, IDynamicLayerProvider>(L"undeclared", layers));
                   LayerDescription d;
                   // The result is held back so that the directory is restored before returning,
                   // whatever the call gave.
                   const HRESULT hr = e.CreateDynamicLayer(L"undeclared", L"loose", d);
                   std::filesystem::current_path(before);
                   return hr;
                 }},
        BadInput{"GraphicWithoutGeometry",
                 [](DynamicItemsTest&, DynamicMapService& e) {
                   // The symbol is valid; the "polygon" member is what is left out.
                   return e.AddCustomGraphic(FromCIM(std::wstring(LR"({"type": "CIMPolygonGraphic", "symbol": )") + kRedSymbol + L"}"));
                 }},
        BadInput{"TableWithoutDescription",
                 [](DynamicItemsTest& t, DynamicMapService& e) {
                   // The table opens normally, but there is no description through which its id
                   // could be returned.
                   return e.CreateDynamicTable(t.Table(L"facts", L"facts"), nullptr);
                 }}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

}  // namespace
