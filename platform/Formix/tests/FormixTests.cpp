/*
 * Drives spatial references, geometries, geodesic measures and the JSON converter through their
 * COM interfaces and compares the results with known codes, texts and distances. Small helpers
 * create an object by class id, look up a reference by code, and turn JSON into a geometry and
 * back; the tests build on these instead of repeating the calls. Failures are checked by their
 * HRESULT and, where the message matters, by the thread's error object, which has to be read right
 * after the failing call. The expected codes and names depend on the coordinate system database
 * that OGR reads.
 */
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include "Formix/ClassIds.h"
#include "Formix/EnvelopeZ.h"
#include "Formix/Geodesy.h"
#include "Formix/JSONConverterGeometry.h"
#include "Formix/JSONConverterOptions.h"
#include "Formix/OgrBridge.h"
#include "Formix/SpatialReferenceVertical.h"

namespace {

// The result of the creation call is dropped, so a class that cannot be created shows up as a null
// pointer in the caller.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  QzCreateInstance(clsid, nullptr, 23, ole::iid_of<I>(), p.OutVoid());
  return p;
}

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns one. A failed lookup is therefore recorded and the test goes on with whatever
// pointer came back.
ComPtr<ISpatialReference> Sr(LONG code) {
  auto factory = Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(S_OK, factory->CreateSpatialReference(code, &sr));
  return sr;
}

// The text is streamed into the failure message, so a failing table row can be told from its
// neighbours.
ComPtr<IGeometry> Read(const wchar_t* json) {
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  ComPtr<IGeometry> g;
  EXPECT_EQ(S_OK, converter->ReadGeometryText(BString(json), &g)) << json;
  return g;
}

// A precision of -1 writes whole numbers with a decimal, as in 2.0, while 2 cuts 1.234 to 1.23 and
// writes 2.0001 as 2.
std::wstring Write(IGeometry* g, LONG precision = -1) {
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  BString json;
  EXPECT_EQ(S_OK, converter->WriteGeometryText(g, precision, &json));
  return json.str();
}

// The error object belongs to the thread, so this only sees failures raised on the calling thread.
// With no error set, the pointer stays null and the text stays empty.
std::wstring LastError() {
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, &info);
  BString text;
  if (info) info->GetDescription(&text);
  return text.str();
}

TEST(SpatialReference, CodesKindsUnitsAndFailures) {
  auto web = Sr(3857), wgs = Sr(4326);
  LONG kind = 0, code = 0, unit = 0;
  web->get_Kind(&kind);
  web->get_FactoryCode(&code);
  web->get_UnitCode(&unit);
  EXPECT_EQ(formix::kSpatialReferenceProjected, kind);
  EXPECT_EQ(3857, code);
  EXPECT_EQ(formix::kUnitMeters, unit);
  wgs->get_Kind(&kind);
  wgs->get_UnitCode(&unit);
  EXPECT_EQ(formix::kSpatialReferenceGeographic, kind);
  EXPECT_EQ(formix::kUnitDecimalDegrees, unit);
  // EPSG defines 4326 with latitude before longitude, which is what this flag reports.
  VARIANT_BOOL northing = VARIANT_FALSE;
  wgs->get_NorthingFirst(&northing);
  EXPECT_EQ(VARIANT_TRUE, northing);
  // Web Mercator is projected from WGS 84, so its geographic part carries code 4326.
  ComPtr<ISpatialReference> gcs;
  ASSERT_EQ(S_OK, web->get_GeographicCoordinateSystem(&gcs));
  gcs->get_FactoryCode(&code);
  EXPECT_EQ(4326, code);

  auto factory = Make<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> bad;
  // 4326 exists but is geographic, so asking for it as a projected system is an argument error,
  // the same as for a code that does not exist.
  EXPECT_EQ(E_INVALIDARG, factory->CreateProjectedCoordinateSystem(4326, &bad));
  auto factory2 = Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  EXPECT_EQ(E_INVALIDARG, factory2->CreateSpatialReference(999999, &bad));
  // The message has to name the offending code.
  EXPECT_NE(std::wstring::npos, LastError().find(L"999999"));
  ComPtr<ISpatialReference> unknown;
  factory->CreateUnknownCoordinateSystem(&unknown);
  // The unknown system is recognised by the extra interface it answers to; a known one must not
  // offer that interface.
  EXPECT_TRUE(unknown.As<IUnknownCoordinateSystem>());
  EXPECT_FALSE(wgs.As<IUnknownCoordinateSystem>());
}

