#include <proj.h>

#include <cmath>

#include <gtest/gtest.h>

#include <ole/comptr.h>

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

}  // namespace
