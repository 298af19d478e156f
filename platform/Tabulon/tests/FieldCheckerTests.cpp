// Field checker, class descriptions and what workspaces tell about names and SQL.
#include <unistd.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <Formix/ClassIds.h>
#include <Formix/GeometryTypes.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/FieldChecker.h"
#include "Tabulon/ObjectClassDescription.h"
#include "Tabulon/SQLSyntax.h"
#include "GdalDrivers.h"
#include "TestData.h"

namespace {

// Creates an in-memory workspace and opens it by the path that Create returns. The name must be
// new in the process, because creating the same one twice is refused; each test therefore uses a
// name of its own.
ComPtr<IWorkspace> MemoryWorkspace(const wchar_t* name) {
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_InMemoryWorkspaceFactory);
  BString path;
  EXPECT_EQ(S_OK, factory->Create(nullptr, BString(name), &path));
  ComPtr<IWorkspace> ws;
  EXPECT_EQ(S_OK, factory->OpenFromFile(path, &ws));
  return ws;
}

// Makes a list of text fields with exactly these names, duplicates included.
ComPtr<IFields> FieldsNamed(std::initializer_list<const wchar_t*> names) {
  auto fields = Make<IFieldsEdit>(tabulon::CLSID_Fields);
  for (const wchar_t* name : names) {
    auto field = Make<IFieldEdit>(tabulon::CLSID_Field);
    field->put_Name(BString(name));
    field->put_Type(tabulon::kFieldString);
    // The collection refuses duplicates, the checker sees lists made elsewhere too: add
    // under a unique name, then rename.
    field->put_Name(BString(std::wstring(name) + L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(field.get()))));
    fields->AddField(field.As<IField>());
    // This rename reaches the list because the collection holds this same field object. Were it a
    // copy, the list would keep the temporary name with its # suffix.
    field->put_Name(BString(name));
  }
  return fields.As<IFields>();
}

// The errors are bits that can be combined. In {8F3C-11} the braces and the hyphen become
// underscores, giving _8F3C_11_; that can't start a name, so a T is put in front and both bits are
// set.
TEST(FieldChecker, TableNamesAreFixedWithTheirErrors) {
  auto checker = Make<IFieldChecker>(tabulon::CLSID_FieldChecker);
  ASSERT_TRUE(checker);
  struct Case {
    const wchar_t* name;
    const wchar_t* fixed;
    LONG errors;
  } cases[] = {{L"Points", L"Points", 0},
               {L"my layer-1", L"my_layer_1", tabulon::kTableNameInvalidCharacter},
               {L"2019data", L"T2019data", tabulon::kTableNameInvalidStartingCharacter},
               {L"select", L"select_", tabulon::kTableNameSQLReservedWord},
               {L"{8F3C-11}", L"T_8F3C_11_", tabulon::kTableNameInvalidCharacter | tabulon::kTableNameInvalidStartingCharacter},
               {L"", L"", tabulon::kTableNameEmpty}};
  for (const Case& c : cases) {
    BString fixed;
    // Starts at a value no case expects, so a call that leaves it unset fails even where 0 is the
    // right answer.
    LONG errors = -1;
    ASSERT_EQ(S_OK, checker->ValidateTableName(BString(c.name), &fixed, &errors));
    EXPECT_EQ(c.fixed, fixed.str()) << c.name;
    EXPECT_EQ(c.errors, errors) << c.name;
  }
}