TEST(SpatialReference, CodesLookedUpOnceAreHandedOutAsCopies) {
  // Many threads at once, each code as OGR reads it from the database.
  std::vector<std::thread> threads;
  // The threads only count mismatches, and the one expectation on the count runs after they have
  // all been joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 20; ++i) {
        // Neighbouring threads ask for different codes at the same step: at i = 0 thread 0 takes
        // 4326 and thread 1 takes 3857, and both swap at i = 1. Lookups of both codes therefore
        // overlap.
        const int code = (t + i) % 2 ? 3857 : 4326;
        OGRSpatialReference fresh, cached;
        // The comparison comes last so that it only runs once both imports have succeeded.
        if (fresh.importFromEPSG(code) != OGRERR_NONE || formix::ImportFromCode(code, &cached) != OGRERR_NONE ||
            !cached.IsSame(&fresh))
          ++wrong;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());

  // A caller changing its copy leaves the next caller's alone.
  OGRSpatialReference changed, again, fresh;
  ASSERT_EQ(OGRERR_NONE, formix::ImportFromCode(3857, &changed));
  // Changes the copy from metres to feet. If the lookup handed out shared state, the next import
  // would report 0.3048 instead of 1.0.
  changed.SetLinearUnits("foot", 0.3048);
  ASSERT_EQ(OGRERR_NONE, formix::ImportFromCode(3857, &again));
  ASSERT_EQ(OGRERR_NONE, fresh.importFromEPSG(3857));
  EXPECT_TRUE(again.IsSame(&fresh));
  EXPECT_DOUBLE_EQ(1.0, again.GetLinearUnits());

  // Each object is its own: a vertical system put on one is not on the other.
  auto first = Sr(4326), second = Sr(4326);
  ASSERT_NE(first.get(), second.get());
  ComPtr<ISpatialReference> height = Sr(5773), none;
  // 5773 is a vertical system, the kind this setter accepts.
  ASSERT_EQ(S_OK, first.As<ISpatialReferenceVertical>()->put_VerticalCoordinateSystem(height));
  // S_FALSE is the answer for a reference without a vertical system; it counts as success, so a
  // SUCCEEDED check would not tell the two cases apart.
  EXPECT_EQ(S_FALSE, second.As<ISpatialReferenceVertical>()->get_VerticalCoordinateSystem(&none));
  EXPECT_EQ(OGRERR_FAILURE, formix::ImportFromCode(999999, &again));
}

TEST(SpatialReference, CodesOfEachAuthorityOfTheDatabase) {
  // World Robinson is only the second authority's; Mars (2015) only a later one's.
  for (LONG code : {54030, 49900, 49910}) {
    auto sr = Sr(code);
    // Stops here on a null pointer, since the calls below go through it.
    ASSERT_TRUE(sr) << code;
    LONG kind = 0, read = 0;
    sr->get_Kind(&kind);
    sr->get_FactoryCode(&read);
    // Of the three codes only 49900 is geographic; 54030 and 49910 are projected.
    EXPECT_EQ(code == 49900 ? formix::kSpatialReferenceGeographic : formix::kSpatialReferenceProjected, kind) << code;
    EXPECT_EQ(code, read);
  }
  ComPtr<ISpatialReference> mars;
  auto factory = Make<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment);
  // The calls that ask for one kind must find codes of the later authorities too, and still refuse
  // one of the other kind.
  EXPECT_EQ(S_OK, factory->CreateGeographicCoordinateSystem(49900, &mars));
  EXPECT_EQ(E_INVALIDARG, factory->CreateProjectedCoordinateSystem(49900, &mars));
}

TEST(SpatialReference, WktReadsBackToTheSameReference) {
  auto factory = Make<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> custom;
  // This definition carries no authority code, so it covers a reference that can only be rebuilt
  // from its parameters, not looked up again.
  ASSERT_EQ(S_OK, factory->CreateFromWkt(BString(LR"(PROJCS["Custom Lambert",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Lambert_Conformal_Conic_2SP"],PARAMETER["standard_parallel_1",45],PARAMETER["standard_parallel_2",55],PARAMETER["latitude_of_origin",50],PARAMETER["central_meridian",10],PARAMETER["false_easting",0],PARAMETER["false_northing",0],UNIT["metre",1]])"),
                                         &custom));
  for (const ComPtr<ISpatialReference>& sr : {Sr(4326), Sr(3857), Sr(54030), custom}) {
    BString wkt, name, backName;
    ASSERT_EQ(S_OK, sr->ExportToWkt(&wkt));
    sr->get_Name(&name);
    LONG kind = 0;
    sr->get_Kind(&kind);
    // Finding the keyword at position 0 means the text starts with it, so the export is in the
    // older WKT form with GEOGCS or PROJCS as its root.
    EXPECT_EQ(0u, wkt.str().find(kind == formix::kSpatialReferenceGeographic ? L"GEOGCS[" : L"PROJCS[")) << name.str();
    ComPtr<ISpatialReference> back;
    ASSERT_EQ(S_OK, factory->CreateFromWkt(wkt, &back)) << wkt.str();
    back->get_Name(&backName);
    EXPECT_EQ(name.str(), backName.str());
    LONG code = -1, backCode = -1;
    sr->get_FactoryCode(&code);
    back->get_FactoryCode(&backCode);
    // Compared with the original's code and not with a constant, because the custom system has
    // none of its own.
    EXPECT_EQ(code, backCode) << name.str();
    // Name and code could agree while the parameters differ, so OGR compares the definitions as
    // well.
    EXPECT_TRUE(formix::GetOgrSpatialReference(back)->IsSame(formix::GetOgrSpatialReference(sr))) << name.str();
  }
}

