#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/comptr.h>

#include "Mervel/UnitUtil.h"

TEST(UnitUtil, WellKnownUnitsOfSpatialReferences) {
  ComPtr<ISpatialReferenceFactory> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, CLSCTX_ALL,
                                   IID_ISpatialReferenceFactory, factory.OutVoid()));
  struct Case {
    LONG code;
    bool projected;
    LONG units;
  } cases[] = {{4326, false, 9102}, {3857, true, 9001}, {2222, true, 9002},
               {2227, true, 0}};  // 2227: US survey feet, which no id names here
  for (const Case& c : cases) {
    ComPtr<ISpatialReference> sr;
    ASSERT_EQ(S_OK, c.projected ? factory->CreateProjectedCoordinateSystem(c.code, &sr)
                                : factory->CreateGeographicCoordinateSystem(c.code, &sr));
    EXPECT_EQ(c.units, UnitUtil::GetUnits(sr)) << c.code;
  }
  ComPtr<ISpatialReference> unknown;
  ASSERT_EQ(S_OK, factory->CreateUnknownCoordinateSystem(&unknown));
  EXPECT_EQ(0, UnitUtil::GetUnits(unknown));
  EXPECT_EQ(0, UnitUtil::GetUnits(nullptr));
}
