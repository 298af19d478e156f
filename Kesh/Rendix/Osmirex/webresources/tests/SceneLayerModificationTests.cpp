/*
 * Drives the scene layer modification writer over feature tables in a GeoPackage, then checks the
 * JSON files it writes and the references it puts into the layer JSON. The fixture makes the
 * tables, a definition for each and the writer; a test calls Init before Write, because an
 * uninitialised writer answers S_FALSE. The last argument of Write picks the output: modifications
 * for VARIANT_TRUE, a polygon filter for VARIANT_FALSE. Expected rings are read from the same
 * tables through OGR, so the coordinates are not repeated here.
 */
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <array>
#include <optional>

#include <Qzbase/BString.h>
#include <rapidjson/document.h>

#include "frame/TypedCreators.h"
#include "webresources/WebSceneLayerModificationResource.h"
#include "WebItemTestSupport.h"

namespace {

using namespace webitemtest;

// The rings of each feature as OGR reads them: [[x, y, z], ...] per feature, by feature id.
std::vector<std::vector<std::array<double, 3>>> OGRRings(const fs::path& file, const std::string& table) {
  std::vector<std::vector<std::array<double, 3>>> rings;
  GDALDataset* dataset = GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY);
  if (!dataset) return rings;
  OGRLayer* layer = dataset->GetLayerByName(table.c_str());
  // Each feature is owned by the loop and its ring goes with it, so the points are copied out
  // before the next one is fetched.
  for (auto& feature : *layer) {
    // toPolygon() is a cast, not a conversion: the table has to hold plain polygons. Inner rings
    // are not compared.
    const OGRLinearRing* ring = feature->GetGeometryRef()->toPolygon()->getExteriorRing();
    std::vector<std::array<double, 3>> points;
    for (int i = 0; i < ring->getNumPoints(); ++i) points.push_back({ring->getX(i), ring->getY(i), ring->getZ(i)});
    rings.push_back(points);
  }
  // Layer and features belong to the dataset, so it is closed after the loop is done with them.
  GDALClose(dataset);
  return rings;
}

// Gives an empty list when the geometry or its "rings" is missing, so a comparison with the OGR
// ring fails instead of the read. Like OGRRings, it takes the first ring alone.
std::vector<std::array<double, 3>> JSONRing(const rapidjson::Value& geometry) {
  std::vector<std::array<double, 3>> points;
  if (!geometry.IsObject() || !geometry.HasMember("rings")) return points;
  // A point of two coordinates gets -999 as its Z, so a lost Z cannot pass for a height of zero.
  for (const auto& point : geometry["rings"][0].GetArray())
    points.push_back({point[0].GetDouble(), point[1].GetDouble(), point.Size() > 2 ? point[2].GetDouble() : -999.0});
  return points;
}

rapidjson::Document Parse(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  EXPECT_FALSE(doc.HasParseError()) << text.substr(0, 200);
  return doc;
}

class SceneModificationTest : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    gpkg_ = dir_ / "scene.gpkg";
    // The first value of a row decides the modification type (0 clip, 1 mask, 2 replace, 5 no
    // type) and the second is the mask for the polygon filter. The last row lacks the first value,
    // so modifications skip it while the filter keeps it. The tests index their expected rings by
    // this row order.
    WriteParts(gpkg_, "parts", {{0, std::nullopt, 10}, {1, 1, 11}, {2, 0, 12}, {5, 1, 13}, {std::nullopt, 1, 14}});
    WriteParts(gpkg_, "others", {{1, std::nullopt, 3}});
    // With neither value set, this table yields no feature for either kind of output, which makes
    // Write fail.
    WriteParts(gpkg_, "nulls", {{std::nullopt, std::nullopt, 3}});
    for (const char* table : {"parts", "others", "nulls"}) AddDefinition(Uri(table), SceneLayer(table));
    AddDefinition(L"CIMPATH=layer/plain.json", R"({"type":"CIMGroupLayer","name":"plain"})");
    resource_ = Make();
  }
  static std::wstring Uri(const std::string& table) { return L"CIMPATH=layer/" + ole::FromUtf8(table) + L".json"; }
  // QueryInterface takes a reference for the returned pointer, and the Release then gives up the
  // one from creation, so the caller ends up as the sole owner.
  static ComPtr<IWebSceneLayerModificationResource> Make() {
    auto* object = new ovra::WebSceneLayerModificationResource(nullptr);
    ComPtr<IWebSceneLayerModificationResource> made;
    object->QueryInterface(IID_IWebSceneLayerModificationResource, made.OutVoid());
    static_cast<IWebSceneLayerModificationResource*>(object)->Release();
    return made;
  }
  HRESULT Init(bool compress = false) {
    return resource_->Init(repository_, BString(out_.wstring()).get(), BString(L"http://host/r").get(), VARIANT_TRUE,
                           compress ? VARIANT_TRUE : VARIANT_FALSE, VARIANT_TRUE, 100);
  }
  // ResourceId and WorkingFolder are read from the class itself, so the interface pointer is cast
  // back to it.
  ovra::WebSceneLayerModificationResource& Object() {
    return *dynamic_cast<ovra::WebSceneLayerModificationResource*>(resource_.get());
  }
  // Each kind of output has its own folder below this one, so a modifications file lies in
  // modifications/modifications and a filter in modifications/polygonFilter.
  fs::path Root() { return fs::path(Object().WorkingFolder()) / "modifications"; }
  ComPtr<IJSONObject> LayerJSON(const std::string& text = "{}") {
    ComPtr<IJSONObject> json = ovra::CreateJSONObject();
    EXPECT_EQ(S_OK, json->FromJSONString(BString(ole::FromUtf8(text)).get()));
    return json;
  }
  static std::string Text(IJSONObject* json) {
    BString text;
    json->ToJSONString(text.Out());
    return text.ToUtf8();
  }
  ULONG Count() {
    ULONG count = 0;
    EXPECT_EQ(S_OK, resource_->get_ResourceCount(&count));
    return count;
  }
  fs::path gpkg_;
  ComPtr<IWebSceneLayerModificationResource> resource_;
};

