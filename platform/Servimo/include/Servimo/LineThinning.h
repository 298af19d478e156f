// Thinning of lines for drawing: vertices too close to show are left out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace servimo {

// Vertices nearer than this many pixels to the last one kept do not change the drawing.
constexpr double kThinningPixels = 0.5;
// A vertex this near the straight line past it (a densified edge) does not change it.
constexpr double kStraightPixels = 1.0 / 16;

// Calls `keep(x, y)` for the points of a line (in pixels) worth drawing: the first and the
// last point, and each point at least `tolerance` from the last point kept. `point(i, &x,
// &y)` gives point i of `n`, false when it has no position (then it is left out).
template <class Point, class Keep>
void ThinLine(int n, const Point& point, double tolerance, const Keep& keep) {
  double x = 0, y = 0;
  int last = n - 1;
  while (last >= 0 && !point(last, &x, &y)) --last;
  const double squared = tolerance * tolerance;
  double keptX = 0, keptY = 0;
  bool kept = false;
  for (int i = 0; i <= last; ++i) {
    if (!point(i, &x, &y)) continue;
    if (kept && i != last && (x - keptX) * (x - keptX) + (y - keptY) * (y - keptY) < squared) continue;
    keep(x, y);
    keptX = x, keptY = y, kept = true;
  }
}

// Douglas-Peucker: appends to `out` the points of `xy` (`n` x, y pairs) that lie farther
// than `tolerance` from the chord of their section, and both ends.
inline void SimplifyLine(const double* xy, size_t n, double tolerance, std::vector<double>* out) {
  std::vector<char> keep(n, n < 3);
  std::vector<std::pair<size_t, size_t>> sections;
  if (n >= 3) keep[0] = keep[n - 1] = 1, sections.emplace_back(0, n - 1);
  while (!sections.empty()) {
    const auto [a, b] = sections.back();
    sections.pop_back();
    const double ax = xy[2 * a], ay = xy[2 * a + 1], dx = xy[2 * b] - ax, dy = xy[2 * b + 1] - ay;
    const double length2 = dx * dx + dy * dy;
    double farthest = -1;
    size_t at = a;
    for (size_t i = a + 1; i < b; ++i) {
      double px = xy[2 * i] - ax, py = xy[2 * i + 1] - ay;
      if (length2 > 0) {
        const double t = std::clamp((px * dx + py * dy) / length2, 0.0, 1.0);
        px -= t * dx, py -= t * dy;
      }
      if (const double d2 = px * px + py * py; d2 > farthest) farthest = d2, at = i;
    }
    if (farthest > tolerance * tolerance) {
      keep[at] = 1;
      if (at - a > 1) sections.emplace_back(a, at);
      if (b - at > 1) sections.emplace_back(at, b);
    }
  }
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) out->push_back(xy[2 * i]), out->push_back(xy[2 * i + 1]);
}

}  // namespace servimo
