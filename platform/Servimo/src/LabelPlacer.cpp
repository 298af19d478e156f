#include "LabelPlacer.h"

#include "InscribedCircle.h"
#include "PlainRings.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <tuple>

namespace servimo {
namespace {

GEOSGeometry* BoxGeometry(GEOSContextHandle_t c, double x0, double y0, double x1, double y1) {
  GEOSCoordSequence* coords = GEOSCoordSeq_create_r(c, 5, 2);
  if (!coords) return nullptr;
  const double xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {y0, y0, y1, y1, y0};
  for (unsigned i = 0; i < 5; ++i) GEOSCoordSeq_setXY_r(c, coords, i, xs[i], ys[i]);
  GEOSGeometry* ring = GEOSGeom_createLinearRing_r(c, coords);  // owns `coords`
  return ring ? GEOSGeom_createPolygon_r(c, ring, nullptr, 0) : nullptr;
}

double Size(GEOSContextHandle_t c, const GEOSGeometry* g, bool area) {
  double size = 0;
  if (area ? GEOSArea_r(c, g, &size) != 1 : GEOSLength_r(c, g, &size) != 1) return 0;
  return size;
}

bool IsArea(GEOSContextHandle_t c, const GEOSGeometry* g) {
  int type = GEOSGeomTypeId_r(c, g);
  return type == GEOS_POLYGON || type == GEOS_MULTIPOLYGON;
}

// The polygons of `g` (a polygon, multipolygon or collection) appended to `out` as
// copies; false when one cannot be copied.
bool AppendPolygons(GEOSContextHandle_t c, const GEOSGeometry* g, std::vector<GEOSGeometry*>* out) {
  const int type = GEOSGeomTypeId_r(c, g);
  if (type == GEOS_POLYGON) {
    GEOSGeometry* copy = GEOSGeom_clone_r(c, g);
    if (!copy) return false;
    out->push_back(copy);
    return true;
  }
  if (type != GEOS_MULTIPOLYGON && type != GEOS_GEOMETRYCOLLECTION) return true;  // no area
  for (int i = 0, n = GEOSGetNumGeometries_r(c, g); i < n; ++i) {
    const GEOSGeometry* part = GEOSGetGeometryN_r(c, g, i);
    if (!part || !AppendPolygons(c, part, out)) return false;
  }
  return true;
}

// `part` rebuilt from its rings' structure: the shells' area less the holes', as the
// drawing fills it. Cheaper than rebuilding from the noded lines, which a label needs not.
GEOSGeometry* RepairedPart(GEOSContextHandle_t c, const GEOSGeometry* part) {
  GEOSMakeValidParams* params = GEOSMakeValidParams_create_r(c);
  if (!params) return nullptr;
  GEOSGeometry* valid = nullptr;
  if (GEOSMakeValidParams_setMethod_r(c, params, GEOS_MAKE_VALID_STRUCTURE) == 1 &&
      GEOSMakeValidParams_setKeepCollapsed_r(c, params, 0) == 1)
    valid = GEOSMakeValidWithParams_r(c, part, params);
  GEOSMakeValidParams_destroy_r(c, params);
  return valid;
}

// `shape` with each invalid part repaired (taking ownership; null when a repair fails).
// Labels are placed part by part, so parts that overlap after thinning need no union:
// only a part whose own rings cross is rebuilt, at the cost of that part alone.
GEOSGeometry* ValidParts(GEOSContextHandle_t c, GEOSGeometry* shape) {
  const bool multi = GEOSGeomTypeId_r(c, shape) == GEOS_MULTIPOLYGON;
  const int n = multi ? GEOSGetNumGeometries_r(c, shape) : 1;
  std::vector<GEOSGeometry*> parts;
  bool repaired = false, ok = n >= 0;
  for (int i = 0; ok && i < n; ++i) {
    const GEOSGeometry* part = multi ? GEOSGetGeometryN_r(c, shape, i) : shape;
    if (!part) {
      ok = false;
    } else if ((multi && PlainlyValid(c, part)) || GEOSisValid_r(c, part) == 1) {
      ok = AppendPolygons(c, part, &parts);
    } else {
      GEOSGeometry* valid = RepairedPart(c, part);
      ok = valid && AppendPolygons(c, valid, &parts);
      if (valid) GEOSGeom_destroy_r(c, valid);
      repaired = true;
    }
  }
  if (ok && !repaired) {
    for (GEOSGeometry* p : parts) GEOSGeom_destroy_r(c, p);
    return shape;
  }
  GEOSGeom_destroy_r(c, shape);
  if (!ok) {
    for (GEOSGeometry* p : parts) GEOSGeom_destroy_r(c, p);
    return nullptr;
  }
  if (parts.size() == 1) return parts[0];
  // The collection owns the parts, also when it fails; an empty one has no label.
  return GEOSGeom_createCollection_r(c, GEOS_MULTIPOLYGON, parts.data(), unsigned(parts.size()));
}

}  // namespace

std::vector<PointZone> ZonesByRank(const long ranks[8]) {
  static const PointZone kTies[8] = {PointZone::AboveRight, PointZone::CenterRight, PointZone::AboveCenter,
                                     PointZone::BelowRight, PointZone::AboveLeft,   PointZone::CenterLeft,
                                     PointZone::BelowCenter, PointZone::BelowLeft};
  std::vector<std::pair<long, int>> ranked;
  for (int t = 0; t < 8; ++t) {
    long rank = ranks[static_cast<int>(kTies[t])];
    if (rank > 0) ranked.emplace_back(rank, t);
  }
  std::stable_sort(ranked.begin(), ranked.end());
  std::vector<PointZone> zones;
  for (const auto& [rank, t] : ranked) zones.push_back(kTies[t]);
  return zones;
}

LabelPlacer::LabelPlacer(const WKSEnvelope& shown) : context_(GEOS_init_r()), shown_(shown) {}

LabelPlacer::~LabelPlacer() {
  Truncate(0);
  GEOS_finish_r(context_);
}

void LabelPlacer::Add(Request request) {
  Pending pending;
  if (request.shape) {
    // Areas are placed on their outline at half a pixel: detail finer than that moves no
    // label, and checking and repairing every vertex of a full-resolution shore on each
    // export costs more than the drawing.
    if (!request.thinned && IsArea(context_, request.shape)) {
      GEOSGeometry* coarse = GEOSSimplify_r(context_, request.shape, 0.5);
      if (coarse) {
        GEOSGeom_destroy_r(context_, request.shape);
        request.shape = coarse;
      }
    }
    // Only what the image shows is labelled (a shape wholly inside needs no clipping).
    double x0, y0, x1, y1;
    const bool within = request.shape && GEOSGeom_getXMin_r(context_, request.shape, &x0) == 1 &&
                        GEOSGeom_getYMin_r(context_, request.shape, &y0) == 1 &&
                        GEOSGeom_getXMax_r(context_, request.shape, &x1) == 1 &&
                        GEOSGeom_getYMax_r(context_, request.shape, &y1) == 1 && x0 >= shown_.XMin && y0 >= shown_.YMin &&
                        x1 <= shown_.XMax && y1 <= shown_.YMax;
    if (request.shape && !within) {
      GEOSGeometry* shown = GEOSClipByRect_r(context_, request.shape, shown_.XMin, shown_.YMin, shown_.XMax, shown_.YMax);
      GEOSGeom_destroy_r(context_, request.shape);
      request.shape = shown;
    }
    // Invalid rings (self-touching shores) would fail the area operations.
    if (request.shape && IsArea(context_, request.shape) && !PlainlyValid(context_, request.shape))
      request.shape = ValidParts(context_, request.shape);
    // A shape that cannot be repaired, or is not shown, has no label.
    if (!request.shape) return;
    if (GEOSisEmpty_r(context_, request.shape) != 0) {
      GEOSGeom_destroy_r(context_, request.shape);
      return;
    }
    pending.size = Size(context_, request.shape, IsArea(context_, request.shape));
  }
  pending.request = std::move(request);
  pending.index = requests_.size();
  requests_.push_back(std::move(pending));
}

void LabelPlacer::Truncate(size_t count) {
  for (size_t i = count; i < requests_.size(); ++i)
    if (requests_[i].request.shape) GEOSGeom_destroy_r(context_, requests_[i].request.shape);
  if (count < requests_.size()) requests_.resize(count);
}

std::vector<LabelPlacer::Box> LabelPlacer::Candidates(const Pending& pending, const GEOSGeometry* part) const {
  const Request& r = pending.request;
  const double w = r.width, h = r.height;
  std::vector<Box> boxes;
  auto centred = [&](double x, double y) { boxes.push_back(Box{x - w / 2, y - h / 2, x + w / 2, y + h / 2}); };
  if (!part) {
    const double gapX = r.markerHalfWidth + r.rules->offset, gapY = r.markerHalfHeight + r.rules->offset;
    for (PointZone zone : r.rules->zones) {
      int z = static_cast<int>(zone), column = z == 0 || z == 3 || z == 5 ? -1 : (z == 1 || z == 6 ? 0 : 1);
      int row = z <= 2 ? -1 : (z <= 4 ? 0 : 1);
      double x0 = column < 0 ? r.x - gapX - w : column == 0 ? r.x - w / 2 : r.x + gapX;
      double y0 = row < 0 ? r.y - gapY - h : row == 0 ? r.y - h / 2 : r.y + gapY;
      boxes.push_back(Box{x0, y0, x0 + w, y0 + h});
    }
    return boxes;
  }
  GEOSContextHandle_t c = context_;
  if (!IsArea(c, part)) {
    // Along a line, at each of the class's places in turn: anywhere along it from the
    // middle outward, or from its start or end inward to a third of its length; beside
    // the line just clear of it (above or below on the image, whose y grows downward, or
    // to the left or right of its direction), or on it; moved to the left of its
    // direction by the line offset.
    const double length = Size(c, part, false);
    const auto pointAt = [&](double distance, double* x, double* y) {
      GEOSGeometry* p = GEOSInterpolate_r(c, part, std::clamp(distance, 0.0, length));
      const bool ok = p && GEOSGeomGetX_r(c, p, x) == 1 && GEOSGeomGetY_r(c, p, y) == 1;
      if (p) GEOSGeom_destroy_r(c, p);
      return ok;
    };
    static const std::vector<LinePlace> kOnTheLine{LinePlace{}};
    // A bent label's characters (whole code points) and where each starts along the text.
    const bool curved = r.rules->lineText == LineText::Curved;
    std::vector<std::string> characters;
    std::vector<double> starts, advances;
    if (curved) {
      for (size_t i = 0; i < r.text.size();) {
        size_t n = 1;
        const unsigned char lead = static_cast<unsigned char>(r.text[i]);
        if (lead >= 0xF0) n = 4;
        else if (lead >= 0xE0) n = 3;
        else if (lead >= 0xC0) n = 2;
        n = std::min(n, r.text.size() - i);
        KRG::TextMetrics before, after;
        KRG::Canvas::MeasureText(r.text.substr(0, i), r.style, &before);
        KRG::Canvas::MeasureText(r.text.substr(0, i + n), r.style, &after);
        characters.push_back(r.text.substr(i, n));
        starts.push_back(i == 0 ? 0.0 : before.width);
        advances.push_back(std::max(0.0, after.width - (i == 0 ? 0.0 : before.width)));
        i += n;
      }
    }
    // The line's left on the image at a distance along it; false where it has no direction.
    const auto leftAt = [&](double distance, double* lx, double* ly) {
      double ax, ay, bx, by;
      if (!pointAt(distance - 1, &ax, &ay) || !pointAt(distance + 1, &bx, &by)) return false;
      const double dx = bx - ax, dy = by - ay, d = std::hypot(dx, dy);
      if (!(d > 0)) return false;
      *lx = dy / d, *ly = -dx / d;
      return true;
    };
    const std::vector<LinePlace>& places = r.rules->linePlaces.empty() ? kOnTheLine : r.rules->linePlaces;
    // Steps of half the text's height, at most 64 a side.
    const double step = std::max({h / 2, length / 64, 0.5});
    const double inward = std::min(w / 2, length / 2), third = std::max(inward, length / 3);
    for (const LinePlace& place : places) {
      std::vector<double> distances;
      if (place.stretch == LineStretch::Along) {
        distances.push_back(length / 2);
        for (double k = step; k <= length / 2; k += step) distances.push_back(length / 2 - k), distances.push_back(length / 2 + k);
      } else {
        for (double d = inward; d <= third + 1e-9; d += step)
          distances.push_back(place.stretch == LineStretch::Start ? d : length - d);
      }
      for (double at : distances) {
        double x, y, ax, ay, bx, by;
        if (!pointAt(at, &x, &y)) continue;
        const double px = x, py = y;  // the line's point
        // The line's direction here, over two pixels of it, when it is needed.
        double lx = 0, ly = 0;
        const bool turned = place.side == LineSide::Left || place.side == LineSide::Right || r.rules->lineOffset != 0 ||
                            r.rules->lineText != LineText::Horizontal;
        if (turned && pointAt(at - 1, &ax, &ay) && pointAt(at + 1, &bx, &by)) {
          const double dx = bx - ax, dy = by - ay, d = std::hypot(dx, dy);
          if (d > 0) lx = dy / d, ly = -dx / d;  // its left on the image
        }
        // The text's axes: along it (ux, uy) and down it (vx, vy), on the image; turned
        // text reads left to right, or upward when it stands upright.
        double ux = 1, uy = 0;
        if (r.rules->lineText != LineText::Horizontal && (lx != 0 || ly != 0)) {
          if (r.rules->lineText == LineText::Parallel || curved) ux = -ly, uy = lx;
          else ux = lx, uy = ly;
          if (ux < -1e-12 || (std::fabs(ux) <= 1e-12 && uy > 0)) ux = -ux, uy = -uy;
        }
        const double vx = -uy, vy = ux;
        double nx = 0, ny = 0;
        switch (place.side) {
          case LineSide::Above: ny = -1; break;
          case LineSide::Below: ny = 1; break;
          case LineSide::Left: nx = lx, ny = ly; break;
          case LineSide::Right: nx = -lx, ny = -ly; break;
          case LineSide::On: break;
        }
        if (place.side != LineSide::On) {
          if (nx == 0 && ny == 0) continue;  // no direction to be beside
          const double clear = std::fabs(nx * ux + ny * uy) * w / 2 + std::fabs(nx * vx + ny * vy) * h / 2 + r.rules->offset;
          x += nx * clear, y += ny * clear;
        }
        x += r.rules->lineOffset * lx, y += r.rules->lineOffset * ly;
        if (curved && (lx != 0 || ly != 0)) {
          // Each character at its own place along the line, as far to its left as the
          // centre is, turned with it; read from the end when the line runs leftward.
          const double aside = (x - px) * lx + (y - py) * ly;
          const bool reversed = ux * -ly + uy * lx < 0;  // the text runs against the line
          auto glyphs = std::make_shared<std::vector<Glyph>>();
          Box box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, std::atan2(-uy, ux) * 180 / M_PI, nullptr};
          bool fits = true;
          for (size_t k = 0; k < characters.size() && fits; ++k) {
            const double along = starts[k] + advances[k] / 2 - w / 2;
            const double s = reversed ? at - along : at + along;
            double gx, gy, gl, gm;
            fits = s >= 0 && s <= length && pointAt(s, &gx, &gy) && leftAt(s, &gl, &gm);
            if (!fits) break;
            gx += aside * gl, gy += aside * gm;
            double gux = -gm, guy = gl;  // the line's direction
            if (reversed) gux = -gux, guy = -guy;
            glyphs->push_back(Glyph{characters[k], gx, gy, std::atan2(-guy, gux) * 180 / M_PI});
            const double reach = std::hypot(advances[k] / 2, h / 2);
            box.x0 = std::min(box.x0, gx - reach), box.y0 = std::min(box.y0, gy - reach);
            box.x1 = std::max(box.x1, gx + reach), box.y1 = std::max(box.y1, gy + reach);
          }
          // A line shorter than its text takes it straight.
          if (fits && !glyphs->empty()) {
            box.glyphs = std::move(glyphs);
            boxes.push_back(std::move(box));
            continue;
          }
        }
        const double ex = std::fabs(ux) * w / 2 + std::fabs(vx) * h / 2, ey = std::fabs(uy) * w / 2 + std::fabs(vy) * h / 2;
        boxes.push_back(Box{x - ex, y - ey, x + ex, y + ey, std::atan2(-uy, ux) * 180 / M_PI});
      }
    }
    return boxes;
  }
  // The centre of the polygon's largest inscribed circle, then positions about it.
  Circle inscribed;
  bool found = InscribedCircle(c, part, 0.5, &inscribed);
  double x = inscribed.x, y = inscribed.y, radius = inscribed.radius;
  GEOSGeometry* circle = found ? nullptr : GEOSMaximumInscribedCircle_r(c, part, 0.5);
  if (circle) {
    const GEOSCoordSequence* line = GEOSGeom_getCoordSeq_r(c, circle);
    double bx, by;
    unsigned n = 0;
    if (line && GEOSCoordSeq_getSize_r(c, line, &n) == 1 && n == 2 && GEOSCoordSeq_getXY_r(c, line, 0, &x, &y) == 1 &&
        GEOSCoordSeq_getXY_r(c, line, 1, &bx, &by) == 1)
      found = true, radius = std::hypot(bx - x, by - y);
    GEOSGeom_destroy_r(c, circle);
  }
  if (!found) return boxes;
  // A label much taller than the circle cannot lie inside.
  if (2 * radius < h * r.rules->insideShare) return boxes;
  // Shifts of up to 3/8 of the label's width and twice its height, nearest first.
  struct Step {
    double dx, dy, distance;
  };
  std::vector<Step> steps;
  for (int i = -3; i <= 3; ++i)
    for (int j = -4; j <= 4; ++j) steps.push_back(Step{i * w / 8, j * h / 2, std::hypot(i * w / 8, j * h / 2)});
  std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.distance < b.distance; });
  for (const Step& step : steps) centred(x + step.dx, y + step.dy);
  return boxes;
}