TEST_F(SceneModificationTest, ModificationsByValueWithHeights) {
  ASSERT_EQ(S_OK, Init());
  EXPECT_TRUE(fs::is_directory(out_ / "modifications"));
  ComPtr<IJSONObject> layer = LayerJSON();
  ASSERT_EQ(S_OK, resource_->Write(BString(Uri("parts")).get(), layer, VARIANT_TRUE));
  // ResourceId names the latest write, so it has to be read before another Write replaces it.
  const std::string id = ole::ToUtf8(Object().ResourceId());
  ASSERT_EQ(id.size(), 16u);
  rapidjson::Document answer = Parse(Text(layer));
  // The reference is relative to the item, although Init was given an absolute address prefix.
  EXPECT_EQ(std::string(answer["modifications"].GetString()), "./resources/modifications/" + id + ".json");
  const fs::path file = Root() / "modifications" / (id + ".json");
  rapidjson::Document modifications = Parse(ReadFile(file));
  ASSERT_TRUE(modifications.IsArray());
  ASSERT_EQ(modifications.Size(), 4u) << "the feature without a value is left out";
  // The fourth row holds 5, which has no type name: its modification is written without a "type"
  // member rather than dropped.
  const char* types[] = {"clip", "mask", "replace", nullptr};
  // Index i fits both lists because the one feature left out is the last: five rings here, four
  // modifications there.
  const auto rings = OGRRings(gpkg_, "parts");
  for (rapidjson::SizeType i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& modification = modifications[i];
    EXPECT_EQ(modification.HasMember("type"), types[i] != nullptr);
    if (types[i]) {
      EXPECT_STREQ(modification["type"].GetString(), types[i]);
    }
    EXPECT_FALSE(modification["geometry"].HasMember("spatialReference"));
    EXPECT_EQ(JSONRing(modification["geometry"]), rings[i]) << "the geometry OGR reads, Z included";
  }
  EXPECT_EQ(Count(), 1u);
}

TEST_F(SceneModificationTest, PolygonFilterKeepsTheFirstMaskValue) {
  ASSERT_EQ(S_OK, Init());
  // The "id" and "drawingInfo" members are there to show that Write adds the filter to an existing
  // layer definition instead of replacing it.
  ComPtr<IJSONObject> layer = LayerJSON(R"({"id":3,"layerDefinition":{"drawingInfo":{"renderer":{}}}})");
  ASSERT_EQ(S_OK, resource_->Write(BString(Uri("parts")).get(), layer, VARIANT_FALSE));
  const std::string id = ole::ToUtf8(Object().ResourceId());
  rapidjson::Document answer = Parse(Text(layer));
  EXPECT_EQ(answer["id"].GetInt(), 3);
  const auto& definition = answer["layerDefinition"];
  EXPECT_TRUE(definition.HasMember("drawingInfo")) << "the layer definition keeps its members";
  const auto& filter = definition["polygonFilter"];
  EXPECT_STREQ(filter["spatialRelationship"].GetString(), "disjoint");
  EXPECT_EQ(std::string(filter["geometries"].GetString()), "./resources/polygonFilter/" + id + ".json");
  rapidjson::Document geometries = Parse(ReadFile(Root() / "polygonFilter" / (id + ".json")));
  ASSERT_TRUE(geometries.IsArray());
  const auto rings = OGRRings(gpkg_, "parts");
  // The masks of the rows are none, 1, 0, 1, 1, so the rows at 1, 3 and 4 remain; the missing mask
  // and the 0 drop out.
  ASSERT_EQ(geometries.Size(), 3u) << "the features whose mask is 1";
  EXPECT_EQ(JSONRing(geometries[0]), rings[1]);
  EXPECT_EQ(JSONRing(geometries[1]), rings[3]);
  EXPECT_EQ(JSONRing(geometries[2]), rings[4]);
}

