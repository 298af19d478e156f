#include <proj.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include "Formix/ClassIds.h"
#include "Formix/GeoTransformation.h"
#include "Formix/Geometry.h"

namespace {

template <class I>
ComPtr<I> New(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid());
  return object;
}

ComPtr<ISpatialReference> Sr(LONG code) {
  ComPtr<ISpatialReferenceFactory2> factory;
  QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, CLSCTX_ALL, IID_ISpatialReferenceFactory2,
                   factory.OutVoid());
  ComPtr<ISpatialReference> sr;
  if (factory) factory->CreateSpatialReference(code, &sr);
  return sr;
}

// PROJ's own answer: `source` to `crs` (a plain conversion), then the operation `code`
// on longitude/latitude, forward or in reverse.
PJ_COORD ProjResult(const char* source, const char* crs, const char* code, PJ_DIRECTION direction, double x, double y) {
  PJ_CONTEXT* ctx = proj_context_create();
  PJ_COORD c = proj_coord(x, y, 0, HUGE_VAL);
  if (source) {
    PJ* raw = proj_create_crs_to_crs(ctx, source, crs, nullptr);
    PJ* convert = proj_normalize_for_visualization(ctx, raw);
    c = proj_trans(convert, PJ_FWD, c);
    proj_destroy(convert);
    proj_destroy(raw);
  }
  PJ* op = proj_create_from_database(ctx, "EPSG", code, PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr);
  PJ* normalized = proj_normalize_for_visualization(ctx, op);
  c = proj_trans(normalized, direction, c);
  proj_destroy(normalized);
  proj_destroy(op);
  proj_context_destroy(ctx);
  return c;
}