namespace {

// The area of the ring `xy` (x, y pairs) inside the box [x0, x1] x [y0, y1]: the ring
// clipped against each side of the box in turn (a convex window clips any ring to its
// part inside), then measured.
double RingAreaInBox(std::vector<double> xy, double x0, double y0, double x1, double y1) {
  std::vector<double> out;
  // Keeps the points with `coordinate` (0: x, 1: y) on the `limit` side (`below`: at most).
  auto clip = [&](int coordinate, double limit, bool below) {
    out.clear();
    const size_t n = xy.size() / 2;
    auto in = [&](size_t i) { return below ? xy[2 * i + coordinate] <= limit : xy[2 * i + coordinate] >= limit; };
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      const bool a = in(i), b = in(j);
      if (a) out.push_back(xy[2 * i]), out.push_back(xy[2 * i + 1]);
      if (a != b) {
        const double t = (limit - xy[2 * i + coordinate]) / (xy[2 * j + coordinate] - xy[2 * i + coordinate]);
        const double x = xy[2 * i] + t * (xy[2 * j] - xy[2 * i]), y = xy[2 * i + 1] + t * (xy[2 * j + 1] - xy[2 * i + 1]);
        out.push_back(coordinate == 0 ? limit : x), out.push_back(coordinate == 1 ? limit : y);
      }
    }
    xy.swap(out);
  };
  clip(0, x0, false), clip(0, x1, true), clip(1, y0, false), clip(1, y1, true);
  double twice = 0;
  const size_t n = xy.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    twice += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
  }
  return std::fabs(twice) / 2;
}

