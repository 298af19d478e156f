#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/comptr.h>

#include "Mervel/UnitUtil.h"

TEST(UnitUtil, WellKnownUnitsOfSpatialReferences) {
  ComPtr<ISpatialReferenceFactory> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, CLSCTX_ALL,
                                   IID_ISpatialReferenceFactory, factory.OutVoid()));
  // A geographic system gives its angular unit, a projected one its linear unit.
  struct Case {
    LONG code;
    bool projected;
    LONG units;
    const wchar_t* name;
    double factor;
  } cases[] = {{4326, false, 9122, L"degree", 0.017453292519943295},
               {3857, true, 9001, L"metre", 1.0},
               {2222, true, 9002, L"foot", 0.3048},
               {2227, true, 9003, L"US survey foot", 1200.0 / 3937.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ComPtr<ISpatialReference> sr;
    ASSERT_EQ(S_OK, c.projected ? factory->CreateProjectedCoordinateSystem(c.code, &sr)
                                : factory->CreateGeographicCoordinateSystem(c.code, &sr));
    ComPtr<IUnit> unit = UnitUtil::GetUnits(sr);
    ASSERT_TRUE(unit);
    LONG code = 0;
    BString name;
    double factor = 0;
    EXPECT_EQ(S_OK, unit->get_FactoryCode(&code));
    EXPECT_EQ(S_OK, unit->get_Name(name.Out()));
    EXPECT_EQ(S_OK, unit->get_ConversionFactor(&factor));
    EXPECT_EQ(c.units, code);
    EXPECT_EQ(std::wstring(c.name), name.str());
    EXPECT_NEAR(c.factor, factor, 1e-12);
  }
  ComPtr<ISpatialReference> unknown;
  ASSERT_EQ(S_OK, factory->CreateUnknownCoordinateSystem(&unknown));
  EXPECT_FALSE(UnitUtil::GetUnits(unknown));
  EXPECT_FALSE(UnitUtil::GetUnits(nullptr));
}

TEST(UnitUtil, AUnitWithoutAnAuthorityCodeKeepsItsNameAndFactor) {
  ComPtr<ISpatialReferenceFactory> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, CLSCTX_ALL,
                                   IID_ISpatialReferenceFactory, factory.OutVoid()));
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(S_OK, factory->CreateFromWkt(
                      BString(L"PROJCS[\"Local\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
                              L"298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
                              L"PROJECTION[\"Mercator_1SP\"],PARAMETER[\"central_meridian\",0],"
                              L"PARAMETER[\"scale_factor\",1],PARAMETER[\"false_easting\",0],"
                              L"PARAMETER[\"false_northing\",0],UNIT[\"furlong\",201.168]]"),
                      &sr));
  ComPtr<IUnit> unit = UnitUtil::GetUnits(sr);
  ASSERT_TRUE(unit);
  LONG code = -1;
  BString name;
  double factor = 0;
  unit->get_FactoryCode(&code);
  unit->get_Name(name.Out());
  unit->get_ConversionFactor(&factor);
  EXPECT_EQ(0, code);
  EXPECT_EQ(std::wstring(L"furlong"), name.str());
  EXPECT_DOUBLE_EQ(201.168, factor);
}
