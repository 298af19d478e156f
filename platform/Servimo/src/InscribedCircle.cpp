#include "InscribedCircle.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <vector>

namespace servimo {
namespace {

// The polygon's rings as segments, in runs of up to kRun segments of one ring with
// their bounding box, so that a distance query skips the runs farther than the nearest
// segment found so far.
class Boundary {
 public:
  static constexpr size_t kRun = 16;

  // Adds a ring of `n` points (x, y pairs).
  void AddRing(const std::vector<double>& xy) {
    const size_t at = xy_.size() / 2, n = xy.size() / 2;
    xy_.insert(xy_.end(), xy.begin(), xy.end());
    for (size_t first = 0; first + 1 < n; first += kRun) {
      Run run{at + first, at + std::min(first + kRun, n - 1), HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
      for (size_t i = run.first; i <= run.last; ++i) {
        run.x0 = std::min(run.x0, xy_[2 * i]), run.x1 = std::max(run.x1, xy_[2 * i]);
        run.y0 = std::min(run.y0, xy_[2 * i + 1]), run.y1 = std::max(run.y1, xy_[2 * i + 1]);
      }
      runs_.push_back(run);
    }
  }

  // The distance to the nearest segment, negative outside the polygon (even-odd rule).
  double SignedDistance(double px, double py) const {
    // The segment nearest to the last point asked for, usually near this one too, bounds
    // the search from the start.
    double nearest = HUGE_VAL;
    if (last_ != kNone)
      nearest = SegmentDistance(px, py, xy_[2 * last_], xy_[2 * last_ + 1], xy_[2 * last_ + 2], xy_[2 * last_ + 3]);
    size_t found = last_;
    bool inside = false;
    for (const Run& run : runs_) {
      // Crossings of the ray to the right of the point count for every segment; a run
      // wholly above, below or left of the point has none.
      if (run.y0 <= py && py <= run.y1 && px <= run.x1)
        for (size_t i = run.first; i < run.last; ++i) {
          const double ax = xy_[2 * i], ay = xy_[2 * i + 1], bx = xy_[2 * i + 2], by = xy_[2 * i + 3];
          if ((ay > py) != (by > py) && px < ax + (py - ay) * (bx - ax) / (by - ay)) inside = !inside;
        }
      const double dx = std::max({run.x0 - px, 0.0, px - run.x1}), dy = std::max({run.y0 - py, 0.0, py - run.y1});
      if (dx * dx + dy * dy >= nearest * nearest) continue;
      // A segment whose box is farther than the nearest one found cannot be nearer; the
      // millionth of a pixel keeps the segments whose distance rounds below it.
      double reach = (nearest + 1e-6) * (nearest + 1e-6);
      for (size_t i = run.first; i < run.last; ++i) {
        const double ax = xy_[2 * i], ay = xy_[2 * i + 1], bx = xy_[2 * i + 2], by = xy_[2 * i + 3];
        const double sx = std::max({std::min(ax, bx) - px, 0.0, px - std::max(ax, bx)});
        const double sy = std::max({std::min(ay, by) - py, 0.0, py - std::max(ay, by)});
        if (sx * sx + sy * sy > reach) continue;
        if (const double d = SegmentDistance(px, py, ax, ay, bx, by); d < nearest)
          nearest = d, found = i, reach = (nearest + 1e-6) * (nearest + 1e-6);
      }
    }
    last_ = found;
    return inside ? nearest : -nearest;
  }

 private:
  struct Run {
    size_t first, last;  // points first..last: segments first..last-1
    double x0, y0, x1, y1;
  };
  // The point's distance to segment a-b, computed as GEOS computes it.
  static double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    if (ax == bx && ay == by) return std::sqrt((px - ax) * (px - ax) + (py - ay) * (py - ay));
    const double len2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    const double r = ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / len2;
    if (r <= 0.0) return std::sqrt((px - ax) * (px - ax) + (py - ay) * (py - ay));
    if (r >= 1.0) return std::sqrt((px - bx) * (px - bx) + (py - by) * (py - by));
    const double s = ((ay - py) * (bx - ax) - (ax - px) * (by - ay)) / len2;
    return std::fabs(s) * std::sqrt(len2);
  }
  std::vector<double> xy_;
  std::vector<Run> runs_;
  static constexpr size_t kNone = size_t(-1);
  mutable size_t last_ = kNone;  // the first point of the segment found nearest last
};

// A square cell of the search: its centre, half side and the distance there.
struct Cell {
  Cell(double cx, double cy, double half, double d) : x(cx), y(cy), h(half), distance(d), max(d + half * std::sqrt(2.0)) {}
  double x, y, h, distance;
  double max;  // the largest distance any point of the cell can have
  bool operator<(const Cell& other) const { return max < other.max; }
};

bool RingPoints(GEOSContextHandle_t c, const GEOSGeometry* ring, std::vector<double>* xy) {
  const GEOSCoordSequence* points = ring ? GEOSGeom_getCoordSeq_r(c, ring) : nullptr;
  unsigned n = 0;
  if (!points || GEOSCoordSeq_getSize_r(c, points, &n) != 1) return false;
  xy->resize(size_t(n) * 2);
  return n == 0 || GEOSCoordSeq_copyToBuffer_r(c, points, xy->data(), 0, 0) == 1;
}

// Adds the ring's triangles from `base` to the area centroid's sums, as GEOS's Centroid
// does: the shell positive and holes negative whatever their orientation.
void AddTriangles(const std::vector<double>& xy, bool shell, const double base[2], double* cx, double* cy, double* area) {
  const size_t n = xy.size() / 2;
  double ringArea = 0;
  for (size_t i = 0; i + 1 < n; ++i) ringArea += xy[2 * i] * xy[2 * i + 3] - xy[2 * i + 2] * xy[2 * i + 1];
  const bool ccw = ringArea > 0;
  const double sign = (shell ? !ccw : ccw) ? 1.0 : -1.0;
  for (size_t i = 0; i + 1 < n; ++i) {
    const double x1 = xy[2 * i], y1 = xy[2 * i + 1], x2 = xy[2 * i + 2], y2 = xy[2 * i + 3];
    const double a2 = (x1 - base[0]) * (y2 - base[1]) - (x2 - base[0]) * (y1 - base[1]);
    *cx += sign * a2 * (base[0] + x1 + x2);
    *cy += sign * a2 * (base[1] + y1 + y2);
    *area += sign * a2;
  }
}

}  // namespace

bool InscribedCircle(GEOSContextHandle_t c, const GEOSGeometry* polygon, double tolerance, Circle* circle) {
  if (!polygon || GEOSGeomTypeId_r(c, polygon) != GEOS_POLYGON || GEOSisEmpty_r(c, polygon) != 0) return false;
  Boundary boundary;
  std::vector<double> xy;
  double base[2] = {0, 0}, sumX = 0, sumY = 0, area = 0;
  const int holes = GEOSGetNumInteriorRings_r(c, polygon);
  if (holes < 0) return false;
  for (int i = -1; i < holes; ++i) {
    if (!RingPoints(c, i < 0 ? GEOSGetExteriorRing_r(c, polygon) : GEOSGetInteriorRingN_r(c, polygon, i), &xy)) return false;
    if (i < 0 && xy.size() >= 2) base[0] = xy[0], base[1] = xy[1];
    AddTriangles(xy, i < 0, base, &sumX, &sumY, &area);
    boundary.AddRing(xy);
  }
  double x0, y0, x1, y1;
  if (GEOSGeom_getXMin_r(c, polygon, &x0) != 1 || GEOSGeom_getYMin_r(c, polygon, &y0) != 1 ||
      GEOSGeom_getXMax_r(c, polygon, &x1) != 1 || GEOSGeom_getYMax_r(c, polygon, &y1) != 1)
    return false;
  // The search starts from the area centroid and a grid of cells as large as the
  // envelope's shorter side.
  const double cx = area != 0 ? sumX / 3 / area : base[0], cy = area != 0 ? sumY / 3 / area : base[1];
  Cell farthest(cx, cy, 0, boundary.SignedDistance(cx, cy));
  std::priority_queue<Cell> cells;
  const double size = std::min(x1 - x0, y1 - y0), half = size / 2;
  if (size > 0)
    for (double x = x0; x < x1; x += size)
      for (double y = y0; y < y1; y += size) cells.emplace(x + half, y + half, half, boundary.SignedDistance(x + half, y + half));
  // Cells that might hold a point farther from the boundary than the best by more than
  // the tolerance are split in four.
  while (!cells.empty()) {
    const Cell cell = cells.top();
    cells.pop();
    if (cell.distance > farthest.distance) farthest = cell;
    if (cell.max - farthest.distance <= tolerance) continue;
    const double h = cell.h / 2;
    for (const auto& [dx, dy] : {std::pair{-h, -h}, std::pair{h, -h}, std::pair{-h, h}, std::pair{h, h}})
      cells.emplace(cell.x + dx, cell.y + dy, h, boundary.SignedDistance(cell.x + dx, cell.y + dy));
  }
  *circle = Circle{farthest.x, farthest.y, std::fabs(farthest.distance)};
  return std::isfinite(circle->radius);
}

}  // namespace servimo
