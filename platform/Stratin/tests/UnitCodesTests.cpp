#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Formix/GeometryTypes.h>
#include <Qzbase/ClassRegistry.h>
#include <Stratin/UnitCodes.h>
#include <ole/comptr.h>

namespace {

TEST(LookupUnitCode, MapUnitsOfGeographicProjectedAndUnknownSystems) {
  ComPtr<ISpatialReferenceFactory2> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, CLSCTX_ALL,
                                   IID_ISpatialReferenceFactory2, factory.OutVoid()));
  const struct {
    LONG code;
    long units;
  } cases[] = {
      {4326, formix::kUnitDecimalDegrees},
      {4269, formix::kUnitDecimalDegrees},
      {3857, formix::kUnitMeters},
      {32633, formix::kUnitMeters},
      {2263, formix::kUnitUnknown},  // US survey feet have no code
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ComPtr<ISpatialReference> sr;
    ASSERT_EQ(S_OK, factory->CreateSpatialReference(c.code, &sr));
    EXPECT_EQ(c.units, LookupUnitCode(sr.get()));
  }
  ComPtr<ISpatialReferenceFactory> plain = factory.As<ISpatialReferenceFactory>();
  ComPtr<ISpatialReference> unknown;
  ASSERT_TRUE(plain);
  ASSERT_EQ(S_OK, plain->CreateUnknownCoordinateSystem(&unknown));
  EXPECT_EQ(formix::kUnitUnknown, LookupUnitCode(unknown.get()));
  EXPECT_EQ(formix::kUnitUnknown, LookupUnitCode(nullptr));
}

}  // namespace
