// A GeoPackage with heights and measures, made here with OGR, read through the engine's
// layer and written through its table with the values intact.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Formix/OgrBridge.h>
#include <Qzbase/BString.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/Workspace.h>

#include <fstream>

#include "ServimoTestSupport.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

// Two XYZM tracks and two XYZM stops in WGS 84.
void MakeFixture(const std::string& path) {
  // The drivers must be registered before the lookup by name, which otherwise returns null.
  QzRegisterGdalDrivers();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
  // A failed assertion leaves just this function, so the caller has to check HasFatalFailure
  // before it goes on.
  ASSERT_TRUE(driver);
  // Zero sizes and bands with an unknown pixel type create a dataset for vector layers alone. The
  // unique_ptr closes it at the end of the function, which completes the file before the engine
  // opens it.
  std::unique_ptr<GDALDataset> ds(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  ASSERT_TRUE(ds);
  OGRSpatialReference wgs;
  wgs.importFromEPSG(4326);
  // The ZM geometry types declare both extra dimensions on the layer, matching the four numbers of
  // each vertex in the text.
  for (auto [name, type, wkt] : {std::tuple{"tracks", wkbLineStringZM, "LINESTRING ZM (10 50 100 0, 11 51 150 2.5, 12 51 90 4)"},
                                 std::tuple{"stops", wkbPointZM, "POINT ZM (10 50 100 0)"}}) {
    OGRLayer* layer = ds->CreateLayer(name, &wgs, type, nullptr);
    ASSERT_TRUE(layer);
    OGRFieldDefn field("name", OFTString);
    ASSERT_EQ(OGRERR_NONE, layer->CreateField(&field));
    for (int i = 0; i < 2; ++i) {
      OGRFeature feature(layer->GetLayerDefn());
      feature.SetField("name", i == 0 ? "first" : "second");
      OGRGeometry* g = nullptr;
      // Each feature parses its own copy of the geometry, so changing the second one leaves the
      // first as written.
      ASSERT_EQ(OGRERR_NONE, OGRGeometryFactory::createFromWkt(wkt, nullptr, &g));
      if (i == 1) {
        // The second one a kilometre higher and with measures from 10.
        if (auto* line = dynamic_cast<OGRLineString*>(g)) {
          // Vertex 1 of the second track becomes height 150 + 1000 = 1150 and measure 2.5 + 10 =
          // 12.5, the numbers that the reading test expects.
          for (int v = 0; v < line->getNumPoints(); ++v) line->setPoint(v, line->getX(v), line->getY(v), line->getZ(v) + 1000, line->getM(v) + 10);
        } else {
          g->toPoint()->setZ(1100);
          g->toPoint()->setM(10);
        }
      }
      // The feature takes ownership of the geometry and frees it, so it must not be deleted here.
      feature.SetGeometryDirectly(g);
      ASSERT_EQ(OGRERR_NONE, layer->CreateFeature(&feature));
    }
  }
}

// The connection string names the GeoPackage without a directory, so the document is written
// beside it.
void WriteDocument(const std::string& path) {
  // The uRI built from the dataset name must equal the path listed under the map's layers, as that
  // is what ties a definition to its place in the map.
  auto layer = [](const char* name, const char* dataset, int id) {
    return std::string("{\"type\": \"CIMFeatureLayer\", \"name\": \"") + name + "\", \"uRI\": \"CIMPATH=map/" + dataset +
           ".json\", \"visibility\": true, \"serviceLayerID\": " + std::to_string(id) +
           ", \"featureTable\": {\"type\": \"CIMFeatureTable\", \"displayField\": \"name\", \"dataConnection\": {\"type\": "
           "\"CIMStandardDataConnection\", \"workspaceFactory\": 4, \"workspaceConnectionString\": \"DATABASE=zm.gpkg\", \"dataset\": \"" +
           dataset + "\", \"datasetType\": 0}}}";
  };
  std::ofstream out(path);
  out << "{\"type\": \"CIMMapDocument\", \"name\": \"ZM\", \"version\": \"3.1.0\", \"mapDefinitions\": [{\"type\": \"CIMMap\", "
         "\"name\": \"ZM\", \"uRI\": \"CIMPATH=map/map.json\", \"mapType\": 0, \"layers\": [\"CIMPATH=map/tracks.json\", "
         "\"CIMPATH=map/stops.json\"], \"spatialReference\": {\"wkid\": 4326}}], \"layerDefinitions\": ["
      << layer("Tracks", "tracks", 0) << ", " << layer("Stops", "stops", 1) << "]}";
}

std::wstring Json(IGeometry* g) {
  ComPtr<IJSONConverterGeometry> converter;
  QzCreateInstance(formix::CLSID_GeometryJSONConverter, nullptr, 23, IID_IJSONConverterGeometry, converter.OutVoid());
  BString json;
  // An EXPECT is used because ASSERT macros return without a value and so cannot stand in a
  // function that returns a string.
  EXPECT_EQ(S_OK, converter->WriteGeometryText(g, 8, &json));
  return json.c_str();
}

class ZMFixtureTest : public ::testing::Test {
 protected:
  // The order matters: the document refers to the GeoPackage, and the map is opened from the
  // document. The checks after the helpers stop the setup when an assertion inside one of them
  // failed.
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    MakeFixture((dir_ / "zm.gpkg").string());
    if (HasFatalFailure()) return;
    WriteDocument((dir_ / "zm.msd").string());
    servimotest::OpenFirstMap((dir_ / "zm.msd").string(), document_, map_);
    if (HasFatalFailure()) return;
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
  }
  // The shapes of a layer of the engine, in object id order.
  std::vector<ComPtr<IGeometry>> Shapes(const wchar_t* layer) {
    std::vector<ComPtr<IGeometry>> shapes;
    long id = servimotest::LayerId(*engine_, layer);
    // A negative id means that no layer has this name, so the engine is not asked for a table. The
    // caller then gets an empty list and stops at its own check of the size.
    ITable* table = id >= 0 ? engine_->Table(id) : nullptr;
    EXPECT_TRUE(table);
    if (!table) return shapes;
    ComPtr<ICursor> cursor;
    EXPECT_EQ(S_OK, table->Search(nullptr, VARIANT_FALSE, &cursor));
    ComPtr<IRow> row;
    while (cursor && cursor->NextRow(&row) == S_OK && row) {
      ComPtr<IGeometry> shape;
      row.As<IFeature>()->get_Shape(&shape);
      shapes.push_back(shape);
    }
    return shapes;
  }

  // Members are destroyed in reverse order, so the directory declared first outlives the engine,
  // map and document that were opened from its files.
  ovra::test::TempDir dir_{"servimo-zm"};
  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  std::unique_ptr<DynamicMapService> engine_;
};

