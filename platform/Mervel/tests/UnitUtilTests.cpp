/*
 * Tests how units are read from spatial references, made from distance unit codes and converted,
 * and how units and height models are written as web text. A factory makes the spatial references
 * from a code or from well-known text; GetUnits and CreateUnit then give unit objects, which
 * ConvertUnits and LinearUnitToString take. The height model test goes from a spatial reference
 * straight to JSON, where a vertical system decides the model and the unit. Each test creates its
 * own factory or units.
 */
#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/comptr.h>

#include <Formix/SpatialReferenceVertical.h>

#include "Mervel/PublishingUtils.h"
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
    // Radians for the angular unit, pi / 180 = 0.01745, and metres for the linear ones. The US
    // survey foot, 1200 / 3937 = 0.3048006, differs from the foot by about 6e-7, so the tolerance
    // of 1e-12 keeps the two apart.
    double factor;
  } cases[] = {{4326, false, 9122, L"degree", 0.017453292519943295},
               {3857, true, 9001, L"metre", 1.0},
               {2222, true, 9002, L"foot", 0.3048},
               {2227, true, 9003, L"US survey foot", 1200.0 / 3937.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ComPtr<ISpatialReference> sr;
    // The factory has one method for each kind of system, so the case has to say which kind its
    // code belongs to.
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
  // An unknown system has no unit, and the answer is null just as for a null reference; callers
  // must test the pointer.
  EXPECT_FALSE(UnitUtil::GetUnits(unknown));
  EXPECT_FALSE(UnitUtil::GetUnits(nullptr));
}

TEST(UnitUtil, AUnitWithoutAnAuthorityCodeKeepsItsNameAndFactor) {
  ComPtr<ISpatialReferenceFactory> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, CLSCTX_ALL,
                                   IID_ISpatialReferenceFactory, factory.OutVoid()));
  ComPtr<ISpatialReference> sr;
  // The text holds two units: the degree belongs to the inner geographic system and the furlong to
  // the projected one. GetUnits has to return the outer one, the furlong of 201.168 metres. No
  // authority is written for it.
  ASSERT_EQ(S_OK, factory->CreateFromWkt(
                      BString(L"PROJCS[\"Local\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
                              L"298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
                              L"PROJECTION[\"Mercator_1SP\"],PARAMETER[\"central_meridian\",0],"
                              L"PARAMETER[\"scale_factor\",1],PARAMETER[\"false_easting\",0],"
                              L"PARAMETER[\"false_northing\",0],UNIT[\"furlong\",201.168]]"),
                      &sr));
  ComPtr<IUnit> unit = UnitUtil::GetUnits(sr);
  ASSERT_TRUE(unit);
  // Starts at -1 so that the 0 expected for a unit without a code cannot be a value left from
  // here.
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

// Distance unit codes as units, conversions between them and the web names of heights.
TEST(UnitUtil, DistanceUnitsConversionsAndWebNames) {
  struct Case {
    LONG unitCode;
    // Null and empty differ: codes 11, 0 and -7 give no unit at all, while 1 and 12 give units
    // that convert but have an empty web name.
    const wchar_t* webName;  // null: no unit
    double meters;           // one unit in meters
  } cases[] = {
      {9, L"meters", 1.0},   {3, L"feet", 0.3048}, {10, L"kilometers", 1000.0}, {5, L"miles", 1609.344},
      {1, L"", 0.0254},      {12, L"", 0.1},       {11, nullptr, 0},            {0, nullptr, 0},
      {-7, nullptr, 0},
  };
  ComPtr<IUnit> meters = UnitUtil::CreateUnit(9);
  ASSERT_TRUE(meters);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unitCode);
    ComPtr<IUnit> unit = UnitUtil::CreateUnit(c.unitCode);
    // Unit and expected name must be present or absent together. The assertion also keeps a null
    // name out of the text comparison below.
    ASSERT_EQ(unit != nullptr, c.webName != nullptr);
    if (!unit) continue;
    EXPECT_EQ(PublishingUtils::LinearUnitToString(unit.get(), true), c.webName);
    double converted = -1.0;
    // Converts 2 and not 1, so that returning the bare factor would fail: 2 miles are 2 * 1609.344
    // = 3218.688 metres.
    ASSERT_TRUE(UnitUtil::ConvertUnits(2.0, unit.get(), meters.get(), &converted));
    EXPECT_DOUBLE_EQ(converted, 2.0 * c.meters);
  }
  // The flag chooses between the web name "meters" and the plain name "Meter"; a null unit gives
  // empty text.
  EXPECT_EQ(PublishingUtils::LinearUnitToString(meters.get(), false), L"Meter");
  EXPECT_EQ(PublishingUtils::LinearUnitToString(nullptr, true), L"");

  // Units without a usable factor and results that are no numbers do not convert.
  double untouched = 7.0;
  ComPtr<IUnit> noFactor = formix::MakeUnit(0, L"None", 0.0);
  EXPECT_FALSE(UnitUtil::ConvertUnits(1.0, noFactor.get(), meters.get(), &untouched));
  EXPECT_FALSE(UnitUtil::ConvertUnits(1.0, nullptr, meters.get(), &untouched));
  // 1e308 kilometers are 1e311 meters, more than a double can hold, so the product is infinite and
  // the conversion is refused. As with the other refusals, the output keeps its 7.
  EXPECT_FALSE(UnitUtil::ConvertUnits(1e308, UnitUtil::CreateUnit(10).get(), meters.get(), &untouched));
  EXPECT_EQ(untouched, 7.0);
}