TEST(Geometry, ProjectionAgreesWithProj) {
  auto point = Make<IPoint>(formix::CLSID_Point);
  // Coordinates go in as x then y, so longitude comes first even though 4326 reports northing
  // first.
  point->PutCoords(10.0, 50.0);
  // The point needs its own reference before it can be projected; the bare point at the end shows
  // the failure without one.
  point->putref_SpatialReference(Sr(4326));
  ASSERT_EQ(S_OK, point->Project(Sr(3857)));
  double x, y;
  point->QueryCoords(&x, &y);
  // Spherical Mercator of (10E, 50N).
  double ex = 6378137.0 * 10.0 * M_PI / 180.0, ey = 6378137.0 * std::log(std::tan(M_PI / 4 + 50.0 * M_PI / 360.0));
  // The tolerance is relative: ex is about 1113195 m, so a millionth of it allows roughly 1.1 m.
  EXPECT_NEAR(ex, x, std::fabs(ex) * 1e-6);
  EXPECT_NEAR(ey, y, std::fabs(ey) * 1e-6);
  ASSERT_EQ(S_OK, point->Project(Sr(4326)));
  point->QueryCoords(&x, &y);
  EXPECT_NEAR(10.0, x, 1e-6);
  EXPECT_NEAR(50.0, y, 1e-6);

  auto bare = Make<IPoint>(formix::CLSID_Point);
  bare->PutCoords(1, 1);
  EXPECT_EQ(E_FAIL, bare->Project(Sr(3857)));
}

TEST(Geodesy, DistancesOnTheEllipsoidAndPlane) {
  // The distance function takes the squared eccentricity, not the flattening f. It follows as (2 -
  // f) * f, about 0.00669438 for this ellipsoid.
  const double a = 6378137.0, f = 1 / 298.257223563;
  // One degree of longitude on the equator: a * pi / 180.
  EXPECT_NEAR(111319.490793, GeodesicDistance(0, 0, 1, 0, formix::kUnitMeters, nullptr, nullptr, a, (2 - f) * f), 1e-6);
  EXPECT_NEAR(111.319490793, GeodesicDistance(0, 0, 1, 0, formix::kUnitKilometers, nullptr, nullptr, a, (2 - f) * f), 1e-9);
  // Vincenty's test line (Flinders Peak to Buninyong): 54972.271 m.
  double az1 = 0, az2 = 0;
  // Points are passed as longitude then latitude, in degrees.
  double d = GeodesicDistance(144.42486788888, -37.95103341666, 143.92649552777, -37.65282113888, formix::kUnitMeters, &az1, &az2, a,
                              (2 - f) * f);
  EXPECT_NEAR(54972.271, d, 1e-3);
  // The azimuth comes back signed, here about -53.13184 degrees, so a full turn is added to
  // compare it with the published 306.86816.
  EXPECT_NEAR(306.86816, az1 + 360.0, 1e-4);
  EXPECT_DOUBLE_EQ(5.0, Distance(0, 0, 3, 4, formix::kUnitMeters, formix::kUnitMeters));
  // The first unit is that of the coordinates and the second that of the result: 3000 and 4000 m
  // give 5000 m, which is 5 km.
  EXPECT_DOUBLE_EQ(5.0, Distance(0, 0, 3000, 4000, formix::kUnitMeters, formix::kUnitKilometers));
}

TEST(JSONConverter, RoundTripsEveryShape) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"{\"x\":1.5,\"y\":2,\"spatialReference\":{\"wkid\":4326}}", L"{\"x\":1.5,\"y\":2.0,\"spatialReference\":{\"wkid\":4326}}"},
      {L"{\"points\":[[1,2],[3,4]]}", L"{\"points\":[[1.0,2.0],[3.0,4.0]]}"},
      {L"{\"paths\":[[[0,0],[1,1]],[[2,2],[3,3]]]}", L"{\"paths\":[[[0.0,0.0],[1.0,1.0]],[[2.0,2.0],[3.0,3.0]]]}"},
      {L"{\"rings\":[[[0,0],[0,10],[10,10],[10,0],[0,0]],[[2,2],[4,2],[4,4],[2,4],[2,2]]]}",
       L"{\"rings\":[[[0.0,0.0],[0.0,10.0],[10.0,10.0],[10.0,0.0],[0.0,0.0]],[[2.0,2.0],[4.0,2.0],[4.0,4.0],[2.0,4.0],[2.0,2.0]]]}"},
      {L"{\"xmin\":1,\"ymin\":2,\"xmax\":3,\"ymax\":4,\"spatialReference\":{\"wkid\":3857}}",
       L"{\"xmin\":1.0,\"ymin\":2.0,\"xmax\":3.0,\"ymax\":4.0,\"spatialReference\":{\"wkid\":3857,\"latestWkid\":3857}}"},
  };
  // The output need not equal the input: numbers gain a decimal, and wkid 3857 gains a latestWkid
  // while 4326 does not.
  for (const auto& c : cases) {
    auto g = Read(c.in);
    ASSERT_TRUE(g) << c.in;
    EXPECT_EQ(c.out, Write(g)) << c.in;
  }
  // Index 3 is the polygon with a hole, so keep the order of the table. Its area is 10 * 10 less
  // the 2 * 2 hole, which is 96.
  auto holed = Read(cases[3].in);
  double area = 0;
  holed.As<IArea>()->get_Area(&area);
  EXPECT_DOUBLE_EQ(96.0, area);
  EXPECT_EQ(L"{\"x\":1.23,\"y\":2}", Write(Read(L"{\"x\":1.234,\"y\":2.0001}"), 2));
}

