// The generator over map service objects it creates for the sample documents.
#include <filesystem>
#include <fstream>
#include <string>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>

#include <Osmirex/ClassIds.h>

#include "GeneratorFakes.h"
#include "TestSupport.h"
#include "service/Osmirex.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra::test {
namespace {

// Each test makes its own generator, so no loaded map carries over from one test to the next. The
// class registration is shared instead: gtest runs SetUpTestSuite once, before the first test of
// the suite.
class SampleDocumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ProcessAttach();
    // The callback makes a new class factory per call and passes its HRESULT through unchanged, so
    // a refused interface or outer object reaches the caller as a failure.
    QzRegisterClass(CLSID_Osmirex, L"Osmirex", [](IUnknown* outer, REFIID iid, void** out) {
      ComPtr<IClassFactory> factory;
      factory.Attach(new ClassFactory<Osmirex>());
      return factory->CreateInstance(outer, iid, out);
    });
  }
  static BString Sample(const char* name) { return BString(ole::FromUtf8((SamplesDir() / name).string())); }
  // Leaving layer at -100 asks for the service JSON; any other value, 0 included, is taken as a
  // layer id. A failure is recorded with EXPECT because gtest's ASSERT macros need a function
  // returning void, so the answer's text is returned even then.
  std::string Json(ISDGenerator* generator, const wchar_t* type, LONG layer = -100) {
    Answer answer;
    const HRESULT hr = layer == -100 ? generator->GetServiceJSON(BString(type), &answer)
                                     : generator->GetLayerJSON(BString(type), layer, &answer);
    EXPECT_EQ(S_OK, hr) << ole::ToUtf8(std::wstring(type));
    return answer.str();
  }
};

TEST_F(SampleDocumentTest, FeatureServiceListsTheMapsLayersAndTables) {
  ComPtr<ISDGenerator> generator = NewGenerator();
  ASSERT_EQ(S_OK, generator->LoadMapDocument(Sample("countries.msd")));
  rapidjson::Document aggregate = Parse(Json(generator, L"MapServer"));
  rapidjson::Document feature = Parse(Json(generator, L"FeatureServer"));
  // The aggregate form: the root's description under "contents".
  ASSERT_TRUE(aggregate.HasMember("contents") && aggregate.HasMember("resources"));
  // This refers into aggregate, so that document has to stay alive and unchanged while map is
  // used.
  const rapidjson::Value& map = aggregate["contents"];
  ASSERT_TRUE(map.HasMember("layers"));
  EXPECT_STREQ("Query,Editing", feature["capabilities"].GetString());
  // Entries are compared index by index, so the order has to agree as well as the content. The
  // size check comes first and is fatal, because the inner loop indexes both arrays with the map's
  // count.
  for (const char* list : {"layers", "tables"}) {
    ASSERT_EQ(map[list].Size(), feature[list].Size()) << list;
    for (rapidjson::SizeType i = 0; i < map[list].Size(); ++i) {
      EXPECT_EQ(map[list][i]["id"], feature[list][i]["id"]);
      EXPECT_EQ(map[list][i]["name"], feature[list][i]["name"]);
    }
  }
  EXPECT_EQ(map["spatialReference"], feature["spatialReference"]);
  // Without at least one table in the sample, the "tables" pass of the loop above would compare
  // nothing and still succeed.
  EXPECT_GE(map["tables"].Size(), 1u);
  // A layer: the map's layer JSON with the feature capabilities.
  const int id = map["layers"][0]["id"].GetInt();
  rapidjson::Document mapLayer = Parse(Json(generator, L"MapServer", id));
  rapidjson::Document featureLayer = Parse(Json(generator, L"FeatureServer", id));
  EXPECT_STREQ("Query,Editing", featureLayer["capabilities"].GetString());
  // RapidJSON compares the whole array deeply: the fields must come in the same order, while the
  // order of members inside one field object does not matter.
  EXPECT_EQ(mapLayer["fields"], featureLayer["fields"]);
  EXPECT_EQ(mapLayer["name"], featureLayer["name"]);
}