TEST_F(ZMFixtureTest, LayersReadHeightsAndMeasures) {
  auto tracks = Shapes(L"Tracks");
  ASSERT_EQ(2u, tracks.size());
  // The whole text is compared, so the order of the members and the number format count as well as
  // the coordinates.
  EXPECT_EQ(L"{\"hasZ\":true,\"hasM\":true,\"paths\":[[[10,50,100,0],[11,51,150,2.5],[12,51,90,4]]],\"spatialReference\":{\"wkid\":4326}}",
            Json(tracks[0]));
  EXPECT_EQ(L"{\"hasZ\":true,\"hasM\":true,\"paths\":[[[10,50,1100,10],[11,51,1150,12.5],[12,51,1090,14]]],\"spatialReference\":{\"wkid\":4326}}",
            Json(tracks[1]));
  ComPtr<IZAware> z;
  ComPtr<IMAware> m;
  ASSERT_EQ(S_OK, tracks[0]->QueryInterface(IID_IZAware, z.OutVoid()));
  ASSERT_EQ(S_OK, tracks[0]->QueryInterface(IID_IMAware, m.OutVoid()));
  VARIANT_BOOL zAware = VARIANT_FALSE, mAware = VARIANT_FALSE;
  z->get_ZAware(&zAware);
  m->get_MAware(&mAware);
  EXPECT_TRUE(zAware && mAware);

  // Projection moves x and y only.
  ComPtr<ISpatialReferenceFactory2> factory;
  QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, 23, IID_ISpatialReferenceFactory2, factory.OutVoid());
  ComPtr<ISpatialReference> mercator;
  ASSERT_EQ(S_OK, factory->CreateSpatialReference(3857, &mercator));
  // Projects the shape in place, so the comparison of its text in degrees has to come before this.
  ASSERT_EQ(S_OK, tracks[1]->Project(mercator));
  const OGRGeometry* projected = formix::GetOgrGeometry(tracks[1]);
  ASSERT_TRUE(projected);
  // The shape may be held as a single line or as a collection with one path. Flattening strips the
  // Z and M flags from the type, without which a ZM line would not equal wkbLineString.
  const OGRLineString* path = wkbFlatten(projected->getGeometryType()) == wkbLineString
                                  ? projected->toLineString()
                                  : projected->toMultiLineString()->getGeometryRef(0);
  ASSERT_EQ(3, path->getNumPoints());
  // Web Mercator's x is the longitude times about 111319.49 metres, so 11 degrees give 1224514.4.
  EXPECT_NEAR(1224514.4, path->getX(1), 0.1);
  EXPECT_EQ(1150.0, path->getZ(1));
  EXPECT_EQ(12.5, path->getM(1));

  auto stops = Shapes(L"Stops");
  ASSERT_EQ(2u, stops.size());
  ComPtr<IPoint> point;
  ASSERT_EQ(S_OK, stops[1]->QueryInterface(IID_IPoint, point.OutVoid()));
  double height = 0, measure = 0;
  point->get_Z(&height);
  point->get_M(&measure);
  EXPECT_EQ(1100.0, height);
  EXPECT_EQ(10.0, measure);
}