TEST(JSONConverter, RefusesJSONOfTheWrongShape) {
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  for (const wchar_t* bad : {L"", L"not json", L"[1,2]", L"{}", L"{\"x\":\"a\",\"y\":1}", L"{\"x\":1}", L"{\"y\":1}", L"{\"points\":[[1]]}",
                             L"{\"paths\":[[1,2]]}", L"{\"rings\":\"x\"}", L"{\"xmin\":1,\"ymin\":2,\"xmax\":3}",
                             L"{\"x\":1,\"y\":2,\"spatialReference\":{\"wkid\":123456789}}"}) {
    // Declared inside the loop so that each text starts from a null pointer and the check below
    // cannot see an earlier result.
    ComPtr<IGeometry> g;
    EXPECT_EQ(E_INVALIDARG, converter->ReadGeometryText(BString(bad), &g)) << bad;
    EXPECT_FALSE(g);
  }
}

// Geometry and spatial reference texts (a request's geometry or "outSR") nested a million
// levels deep are refused with a message; so are JSON objects nested past the limit.
TEST(JSONConverter, RefusesOverDeepNesting) {
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  // Neither this text nor the next is ever closed, so both are also malformed. The check on the
  // message shows that the depth stopped the reader and not the missing ends.
  std::wstring arrays(1'000'000, L'[');
  std::wstring members;
  for (int i = 0; i < 1'000'000; ++i) members += L"{\"a\":";
  // The third text is a well-formed point up to its reference, which puts the deep part below a
  // member the converter does read.
  for (const std::wstring& deep : {arrays, members, L"{\"x\":1,\"y\":2,\"spatialReference\":" + members}) {
    ComPtr<IGeometry> g;
    EXPECT_EQ(E_INVALIDARG, converter->ReadGeometryText(BString(deep), &g));
    EXPECT_NE(std::wstring::npos, LastError().find(L"nesting deeper than 512 levels")) << ole::ToUtf8(LastError());
    EXPECT_FALSE(g);
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(E_INVALIDARG, converter->ReadSpatialReferenceText(BString(deep), &sr));
    EXPECT_NE(std::wstring::npos, LastError().find(L"nesting deeper than 512 levels")) << ole::ToUtf8(LastError());
    EXPECT_FALSE(sr);
  }

  // Objects: one nested as deep as the JSON component allows reads, one nested past it in
  // code is refused.
  auto atLimit = Make<IJSONObject>(CLSID_JSONObject);
  // The outer object, the loop's objects and the innermost {} add up to exactly the limit. With a
  // limit of 5 the loop adds three, giving 1 + 3 + 1 = 5 levels, and four braces close the ones
  // still open.
  std::wstring limit = L"{\"x\":1,\"y\":2,\"spatialReference\":";
  for (int i = 1; i < kQzJSONMaxDepth - 1; ++i) limit += L"{\"a\":";
  limit += L"{}" + std::wstring(kQzJSONMaxDepth - 1, L'}');
  ASSERT_EQ(S_OK, atLimit->FromJSONString(BString(limit)));
  auto pastLimit = Make<IJSONObject>(CLSID_JSONObject);
  // Wraps the object from the inside out, one parent for each pass. No text is parsed, so the
  // limit of the text reader does not apply and the converter itself has to notice the depth.
  for (int i = 0; i < kQzJSONMaxDepth + 10; ++i) {
    auto parent = Make<IJSONObject>(CLSID_JSONObject);
    ASSERT_EQ(S_OK, parent->AddObject(BString(L"a"), pastLimit));
    pastLimit = parent;
  }
  ComPtr<IGeometry> point;
  EXPECT_EQ(S_OK, converter->ToGeometry(atLimit, formix::kGeometryPoint, 0, &point)) << ole::ToUtf8(LastError());
  // Clears any error left from before, so the message read below must come from the conversion
  // that follows.
  SetErrorInfo(0, nullptr);
  ComPtr<IGeometry> g;
  EXPECT_TRUE(FAILED(converter->ToGeometry(pastLimit, formix::kGeometryNull, 0, &g)));
  EXPECT_NE(std::wstring::npos, LastError().find(L"nests too deeply")) << ole::ToUtf8(LastError());
  EXPECT_FALSE(g);
  ComPtr<ISpatialReference> sr;
  EXPECT_TRUE(FAILED(converter->ToSpatialReference(pastLimit, &sr)));
  EXPECT_FALSE(sr);
}

