// The label anchor's inscribed circle finds what GEOS's MaximumInscribedCircle finds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "InscribedCircle.h"

namespace {

TEST(InscribedCircle, FindsTheCircleGeosFinds) {
  GEOSContextHandle_t c = GEOS_init_r();
  GEOSWKTReader* reader = GEOSWKTReader_create_r(c);
  // A star of 40 points, in pixels (y down as in the image).
  std::string star = "POLYGON((";
  for (int i = 0; i <= 40; ++i) {
    const double a = (i % 40) * M_PI / 20, r = i % 2 ? 40 : 100;
    if (i) star += ',';
    star += std::to_string(300 + r * std::cos(a));
    star += ' ';
    star += std::to_string(200 + r * std::sin(a));
  }
  star += "))";
  const std::string cases[] = {
      "POLYGON((0 0,100 0,100 40,0 40,0 0))",
      "POLYGON((0 0,30 0,30 70,100 70,100 90,0 90,0 0))",                      // an L
      "POLYGON((0 0,200 0,200 200,0 200,0 0),(20 20,120 20,120 120,20 120,20 20))",  // with a hole
      "POLYGON((0 0,0 90,30 70,100 90,100 0,0 0))",                            // clockwise, concave
      "POLYGON((0 0,1000 0,1000 3,0 3,0 0))",                                  // a sliver
      star,
  };
  for (const std::string& wkt : cases) {
    SCOPED_TRACE(wkt);
    GEOSGeometry* polygon = GEOSWKTReader_read_r(c, reader, wkt.c_str());
    ASSERT_TRUE(polygon);
    servimo::Circle found;
    ASSERT_TRUE(servimo::InscribedCircle(c, polygon, 0.5, &found));
    GEOSGeometry* line = GEOSMaximumInscribedCircle_r(c, polygon, 0.5);
    ASSERT_TRUE(line);
    const GEOSCoordSequence* ends = GEOSGeom_getCoordSeq_r(c, line);
    double x = 0, y = 0, bx = 0, by = 0;
    ASSERT_EQ(1, GEOSCoordSeq_getXY_r(c, ends, 0, &x, &y));
    ASSERT_EQ(1, GEOSCoordSeq_getXY_r(c, ends, 1, &bx, &by));
    EXPECT_NEAR(x, found.x, 1e-9);
    EXPECT_NEAR(y, found.y, 1e-9);
    EXPECT_NEAR(std::hypot(bx - x, by - y), found.radius, 1e-9);
    GEOSGeom_destroy_r(c, line);
    GEOSGeom_destroy_r(c, polygon);
  }
  // Neither an empty polygon nor a line has a circle.
  for (const char* wkt : {"POLYGON EMPTY", "LINESTRING(0 0,10 10)"}) {
    GEOSGeometry* g = GEOSWKTReader_read_r(c, reader, wkt);
    servimo::Circle none;
    EXPECT_FALSE(servimo::InscribedCircle(c, g, 0.5, &none)) << wkt;
    GEOSGeom_destroy_r(c, g);
  }
  GEOSWKTReader_destroy_r(c, reader);
  GEOS_finish_r(c);
}

}  // namespace
