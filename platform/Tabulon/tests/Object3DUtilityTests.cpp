#include <gtest/gtest.h>

#include <Formix/GeometryTypes.h>
#include <Qzbase/QzObject.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/Fields.h"
#include "Tabulon/Object3DUtility.h"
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
    auto fields = Make<IFieldsEdit>(tabulon::CLSID_Fields);
    auto field = Make<IFieldEdit>(tabulon::CLSID_Field);
    field->put_Name(BString(L"label"));
    field->put_Type(tabulon::kFieldString);
    fields->AddField(field.As<IField>());
    ComPtr<ITable> table;
    ASSERT_EQ(S_OK, workspace->CreateTable(BString(c.name), fields.As<IFields>(), &table)) << LastError();
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, utility->IsObject3DTable(table, &result));
    EXPECT_EQ(c.objects, result == VARIANT_TRUE) << c.name;
  }
}

TEST(Object3DUtility, FeatureClassesNeedTheNameAndTheMultipatchShape) {
  ComPtr<I3DObjectUtility> utility = Utility();
  ASSERT_TRUE(utility);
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

TEST(Object3DUtility, MissingInputs) {
  ComPtr<I3DObjectUtility> utility = Utility();
  ASSERT_TRUE(utility);
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_EQ(S_OK, utility->IsObject3DTable(nullptr, &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  result = VARIANT_TRUE;
  EXPECT_EQ(S_OK, utility->IsObject3DFeatureClass(nullptr, &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  EXPECT_EQ(E_POINTER, utility->IsObject3DTable(nullptr, nullptr));
  EXPECT_EQ(E_POINTER, utility->IsObject3DFeatureClass(nullptr, nullptr));
}

}  // namespace