// An envelope keeps its height range through copies, projection and its JSON; a range given by half, or not
// as numbers, leaves it flat.
TEST(JSONConverter, EnvelopeHeights) {
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  ComPtr<IGeometry> g;
  ASSERT_EQ(S_OK, converter->ReadGeometryText(
                      BString(L"{\"xmin\":1,\"ymin\":2,\"xmax\":3,\"ymax\":4,\"zmin\":500,\"zmax\":20,"
                              L"\"spatialReference\":{\"wkid\":4326}}"),
                      &g));
  ComPtr<IEnvelopeZ> heights = ComPtr<IGeometry>(g).As<IEnvelopeZ>();
  ASSERT_TRUE(heights);
  double zmin = 0, zmax = 0;
  heights->get_ZMin(&zmin);
  heights->get_ZMax(&zmax);
  // The text gave the range upside down, zmin 500 and zmax 20, and it is put in order on reading.
  EXPECT_EQ(zmin, 20.0);
  EXPECT_EQ(zmax, 500.0);
  ComPtr<ISpatialReference> mercator;
  Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment)->CreateSpatialReference(3857, &mercator);
  // Projecting changes x and y from degrees to metres, while the heights must stay 20 and 500.
  ASSERT_EQ(S_OK, g->Project(mercator));
  ComPtr<IEnvelope> copy;
  ASSERT_EQ(S_OK, g->get_Envelope(&copy));
  BString text;
  ASSERT_EQ(S_OK, converter->WriteGeometryText(copy, -1, &text));
  EXPECT_NE(std::string::npos, text.ToUtf8().find("\"zmin\":20.0,\"zmax\":500.0")) << text.ToUtf8();

  // The first text lacks zmax and the second gives zmin as a string. Both still read as envelopes,
  // only without heights.
  for (const wchar_t* flat : {L"{\"xmin\":1,\"ymin\":2,\"xmax\":3,\"ymax\":4,\"zmin\":5}",
                              L"{\"xmin\":1,\"ymin\":2,\"xmax\":3,\"ymax\":4,\"zmin\":\"5\",\"zmax\":6}"}) {
    ComPtr<IGeometry> read;
    ASSERT_EQ(S_OK, converter->ReadGeometryText(BString(flat), &read)) << ole::ToUtf8(flat);
    BString written;
    converter->WriteGeometryText(read, -1, &written);
    EXPECT_EQ(std::string::npos, written.ToUtf8().find("zmin")) << written.ToUtf8();
  }
}

TEST(JSONConverter, JSONObjectsOfTheRequestedType) {
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  auto object = Make<IJSONObject>(CLSID_JSONObject);
  ASSERT_EQ(S_OK, object->FromJSONString(BString(L"{\"xmin\":1,\"ymin\":2,\"xmax\":3,\"ymax\":4,\"spatialReference\":{\"wkid\":3857}}")));
  ComPtr<IGeometry> g;
  ASSERT_EQ(S_OK, converter->ToGeometry(object, formix::kGeometryEnvelope, 0, &g));
  ComPtr<IGeometry> any;
  // The null type asks for no particular shape and takes whatever the object holds.
  EXPECT_EQ(S_OK, converter->ToGeometry(object, formix::kGeometryNull, 0, &any));
  for (LONG wrong : {formix::kGeometryPoint, formix::kGeometryPolygon}) {
    ComPtr<IGeometry> refused;
    EXPECT_EQ(E_INVALIDARG, converter->ToGeometry(object, wrong, 0, &refused)) << wrong;
    EXPECT_FALSE(refused);
  }
  // The same object and type succeeded with 0 as the third argument, so it is the 1 that is
  // refused.
  EXPECT_EQ(E_INVALIDARG, converter->ToGeometry(object, formix::kGeometryEnvelope, 1, &any));

  // Written back, the object holds what the text writer writes.
  ComPtr<IJSONObject> written;
  ASSERT_EQ(S_OK, converter->QueryJSONGeometry(g, -1, &written));
  BString text;
  written->ToJSONString(&text);
  // Comparing whole strings also fixes the order of the members and the number format for both
  // writers.
  EXPECT_EQ(Write(g), text.str());

  ComPtr<IJSONObject> srJson;
  ComPtr<ISpatialReference> sr;
  g->get_SpatialReference(&sr);
  ASSERT_EQ(S_OK, converter->QueryJSONSpatialReference(sr, &srJson));
  LONG wkid = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  srJson->GetLong(BString(L"wkid"), &wkid, &found);
  EXPECT_EQ(3857, wkid);
  ComPtr<ISpatialReference> back;
  ASSERT_EQ(S_OK, converter->ToSpatialReference(srJson, &back));
  VARIANT_BOOL same = VARIANT_FALSE;
  back->IsEqual(sr, &same);
  EXPECT_TRUE(same);
  object->FromJSONString(BString(L"{\"wkid\":1}"));
  EXPECT_EQ(E_INVALIDARG, converter->ToSpatialReference(object, &back));
}

