/*
 * Checks GdbCoreUtil::GetHorizon, which gives a spatial reference's area of use twice, in degrees
 * and in the reference's own coordinates, and tells whether that area is limited. A table of EPSG
 * codes drives the check, and the inputs it refuses follow at the end.
 */
#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/comptr.h>

#include "Tabulon/GdbCoreUtil.h"

namespace {

TEST(Horizon, AreasOfUseInTheReferencesCoordinates) {
  ComPtr<ISpatialReferenceFactory2> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, CLSCTX_ALL,
                                   IID_ISpatialReferenceFactory2, factory.OutVoid()));
  struct Case {
    LONG code;
    bool limited;
    WKSEnvelope geographic, horizon;
    // The tolerance applies to the horizon and is in the reference's units: 1e-9 degrees for 4326,
    // one metre for the projected systems. For 32633 the x limits lie 333978.6 on either side of
    // 500000, giving 166021.4 and 833978.6.
    double tolerance;
  } cases[] = {
      {4326, false, {-180, -90, 180, 90}, {-180, -90, 180, 90}, 1e-9},
      {3857, true, {-180, -85.06, 180, 85.06}, {-20037508.34, -20048966.1, 20037508.34, 20048966.1}, 1},
      // UTM zone 33 north: 12 to 18 degrees east, the equator to 84 north.
      {32633, true, {12, 0, 18, 84}, {166021.4, 0, 833978.6, 9329005.2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ComPtr<ISpatialReference> sr;
    ASSERT_EQ(S_OK, factory->CreateSpatialReference(c.code, &sr));
    WKSEnvelope geographic, horizon;
    bool limited = false;
    ASSERT_EQ(S_OK, GdbCoreUtil::GetHorizon(sr, &geographic, &horizon, &limited));
    EXPECT_EQ(c.limited, limited);
    EXPECT_NEAR(c.geographic.XMin, geographic.XMin, 0.01);
    EXPECT_NEAR(c.geographic.YMax, geographic.YMax, 0.01);
    EXPECT_NEAR(c.horizon.XMin, horizon.XMin, c.tolerance);
    EXPECT_NEAR(c.horizon.YMin, horizon.YMin, c.tolerance);
    EXPECT_NEAR(c.horizon.XMax, horizon.XMax, c.tolerance);
    EXPECT_NEAR(c.horizon.YMax, horizon.YMax, c.tolerance);
  }
  WKSEnvelope a, b;
  EXPECT_EQ(E_POINTER, GdbCoreUtil::GetHorizon(nullptr, &a, &b, nullptr));
  ComPtr<ISpatialReferenceFactory> plain = factory.As<ISpatialReferenceFactory>();
  ComPtr<ISpatialReference> unknown;
  ASSERT_EQ(S_OK, plain->CreateUnknownCoordinateSystem(&unknown));
  // An unknown coordinate system is a valid object without an area to compute, hence a different
  // error from null.
  EXPECT_EQ(E_INVALIDARG, GdbCoreUtil::GetHorizon(unknown, &a, &b, nullptr));
}

}  // namespace