TEST_F(ZMFixtureTest, TablesWriteHeightsAndMeasures) {
  long id = servimotest::LayerId(*engine_, L"Stops");
  ITable* table = engine_->Table(id);
  ASSERT_TRUE(table);
  ComPtr<IDataset> dataset;
  ASSERT_EQ(S_OK, table->QueryInterface(IID_IDataset, dataset.OutVoid()));
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(S_OK, dataset->get_Workspace(&workspace));
  ComPtr<IWorkspaceEdit> edit;
  ASSERT_EQ(S_OK, workspace->QueryInterface(IID_IWorkspaceEdit, edit.OutVoid()));
  // The feature is created and stored inside an edit operation, which in turn lies inside an edit
  // session; the two are closed in the opposite order.
  ASSERT_EQ(S_OK, edit->StartEditing(VARIANT_FALSE));
  ASSERT_EQ(S_OK, edit->StartEditOperation());
  ComPtr<IJSONConverterGeometry> converter;
  QzCreateInstance(formix::CLSID_GeometryJSONConverter, nullptr, 23, IID_IJSONConverterGeometry, converter.OutVoid());
  ComPtr<IGeometry> shape;
  // Both 33.25 and -2 are exact in binary, so the values read back can be compared for equality.
  // The negative measure also differs from every one in the fixture.
  ASSERT_EQ(S_OK, converter->ReadGeometryText(BString(L"{\"x\":13,\"y\":52,\"z\":33.25,\"m\":-2,\"spatialReference\":{\"wkid\":4326}}"), &shape));
  ComPtr<IFeatureClass> stops;
  ASSERT_EQ(S_OK, table->QueryInterface(IID_IFeatureClass, stops.OutVoid()));
  ComPtr<IFeature> feature;
  ASSERT_EQ(S_OK, stops->CreateFeature(&feature));
  ASSERT_EQ(S_OK, feature->putref_Shape(shape));
  // The shape is set before this call, since Store writes the feature as it stands.
  ASSERT_EQ(S_OK, feature->Store());
  ASSERT_EQ(S_OK, edit->StopEditOperation());
  ASSERT_EQ(S_OK, edit->StopEditing(VARIANT_TRUE));

  // The file is opened again through GDAL, so the checks see what reached the disk and not what
  // the engine holds in memory.
  std::unique_ptr<GDALDataset> ds(GDALDataset::Open((dir_ / "zm.gpkg").string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(ds);
  OGRLayer* layer = ds->GetLayerByName("stops");
  ASSERT_TRUE(layer);
  ASSERT_EQ(3, layer->GetFeatureCount());
  // The argument is a feature id, not an index: the fixture's two stops have 1 and 2, so the new
  // one has 3.
  std::unique_ptr<OGRFeature> written(layer->GetFeature(3));
  ASSERT_TRUE(written && written->GetGeometryRef());
  // The point belongs to the feature, so it is valid only as long as `written` lives.
  const OGRPoint* p = written->GetGeometryRef()->toPoint();
  EXPECT_EQ(13.0, p->getX());
  EXPECT_EQ(33.25, p->getZ());
  EXPECT_EQ(-2.0, p->getM());
}

}  // namespace