TEST(FieldChecker, FieldListsAreFixedPerWorkspace) {
  auto checker = Make<IFieldChecker>(tabulon::CLSID_FieldChecker);
  // Names are compared without regard to case: Name at index 2 collides with name at index 1 and
  // becomes Name_1, and the last name becomes name_2. The first of each group keeps its name.
  auto fields = FieldsNamed({L"OBJECTID", L"name", L"Name", L"order", L"population density", L"1st", L"name"});
  ComPtr<IEnumFieldError> errors;
  ComPtr<IFields> fixed;
  // The workspace decides the rules for names and their length, so it is set before Validate and
  // replaced further down for the shapefile case.
  checker->putref_ValidateWorkspace(MemoryWorkspace(L"checker-test"));
  ASSERT_EQ(S_OK, checker->Validate(fields, &errors, &fixed));
  std::vector<std::wstring> names;
  LONG count = 0;
  fixed->get_FieldCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> f;
    fixed->get_Field(i, &f);
    BString name;
    f->get_Name(&name);
    names.push_back(name.str());
  }
  EXPECT_EQ((std::vector<std::wstring>{L"OBJECTID", L"name", L"Name_1", L"order_", L"population_density", L"F1st", L"name_2"}), names);
  std::vector<std::pair<LONG, LONG>> seen;
  ComPtr<IFieldError> error;
  ASSERT_TRUE(errors);
  while (errors->Next(&error) == S_OK) {
    LONG index = -1, code = 0;
    error->get_FieldIndex(&index);
    error->get_FieldError(&code);
    seen.emplace_back(index, code);
  }
  // Pairs of field index and error code, in the order of the fields. Indexes 0 and 1 are absent
  // because those names were kept as they were.
  EXPECT_EQ((std::vector<std::pair<LONG, LONG>>{{2, tabulon::kFieldNameDuplicated},
                                                 {3, tabulon::kFieldNameSQLReservedWord},
                                                 {4, tabulon::kFieldNameInvalidCharacter},
                                                 {5, tabulon::kFieldNameInvalidStartingCharacter},
                                                 {6, tabulon::kFieldNameDuplicated}}),
            seen);

  // Shapefile folders keep ten characters.
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_ShapefileWorkspaceFactory);
  // The process id keeps test runs that share a temporary folder apart.
  std::string folder = testing::TempDir() + "checker_shapes_" + std::to_string(getpid());
  {
    auto* shp = static_cast<GDALDriver*>(testsupport::VectorDriverForExtension("shp"));
    ASSERT_TRUE(shp);
    // The dataset is closed at the end of this block, so the layer is on disk before the workspace
    // opens the folder.
    std::unique_ptr<GDALDataset> ds(shp->Create(folder.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(ds && ds->CreateLayer("places", nullptr, wkbPoint, nullptr));
  }
  ComPtr<IWorkspace> shapes;
  ASSERT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8(folder)), &shapes)) << LastError();
  checker->putref_ValidateWorkspace(shapes);
  // Both names cut to ten characters give population. The second then needs a suffix that fits the
  // same limit: eight characters and _1 make populati_1.
  fields = FieldsNamed({L"population_2020", L"population_2021"});
  ASSERT_EQ(S_OK, checker->Validate(fields, &errors, &fixed));
  ComPtr<IField> second;
  fixed->get_Field(1, &second);
  BString name;
  second->get_Name(&name);
  EXPECT_EQ(L"populati_1", name.str());
  shapes = nullptr;
  std::filesystem::remove_all(folder);

  // A clean list has no errors.
  fields = FieldsNamed({L"a", L"b"});
  ASSERT_EQ(S_OK, checker->Validate(fields, &errors, &fixed));
  // No errors means a null enumerator, not an empty one, so callers must test the pointer before
  // they call Next.
  EXPECT_FALSE(errors);
}

