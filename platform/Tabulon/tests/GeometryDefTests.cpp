// Geometry definitions of new geometry fields: what a field takes from one, and the
// values a definition refuses.
#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Formix/GeometryTypes.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/comptr.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/GdbTypes.h"
#include "Tabulon/GeometryDef.h"

namespace {

// The HRESULT of QzCreateInstance is dropped here, so a class that can't be created shows up only
// as an empty pointer. Test the result before the first call through it, as the tests below do
// with ASSERT_TRUE.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_traits<I>::value, object.OutVoid());
  return object;
}

TEST(GeometryDef, AFieldTakesTypeSpatialReferenceHeightsAndMeasures) {
  ComPtr<IGeometryDefEdit> definition = Make<IGeometryDefEdit>(tabulon::CLSID_GeometryDef);
  ComPtr<ISpatialReferenceFactory2> factory = Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ASSERT_TRUE(definition && factory);
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(S_OK, factory->CreateSpatialReference(4326, sr.GetAddressOf()));
  EXPECT_EQ(S_OK, definition->put_GeometryType(formix::kGeometryPolygon));
  EXPECT_EQ(S_OK, definition->putref_SpatialReference(sr));
  EXPECT_EQ(S_OK, definition->put_HasZ(VARIANT_TRUE));
  ComPtr<IGeometryDefGrid> grid = definition.As<IGeometryDefGrid>();
  ASSERT_TRUE(grid);
  // Zero is a valid grid count; together with the refusals in the next test this puts the accepted
  // range at 0 to 3.
  EXPECT_EQ(S_OK, grid->put_GridCount(0));

  ComPtr<IFieldEdit2> field = Make<IFieldEdit2>(tabulon::CLSID_Field);
  ASSERT_TRUE(field);
  // The refused null comes before the real definition on purpose of order: the same field must
  // still accept a definition afterwards.
  EXPECT_EQ(E_POINTER, field->putref_GeometryDef(nullptr));
  ASSERT_EQ(S_OK, field->putref_GeometryDef(definition.As<IGeometryDef>()));
  ComPtr<IField> read = field.As<IField>();
  ComPtr<IGeometryDef> readDefinition = field.As<IGeometryDef>();
  LONG type = 0, geometryType = 0, code = 0;
  // Each flag starts at the opposite of the value expected below, so a getter that writes nothing
  // fails the test.
  VARIANT_BOOL z = VARIANT_FALSE, m = VARIANT_TRUE;
  ComPtr<ISpatialReference> fieldSr;
  // The test sets no type on the field itself; taking the definition is what makes it a geometry
  // field.
  ASSERT_EQ(S_OK, read->get_Type(&type));
  EXPECT_EQ(tabulon::kFieldGeometry, type);
  read->get_GeometryType(&geometryType);
  EXPECT_EQ(formix::kGeometryPolygon, geometryType);
  ASSERT_EQ(S_OK, read->get_SpatialReference(fieldSr.GetAddressOf()));
  fieldSr->get_FactoryCode(&code);
  EXPECT_EQ(4326, code);
  readDefinition->get_HasZ(&z);
  readDefinition->get_HasM(&m);
  EXPECT_EQ(VARIANT_TRUE, z);
  EXPECT_EQ(VARIANT_FALSE, m);
}

TEST(GeometryDef, RefusedValuesLeaveTheDefinitionAsItWas) {
  ComPtr<IGeometryDefEdit> definition = Make<IGeometryDefEdit>(tabulon::CLSID_GeometryDef);
  ComPtr<IGeometryDefGrid> grid = definition.As<IGeometryDefGrid>();
  ASSERT_TRUE(definition && grid);
  for (LONG type : {-1, 6, 8, 10}) EXPECT_EQ(E_INVALIDARG, definition->put_GeometryType(type)) << type;
  EXPECT_EQ(S_OK, definition->put_GeometryType(formix::kGeometryMultiPatch));
  EXPECT_EQ(S_OK, grid->put_GridCount(3));
  // Both counts lie just outside the accepted range, one below 0 and one above 3.
  for (LONG count : {-1, 4}) EXPECT_EQ(E_INVALIDARG, grid->put_GridCount(count)) << count;
  // Reading back 3 shows that neither refused count replaced the last accepted one.
  LONG count = -1;
  EXPECT_EQ(S_OK, grid->get_GridCount(&count));
  EXPECT_EQ(3, count);
  EXPECT_EQ(E_POINTER, grid->get_GridCount(nullptr));
}

}  // namespace
