// The quick validity proof never calls an invalid shape valid (GEOS decides), and it
// proves the plain shapes labels mostly have.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "PlainRings.h"

namespace {

TEST(PlainRings, ProvesOnlyWhatGeosFindsValid) {
  GEOSContextHandle_t c = GEOS_init_r();
  GEOSWKTReader* reader = GEOSWKTReader_create_r(c);
  struct Case {
    const char* wkt;
    bool plain;
  } cases[] = {
      {"POLYGON((0 0,100 0,100 40,0 40,0 0))", true},
      {"POLYGON((0 0,0 90,30 70,100 90,100 0,0 0))", true},                         // clockwise, concave
      {"POLYGON((0 0,30 0,30 70,100 70,100 90,0 90,0 0))", true},                   // an L: boxes of sides overlap
      {"MULTIPOLYGON(((0 0,10 0,10 10,0 10,0 0)),((20 0,30 0,30 10,20 10,20 0)))", true},
      // An L and a square in its corner: their boxes overlap, the parts do not.
      {"MULTIPOLYGON(((0 0,30 0,30 10,10 10,10 30,0 30,0 0)),((20 20,40 20,40 40,20 40,20 20)))", true},
      {"POLYGON((0 0,10 10,10 0,0 10,0 0))", false},                                // a bow tie
      {"POLYGON((0 0,10 0,10 10,5 10,5 15,5 10,0 10,0 0))", false},                 // a spike
      {"POLYGON((0 0,10 0,5 5,10 10,0 10,5 5,0 0))", false},                        // touching itself
      {"POLYGON((0 0,10 0,10 0,10 10,0 10,0 0))", false},                           // a repeated point (valid)
      {"POLYGON((0 0,10 0,20 0,0 0))", false},                                      // no area
      {"MULTIPOLYGON(((0 0,10 0,10 10,0 10,0 0)),((10 0,20 0,20 10,10 10,10 0)))", false},  // sharing a side
      {"MULTIPOLYGON(((0 0,30 0,30 30,0 30,0 0)),((10 10,20 10,20 20,10 20,10 10)))", false},  // nested
      {"POLYGON((0 0,20 0,20 20,0 20,0 0),(5 5,10 5,10 10,5 10,5 5))", false},      // a hole (valid)
      {"LINESTRING(0 0,10 10)", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.wkt);
    GEOSGeometry* g = GEOSWKTReader_read_r(c, reader, k.wkt);
    ASSERT_TRUE(g);
    EXPECT_EQ(k.plain, servimo::PlainlyValid(c, g));
    if (k.plain) {
      EXPECT_EQ(1, GEOSisValid_r(c, g));
    }
    GEOSGeom_destroy_r(c, g);
  }
  // Rings and pairs of rings on a small grid, rich in touching and collinear points.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(0, 6), points(3, 7);
  auto ring = [&] {
    std::string text = "(";
    const int n = points(random);
    std::string first;
    for (int i = 0; i < n; ++i) {
      std::string p = std::to_string(coordinate(random)) + " " + std::to_string(coordinate(random));
      if (i == 0) first = p;
      text += p + ",";
    }
    return text + first + ")";
  };
  int proven = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string wkt = i % 2 ? "POLYGON(" + ring() + ")" : "MULTIPOLYGON((" + ring() + "),(" + ring() + "))";
    GEOSGeometry* g = GEOSWKTReader_read_r(c, reader, wkt.c_str());
    if (!g) continue;  // rings GEOS refuses to build
    if (servimo::PlainlyValid(c, g)) {
      ++proven;
      EXPECT_EQ(1, GEOSisValid_r(c, g)) << wkt;
    }
    GEOSGeom_destroy_r(c, g);
  }
  EXPECT_GT(proven, 100);  // the check is not vacuous
  GEOSWKTReader_destroy_r(c, reader);
  GEOS_finish_r(c);
}

}  // namespace