TEST(PublishingUtils, HeightModelsOfSpatialReferences) {
  ComPtr<ISpatialReferenceFactory2> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, CLSCTX_ALL,
                                   IID_ISpatialReferenceFactory2, factory.OutVoid()));
  // CreateSpatialReference takes projected, geographic and vertical codes alike, so one helper
  // serves them all. It uses EXPECT because it returns a value, which rules out ASSERT.
  auto make = [&](LONG code) {
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(S_OK, factory->CreateSpatialReference(code, sr.GetAddressOf())) << code;
    return sr;
  };
  std::wstring json;
  // This system carries no vertical one, so its heights count as ellipsoidal. The whole text is
  // compared, which fixes the order of the members and the lack of spaces.
  EXPECT_EQ(S_OK, PublishingUtils::GetHeightModelInfo(make(3857).get(), &json));
  EXPECT_EQ(json, L"{\"heightModel\":\"ellipsoidal\",\"heightUnit\":\"meter\"}");

  // A vertical system, given or carried, gives gravity-related heights in its unit.
  ComPtr<ISpatialReference> navd88 = make(5703), navd88Feet = make(6360), carrier = make(4326);
  ASSERT_EQ(S_OK, PublishingUtils::GetHeightModelInfo(navd88.get(), &json));
  // A result of 0 from find means the text begins this way; what follows NAVD88 in the name is
  // left open. The next check includes the closing brace, so heightUnit must be the last member.
  EXPECT_EQ(0u, json.find(L"{\"heightModel\":\"gravity_related_height\",\"vertCRS\":\"NAVD88"));
  EXPECT_NE(std::wstring::npos, json.find(L"\"heightUnit\":\"meter\"}"));
  ComPtr<ISpatialReferenceVertical> holder;
  // The holder is another interface of the carrier object, so a vertical system set through it is
  // seen when the carrier is passed on.
  ASSERT_EQ(S_OK, carrier->QueryInterface(IID_ISpatialReferenceVertical, holder.OutVoid()));
  ASSERT_EQ(S_OK, holder->put_VerticalCoordinateSystem(navd88Feet.get()));
  ASSERT_EQ(S_OK, PublishingUtils::GetHeightModelInfo(carrier.get(), &json));
  // The carrier itself measures in degrees, so us-foot can only come from the vertical system it
  // was given.
  EXPECT_NE(std::wstring::npos, json.find(L"\"heightUnit\":\"us-foot\"}")) << ole::ToUtf8(json.c_str());

  ComPtr<ISpatialReference> unknown;
  ASSERT_EQ(S_OK, factory.As<ISpatialReferenceFactory>()->CreateUnknownCoordinateSystem(unknown.GetAddressOf()));
  // An unknown system has neither a vertical system nor a unit to report and fails with E_FAIL,
  // which a caller can tell from the E_POINTER of a null reference.
  EXPECT_EQ(E_FAIL, PublishingUtils::GetHeightModelInfo(unknown.get(), &json));
  EXPECT_EQ(E_POINTER, PublishingUtils::GetHeightModelInfo(nullptr, &json));
}
