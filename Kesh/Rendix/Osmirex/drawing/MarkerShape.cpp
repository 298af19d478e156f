/*
 * Parses marker geometry from JSON into parts made of straight and arc segments and decides
 * whether it is a circle or a square. Read builds the parts, and the measuring methods walk them
 * from the start point, since a segment stores its end but not its beginning. Extent gives the
 * centre and width on which both tests base their tolerances; Densified turns arcs and long sides
 * into points for the circle test and for Area. SweepOf fixes the direction and size of an arc for
 * the length, point and extent calculations alike.
 */
#include "drawing/MarkerShape.h"

#include <algorithm>
#include <cmath>

#include <rapidjson/document.h>

#include <ole/oleauto.h>

namespace ovra {
namespace {

bool PointOf(const rapidjson::Value& v, MarkerShape::Point* p) {
  if (!v.IsArray() || v.Size() < 2 || !v[0].IsNumber() || !v[1].IsNumber()) return false;
  p->x = v[0].GetDouble(), p->y = v[1].GetDouble();
  // The parser is set to accept NaN and Infinity literals, so coordinates are checked here; one
  // non-finite value would spoil the later sums and comparisons.
  return std::isfinite(p->x) && std::isfinite(p->y);
}
bool FlagOf(const rapidjson::Value& v, bool* flag) {
  if (v.IsBool()) return *flag = v.GetBool(), true;
  if (v.IsNumber()) return *flag = v.GetDouble() != 0, true;
  return false;
}

double AngleOf(const MarkerShape::Point& p, const MarkerShape::Point& c) { return std::atan2(p.y - c.y, p.x - c.x); }

// The signed angle swept from `start` to `end` about `centre`; a full turn when they meet.
double SweepOf(const MarkerShape::Point& start, const MarkerShape::Point& end, const MarkerShape::Point& centre,
               bool clockwise) {
  if (start == end) return clockwise ? -2 * M_PI : 2 * M_PI;
  // The remainder lies within -pi to pi, and the branches then move it to the sign the direction
  // asks for. From 0 to 90 degrees is +90 counter-clockwise and 90 - 360 = -270 clockwise.
  double sweep = std::remainder(AngleOf(end, centre) - AngleOf(start, centre), 2 * M_PI);
  if (clockwise) return sweep >= 0 ? sweep - 2 * M_PI : sweep;
  return sweep <= 0 ? sweep + 2 * M_PI : sweep;
}

// Pieces are bounded so that hostile lengths cannot exhaust memory.
constexpr int kMaxPieces = 100000;

}  // namespace

bool MarkerShape::Read(const std::wstring& json, MarkerShape* shape) {
  *shape = MarkerShape();
  rapidjson::Document doc;
  const std::string text = ole::ToUtf8(json);
  doc.Parse<rapidjson::kParseNanAndInfFlag>(text.c_str(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  MarkerShape result;
  if (doc.HasMember("x")) {
    Point p;
    if (!doc.HasMember("y") || !doc["x"].IsNumber() || !doc["y"].IsNumber()) return false;
    p.x = doc["x"].GetDouble(), p.y = doc["y"].GetDouble();
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    result.type_ = 1;
    result.parts_.push_back({p, {}});
    *shape = result;
    return true;
  }
  for (const char* key : {"rings", "curveRings", "paths", "curvePaths"}) {
    if (!doc.HasMember(key)) continue;
    const rapidjson::Value& parts = doc[key];
    if (!parts.IsArray() || result.type_ != 0) return false;
    // Rings give 4 and paths 3. Index 5 is valid for the short names too: in paths it is the
    // terminating zero, in curveRings it is the R.
    result.type_ = key[0] == 'r' || key[5] == 'R' ? 4 : 3;
    for (const auto& partJson : parts.GetArray()) {
      if (!partJson.IsArray() || partJson.Empty()) return false;
      Part part;
      if (!PointOf(partJson[0], &part.start)) return false;
      for (rapidjson::SizeType i = 1; i < partJson.Size(); ++i) {
        const rapidjson::Value& v = partJson[i];
        Segment s;
        if (PointOf(v, &s.end)) {
          part.segments.push_back(s);
          continue;
        }
        if (!v.IsObject() || !v.HasMember("a")) return false;
        const rapidjson::Value& a = v["a"];
        // The third element must be a valid flag but its value is not used; the end point and the
        // clockwise flag determine the sweep.
        bool minor = false;
        if (!a.IsArray() || a.Size() != 4 || !PointOf(a[0], &s.end) || !PointOf(a[1], &s.centre) ||
            !FlagOf(a[2], &minor) || !FlagOf(a[3], &s.clockwise))
          return false;
        s.arc = true;
        part.segments.push_back(s);
      }
      result.parts_.push_back(std::move(part));
    }
  }
  if (result.type_ == 0) return false;
  *shape = std::move(result);
  return true;
}

bool MarkerShape::HasNonLinearSegments() const {
  for (const Part& p : parts_)
    for (const Segment& s : p.segments)
      if (s.arc) return true;
  return false;
}

std::vector<MarkerShape::Point> MarkerShape::Vertices() const {
  std::vector<Point> points;
  for (const Part& p : parts_) {
    points.push_back(p.start);
    for (const Segment& s : p.segments) points.push_back(s.end);
  }
  return points;
}

double MarkerShape::Length(const Point& from, const Segment& s) {
  if (!s.arc) return std::hypot(s.end.x - from.x, s.end.y - from.y);
  const double r = std::hypot(from.x - s.centre.x, from.y - s.centre.y);
  return std::fabs(SweepOf(from, s.end, s.centre, s.clockwise)) * r;
}

void MarkerShape::Walk(const Point& from, const Segment& s, int pieces, std::vector<Point>* out) {
  pieces = std::clamp(pieces, 1, kMaxPieces);
  if (!s.arc) {
    for (int i = 1; i < pieces; ++i) {
      const double t = double(i) / pieces;
      out->push_back({from.x + (s.end.x - from.x) * t, from.y + (s.end.y - from.y) * t});
    }
  } else {
    const double r = std::hypot(from.x - s.centre.x, from.y - s.centre.y);
    const double t0 = AngleOf(from, s.centre), sweep = SweepOf(from, s.end, s.centre, s.clockwise);
    for (int i = 1; i < pieces; ++i) {
      const double t = t0 + sweep * i / pieces;
      out->push_back({s.centre.x + r * std::cos(t), s.centre.y + r * std::sin(t)});
    }
  }
  // The stored end is pushed rather than a computed one, so rounding cannot open a closed ring.
  out->push_back(s.end);
}

std::vector<MarkerShape::Point> MarkerShape::Densified(double maxLength) const {
  std::vector<Point> points;
  for (const Part& p : parts_) {
    points.push_back(p.start);
    Point from = p.start;
    for (const Segment& s : p.segments) {
      const double length = Length(from, s);
      // A length of 10 with a maximum of 3 gives 4 pieces of 2.5. A maximum of 0 keeps one piece
      // per segment, which turns an arc into its chord.
      const double n = maxLength > 0 && std::isfinite(length / maxLength) ? std::ceil(length / maxLength) : 1.0;
      // The cap is applied before the cast because a double beyond the range of int has no defined
      // conversion.
      Walk(from, s, static_cast<int>(std::min<double>(n, kMaxPieces)), &points);
      from = s.end;
    }
  }
  return points;
}

MarkerShape::Envelope MarkerShape::Extent() const {
  Envelope e{INFINITY, INFINITY, -INFINITY, -INFINITY};
  auto add = [&e](const Point& p) {
    e.xmin = std::min(e.xmin, p.x), e.ymin = std::min(e.ymin, p.y);
    e.xmax = std::max(e.xmax, p.x), e.ymax = std::max(e.ymax, p.y);
  };
  for (const Part& p : parts_) {
    add(p.start);
    Point from = p.start;
    for (const Segment& s : p.segments) {
      add(s.end);
      if (s.arc) {
        // The arc's extremes: the axis directions it passes.
        const double r = std::hypot(from.x - s.centre.x, from.y - s.centre.y);
        const double t0 = AngleOf(from, s.centre), sweep = SweepOf(from, s.end, s.centre, s.clockwise);
        // Start angles lie within pi of 0 and a sweep is at most 2 pi, so -8 to 8 quarter turns
        // cover it. A counter-clockwise half turn from (1, 0) about the origin passes pi / 2 and
        // adds (0, 1), which neither end point shows.
        for (int k = -8; k <= 8; ++k) {
          const double axis = k * M_PI / 2;
          const double along = sweep >= 0 ? axis - t0 : t0 - axis;
          if (along >= 0 && along <= std::fabs(sweep))
            add({s.centre.x + r * std::cos(axis), s.centre.y + r * std::sin(axis)});
        }
      }
      from = s.end;
    }
  }
  if (parts_.empty()) return Envelope{};
  return e;
}

double MarkerShape::Area() const {
  if (type_ != 4) return 0.0;
  double total = 0.0;
  for (const Part& p : parts_) {
    MarkerShape ring;
    ring.type_ = 4;
    ring.parts_.push_back(p);
    // Straight rings need just their vertices, which a maximum of 0 gives; with arcs the step is
    // 1/4096 of the whole shape's width.
    const std::vector<Point> v = ring.Densified(HasNonLinearSegments() ? Extent().Width() / 4096 : 0);
    double twice = 0.0;
    // Signed sums let a hole of opposite winding subtract, so the absolute value comes last. The
    // ring must repeat its start, as no closing edge is added. Corners (0,0), (2,0), (2,2), (0,2),
    // (0,0) give 0 + 4 + 4 + 0 = 8, hence an area of 4.
    for (size_t i = 0; i + 1 < v.size(); ++i) twice += v[i].x * v[i + 1].y - v[i + 1].x * v[i].y;
    total += twice / 2;
  }
  return std::fabs(total);
}

namespace {

// Every vertex keeps the running mean distance from `centre` within `tolerance`.
bool KeepsMeanDistance(const std::vector<MarkerShape::Point>& points, const MarkerShape::Point& centre,
                       double tolerance) {
  if (points.empty()) return false;
  double sum = 0.0;
  for (size_t i = 0; i < points.size(); ++i) {
    const double d = std::hypot(points[i].x - centre.x, points[i].y - centre.y);
    sum += d;
    if (std::fabs(sum / double(i + 1) - d) > tolerance) return false;
  }
  return true;
}

}  // namespace

bool IsCircleShape(const MarkerShape* shape) {
  if (!shape || (shape->GeometryType() != 3 && shape->GeometryType() != 4)) return false;
  const MarkerShape::Envelope e = shape->Extent();
  const double w = e.Width();
  // Written as a negation so that NaN is refused along with zero width.
  if (!(w > 0) || !std::isfinite(w)) return false;
  // Points along the sides are tested too, not just the corners, which rules out a regular polygon
  // with few sides. For a width of 2 the step is 0.04 and the tolerance 0.002.
  return KeepsMeanDistance(shape->Densified(w / 50), e.Centre(), w * 0.001);
}

bool IsSquareShape(const MarkerShape* shape) {
  if (!shape || (shape->GeometryType() != 3 && shape->GeometryType() != 4) || shape->HasNonLinearSegments())
    return false;
  const std::vector<MarkerShape::Point> vertices = shape->Vertices();
  if (vertices.size() != 5) return false;
  const MarkerShape::Envelope e = shape->Extent();
  const double w = e.Width();
  if (!std::isfinite(e.Area())) return false;
  // Filling the envelope rules out turned squares: at 45 degrees the area is half the envelope's.
  // The strict comparison also refuses a shape of zero area.
  const bool area = std::fabs(shape->Area() - e.Area()) < e.Area() * 0.001;
  const bool sides = std::fabs(w - e.Height()) < w * 0.001;
  return area && sides && KeepsMeanDistance(vertices, e.Centre(), w * 0.001);
}

}  // namespace ovra