TEST(GeoTransformation, AppliedWhileProjecting) {
  // EPSG:1173 and EPSG:1172 are two NAD27 to WGS 84 shifts with different parameters.
  struct Case {
    const char* name;
    LONG from, to, code;
    int direction;
    double x, y;
    const char* source;  // the system PROJ converts from before the operation, or null
    const char* crs;
    PJ_DIRECTION projDirection;
  } cases[] = {
      {"geographic forward", 4267, 4326, 1173, formix::kTransformForward, -100.0, 40.0, nullptr, nullptr, PJ_FWD},
      {"other parameters", 4267, 4326, 1172, formix::kTransformForward, -100.0, 40.0, nullptr, nullptr, PJ_FWD},
      {"geographic reverse", 4326, 4267, 1173, formix::kTransformReverse, -100.0, 40.0, nullptr, nullptr, PJ_INV},
      {"from a projected system", 26714, 4326, 1173, formix::kTransformForward, 500000.0, 4427757.0, "EPSG:26714",
       "EPSG:4267", PJ_FWD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IGeoTransformation> transformation;
    ASSERT_EQ(S_OK, formix::CreateGeoTransformation(c.code, &transformation));
    ComPtr<IPoint> point = New<IPoint>(formix::CLSID_Point);
    ASSERT_TRUE(point);
    point->PutCoords(c.x, c.y);
    point->putref_SpatialReference(Sr(c.from));
    ASSERT_EQ(S_OK, formix::ProjectWithTransformation(point, Sr(c.to), transformation, c.direction));
    double x = 0, y = 0;
    point->QueryCoords(&x, &y);
    const std::string code = std::to_string(c.code);
    PJ_COORD expected = ProjResult(c.source, c.crs, code.c_str(), c.projDirection, c.x, c.y);
    EXPECT_NEAR(expected.xy.x, x, 1e-9);
    EXPECT_NEAR(expected.xy.y, y, 1e-9);
    ComPtr<ISpatialReference> sr;
    point->get_SpatialReference(&sr);
    LONG code2 = 0;
    sr->get_FactoryCode(&code2);
    EXPECT_EQ(c.to, code2);
  }

  // A transformation that does not join the two sides leaves the geometry as it was.
  ComPtr<IGeoTransformation> transformation;
  ASSERT_EQ(S_OK, formix::CreateGeoTransformation(1173, &transformation));
  ComPtr<IPoint> point = New<IPoint>(formix::CLSID_Point);
  point->PutCoords(10.0, 50.0);
  point->putref_SpatialReference(Sr(4326));
  EXPECT_EQ(E_INVALIDARG, formix::ProjectWithTransformation(point, Sr(4267), transformation, formix::kTransformForward));
  double x = 0, y = 0;
  point->QueryCoords(&x, &y);
  EXPECT_EQ(10.0, x);
  EXPECT_EQ(50.0, y);
  EXPECT_EQ(E_INVALIDARG, formix::ProjectWithTransformation(point, Sr(4267), transformation, 7));
}

// PROJ's own answer for operations run one after the other on longitude/latitude: each operation by
// EPSG code or WKT, forward or in reverse.
PJ_COORD ProjSteps(const std::vector<std::pair<std::string, PJ_DIRECTION>>& steps, double x, double y) {
  PJ_CONTEXT* ctx = proj_context_create();
  PJ_COORD c = proj_coord(x, y, 0, HUGE_VAL);
  for (const auto& [step, direction] : steps) {
    PJ* op = step.rfind("COORDINATEOPERATION", 0) == 0
                 ? proj_create(ctx, step.c_str())
                 : proj_create_from_database(ctx, "EPSG", step.c_str(), PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr);
    PJ* normalized = proj_normalize_for_visualization(ctx, op);
    c = proj_trans(normalized, direction, c);
    proj_destroy(normalized);
    proj_destroy(op);
  }
  proj_context_destroy(ctx);
  return c;
}

// A custom NAD 27 to NAD 83 shift by its WKT.
constexpr const char* kCustomShift =
    R"w(COORDINATEOPERATION["custom",SOURCECRS[GEOGCRS["NAD27",DATUM["North American Datum 1927",)w"
    R"w(ELLIPSOID["Clarke 1866",6378206.4,294.978698213898]],CS[ellipsoidal,2],AXIS["latitude",north],)w"
    R"w(AXIS["longitude",east],ANGLEUNIT["degree",0.0174532925199433],ID["EPSG",4267]]],)w"
    R"w(TARGETCRS[GEOGCRS["NAD83",DATUM["North American Datum 1983",ELLIPSOID["GRS 1980",6378137,298.257222101]],)w"
    R"w(CS[ellipsoidal,2],AXIS["latitude",north],AXIS["longitude",east],ANGLEUNIT["degree",0.0174532925199433],)w"
    R"w(ID["EPSG",4269]]],METHOD["Geocentric translations (geog2D domain)",ID["EPSG",9603]],)w"
    R"w(PARAMETER["X-axis translation",-8,LENGTHUNIT["metre",1]],PARAMETER["Y-axis translation",160,)w"
    R"w(LENGTHUNIT["metre",1]],PARAMETER["Z-axis translation",176,LENGTHUNIT["metre",1]]])w";

// The same shift in the older WKT of transformations.
constexpr const char* kGeogtranShift =
    R"w(GEOGTRAN["custom",GEOGCS["GCS_North_American_1927",DATUM["D_North_American_1927",)w"
    R"w(SPHEROID["Clarke_1866",6378206.4,294.9786982]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],)w"
    R"w(GEOGCS["GCS_North_American_1983",DATUM["D_North_American_1983",SPHEROID["GRS_1980",6378137.0,298.257222101]],)w"
    R"w(PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],METHOD["Geocentric_Translation"],)w"
    R"w(PARAMETER["X_Axis_Translation",-8.0],PARAMETER["Y_Axis_Translation",160.0],PARAMETER["Z_Axis_Translation",176.0]])w";

// Composite transformations run their steps in order (a reverse step turned round), and the whole in reverse
// runs them backwards; a custom step by its WKT is applied as PROJ reads it.
TEST(GeoTransformation, CompositeAndCustomStepsAsPROJRunsThem) {
  // NAD 27 to WGS 84 (1173), then WGS 84 to NAD 83 (1188 reversed); WGS 84 back to NAD 27 by 1173 reversed.
  struct Case {
    const char* name;
    std::vector<formix::GeoTransformationStep> steps;
    LONG from, to;
    int direction;
    std::vector<std::pair<std::string, PJ_DIRECTION>> proj;
  } cases[] = {
      {"two steps", {{1173, L"", true}, {1188, L"", false}}, 4267, 4269, formix::kTransformForward,
       {{"1173", PJ_FWD}, {"1188", PJ_INV}}},
      {"two steps in reverse", {{1173, L"", true}, {1188, L"", false}}, 4269, 4267, formix::kTransformReverse,
       {{"1188", PJ_FWD}, {"1173", PJ_INV}}},
      {"a reverse step", {{1173, L"", false}}, 4326, 4267, formix::kTransformForward, {{"1173", PJ_INV}}},
      {"custom then by code", {{0, ole::FromUtf8(kCustomShift), true}, {1188, L"", true}}, 4267, 4326,
       formix::kTransformForward, {{kCustomShift, PJ_FWD}, {"1188", PJ_FWD}}},
      {"older custom WKT then by code", {{0, ole::FromUtf8(kGeogtranShift), true}, {1188, L"", true}}, 4267, 4326,
       formix::kTransformForward, {{kCustomShift, PJ_FWD}, {"1188", PJ_FWD}}},
      {"older custom WKT in reverse", {{0, ole::FromUtf8(kGeogtranShift), false}}, 4269, 4267,
       formix::kTransformForward, {{kCustomShift, PJ_INV}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IGeoTransformation> transformation;
    ASSERT_EQ(S_OK, formix::CreateCompositeGeoTransformation(c.steps, &transformation));
    LONG code = -1;
    transformation->get_FactoryCode(&code);
    EXPECT_EQ(0, code);
    ComPtr<IPoint> point = New<IPoint>(formix::CLSID_Point);
    point->PutCoords(-100.0, 40.0);
    point->putref_SpatialReference(Sr(c.from));
    ASSERT_EQ(S_OK, formix::ProjectWithTransformation(point, Sr(c.to), transformation, c.direction));
    double x = 0, y = 0;
    point->QueryCoords(&x, &y);
    const PJ_COORD expected = ProjSteps(c.proj, -100.0, 40.0);
    EXPECT_NEAR(expected.xy.x, x, 1e-9);
    EXPECT_NEAR(expected.xy.y, y, 1e-9);
    EXPECT_GT(std::fabs(x + 100.0) + std::fabs(y - 40.0), 1e-6);
  }
  // Steps that do not meet, and a step that is no transformation, are refused.
  ComPtr<IGeoTransformation> refused;
  EXPECT_EQ(E_INVALIDARG, formix::CreateCompositeGeoTransformation({{1241, L"", true}, {1241, L"", true}}, &refused));
  EXPECT_EQ(E_INVALIDARG, formix::CreateCompositeGeoTransformation({{4326, L"", true}}, &refused));
  EXPECT_EQ(E_INVALIDARG, formix::CreateCompositeGeoTransformation({{0, L"COORDINATEOPERATION[", true}}, &refused));
  EXPECT_EQ(E_INVALIDARG, formix::CreateCompositeGeoTransformation({}, &refused));
  // An older custom WKT of a method that is not read, or short of a parameter, is refused.
  std::string grid = kGeogtranShift;
  grid.replace(grid.find("Geocentric_Translation"), std::strlen("Geocentric_Translation"), "NTv2");
  std::string short_ = kGeogtranShift;
  short_.erase(short_.find(R"(,PARAMETER["Z_Axis_Translation")"), std::strlen(R"(,PARAMETER["Z_Axis_Translation",176.0])"));
  for (const std::string& text : {grid, short_})
    EXPECT_EQ(E_INVALIDARG, formix::CreateCompositeGeoTransformation({{0, ole::FromUtf8(text), true}}, &refused)) << text;
}

}  // namespace
