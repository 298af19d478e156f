// Thinning keeps the ends of a line and every vertex that shows at the drawing's size.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include <Servimo/LineThinning.h>

namespace {

using Points = std::vector<std::pair<double, double>>;

Points Thin(const Points& line, double tolerance = servimo::kThinningPixels) {
  Points kept;
  servimo::ThinLine(
      static_cast<int>(line.size()),
      [&](int i, double* x, double* y) {
        *x = line[i].first, *y = line[i].second;
        // False marks a vertex without a position. One NaN coordinate is enough, and the vertex is
        // then expected neither in the output nor as an end of the line.
        return std::isfinite(*x) && std::isfinite(*y);
      },
      tolerance, [&](double x, double y) { kept.emplace_back(x, y); });
  return kept;
}

// The ends outrank the tolerance: two points 0.1 apart both stay, and a tiny ring comes back as
// its first and last point although they coincide. In between, distance runs from the last kept
// vertex: from 0, 0.3 is dropped, 0.6 kept, 0.9 dropped again and 1.2 kept.
TEST(LineThinning, KeepsTheEndsAndTheShape) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    Points line, kept;
  } cases[] = {
      {"empty", {}, {}},
      {"one point", {{3, 4}}, {{3, 4}}},
      {"two close points", {{0, 0}, {0.1, 0}}, {{0, 0}, {0.1, 0}}},
      {"straight line of close vertices", {{0, 0}, {0.2, 0}, {0.4, 0}, {0.6, 0}, {0.8, 0}, {1.0, 0}, {10, 0}},
       {{0, 0}, {0.6, 0}, {10, 0}}},
      {"corner kept", {{0, 0}, {5, 0}, {5.1, 0.1}, {5, 5}}, {{0, 0}, {5, 0}, {5, 5}}},
      {"distance from the last kept, not the last seen",
       {{0, 0}, {0.3, 0}, {0.6, 0}, {0.9, 0}, {1.2, 0}, {5, 5}},
       {{0, 0}, {0.6, 0}, {1.2, 0}, {5, 5}}},
      {"square ring closed", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
      {"ring with a sub-pixel wiggle",
       {{0, 0}, {10, 0}, {10.2, 0.1}, {10, 10}, {10.1, 10.2}, {0, 10}, {0, 0}},
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
      {"ring smaller than a pixel", {{0, 0}, {0.2, 0}, {0.2, 0.2}, {0, 0}}, {{0, 0}, {0, 0}}},
      {"points without position left out", {{nan, 0}, {0, 0}, {nan, nan}, {4, 0}, {0, nan}}, {{0, 0}, {4, 0}}},
      {"at the tolerance kept", {{0, 0}, {0.5, 0}, {1.0, 0}}, {{0, 0}, {0.5, 0}, {1.0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.kept, Thin(c.line));
  }
  // No tolerance keeps every vertex.
  Points dense;
  // Neighbours here are about 0.1 apart at most, so the default tolerance would drop many of them.
  for (int i = 0; i < 100; ++i) dense.emplace_back(i * 0.01, std::sin(i * 0.1));
  EXPECT_EQ(dense, Thin(dense, 0.0));
}

// Straight runs of vertices collapse to their ends; every vertex farther than the
// tolerance from the chord stays.
TEST(LineThinning, SimplifyKeepsWhatLeavesTheChord) {
  using Flat = std::vector<double>;
  // Unlike ThinLine, a vertex exactly at the tolerance is dropped here. Distance counts from the
  // chord between kept neighbours: in the corner case (1,0) is 0.71 from the chord (0,0)-(2,2),
  // yet it goes because it lies on (0,0)-(2,0) once the corner is kept.
  struct Case {
    const char* name;
    Flat line, kept;
  } cases[] = {
      {"empty", {}, {}},
      {"two points", {0, 0, 5, 5}, {0, 0, 5, 5}},
      {"straight run", {0, 0, 1, 0, 2, 0, 3, 0.01, 10, 0}, {0, 0, 10, 0}},
      {"corner kept", {0, 0, 1, 0, 2, 0, 2, 1, 2, 2}, {0, 0, 2, 0, 2, 2}},
      {"at the tolerance dropped", {0, 0, 5, 0.5, 10, 0}, {0, 0, 10, 0}},
      {"beyond it kept", {0, 0, 5, 0.51, 10, 0}, {0, 0, 5, 0.51, 10, 0}},
      {"closed ring", {0, 0, 10, 0, 10, 10, 0, 10, 0, 0}, {0, 0, 10, 0, 10, 10, 0, 10, 0, 0}},
      {"ring of a straight edge", {0, 0, 5, 0, 10, 0, 10, 10, 0, 0}, {0, 0, 10, 0, 10, 10, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flat kept{-1, -1};  // appended after what is there
    // The count is in points, half the number of doubles.
    servimo::SimplifyLine(c.line.data(), c.line.size() / 2, 0.5, &kept);
    Flat expected{-1, -1};
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());
    EXPECT_EQ(expected, kept);
  }
}

}  // namespace