// A feature service object held from before follows the newly loaded map.
TEST_F(SampleDocumentTest, LoadingADocumentRenewsTheFeatureService) {
  ComPtr<ISDGenerator> generator = NewGenerator();
  ComPtr<FakeMapServer> other;
  other.Attach(new FakeMapServer());
  // Layer 9, "elsewhere", marks answers that come from the old object. If the feature service
  // still used it, the layer comparison with the loaded map would show it.
  other->answers[L""] = R"({"layers":[{"id":9,"name":"elsewhere"}],"tables":[]})";
  ASSERT_EQ(S_OK, generator->SetServerObject(other.As<IUnknown>()));
  ASSERT_EQ(S_OK, generator->LoadMapDocument(Sample("countries.msd")));
  rapidjson::Document aggregate = Parse(Json(generator, L"MapServer"));
  rapidjson::Document feature = Parse(Json(generator, L"FeatureServer"));
  const rapidjson::Value& map = aggregate["contents"];
  ASSERT_EQ(map["layers"].Size(), feature["layers"].Size());
  EXPECT_EQ(map["layers"][0]["name"], feature["layers"][0]["name"]);
  // Equal JSON alone would not prove that the old object was left alone; an empty call list shows
  // that neither the load nor the two requests reached it.
  EXPECT_TRUE(other->calls.empty());
}

TEST_F(SampleDocumentTest, RefusedDocumentsFail) {
  // The process id in the name keeps test processes running at the same time from sharing the
  // file.
  const std::filesystem::path crafted = std::filesystem::temp_directory_path() / ("sdgen-crafted-" + std::to_string(::getpid()) + ".msd");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the generator reads it. The XML is well formed; what sets it apart is the document type
  // with an entity of its own.
  std::ofstream(crafted) << "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;</x>";
  // Three ways to be refused: a file that does not exist, one that exists but has refused content,
  // and an empty path. The null path is tried separately below.
  const BString paths[] = {Sample("no-such-document.msd"), BString(crafted.wstring()), BString(L"")};
  ComPtr<FakeMapServer> before;
  before.Attach(new FakeMapServer());
  before->answers[L""] = R"({"layers":[],"tables":[]})";
  for (const BString& path : paths) {
    ComPtr<ISDGenerator> generator = NewGenerator();
    // A working server object is set first, so the requests after the failed load would have
    // something to answer from if the generator fell back to it. They must fail instead, and leave
    // the output pointer null.
    ASSERT_EQ(S_OK, generator->SetServerObject(before.As<IUnknown>()));
    EXPECT_EQ(E_FAIL, generator->LoadMapDocument(path)) << path.ToUtf8();
    for (const wchar_t* type : {L"SceneServer", L"FeatureServer"}) {
      Answer answer;
      EXPECT_TRUE(FAILED(generator->GetServiceJSON(BString(type), &answer))) << ole::ToUtf8(std::wstring(type));
      EXPECT_EQ(nullptr, answer.bytes);
    }
  }
  EXPECT_TRUE(before->calls.empty());
  ComPtr<ISDGenerator> generator = NewGenerator();
  EXPECT_EQ(E_FAIL, generator->LoadMapDocument(nullptr));
  std::filesystem::remove(crafted);
}

