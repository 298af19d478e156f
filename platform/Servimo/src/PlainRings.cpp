#include "PlainRings.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace servimo {
namespace {

// Shapes of more parts are left to the full test.
constexpr int kMaxParts = 64;

struct Bounds {
  double x0, y0, x1, y1;
};

bool Apart(const Bounds& a, const Bounds& b) { return a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0; }

// Segments a-b and b-c meet at b only: they do not lie on one line, or they run apart.
// The margins are far above the rounding of the products, so a true answer holds for
// the exact coordinates.
bool MeetAtJoin(double ax, double ay, double bx, double by, double cx, double cy) {
  const double ux = ax - bx, uy = ay - by, vx = cx - bx, vy = cy - by;
  const double cross = ux * vy - uy * vx;
  if (std::fabs(cross) > 1e-12 * (std::fabs(ux * vy) + std::fabs(uy * vx))) return true;
  const double dot = ux * vx + uy * vy;
  return dot < -1e-12 * (std::fabs(ux * vx) + std::fabs(uy * vy));
}

// The side of line a-b that c lies on: 1 left, -1 right, 0 on it or too near to tell.
int Side(double ax, double ay, double bx, double by, double cx, double cy) {
  const double l = (bx - ax) * (cy - ay), r = (by - ay) * (cx - ax), d = l - r, margin = 1e-12 * (std::fabs(l) + std::fabs(r));
  return d > margin ? 1 : d < -margin ? -1 : 0;
}

// Segments i and j of the ring do not meet: one lies wholly on one side of the other's line.
bool Disjoint(const std::vector<double>& xy, unsigned i, unsigned j) {
  const double* p = xy.data() + 2 * i;
  const double* q = xy.data() + 2 * j;
  const int a = Side(p[0], p[1], p[2], p[3], q[0], q[1]), b = Side(p[0], p[1], p[2], p[3], q[2], q[3]);
  if (a != 0 && a == b) return true;
  const int c = Side(q[0], q[1], q[2], q[3], p[0], p[1]), d = Side(q[0], q[1], q[2], q[3], p[2], p[3]);
  return c != 0 && c == d;
}

// A closed ring of `n` points (x, y pairs) that is simple: no repeated points in a row,
// joins that only join, and segments that are not neighbours apart (those whose boxes
// overlap found by a sweep over the boxes in x order).
bool SimpleRing(const std::vector<double>& xy, unsigned n, std::vector<Bounds>* segments,
                std::vector<unsigned>* order, Bounds* bounds) {
  if (n < 4 || xy[0] != xy[2 * n - 2] || xy[1] != xy[2 * n - 1]) return false;
  const unsigned m = n - 1;  // segments
  segments->resize(m);
  *bounds = Bounds{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (unsigned i = 0; i < m; ++i) {
    const double ax = xy[2 * i], ay = xy[2 * i + 1], bx = xy[2 * i + 2], by = xy[2 * i + 3];
    if (!std::isfinite(ax) || !std::isfinite(ay) || (ax == bx && ay == by)) return false;
    // The join at the end of segment i, with the next one (the last with the first).
    const unsigned next = (i + 1) % m;
    if (!MeetAtJoin(ax, ay, bx, by, xy[2 * next + 2], xy[2 * next + 3])) return false;
    const Bounds b{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    (*segments)[i] = b;
    bounds->x0 = std::min(bounds->x0, b.x0), bounds->y0 = std::min(bounds->y0, b.y0);
    bounds->x1 = std::max(bounds->x1, b.x1), bounds->y1 = std::max(bounds->y1, b.y1);
  }
  order->resize(m);
  for (unsigned i = 0; i < m; ++i) (*order)[i] = i;
  std::sort(order->begin(), order->end(), [&](unsigned a, unsigned b) { return (*segments)[a].x0 < (*segments)[b].x0; });
  for (unsigned k = 0; k < m; ++k) {
    const unsigned i = (*order)[k];
    const Bounds& a = (*segments)[i];
    for (unsigned l = k + 1; l < m && (*segments)[(*order)[l]].x0 <= a.x1; ++l) {
      const unsigned j = (*order)[l], low = std::min(i, j), high = std::max(i, j);
      if (high == low + 1 || (low == 0 && high == m - 1)) continue;  // neighbours
      if (!Apart(a, (*segments)[j]) && !Disjoint(xy, i, j)) return false;
    }
  }
  return true;
}

}  // namespace

bool PlainlyValid(GEOSContextHandle_t c, const GEOSGeometry* shape) {
  const int type = shape ? GEOSGeomTypeId_r(c, shape) : -1;
  if (type != GEOS_POLYGON && type != GEOS_MULTIPOLYGON) return false;
  const int parts = type == GEOS_POLYGON ? 1 : GEOSGetNumGeometries_r(c, shape);
  if (parts < 1 || parts > kMaxParts) return false;
  Bounds rings[kMaxParts];
  std::vector<double> xy;
  std::vector<Bounds> segments;
  std::vector<unsigned> order;
  for (int p = 0; p < parts; ++p) {
    const GEOSGeometry* polygon = type == GEOS_POLYGON ? shape : GEOSGetGeometryN_r(c, shape, p);
    if (!polygon || GEOSGeomTypeId_r(c, polygon) != GEOS_POLYGON || GEOSGetNumInteriorRings_r(c, polygon) != 0) return false;
    const GEOSGeometry* ring = GEOSGetExteriorRing_r(c, polygon);
    const GEOSCoordSequence* points = ring ? GEOSGeom_getCoordSeq_r(c, ring) : nullptr;
    unsigned n = 0;
    if (!points || GEOSCoordSeq_getSize_r(c, points, &n) != 1 || n < 4) return false;
    xy.resize(size_t(n) * 2);
    if (GEOSCoordSeq_copyToBuffer_r(c, points, xy.data(), 0, 0) != 1 || !SimpleRing(xy, n, &segments, &order, &rings[p])) return false;
    // Parts whose boxes lie apart neither cross, touch nor nest.
    for (int q = 0; q < p; ++q)
      if (!Apart(rings[p], rings[q])) return false;
  }
  return true;
}

}  // namespace servimo
