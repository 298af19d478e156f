// The M-value names of popup fields: geometry fields with measures, made unique among the field names.
#include <gtest/gtest.h>

#include <Formix/GeometryTypes.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/GeometryDef.h>
#include <ole/comptr.h>

#include "Mervel/FieldDescriptionDefaults.h"
#include "Mervel/PopupMValueFields.h"

namespace {

// The HRESULT is dropped: a class that cannot be created leaves the pointer null, so callers test
// the pointer before they use it.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_traits<I>::value, object.OutVoid());
  return object;
}

ComPtr<IField> TextField(const wchar_t* name) {
  auto field = Make<IFieldEdit>(tabulon::CLSID_Field);
  if (!field) return nullptr;
  field->put_Name(BString(name));
  field->put_Type(tabulon::kFieldString);
  return field.As<IField>();
}

// Sets the measure flag on the geometry definition first, then hands the definition to the field.
// Null when either object cannot be made or the field refuses the definition.
ComPtr<IField> ShapeField(const wchar_t* name, bool hasM) {
  auto definition = Make<IGeometryDefEdit>(tabulon::CLSID_GeometryDef);
  auto field = Make<IFieldEdit2>(tabulon::CLSID_Field);
  if (!definition || !field) return nullptr;
  definition->put_GeometryType(formix::kGeometryPolyline);
  definition->put_HasM(hasM ? VARIANT_TRUE : VARIANT_FALSE);
  field.As<IFieldEdit>()->put_Name(BString(name));
  if (FAILED(field->putref_GeometryDef(definition.As<IGeometryDef>()))) return nullptr;
  return field.As<IField>();
}

// The field descriptions of fields made in turn; null when one cannot be made.
ComPtr<IArrayOfCIMFieldDescription> DescriptionsOf(const std::vector<ComPtr<IField>>& list) {
  auto fields = Make<IFieldsEdit>(tabulon::CLSID_Fields);
  if (!fields) return nullptr;
  // A null field, left by a helper that failed, ends the build here, so the test reports missing
  // descriptions instead of a wrong list of names.
  for (const auto& field : list)
    if (!field || FAILED(fields->AddField(field.get()))) return nullptr;
  return Kesh::CreateFieldDescriptionsFromFields(fields.get());
}

// Each expected pair holds a geometry field's name and the name made for its measures. Names count
// as taken whatever their case: shape_m takes Shape_M and SHAPE_M_1 takes Shape_M_1, so Shape gets
// Shape_M_2. A text field called Shape gets nothing, because the geometry decides and not the
// name.
TEST(PopupMValueFields, GeometryFieldsWithMeasuresOnly) {
  using Names = std::vector<std::pair<std::wstring, std::wstring>>;
  const struct {
    const char* name;
    std::vector<ComPtr<IField>> fields;
    Names expected;
  } cases[] = {
      {"measures", {TextField(L"NAME"), ShapeField(L"Shape", true)}, Names{{L"Shape", L"Shape_M"}}},
      {"name taken in another case", {TextField(L"shape_m"), TextField(L"SHAPE_M_1"), ShapeField(L"Shape", true)},
       Names{{L"Shape", L"Shape_M_2"}}},
      {"no measures", {TextField(L"NAME"), ShapeField(L"Shape", false)}, Names{}},
      {"no geometry", {TextField(L"Shape")}, Names{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto descriptions = DescriptionsOf(c.fields);
    ASSERT_TRUE(descriptions);
    EXPECT_EQ(Kesh::PopupUtils::CreateUniqueMValueFieldNames(descriptions.get()), c.expected);
  }
  // A null array is an ordinary empty result.
  EXPECT_TRUE(Kesh::PopupUtils::CreateUniqueMValueFieldNames(nullptr).empty());
}

}  // namespace
