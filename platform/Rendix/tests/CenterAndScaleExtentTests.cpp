/*
 * Checks that MapServiceHelpers::GetCenterAndScaleExtent turns a centre, a scale, a pixel
 * rectangle and a resolution into an envelope. The first test works out the expected width by hand
 * for a metric and a geographic reference and compares size, centre and reference. The second
 * passes bad values and expects an error code with no envelope made. Both build their points
 * through PointAt.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <Formix/ClassIds.h>
#include <Formix/OgrBridge.h>
#include <Qzbase/ClassRegistry.h>

#include "Rendix/MapServiceHelpers.h"

namespace {

ComPtr<ISpatialReference> Reference(int epsg) {
  OGRSpatialReference sr;
  sr.importFromEPSG(epsg);
  ComPtr<ISpatialReference> reference;
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns one; a failure is recorded and the test runs on.
  EXPECT_EQ(S_OK, formix::CreateSpatialReference(&sr, &reference));
  return reference;
}

ComPtr<IPoint> PointAt(double x, double y) {
  ComPtr<IPoint> point;
  EXPECT_EQ(S_OK, QzCreateInstance(formix::CLSID_Point, nullptr, CLSCTX_ALL, IID_IPoint, point.OutVoid()));
  point->PutCoords(x, y);
  return point;
}

// 1000 pixels at 100 dpi are 10 inches, 0.254 m of paper.
TEST(CenterAndScaleExtent, ShowsTheScaleAboutTheCentre) {
  struct Case {
    int epsg;
    // 0.254 m of paper times 1,000,000 is 254000 m. For 4326 that is divided by the metres in one
    // degree of the equator, about 111319.5, which gives about 2.2817 degrees, with no correction
    // for the latitude of the centre.
    double width;  // in the reference's units at 1:1,000,000
  } cases[] = {{3857, 254000.0}, {4326, 254000.0 / (6378137.0 * M_PI / 180.0)}};
  for (const Case& c : cases) {
    ComPtr<IEnvelope> extent;
    ASSERT_EQ(S_OK, MapServiceHelpers::GetCenterAndScaleExtent(PointAt(10, 20), 1e6, 0, 0, 1000, 500, 100.0,
                                                               Reference(c.epsg), &extent));
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    EXPECT_NEAR(c.width, xmax - xmin, 1e-9 * c.width) << c.epsg;
    // 500 of 1000 pixels: the height is half the width in both references, so one pixel covers as
    // many units down as across.
    EXPECT_NEAR(c.width / 2, ymax - ymin, 1e-9 * c.width) << c.epsg;
    EXPECT_NEAR(10, (xmin + xmax) / 2, 1e-9);
    EXPECT_NEAR(20, (ymin + ymax) / 2, 1e-9);
    ComPtr<ISpatialReference> own;
    extent->get_SpatialReference(&own);
    EXPECT_TRUE(own);
  }
}

TEST(CenterAndScaleExtent, RefusesWhatShowsNothing) {
  // Each row spoils one value and leaves the others usable, so a refusal can be traced to it. NaN
  // needs its own row because it compares false with everything, and a plain "scale <= 0" would
  // let it through.
  struct Case {
    double scale, dpi;
    long right, bottom;
  } cases[] = {{0, 96, 100, 100}, {-5, 96, 100, 100}, {NAN, 96, 100, 100}, {1e6, 0, 100, 100},
               {1e6, INFINITY, 100, 100}, {1e6, 96, 0, 100}, {1e6, 96, 100, -1}};
  for (const Case& c : cases) {
    ComPtr<IEnvelope> extent;
    EXPECT_EQ(E_INVALIDARG, MapServiceHelpers::GetCenterAndScaleExtent(PointAt(0, 0), c.scale, 0, 0, c.right, c.bottom,
                                                                       c.dpi, nullptr, &extent));
    EXPECT_FALSE(extent);
  }
  // A point that never got coordinates exists but is empty, which is answered with E_INVALIDARG; a
  // null point is answered with E_POINTER.
  ComPtr<IPoint> empty;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_Point, nullptr, CLSCTX_ALL, IID_IPoint, empty.OutVoid()));
  ComPtr<IEnvelope> extent;
  EXPECT_EQ(E_INVALIDARG, MapServiceHelpers::GetCenterAndScaleExtent(empty, 1e6, 0, 0, 10, 10, 96, nullptr, &extent));
  EXPECT_EQ(E_POINTER, MapServiceHelpers::GetCenterAndScaleExtent(nullptr, 1e6, 0, 0, 10, 10, 96, nullptr, &extent));
}

}  // namespace