// The area of the polygons of `g` inside the box (shells less holes); negative for a
// geometry that is not areal or cannot be read.
double AreaInBox(GEOSContextHandle_t c, const GEOSGeometry* g, double x0, double y0, double x1, double y1) {
  const int type = GEOSGeomTypeId_r(c, g);
  if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
    double area = 0;
    for (int i = 0, n = GEOSGetNumGeometries_r(c, g); i < n; ++i) {
      const GEOSGeometry* part = GEOSGetGeometryN_r(c, g, i);
      const int partType = part ? GEOSGeomTypeId_r(c, part) : -1;
      if (partType == GEOS_POINT || partType == GEOS_LINESTRING || partType == GEOS_MULTIPOINT ||
          partType == GEOS_MULTILINESTRING)
        continue;  // no area
      const double a = part ? AreaInBox(c, part, x0, y0, x1, y1) : -1;
      if (a < 0) return -1;
      area += a;
    }
    return area;
  }
  if (type != GEOS_POLYGON) return -1;
  if (GEOSisEmpty_r(c, g) == 1) return 0;
  const int holes = GEOSGetNumInteriorRings_r(c, g);
  if (holes < 0) return -1;
  double area = 0;
  std::vector<double> xy;
  for (int i = -1; i < holes; ++i) {
    const GEOSGeometry* ring = i < 0 ? GEOSGetExteriorRing_r(c, g) : GEOSGetInteriorRingN_r(c, g, i);
    const GEOSCoordSequence* points = ring ? GEOSGeom_getCoordSeq_r(c, ring) : nullptr;
    unsigned n = 0;
    if (!points || GEOSCoordSeq_getSize_r(c, points, &n) != 1) return -1;
    xy.resize(size_t(n) * 2);
    if (n > 0 && GEOSCoordSeq_copyToBuffer_r(c, points, xy.data(), 0, 0) != 1) return -1;
    const double a = RingAreaInBox(xy, x0, y0, x1, y1);
    area += i < 0 ? a : -a;
  }
  return std::max(0.0, area);
}

}  // namespace

