/*
 * Checks how 3D object tables and feature classes are recognised through I3DObjectUtility, and
 * what the same object answers about assets through I3DObjectAssets. Plain tables come from an
 * in-memory workspace, made-up feature classes from NamedClass, and the bound class from a sample
 * GeoPackage. The recognition calls need no preparation, while the asset getters answer only after
 * a successful Bind. A class that is not a 3D object class gives S_OK with a false result when
 * asked about, but E_INVALIDARG when bound.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Formix/GeometryTypes.h>
#include <Qzbase/QzObject.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/Fields.h"
#include "Tabulon/Object3DUtility.h"
#include "Tabulon/Workspace.h"
#include "TestData.h"

namespace {

// A feature class of any shape type (the workspaces here make no multipatch classes).
class NamedClass final : public QzObject<IFeatureClass, IDataset> {
 public:
  NamedClass(const wchar_t* name, LONG shape) : name_(name), shape_(shape) {}
  HRESULT get_ShapeType(LONG* type) override {
    *type = shape_;
    return S_OK;
  }
  HRESULT get_ShapeFieldName(BSTR* name) override { return BString(L"shape").CopyTo(name); }
  // Rows and features cannot be had from this class, so the answers the tests expect of it have to
  // come from the name, shape and other properties it reports.
  HRESULT FeatureCount(IQueryFilter*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT Search(IQueryFilter*, VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
  HRESULT GetFeature(LONGLONG, IFeature**) override { return E_NOTIMPL; }
  HRESULT CreateFeature(IFeature**) override { return E_NOTIMPL; }
  HRESULT get_FeatureType(LONG* type) override {
    *type = 1;
    return S_OK;
  }
  HRESULT get_Name(BSTR* name) override { return name_.CopyTo(name); }
  HRESULT get_Type(LONG* type) override {
    *type = 0;
    return S_OK;
  }
  // S_FALSE passes a SUCCEEDED check, so a caller has to test the pointer itself, which is null
  // here, before using it.
  HRESULT get_Workspace(IWorkspace** workspace) override {
    *workspace = nullptr;
    return S_FALSE;
  }

 private:
  BString name_;
  LONG shape_;
};

ComPtr<I3DObjectUtility> Utility() { return Make<I3DObjectUtility>(tabulon::CLSID_Object3DUtility); }

TEST(Object3DUtility, TablesByTheNamingConvention) {
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_InMemoryWorkspaceFactory);
  BString path;
  ComPtr<IWorkspace> workspace;
  // Create writes the path to open into its last argument, so it has to run before OpenFromFile.
  ASSERT_EQ(S_OK, factory->Create(nullptr, BString(L"objects-3d-tables"), &path));
  ASSERT_EQ(S_OK, factory->OpenFromFile(path, &workspace));
  ComPtr<I3DObjectUtility> utility = Utility();
  ASSERT_TRUE(utility);
  struct Case {
    const wchar_t* name;
    bool objects;
  } cases[] = {
      {L"Buildings_3DObjects", true},
      {L"trees_3dobjects", true},  // any letter case
      {L"Buildings", false},
      {L"_3DObjects_Buildings", false},  // a suffix, not a prefix
  };
  for (const Case& c : cases) {
    // The columns are the same for every case, one string field and no shape, so only the table
    // name can change the answer.
    auto fields = Make<IFieldsEdit>(tabulon::CLSID_Fields);
    auto field = Make<IFieldEdit>(tabulon::CLSID_Field);
    field->put_Name(BString(L"label"));
    field->put_Type(tabulon::kFieldString);
    fields->AddField(field.As<IField>());
    ComPtr<ITable> table;
    ASSERT_EQ(S_OK, workspace->CreateTable(BString(c.name), fields.As<IFields>(), &table)) << LastError();
    VARIANT_BOOL result = VARIANT_FALSE;
    // A table that does not qualify is no error: the call still returns S_OK and the answer is in
    // result.
    EXPECT_EQ(S_OK, utility->IsObject3DTable(table, &result));
    EXPECT_EQ(c.objects, result == VARIANT_TRUE) << c.name;
  }
}

TEST(Object3DUtility, FeatureClassesNeedTheNameAndTheMultipatchShape) {
  ComPtr<I3DObjectUtility> utility = Utility();
  ASSERT_TRUE(utility);
  // Each false row breaks one condition only: Bridges_3DObjects has the suffix but is a polygon
  // class, Buildings is multipatch but lacks the suffix.
  struct Case {
    const wchar_t* name;
    LONG shape;
    bool objects;
  } cases[] = {
      {L"Buildings_3DObjects", formix::kGeometryMultiPatch, true},
      {L"Bridges_3DObjects", formix::kGeometryPolygon, false},
      {L"Buildings", formix::kGeometryMultiPatch, false},
  };
  for (const Case& c : cases) {
    ComPtr<IFeatureClass> featureClass = QzMakeObject<NamedClass, IFeatureClass>(c.name, c.shape);
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, utility->IsObject3DFeatureClass(featureClass, &result));
    EXPECT_EQ(c.objects, result == VARIANT_TRUE) << c.name;
  }
}

// Copies the array into a vector so that a whole list can be compared at once, order included. A
// null list skips get_Count, leaves the count at 0 and gives an empty vector.
std::vector<std::wstring> Texts(IStringArray* list) {
  std::vector<std::wstring> texts;
  LONG count = 0;
  if (list) list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    BString text;
    list->get_Element(i, text.Out());
    texts.push_back(text.c_str());
  }
  return texts;
}

// samples/objects3d.gpkg: the class Buildings_3DObjects and its two asset tables.
TEST(Object3DUtility, AssetAnswersOfABoundClass) {
  std::string path = SamplePath();
  // SamplePath has to contain naturalearth.gpkg: otherwise rfind gives npos and replace throws
  // std::out_of_range. Searching from the end leaves a folder of the same name earlier in the path
  // alone.
  path.replace(path.rfind("naturalearth.gpkg"), std::string::npos, "objects3d.gpkg");
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8(path)), &workspace)) << LastError();
  ComPtr<IFeatureClass> buildings;
  ASSERT_EQ(S_OK, workspace->OpenFeatureClass(BString(L"Buildings_3DObjects"), &buildings)) << LastError();
  ComPtr<I3DObjectAssets> assets = Utility().As<I3DObjectAssets>();
  ASSERT_TRUE(assets);
  // Its shapes carry heights, no measures; the countries' neither.
  for (auto [table, hasZ] : {std::pair{ComPtr<ITable>(buildings.As<ITable>()), VARIANT_TRUE},
                             std::pair{OpenCountries(), VARIANT_FALSE}}) {
    ComPtr<IFields> fields;
    ASSERT_EQ(S_OK, table->get_Fields(&fields));
    LONG count = 0;
    fields->get_FieldCount(&count);
    ComPtr<IField> shape;
    fields->get_Field(count - 1, &shape);  // the shape comes last
    ComPtr<IGeometryDef> geometry = shape.As<IGeometryDef>();
    ASSERT_TRUE(geometry);
    // m starts as true, so the false expected of both tables has to be written by get_HasM.
    VARIANT_BOOL z = VARIANT_FALSE, m = VARIANT_TRUE;
    geometry->get_HasZ(&z);
    geometry->get_HasM(&m);
    EXPECT_EQ(hasZ, z);
    EXPECT_EQ(VARIANT_FALSE, m);
  }

  // Nothing is answered before a bind, and only a 3D object class binds.
  ComPtr<IStringArray> list;
  EXPECT_EQ(E_UNEXPECTED, assets->get_SupportedFormats(&list));
  ComPtr<ITable> table;
  EXPECT_EQ(E_UNEXPECTED, assets->get_AssetsTable(&table));
  // The name fits the convention and the shape does not, so it is the polygon shape that Bind
  // refuses. The refusal leaves the object usable, as the same one is bound to buildings below.
  ComPtr<IFeatureClass> polygons = QzMakeObject<NamedClass, IFeatureClass>(L"Bridges_3DObjects", formix::kGeometryPolygon);
  EXPECT_EQ(E_INVALIDARG, assets->Bind(polygons));

  VARIANT_BOOL objects = VARIANT_FALSE;
  // Going from the assets interface back to the utility one shows that a single object offers
  // both, and that recognition works before any class is bound.
  ASSERT_EQ(S_OK, ComPtr<I3DObjectAssets>(assets).As<I3DObjectUtility>()->IsObject3DFeatureClass(buildings, &objects));
  EXPECT_EQ(VARIANT_TRUE, objects);
  ASSERT_EQ(S_OK, assets->Bind(buildings));
  ComPtr<ITable> assetMaps;
  // The table names come from the class name with a part put in before the suffix:
  // Buildings_3DObjects leads to Buildings_AssetMaps_3DObjects and Buildings_Assets_3DObjects.
  ASSERT_EQ(S_OK, assets->get_AssetMapsTable(&assetMaps));
  ASSERT_EQ(S_OK, assets->get_AssetsTable(&table));
  BString name;
  assetMaps.As<IDataset>()->get_Name(name.Out());
  EXPECT_EQ(std::wstring(L"Buildings_AssetMaps_3DObjects"), name.c_str());
  table.As<IDataset>()->get_Name(name.Out());
  EXPECT_EQ(std::wstring(L"Buildings_Assets_3DObjects"), name.c_str());

  ASSERT_EQ(S_OK, assets->get_SupportedFormats(&list));
  // The extra parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ((std::vector<std::wstring>{L"glb", L"gltf", L"obj"}), Texts(list));
  struct Format {
    const wchar_t* format;
    const wchar_t* first;
    const wchar_t* second;
    const wchar_t* third;
  } formats[] = {{L"glb", L"model/gltf-binary", L"*.glb", L"Binary glTF model"},
                 {L"obj", L"model/obj", L"*.obj", L"OBJ mesh"}};
  for (const Format& f : formats) {
    BString first, second, third;
    EXPECT_EQ(S_OK, assets->FirstFormatText(BString(f.format), first.Out()));
    // This call takes the format with a leading star and no dot, and answers with both: "*glb"
    // gives "*.glb". The calls before and after it take the bare "glb".
    EXPECT_EQ(S_OK, assets->SecondFormatText(BString((L"*" + std::wstring(f.format)).c_str()), second.Out()));
    EXPECT_EQ(S_OK, assets->ThirdFormatText(BString(f.format), third.Out()));
    EXPECT_EQ(std::wstring(f.first), first.c_str());
    EXPECT_EQ(std::wstring(f.second), second.c_str());
    EXPECT_EQ(std::wstring(f.third), third.c_str());
  }
  BString text;
  EXPECT_EQ(E_INVALIDARG, assets->FirstFormatText(BString(L"fbx"), text.Out()));
  EXPECT_EQ(E_INVALIDARG, assets->SecondFormatText(BString(L"glb"), text.Out()));  // asked without "*"

  // Roles only for the fields the class and the asset-maps table have.
  ASSERT_EQ(S_OK, assets->get_TransformFieldRoles(&list));
  // The list is flat, each role followed by its field name. These 16 texts are 8 pairs, the last
  // being transform/scaleX at index 14 and scale_x at index 15.
  EXPECT_EQ((std::vector<std::wstring>{L"assetTypeField", L"asset_type", L"sourceHashField", L"source_hash",
                                       L"parentFeatureField", L"parent_id", L"transform/translationX", L"translation_x",
                                       L"transform/translationY", L"translation_y", L"transform/translationZ",
                                       L"translation_z", L"transform/rotationZ", L"rotation_z", L"transform/scaleX",
                                       L"scale_x"}),
            Texts(list));
  ASSERT_EQ(S_OK, assets->get_AssetMapFieldRoles(&list));
  // Four pairs in the same layout. The repeated lod is no duplicate entry: the role and its field
  // have the same name.
  EXPECT_EQ((std::vector<std::wstring>{L"featureId", L"feature_id", L"assetId", L"asset_id", L"assetName",
                                       L"asset_name", L"lod", L"lod"}),
            Texts(list));
  EXPECT_EQ(S_OK, assets->get_HashAlgorithm(text.Out()));
  EXPECT_EQ(std::wstring(L"SHA256"), text.c_str());
}

TEST(Object3DUtility, MissingInputs) {
  ComPtr<I3DObjectUtility> utility = Utility();
  ASSERT_TRUE(utility);
  // Starts as true, so the false checked below has to be written by the call. It is set to true
  // again before the second call for the same reason.
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_EQ(S_OK, utility->IsObject3DTable(nullptr, &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  result = VARIANT_TRUE;
  EXPECT_EQ(S_OK, utility->IsObject3DFeatureClass(nullptr, &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  // A null table alone is answered with false, but without a place for the answer the call fails,
  // even when the table is null too.
  EXPECT_EQ(E_POINTER, utility->IsObject3DTable(nullptr, nullptr));
  EXPECT_EQ(E_POINTER, utility->IsObject3DFeatureClass(nullptr, nullptr));
}

}  // namespace