TEST(JSONConverter, VerticalCoordinateSystemRidesAlong) {
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  auto object = Make<IJSONObject>(CLSID_JSONObject);
  // All calls share one JSON object, so each parse has to replace what the last one left.
  // Otherwise the vcsWkid of the first text would still be there when the plain one is read.
  auto read = [&](const wchar_t* json) {
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(S_OK, object->FromJSONString(BString(json)));
    EXPECT_EQ(S_OK, converter->ToSpatialReference(object, &sr)) << ole::ToUtf8(json);
    return sr;
  };
  // Returns 0 when there is no vertical system. The getter is compared with S_OK itself because
  // S_FALSE, its answer for none, also passes SUCCEEDED.
  auto vcsOf = [](ISpatialReference* sr) {
    ComPtr<ISpatialReferenceVertical> holder;
    ComPtr<ISpatialReference> vcs;
    LONG code = 0, kind = -1;
    if (sr && SUCCEEDED(sr->QueryInterface(IID_ISpatialReferenceVertical, holder.OutVoid())) &&
        holder->get_VerticalCoordinateSystem(&vcs) == S_OK) {
      vcs->get_FactoryCode(&code);
      vcs->get_Kind(&kind);
      EXPECT_EQ(formix::kSpatialReferenceVertical, kind);
    }
    return code;
  };
  ComPtr<ISpatialReference> withVcs = read(L"{\"wkid\":4326,\"vcsWkid\":5703}");
  EXPECT_EQ(5703, vcsOf(withVcs));
  EXPECT_EQ(0, vcsOf(read(L"{\"wkid\":4326}")));
  // A code that names no vertical system is passed over; the horizontal one stays.
  EXPECT_EQ(0, vcsOf(read(L"{\"wkid\":4326,\"vcsWkid\":3857}")));

  ComPtr<IJSONObject> written;
  ASSERT_EQ(S_OK, converter->QueryJSONSpatialReference(withVcs, &written));
  BString text;
  written->ToJSONString(&text);
  EXPECT_EQ(L"{\"wkid\":4326,\"vcsWkid\":5703}", std::wstring(text.c_str()));

  // Equality takes the vertical system into account.
  ComPtr<ISpatialReference> plain = read(L"{\"wkid\":4326}");
  VARIANT_BOOL same = VARIANT_TRUE;
  withVcs->IsEqual(plain, &same);
  EXPECT_FALSE(same);
  ComPtr<ISpatialReferenceVertical> holder;
  ASSERT_EQ(S_OK, plain->QueryInterface(IID_ISpatialReferenceVertical, holder.OutVoid()));
  // A horizontal system is refused as the vertical part, even when it is the holder itself.
  EXPECT_EQ(E_INVALIDARG, holder->put_VerticalCoordinateSystem(plain));
  ComPtr<ISpatialReference> vcs;
  ComPtr<ISpatialReferenceVertical> source;
  withVcs->QueryInterface(IID_ISpatialReferenceVertical, source.OutVoid());
  source->get_VerticalCoordinateSystem(&vcs);
  // With the same vertical system on both, the two references become equal, so that part was the
  // only difference.
  ASSERT_EQ(S_OK, holder->put_VerticalCoordinateSystem(vcs));
  withVcs->IsEqual(plain, &same);
  EXPECT_TRUE(same);
}