// After a first write of one kind, the other kind's folder is made on its own first use.
TEST_F(SceneModificationTest, BothKindsAndTwoLayers) {
  ASSERT_EQ(S_OK, Init());
  ComPtr<IJSONObject> parts = LayerJSON(), others = LayerJSON();
  ASSERT_EQ(S_OK, resource_->Write(BString(Uri("parts")).get(), parts, VARIANT_TRUE));
  const std::wstring first = Object().ResourceId();
  ASSERT_EQ(S_OK, resource_->Write(BString(Uri("parts")).get(), parts, VARIANT_FALSE));
  ASSERT_EQ(S_OK, resource_->Write(BString(Uri("others")).get(), others, VARIANT_TRUE));
  EXPECT_NE(Object().ResourceId(), first);
  // The count grows by one for each of the three writes, the second write of "parts" included, as
  // it is of the other kind.
  EXPECT_EQ(Count(), 3u);
  EXPECT_EQ(FilesBelow(Root()).size(), 3u);
  SAFEARRAY* archives = nullptr;
  ASSERT_EQ(S_OK, resource_->ZipResources(&archives));
  // The caller owns the returned array. Destroying it leaves the archive on disk, which the next
  // check reads.
  ovra::SafeArrayOfBSTR::Destroy(&archives);
  EXPECT_EQ(ZipEntries(out_ / "modifications" / "resources.zip"), FilesBelow(Root()));
}

TEST_F(SceneModificationTest, CompressedFilesAreNamedJsonGz) {
  ASSERT_EQ(S_OK, Init(true));
  ComPtr<IJSONObject> layer = LayerJSON();
  ASSERT_EQ(S_OK, resource_->Write(BString(Uri("parts")).get(), layer, VARIANT_TRUE));
  const std::string id = ole::ToUtf8(Object().ResourceId());
  EXPECT_EQ(std::string(Parse(Text(layer))["modifications"].GetString()),
            "./resources/modifications/" + id + ".json.gz");
  const fs::path file = Root() / "modifications" / (id + ".json.gz");
  EXPECT_TRUE(GzipOk(file));
  EXPECT_TRUE(Parse(Gunzip(file)).IsArray());
}

TEST_F(SceneModificationTest, FailuresLeaveTheLayerJSONAlone) {
  ComPtr<IJSONObject> layer = LayerJSON(R"({"id":1})");
  // S_FALSE is a success code to SUCCEEDED, so a caller that wants to know whether something was
  // written has to compare with S_OK.
  EXPECT_EQ(S_FALSE, resource_->Write(BString(Uri("parts")).get(), layer, VARIANT_TRUE)) << "not initialised";
  ASSERT_EQ(S_OK, Init());
  EXPECT_EQ(E_POINTER, resource_->Write(BString(Uri("parts")).get(), nullptr, VARIANT_TRUE));
  EXPECT_EQ(S_FALSE, resource_->Write(nullptr, layer, VARIANT_TRUE));
  EXPECT_EQ(E_POINTER, resource_->get_ResourceCount(nullptr));
  struct Case {
    std::wstring path;
    VARIANT_BOOL kind;
  } cases[] = {{L"CIMPATH=layer/none.json", VARIANT_TRUE},  // no definition
               {L"CIMPATH=layer/plain.json", VARIANT_TRUE},  // no feature source
               {Uri("nulls"), VARIANT_TRUE},               // no kept feature
               {Uri("nulls"), VARIANT_FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.path));
    EXPECT_EQ(E_FAIL, resource_->Write(BString(c.path).get(), layer, c.kind));
  }
  // One layer object went through all the failed calls above, so any member added before a failure
  // would show here.
  EXPECT_EQ(Text(layer), R"({"id":1})");
  EXPECT_EQ(Count(), 0u);

  ComPtr<IWebSceneLayerModificationResource> withoutRepository = Make();
  // Init accepts a missing repository; the failure comes with Write. The path given there exists
  // in the fixture's repository, so the missing repository is what makes it fail.
  ASSERT_EQ(S_OK, withoutRepository->Init(nullptr, BString((dir_ / "other").wstring()).get(), nullptr, VARIANT_TRUE,
                                          VARIANT_FALSE, VARIANT_TRUE, 100));
  EXPECT_EQ(E_FAIL, withoutRepository->Write(BString(Uri("parts")).get(), layer, VARIANT_TRUE));
}

}  // namespace
