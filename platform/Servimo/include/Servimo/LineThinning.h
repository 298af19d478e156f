// Thinning of lines for drawing: vertices too close to show are left out.
#pragma once

namespace servimo {

// Vertices nearer than this many pixels to the last one kept do not change the drawing.
constexpr double kThinningPixels = 0.5;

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

}  // namespace servimo