// "writeSpatialRefParams" through the options interface: off until set, read as a flag of
// any numeric or boolean kind; the unknown system stays {}.
TEST(JSONConverter, SpatialReferenceParamsByOption) {
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  ComPtr<IJSONConverterGdb> options;
  // Both interfaces belong to one converter, so what is set through this one changes the texts
  // written through the other.
  ASSERT_EQ(S_OK, converter->QueryInterface(IID_IJSONConverterGdb, options.OutVoid()));
  auto text = [&](ISpatialReference* sr) {
    BString json;
    EXPECT_EQ(S_OK, converter->WriteSpatialReferenceText(sr, &json));
    return ole::ToUtf8(json.c_str());
  };
  // The value goes into the union member that matches the type tag, since a reader picks the
  // member by that tag.
  auto set = [&](VARTYPE vt, LONG value) {
    auto properties = Make<IPropertySet>(CLSID_PropertySet);
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    if (vt == VT_I2) v.iVal = static_cast<SHORT>(value);
    else if (vt == VT_BOOL) v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    else v.lVal = value;
    EXPECT_EQ(S_OK, properties->SetProperty(BString(L"writeSpatialRefParams"), v));
    // The writer is null here because only the properties matter for these texts.
    EXPECT_EQ(S_OK, options->Init(nullptr, properties));
  };
  EXPECT_EQ(R"({"wkid":4326})", text(Sr(4326)));
  set(VT_I2, -1);
  EXPECT_EQ(R"({"wkid":4326,"xyTolerance":1e-8,"zTolerance":0.001,"mTolerance":0.001,"falseX":-180,"falseY":-90,)"
            R"("xyUnits":1000000000,"falseZ":-100000,"zUnits":10000,"falseM":-100000,"mUnits":10000})",
            text(Sr(4326)));
  // Geometries carry the same members in their "spatialReference".
  ComPtr<IGeometry> point = Read(L"{\"x\":1,\"y\":2,\"spatialReference\":{\"wkid\":3857}}");
  BString geometry;
  ASSERT_EQ(S_OK, converter->WriteGeometryText(point, -1, &geometry));
  // The projected system gets an xyTolerance of 0.001 in metres, where the geographic one above
  // has 1e-8 in degrees.
  EXPECT_NE(std::string::npos, ole::ToUtf8(geometry.c_str()).find(R"("latestWkid":3857,"xyTolerance":0.001,)"));
  auto factory = Make<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> unknown;
  ASSERT_EQ(S_OK, factory->CreateUnknownCoordinateSystem(&unknown));
  // The option is still on at this point, so the empty object shows that the unknown system gets
  // no parameters.
  EXPECT_EQ("{}", text(unknown));
  set(VT_BOOL, 0);
  EXPECT_EQ(R"({"wkid":4326})", text(Sr(4326)));
  set(VT_I4, 1);
  EXPECT_NE(std::string::npos, text(Sr(4326)).find("\"xyUnits\""));
  // The option was on just before, so passing no properties must reset it and not keep the last
  // setting.
  EXPECT_EQ(S_OK, options->Init(nullptr, nullptr));
  EXPECT_EQ(R"({"wkid":4326})", text(Sr(4326)));
  // Without a writer there is nowhere to write a geometry.
  EXPECT_EQ(E_FAIL, options->WriteGeometry(nullptr, point));
}

TEST(GeoTransformation, ByCodeAndFromJSON) {
  // EPSG:1241 is NAD27 to NAD83 (1).
  struct Case {
    const wchar_t* json;
    HRESULT hr;
    // Expected codes of the first and last geographic system, zero for refused rows. Steps must
    // join: 1241 goes from 4267 to 4269 and 1188 from 4269 to 4326, so the pair runs from 4267 to
    // 4326. Two steps of 1241 fail because the first ends at 4269 and the second starts at 4267.
    LONG from, to;
  } cases[] = {{L"{\"wkid\":1241}", S_OK, 4267, 4269},
               {L"{\"geoTransforms\":[{\"wkid\":1241,\"transformForward\":true}]}", S_OK, 4267, 4269},
               // A reverse step runs from its end to its start; steps run one after the other.
               {L"{\"geoTransforms\":[{\"wkid\":1241,\"transformForward\":false}]}", S_OK, 4269, 4267},
               {L"{\"geoTransforms\":[{\"wkid\":1241},{\"wkid\":1188}]}", S_OK, 4267, 4326},
               {L"{\"geoTransforms\":[{\"wkid\":1241},{\"wkid\":1241}]}", E_INVALIDARG, 0, 0},
               {L"{\"geoTransforms\":[{\"wkid\":1241},{\"name\":\"x\"}]}", E_INVALIDARG, 0, 0},
               {L"{\"geoTransforms\":[]}", E_INVALIDARG, 0, 0},
               {L"{\"wkid\":4326}", E_INVALIDARG, 0, 0},
               {L"{\"wkid\":99999999}", E_INVALIDARG, 0, 0},
               {L"{}", E_INVALIDARG, 0, 0}};
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  for (const Case& c : cases) {
    auto json = Make<IJSONObject>(CLSID_JSONObject);
    json->FromJSONString(BString(c.json));
    ComPtr<IGeoTransformation> t;
    EXPECT_EQ(c.hr, converter->ToGeoTransformation(json, &t)) << c.json;
    // Refused rows leave the pointer null and have no systems to compare.
    if (!t) continue;
    ComPtr<ISpatialReference> from, to;
    t->GetSpatialReferences(&from, &to);
    LONG a = 0, b = 0;
    from->get_FactoryCode(&a);
    to->get_FactoryCode(&b);
    EXPECT_EQ(c.from, a) << c.json;
    EXPECT_EQ(c.to, b) << c.json;
  }
  ComPtr<IGeoTransformation> none;
  EXPECT_EQ(E_INVALIDARG, formix::CreateGeoTransformation(99999999, &none));
  EXPECT_NE(std::wstring::npos, LastError().find(L"99999999"));
}