// Takes the required fields of the feature class description, completes the shape field, and makes
// a class from them without adding any other field.
TEST(ClassDescriptions, RequiredFieldsMakeAFeatureClass) {
  auto description = Make<IObjectClassDescription>(tabulon::CLSID_FeatureClassDescription);
  ComPtr<IFields> required;
  ASSERT_EQ(S_OK, description->get_RequiredFields(&required));
  BString shapeName;
  description.As<IFeatureClassDescription>()->get_ShapeFieldName(&shapeName);
  EXPECT_EQ(L"SHAPE", shapeName.str());
  LONG shapeIndex = -1;
  required->FindField(shapeName, &shapeIndex);
  ComPtr<IField> shape;
  required->get_Field(shapeIndex, &shape);
  auto sr = Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> wgs84;
  sr->CreateSpatialReference(4326, &wgs84);
  // The description leaves open which geometry the class will hold, so its type and spatial
  // reference are set on the shape field before the class is created.
  shape.As<IFieldEdit>()->put_GeometryType(formix::kGeometryPoint);
  shape.As<IFieldEdit>()->putref_SpatialReference(wgs84);

  auto ws = MemoryWorkspace(L"description-test");
  ComPtr<IFeatureClass> points;
  ASSERT_EQ(S_OK, ws->CreateFeatureClass(BString(L"points"), required, formix::kGeometryPoint, wgs84, &points)) << LastError();
  BString name;
  points->get_ShapeFieldName(&name);
  EXPECT_EQ(L"SHAPE", name.str());
  LONG featureType = 0;
  points->get_FeatureType(&featureType);
  EXPECT_EQ(tabulon::kFeatureTypeSimple, featureType);
  ComPtr<ITable> table = ComPtr<IFeatureClass>(points).As<ITable>();
  table->get_OIDFieldName(&name);
  EXPECT_EQ(L"OBJECTID", name.str());

  // Rows get object ids from 1, and where clauses may name the object id field.
  ComPtr<IPoint> point;
  QzCreateInstance(formix::CLSID_Point, nullptr, 23, IID_IPoint, point.OutVoid());
  point->PutCoords(1, 2);
  ComPtr<IGeometry>(point).As<IGeometry>()->putref_SpatialReference(wgs84);
  // Three stored features get the ids 1, 2 and 3, on which the row counts below depend.
  for (int i = 0; i < 3; ++i) {
    ComPtr<IFeature> feature;
    points->CreateFeature(&feature);
    feature->putref_Shape(ComPtr<IPoint>(point).As<IGeometry>());
    ASSERT_EQ(S_OK, feature->Store()) << LastError();
  }
  // With ids 1 to 3, the first clause leaves 1 and 3, the second leaves 3, and the third finds
  // nothing. The id field is named plainly, in quotes, and in lower case behind the table's name.
  for (auto [where, rows] : {std::pair{L"OBJECTID <> 2", 2LL}, {L"\"OBJECTID\" IN (1, 3) AND OBJECTID > 1", 1LL}, {L"points.objectid = 4", 0LL}}) {
    auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
    filter->put_WhereClause(BString(where));
    LONGLONG count = -1;
    EXPECT_EQ(S_OK, table->RowCount(filter, &count)) << where << LastError();
    EXPECT_EQ(rows, count) << where;
  }

  // The description of a plain table asks for a single field. The variable required is reused, so
  // the count is that of the new list.
  auto tables = Make<IObjectClassDescription>(tabulon::CLSID_ObjectClassDescription);
  tables->get_RequiredFields(&required);
  LONG count = 0;
  required->get_FieldCount(&count);
  EXPECT_EQ(1, count);
}

TEST(Workspaces, NamesFactoriesAndSqlSyntax) {
  auto ws = OpenSample();
  VARIANT_BOOL exists = VARIANT_FALSE;
  // Names are found without regard to case.
  ws->get_NameExists(tabulon::kDatasetFeatureClass, BString(L"COUNTRIES"), &exists);
  EXPECT_TRUE(exists);
  // The dataset type counts as well: countries is a feature class, so asking for a table of that
  // name finds none.
  ws->get_NameExists(tabulon::kDatasetTable, BString(L"countries"), &exists);
  EXPECT_FALSE(exists);
  CLSID factory{};
  ws->get_WorkspaceFactoryID(&factory);
  EXPECT_TRUE(factory == tabulon::CLSID_GeoPackageWorkspaceFactory);
  MemoryWorkspace(L"factory-test")->get_WorkspaceFactoryID(&factory);
  EXPECT_TRUE(factory == tabulon::CLSID_InMemoryWorkspaceFactory);

  // The SQL syntax is another interface of the workspace object itself, so it is reached by a
  // query and not created.
  auto syntax = ws.As<ISQLSyntax>();
  ASSERT_TRUE(syntax);
  BString text;
  syntax->GetSpecialCharacter(tabulon::kSQLDelimitedIdentifierPrefix, &text);
  EXPECT_EQ(L"\"", text.str());
  syntax->GetSpecialCharacter(tabulon::kSQLStringQuote, &text);
  EXPECT_EQ(L"'", text.str());
  // Zero names no special character and is refused, not answered with an empty text.
  EXPECT_EQ(E_INVALIDARG, syntax->GetSpecialCharacter(0, &text));
}

}  // namespace