TEST_F(SampleDocumentTest, SceneServiceOfTheSampleMap) {
  ComPtr<ISDGenerator> generator = NewGenerator();
  ASSERT_EQ(S_OK, generator->LoadMapDocument(Sample("countries.msd")));
  rapidjson::Document aggregate = Parse(Json(generator, L"MapServer"));
  const rapidjson::Value& map = aggregate["contents"];
  rapidjson::Document scene = Parse(Json(generator, L"SceneServer"));
  // One entry per feature layer of the map (the layers with a geometry type).
  rapidjson::SizeType featureLayers = 0;
  // Each layer adds 1 or 0: with two feature layers and one layer lacking a geometry type, the
  // scene must list 2 layers.
  for (const auto& layer : map["layers"].GetArray()) featureLayers += layer.HasMember("geometryType") ? 1 : 0;
  ASSERT_EQ(featureLayers, scene["layers"].Size());
  // Stays null when no scene layer has the name, which the assertion after the loop catches before
  // the pointer is used.
  const rapidjson::Value* countries = nullptr;
  for (const auto& layer : scene["layers"].GetArray())
    if (std::string(layer["name"].GetString()) == "Countries") countries = &layer;
  ASSERT_NE(nullptr, countries);

  QzRegisterGdalDrivers();
  // The expected extent and field count are read straight from the data with GDAL, so they do not
  // depend on the generator's own output.
  std::unique_ptr<GDALDataset> data(
      GDALDataset::Open((SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(data);
  OGRLayer* layer = data->GetLayerByName("countries");
  ASSERT_NE(nullptr, layer);
  OGREnvelope box;
  ASSERT_EQ(OGRERR_NONE, layer->GetExtent(&box, TRUE));
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  // EPSG:4326 puts latitude first by definition. The traditional order gives longitude as x, which
  // is what extent[0] and extent[2] are compared with.
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const OGRSpatialReference* source = layer->GetSpatialRef();
  ASSERT_NE(nullptr, source);
  std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(source, &wgs84));
  ASSERT_TRUE(transform);
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  // A straight box edge can curve once transformed, so its extreme may lie between the corners.
  // The 21 extra points per edge take that into account.
  ASSERT_TRUE(transform->TransformBounds(box.MinX, box.MinY, box.MaxX, box.MaxY, &xmin, &ymin, &xmax, &ymax, 21));
  const auto& extent = (*countries)["store"]["extent"];
  EXPECT_NEAR(xmin, extent[0].GetDouble(), 1e-6);
  EXPECT_NEAR(ymin, extent[1].GetDouble(), 1e-6);
  EXPECT_NEAR(xmax, extent[2].GetDouble(), 1e-6);
  EXPECT_NEAR(ymax, extent[3].GetDouble(), 1e-6);
  // GDAL's field count leaves out the feature id and the geometry: 10 attribute columns call for
  // 12 store fields.
  EXPECT_EQ(static_cast<rapidjson::SizeType>(layer->GetLayerDefn()->GetFieldCount()),
            (*countries)["store"]["fields"].Size() - 2);  // beside the object id and shape
}

// The vertical factor comes from the data's own definition: points whose spatial reference joins a vertical
// system in US survey feet to UTM meters, under a map in UTM meters, get the feet's length in meters; the
// sample's data names no vertical system and gets 1.
TEST_F(SampleDocumentTest, SceneLayerZFactorFollowsTheDataVerticalSystem) {
  QzRegisterGdalDrivers();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("sdgen-zfactor-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  OGRSpatialReference compound;
  ASSERT_EQ(OGRERR_NONE, compound.SetFromUserInput("EPSG:32631+6360"));
  ASSERT_TRUE(compound.IsCompound());
  {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    ASSERT_NE(nullptr, driver);
    // The dataset is closed at the end of this block, which writes the GeoPackage out before the
    // generator opens it.
    std::unique_ptr<GDALDataset> data(
        driver->Create((folder / "heights.gpkg").string().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(data);
    OGRLayer* layer = data->CreateLayer("heights", &compound, wkbPoint25D, nullptr);
    ASSERT_NE(nullptr, layer);
    OGRFeature feature(layer->GetLayerDefn());
    // In UTM zone 31 an easting of 500000 lies on the central meridian, 3 degrees east, and a
    // northing of 5000000 is near 45 degrees north. The height of 30 makes it a real 3D point.
    OGRPoint point(500000, 5000000, 30);
    feature.SetGeometry(&point);
    ASSERT_EQ(OGRERR_NONE, layer->CreateFeature(&feature));
  }
  // The connection string names the database without a folder, so heights.gpkg is written beside
  // the document.
  std::ofstream(folder / "heights.msd") << R"({"type": "CIMMapDocument", "name": "Heights", "version": "3.1.0",
    "mapDefinitions": [{"type": "CIMMap", "name": "Heights", "uRI": "CIMPATH=map/map.json", "mapType": 0,
      "layers": ["CIMPATH=map/heights.json"], "spatialReference": {"wkid": 32631}}],
    "layerDefinitions": [{"type": "CIMFeatureLayer", "name": "Heights", "uRI": "CIMPATH=map/heights.json",
      "visibility": true, "serviceLayerID": 0,
      "featureTable": {"type": "CIMFeatureTable", "dataConnection": {"type": "CIMStandardDataConnection",
        "workspaceFactory": 4, "workspaceConnectionString": "DATABASE=heights.gpkg", "dataset": "heights",
        "datasetType": 0}}}]})";
  OGRSpatialReference vertical;
  ASSERT_EQ(OGRERR_NONE, vertical.importFromEPSG(6360));
  const double feet = vertical.GetLinearUnits();
  ASSERT_NEAR(0.3048006, feet, 1e-6);

  struct Case {
    BString document;
    double zFactor;
  } cases[] = {{BString((folder / "heights.msd").wstring()), feet}, {Sample("objects3d.msd"), 1.0}};
  for (const Case& c : cases) {
    ComPtr<ISDGenerator> generator = NewGenerator();
    ASSERT_EQ(S_OK, generator->LoadMapDocument(c.document)) << c.document.ToUtf8();
    rapidjson::Document scene = Parse(Json(generator, L"SceneServer"));
    ASSERT_EQ(1u, scene["layers"].Size()) << c.document.ToUtf8();
    // A US survey foot is 1200/3937 m, about 6e-7 m longer than the international foot of 0.3048
    // m. The tolerance of 1e-12 therefore tells the two apart.
    EXPECT_NEAR(c.zFactor, scene["layers"][0]["ZFactor"].GetDouble(), 1e-12) << c.document.ToUtf8();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ovra::test
