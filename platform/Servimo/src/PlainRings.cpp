#include "PlainRings.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace servimo {
namespace {

// Shapes of more parts are left to the full test (their nesting is tested in pairs).
constexpr int kMaxParts = 256;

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

// Segments p and q (each two x, y pairs) do not meet: one lies wholly on one side of
// the other's line.
bool Disjoint(const double* p, const double* q) {
  const int a = Side(p[0], p[1], p[2], p[3], q[0], q[1]), b = Side(p[0], p[1], p[2], p[3], q[2], q[3]);
  if (a != 0 && a == b) return true;
  const int c = Side(q[0], q[1], q[2], q[3], p[0], p[1]), d = Side(q[0], q[1], q[2], q[3], p[2], p[3]);
  return c != 0 && c == d;
}

// The rings of a shape: their points one after another (x, y pairs, each ring closed),
// with the segments' boxes and the ring each starts in.
struct Rings {
  std::vector<double> xy;
  std::vector<unsigned> ends;  // one past each ring's last point
  std::vector<Bounds> boxes;   // of each ring
  std::vector<Bounds> segments;
  std::vector<unsigned> ringOf, first;  // of each segment: its ring and the ring's first segment
};

// Adds a closed ring of `n` points read from `points`: no repeated points in a row and
// joins that only join.
bool AddRing(Rings* r, const std::vector<double>& points, unsigned n) {
  if (n < 4 || points[0] != points[2 * n - 2] || points[1] != points[2 * n - 1]) return false;
  const unsigned ring = unsigned(r->ends.size()), m = n - 1, base = unsigned(r->segments.size());
  Bounds box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (unsigned i = 0; i < m; ++i) {
    const double ax = points[2 * i], ay = points[2 * i + 1], bx = points[2 * i + 2], by = points[2 * i + 3];
    if (!std::isfinite(ax) || !std::isfinite(ay) || (ax == bx && ay == by)) return false;
    // The join at the end of segment i, with the next one (the last with the first).
    const unsigned next = (i + 1) % m;
    if (!MeetAtJoin(ax, ay, bx, by, points[2 * next + 2], points[2 * next + 3])) return false;
    const Bounds b{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    r->segments.push_back(b), r->ringOf.push_back(ring), r->first.push_back(base);
    box = Bounds{std::min(box.x0, b.x0), std::min(box.y0, b.y0), std::max(box.x1, b.x1), std::max(box.y1, b.y1)};
  }
  // Segment k of the shape starts at point k + ring: each ring repeats its first point.
  r->xy.insert(r->xy.end(), points.begin(), points.begin() + 2 * n);
  r->ends.push_back(unsigned(r->xy.size() / 2));
  r->boxes.push_back(box);
  return true;
}

// Segments that are not neighbours in one ring are apart (those whose boxes overlap
// found by a sweep over the boxes in x order).
bool SegmentsApart(const Rings& r) {
  const unsigned m = unsigned(r.segments.size());
  std::vector<unsigned> order(m);
  for (unsigned i = 0; i < m; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](unsigned a, unsigned b) { return r.segments[a].x0 < r.segments[b].x0; });
  const auto start = [&](unsigned k) { return r.xy.data() + 2 * (k + r.ringOf[k]); };
  for (unsigned k = 0; k < m; ++k) {
    const unsigned i = order[k];
    const Bounds& a = r.segments[i];
    for (unsigned l = k + 1; l < m && r.segments[order[l]].x0 <= a.x1; ++l) {
      const unsigned j = order[l];
      if (r.ringOf[i] == r.ringOf[j]) {
        const unsigned low = std::min(i, j), high = std::max(i, j), last = r.ends[r.ringOf[i]] - r.ringOf[i] - 2;
        if (high == low + 1 || (low == r.first[i] && high == last)) continue;  // neighbours
      }
      if (!Apart(a, r.segments[j]) && !Disjoint(start(i), start(j))) return false;
    }
  }
  return true;
}

// Whether point p lies inside ring `ring`, known to be off its boundary; -1 when too
// near a segment's line to tell.
int Inside(const Rings& r, unsigned ring, double px, double py) {
  bool inside = false;
  for (unsigned i = ring ? r.ends[ring - 1] : 0; i + 1 < r.ends[ring]; ++i) {
    const double ax = r.xy[2 * i], ay = r.xy[2 * i + 1], bx = r.xy[2 * i + 2], by = r.xy[2 * i + 3];
    if ((ay > py) == (by > py)) continue;
    const int side = Side(ax, ay, bx, by, px, py);
    if (side == 0) return -1;
    if ((side > 0) == (by > ay)) inside = !inside;  // the crossing is right of p
  }
  return inside;
}

}  // namespace

bool PlainlyValid(GEOSContextHandle_t c, const GEOSGeometry* shape) {
  const int type = shape ? GEOSGeomTypeId_r(c, shape) : -1;
  if (type != GEOS_POLYGON && type != GEOS_MULTIPOLYGON) return false;
  const int parts = type == GEOS_POLYGON ? 1 : GEOSGetNumGeometries_r(c, shape);
  if (parts < 1 || parts > kMaxParts) return false;
  Rings rings;
  std::vector<double> xy;
  for (int p = 0; p < parts; ++p) {
    const GEOSGeometry* polygon = type == GEOS_POLYGON ? shape : GEOSGetGeometryN_r(c, shape, p);
    if (!polygon || GEOSGeomTypeId_r(c, polygon) != GEOS_POLYGON || GEOSGetNumInteriorRings_r(c, polygon) != 0) return false;
    const GEOSGeometry* ring = GEOSGetExteriorRing_r(c, polygon);
    const GEOSCoordSequence* points = ring ? GEOSGeom_getCoordSeq_r(c, ring) : nullptr;
    unsigned n = 0;
    if (!points || GEOSCoordSeq_getSize_r(c, points, &n) != 1 || n < 4) return false;
    xy.resize(size_t(n) * 2);
    if (GEOSCoordSeq_copyToBuffer_r(c, points, xy.data(), 0, 0) != 1 || !AddRing(&rings, xy, n)) return false;
  }
  if (!SegmentsApart(rings)) return false;
  // Rings apart neither cross nor touch; one inside another has all its points there.
  for (int p = 0; p < parts; ++p)
    for (int q = 0; q < parts; ++q) {
      if (p == q || Apart(rings.boxes[p], rings.boxes[q])) continue;
      const unsigned at = p ? rings.ends[p - 1] : 0;
      if (Inside(rings, unsigned(q), rings.xy[2 * at], rings.xy[2 * at + 1]) != 0) return false;
    }
  return true;
}

}  // namespace servimo
