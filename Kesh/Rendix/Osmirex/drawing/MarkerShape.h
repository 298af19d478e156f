// The geometry of a vector marker's graphic, read from its CIM JSON ("rings", "paths",
// their curve forms with circular arcs {"a": [end, centre, minor, clockwise]}, or a
// point), with the measures the shape tests use, and the tests themselves.
#pragma once

#include <string>
#include <vector>

namespace ovra {

class MarkerShape {
 public:
  struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
  };
  struct Envelope {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    double Width() const { return xmax - xmin; }
    double Height() const { return ymax - ymin; }
    double Area() const { return Width() * Height(); }
    Point Centre() const { return {(xmin + xmax) / 2, (ymin + ymax) / 2}; }
  };

  // False (and an empty shape) for JSON that is no such geometry, holds non-finite
  // numbers, or uses curves other than circular arcs.
  static bool Read(const std::wstring& json, MarkerShape* shape);

  // 1 point, 3 polyline, 4 polygon (the platform's geometry type codes); 0 when empty.
  int GeometryType() const { return type_; }
  bool HasNonLinearSegments() const;
  // The vertices as written: each part's start and every segment's end.
  std::vector<Point> Vertices() const;
  Envelope Extent() const;
  // The planar area of the rings (0 for other geometries).
  double Area() const;
  // The vertices after splitting every segment into pieces no longer than `maxLength`;
  // arc pieces end on the arc.
  std::vector<Point> Densified(double maxLength) const;

  bool operator==(const MarkerShape&) const = default;

 private:
  struct Segment {
    Point end;
    bool arc = false;
    Point centre;
    bool clockwise = false;
    bool operator==(const Segment&) const = default;
  };
  struct Part {
    Point start;
    std::vector<Segment> segments;
    bool operator==(const Part&) const = default;
  };
  // Points along a segment from `from`: `pieces` equal steps (the last one its end).
  static void Walk(const Point& from, const Segment& s, int pieces, std::vector<Point>* out);
  static double Length(const Point& from, const Segment& s);

  int type_ = 0;
  std::vector<Part> parts_;
};

// True when the geometry's densified vertices all keep the running mean distance from its
// envelope's centre within a thousandth of its width.
bool IsCircleShape(const MarkerShape* shape);
// True for a five-point polygon of straight sides whose area is its envelope's, with equal
// sides and its corners equally far from the centre.
bool IsSquareShape(const MarkerShape* shape);

}  // namespace ovra