TEST(Geometry, RelationalAndTopologicalOperations) {
  auto square = Read(L"{\"rings\":[[[0,0],[0,10],[10,10],[10,0],[0,0]]]}");
  auto inside = Read(L"{\"x\":5,\"y\":5}");
  auto outside = Read(L"{\"x\":20,\"y\":5}");
  auto line = Read(L"{\"paths\":[[[-5,5],[15,5]]]}");
  auto rel = square.As<IRelationalOperator>();
  VARIANT_BOOL r;
  rel->Contains(inside, &r);
  EXPECT_EQ(VARIANT_TRUE, r);
  rel->Disjoint(outside, &r);
  EXPECT_EQ(VARIANT_TRUE, r);
  // The line runs from x = -5 to x = 15, so it lies partly inside the square and partly outside,
  // as crossing requires.
  line.As<IRelationalOperator>()->Crosses(square, &r);
  EXPECT_EQ(VARIANT_TRUE, r);
  // The pattern is a contains test: the interiors must meet, and neither the interior nor the
  // boundary of the point may reach the outside of the square.
  rel->Relate(inside, BString(L"T*****FF*"), &r);
  EXPECT_EQ(VARIANT_TRUE, r);
  EXPECT_EQ(E_INVALIDARG, rel->Relate(inside, BString(L"bogus"), &r));

  ComPtr<IGeometry> buffer;
  ASSERT_EQ(S_OK, inside.As<ITopologicalOperator>()->Buffer(1.0, &buffer));
  double area = 0;
  buffer.As<IArea>()->get_Area(&area);
  // The buffer is a polygon drawn around a circle of radius 1, so its area only comes close to pi.
  EXPECT_NEAR(M_PI, area, 0.01);
  ComPtr<IGeometry> merged;
  // Shares the edge x = 10 with the square but does not overlap it, so the union's area is exactly
  // 100 + 100.
  auto other = Read(L"{\"rings\":[[[10,0],[10,10],[20,10],[20,0],[10,0]]]}");
  ASSERT_EQ(S_OK, square.As<ITopologicalOperator>()->Union(other, &merged));
  merged.As<IArea>()->get_Area(&area);
  EXPECT_DOUBLE_EQ(200.0, area);
  double length = 0;
  line.As<ICurve>()->get_Length(&length);
  EXPECT_DOUBLE_EQ(20.0, length);
  auto densified = Read(L"{\"paths\":[[[0,0],[10,0]]]}");
  // A length of 10 cut into pieces of at most 1 gives 10 segments, which have 11 vertices.
  densified.As<ITopologicalOperator>()->Densify(1.0);
  LONG count = 0;
  densified.As<IPointCollection>()->get_PointCount(&count);
  EXPECT_EQ(11, count);
  double distance = 0;
  outside.As<IProximityOperator>()->ReturnDistance(square, &distance);
  // Measured from x = 20 to the nearest edge at x = 10.
  EXPECT_DOUBLE_EQ(10.0, distance);
}

TEST(Geometry, PolygonBuiltPointByPointAndGeodesicArea) {
  auto polygon = Make<IPointCollection>(formix::CLSID_Polygon);
  // Flat x, y pairs for five points; the last repeats the first to close the ring.
  const double ring[] = {0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
  ASSERT_EQ(S_OK, polygon->AddPoints(5, ring));
  ComPtr<IGeometry> g = polygon.As<IGeometry>();
  // The geodesic area needs a reference to know that the coordinates are degrees on an ellipsoid;
  // the plain area stays in square degrees.
  g->putref_SpatialReference(Sr(4326));
  double area = 0, geodesic = 0;
  polygon.As<IArea>()->get_Area(&area);
  polygon.As<IGeodeticMeasure>()->get_GeodesicArea(&geodesic);
  EXPECT_DOUBLE_EQ(1.0, area);
  // One square degree at the equator is about 12309 km2.
  EXPECT_NEAR(1.2308778361e10, geodesic, 1e7);

  auto envelope = Make<IEnvelope>(formix::CLSID_Envelope);
  // The corners are given in the wrong order, x from 4 to 0 and y from 3 to 1. They are sorted, so
  // the width is 4 and the height 2, not negative.
  envelope->PutCoords(4, 3, 0, 1);
  double w, h;
  envelope->get_Width(&w);
  envelope->get_Height(&h);
  EXPECT_EQ(4.0, w);
  EXPECT_EQ(2.0, h);
  // NaN cannot be ordered against the other corner, and the call refuses it.
  EXPECT_EQ(E_INVALIDARG, envelope->PutCoords(0, 0, NAN, 1));
}

}  // namespace