bool LabelPlacer::Inside(const GEOSPreparedGeometry* prepared, const std::function<const GEOSGeometry*()>& part,
                         const Box& b, double share) const {
  GEOSContextHandle_t c = context_;
  // The share inside, measured by clipping the part's rings to the box.
  const double boxArea = (b.x1 - b.x0) * (b.y1 - b.y0);
  if (boxArea > 0) {
    const double area = AreaInBox(c, part(), b.x0, b.y0, b.x1, b.y1);
    if (area >= 0) return area >= share * boxArea;
  }
  GEOSGeometry* box = BoxGeometry(c, b.x0, b.y0, b.x1, b.y1);
  if (!box) return false;
  bool inside = GEOSPreparedContains_r(c, prepared, box) == 1;
  if (!inside && GEOSPreparedIntersects_r(c, prepared, box) == 1) {
    // The box is a rectangle: clipping by it needs no general overlay.
    GEOSGeometry* common = GEOSClipByRect_r(c, part(), b.x0, b.y0, b.x1, b.y1);
    double boxArea = (b.x1 - b.x0) * (b.y1 - b.y0);
    inside = common && boxArea > 0 && Size(c, common, true) >= share * boxArea;
    if (common) GEOSGeom_destroy_r(c, common);
  }
  GEOSGeom_destroy_r(c, box);
  return inside;
}

std::vector<LabelPlacer::Drawn> LabelPlacer::Place(LabelResults* results) {
  GEOSContextHandle_t c = context_;
  std::vector<Pending*> order;
  for (Pending& p : requests_) {
    if (!p.request.rules || p.request.text.empty()) continue;
    if (p.request.measure) {
      KRG::TextMetrics m;
      KRG::Canvas::MeasureText(p.request.text, p.request.style, &m);
      p.request.width = m.width, p.request.height = m.height, p.request.measure = false;
    }
    order.push_back(&p);
  }
  std::stable_sort(order.begin(), order.end(), [](const Pending* a, const Pending* b) {
    const Request &ra = a->request, &rb = b->request;
    return std::make_tuple(ra.rules->priority, ra.rules->order, -a->size, ra.layerId, ra.featureId, a->index) <
           std::make_tuple(rb.rules->priority, rb.rules->order, -b->size, rb.layerId, rb.featureId, b->index);
  });
  struct Taken {
    Box box;    // with the halo
    double x, y;
    const LabelRules* rules;
    std::string text;
  };
  std::vector<Taken> taken;
  std::vector<Drawn> drawn;
  LabelResults local;
  LabelResults& out = results ? *results : local;
  out = LabelResults{};
  // Markers of labelled points keep other labels off them.
  for (const Pending& p : requests_) {
    const Request& r = p.request;
    if (!r.shape && r.rules && (r.markerHalfWidth > 0 || r.markerHalfHeight > 0))
      taken.push_back(Taken{Box{r.x - r.markerHalfWidth, r.y - r.markerHalfHeight, r.x + r.markerHalfWidth, r.y + r.markerHalfHeight},
                            r.x, r.y, nullptr, std::string()});
  }
  for (Pending* pending : order) {
    const Request& r = pending->request;
    const LabelRules& rules = *r.rules;
    const double halo = std::max(0.0, r.style.haloPx);
    // The parts labelled: the largest, or each one.
    std::vector<const GEOSGeometry*> parts;
    // A line's touching parts joined, when the class labels them as one.
    std::unique_ptr<GEOSGeometry, std::function<void(GEOSGeometry*)>> merged(
        nullptr, [c](GEOSGeometry* g) { GEOSGeom_destroy_r(c, g); });
    if (r.shape) {
      bool area = IsArea(c, r.shape);
      if (!area && rules.mergeLines && GEOSGetNumGeometries_r(c, r.shape) > 1) merged.reset(GEOSLineMerge_r(c, r.shape));
      const GEOSGeometry* shape = merged ? merged.get() : r.shape;
      const bool largestOnly = area ? rules.largestPart : rules.largestLinePart;
      int n = std::max(0, GEOSGetNumGeometries_r(c, shape));
      const GEOSGeometry* largest = nullptr;
      double best = -1;
      for (int i = 0; i < n; ++i) {
        const GEOSGeometry* part = GEOSGetGeometryN_r(c, shape, i);
        if (!part || GEOSisEmpty_r(c, part) == 1) continue;
        if (!largestOnly) parts.push_back(part);
        else if (double size = Size(c, part, area); size > best) best = size, largest = part;
      }
      if (largest) parts.push_back(largest);
    } else {
      parts.push_back(nullptr);
    }
    for (const GEOSGeometry* part : parts) {
      LabelRecord record{r.text, rules.name, r.layerId, r.featureId, 0, 0, 0, 0, "does not fit"};
      bool first = true;
      // A dropped label keeps its first candidate's box, and the reason of that one
      // unless some candidate was blocked by nothing but other labels.
      auto fail = [&](const Box& b, const char* reason) {
        if (std::string(reason) == "collision") record.reason = reason;
        if (!first) return;
        first = false;
        record.xmin = b.x0, record.ymin = b.y0, record.xmax = b.x1, record.ymax = b.y1, record.reason = reason;
      };
      const bool polygon = part && IsArea(c, part) && rules.insideShare > 0;
      // A box's share inside the part is at most its share inside the part's envelope,
      // and at most the part's area: boxes failing either need no overlay.
      Box envelope{0, 0, 0, 0};
      double partArea = HUGE_VAL;
      if (polygon && (GEOSGeom_getXMin_r(c, part, &envelope.x0) != 1 || GEOSGeom_getYMin_r(c, part, &envelope.y0) != 1 ||
                      GEOSGeom_getXMax_r(c, part, &envelope.x1) != 1 || GEOSGeom_getYMax_r(c, part, &envelope.y1) != 1))
        envelope = Box{-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};
      else if (polygon)
        partArea = Size(c, part, true);
      // Every candidate has the text's size, so a part that holds none of them wherever
      // it lies is left before its circle is sought (a margin keeps the candidates'
      // rounded sizes on the same side). The record says why without a box.
      if (polygon && r.width > 1e-3 && r.height > 1e-3) {
        const double need = rules.insideShare * r.width * r.height * (1 - 1e-6);
        const double envelopeWidth = envelope.x1 - envelope.x0, envelopeHeight = envelope.y1 - envelope.y0;
        if (partArea < need || std::min(r.width, envelopeWidth) * std::min(r.height, envelopeHeight) < need) {
          record.reason = std::min(envelopeWidth, envelopeHeight) < r.height * rules.insideShare ? "does not fit" : "outside";
          out.dropped.push_back(record);
          continue;
        }
      }
      const GEOSPreparedGeometry* prepared = polygon ? GEOSPrepare_r(c, part) : nullptr;
      auto cannotHold = [&](const Box& b) {
        const double area = (b.x1 - b.x0) * (b.y1 - b.y0), need = rules.insideShare * area;
        const double w = std::min(b.x1, envelope.x1) - std::max(b.x0, envelope.x0);
        const double h = std::min(b.y1, envelope.y1) - std::max(b.y0, envelope.y0);
        return area > 0 && (partArea < need || std::max(0.0, w) * std::max(0.0, h) < need);
      };
      bool placed = false;
      const std::vector<Box> candidates = Candidates(*pending, part);
      // The area tests clip the part once to the box of all candidates, not each time
      // the whole part.
      GEOSGeometry* near = nullptr;
      bool clipped = false;
      auto nearPart = [&]() -> const GEOSGeometry* {
        if (!clipped) {
          clipped = true;
          Box all{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
          for (const Box& b : candidates)
            all = Box{std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
          near = GEOSClipByRect_r(c, part, all.x0, all.y0, all.x1, all.y1);
        }
        return near ? near : part;
      };
      for (const Box& b : candidates) {
        Box halo_box{b.x0 - halo, b.y0 - halo, b.x1 + halo, b.y1 + halo};
        double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
        if (!rules.cutByEdge && (halo_box.x0 < shown_.XMin || halo_box.y0 < shown_.YMin || halo_box.x1 > shown_.XMax ||
                                 halo_box.y1 > shown_.YMax)) {
          fail(b, "edge");
          continue;
        }
        if (rules.cutByEdge && (b.x1 < shown_.XMin || b.y1 < shown_.YMin || b.x0 > shown_.XMax || b.y0 > shown_.YMax)) {
          fail(b, "edge");
          continue;
        }
        if (polygon && (!prepared || cannotHold(b) || !Inside(prepared, nearPart, b, rules.insideShare))) {
          fail(b, "outside");
          continue;
        }
        bool duplicate = false, collides = false;
        for (const Taken& t : taken) {
          if (rules.removeDuplicates && (r.shape || rules.pointDuplicates) && t.rules == r.rules && t.text == r.text &&
              (rules.duplicateDistance <= 0 || std::hypot(t.x - cx, t.y - cy) < rules.duplicateDistance))
            duplicate = true;
          if (!rules.overlap && halo_box.x0 < t.box.x1 && t.box.x0 < halo_box.x1 && halo_box.y0 < t.box.y1 &&
              t.box.y0 < halo_box.y1)
            collides = true;
        }
        if (duplicate) {
          fail(b, "duplicate");
          break;
        }
        if (collides) {
          fail(b, "collision");
          continue;
        }
        taken.push_back(Taken{halo_box, cx, cy, r.rules, r.text});
        drawn.push_back(Drawn{r.text, cx, cy, r.style, b.angle, b.glyphs ? *b.glyphs : std::vector<Glyph>()});
        record.xmin = b.x0, record.ymin = b.y0, record.xmax = b.x1, record.ymax = b.y1, record.reason.clear();
        out.placed.push_back(record);
        placed = true;
        break;
      }
      if (prepared) GEOSPreparedGeom_destroy_r(c, prepared);
      if (near) GEOSGeom_destroy_r(c, near);
      if (!placed) out.dropped.push_back(record);
    }
  }
  return drawn;
}

}  // namespace servimo
