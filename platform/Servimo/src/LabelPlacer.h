// Places labels after every layer is drawn: label classes by priority, larger features
// first within a class, each label at the first candidate position that is free (of
// other labels and of point markers), inside the image and (as its class asks) inside
// its polygon.
#pragma once

#include <Krgapi/KRGCanvas.h>
#include <Servimo/LabelResults.h>
#include <Servimo/WKSEnvelope.h>
#include <geos_c.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace servimo {

// Positions around a point marker.
enum class PointZone { AboveLeft, AboveCenter, AboveRight, CenterLeft, CenterRight, BelowLeft, BelowCenter, BelowRight };

// Where a line label is tried: beside the line (above or below on the image, left or
// right of the line's direction) or on it, anywhere along it or near its start or end.
enum class LineSide { Above, Below, Left, Right, On };
enum class LineStretch { Along, Start, End };
// How a line label's text lies: level, along the line (straight, or bent with it glyph
// by glyph), or across it.
enum class LineText { Horizontal, Parallel, Curved, Perpendicular };
struct LinePlace {
  LineSide side = LineSide::On;
  LineStretch stretch = LineStretch::Along;
};

// A label class's placement rules.
struct LabelRules {
  std::wstring name;
  long priority = 0;        // lower places first
  int order = 0;            // the class's place in the drawing, for equal priorities
  // The share of a polygon label's box that must lie in its polygon: 0.9 keeps it
  // inside, 0.5 lets it overrun the edge about its centre, 0 places it anywhere.
  double insideShare = 0.9;
  bool overlap = false;     // may overlap other labels
  bool cutByEdge = false;   // may be cut by the image's edge
  bool largestPart = true;      // one label on a polygon's largest part, else one per part
  bool largestLinePart = true;  // the same for lines: the longest part
  bool mergeLines = false;      // a line's touching parts are labelled as one line
  bool removeDuplicates = false;
  bool pointDuplicates = true;  // the removal also holds for point labels
  double duplicateDistance = 0;       // pixels; 0: anywhere in the image
  std::vector<PointZone> zones;       // point positions in the order tried
  double offset = 0;                  // pixels between a marker and its label
  double lineOffset = 0;              // pixels from a line to its label's centre, + to the left
  std::vector<LinePlace> linePlaces;  // in the order tried; empty: on the line, anywhere along
  LineText lineText = LineText::Horizontal;
};

// Point zones ordered by rank (1 first, 0 not used); equal ranks keep the order
// right before left, above before below.
std::vector<PointZone> ZonesByRank(const long ranks[8]);

class LabelPlacer {
 public:
  // `shown`: the pixel box the image shows.
  explicit LabelPlacer(const WKSEnvelope& shown);
  ~LabelPlacer();
  LabelPlacer(const LabelPlacer&) = delete;
  LabelPlacer& operator=(const LabelPlacer&) = delete;

  GEOSContextHandle_t Context() const { return context_; }

  struct Request {
    const LabelRules* rules = nullptr;
    long layerId = -1;
    long long featureId = -1;
    std::string text;
    KRG::TextStyle style;
    double width = 0, height = 0;  // the measured text, pixels
    // The text is measured when the labels are placed (`width` and `height` then set):
    // measuring them together, not between the drawing of their features, keeps the
    // text engine's code and caches warm.
    bool measure = false;
    // A point label: the marker's anchor and half extent, pixels.
    double x = 0, y = 0, markerHalfWidth = 0, markerHalfHeight = 0;
    // A line or polygon label: its shape in pixels (the placer takes it).
    GEOSGeometry* shape = nullptr;
    bool thinned = false;  // the shape's vertices are already half a pixel apart
  };
  void Add(Request request);
  size_t Count() const { return requests_.size(); }
  // Forgets the requests added after the first `count` (a layer left out).
  void Truncate(size_t count);

  // One character of a label bent along its line: its centre and angle.
  struct Glyph {
    std::string text;
    double x, y, angle;
  };
  struct Drawn {
    std::string text;
    double x, y;  // the text's centre
    KRG::TextStyle style;
    double angle = 0;  // degrees counter-clockwise
    std::vector<Glyph> glyphs;  // a bent label's characters, drawn in place of the text
  };
  // Places every request; the labels to draw, in order, and the records of all.
  std::vector<Drawn> Place(LabelResults* results);

 private:
  // The pixel box a label takes (of its turned text, the box about it) and its text's angle.
  struct Box {
    double x0, y0, x1, y1;
    double angle = 0;  // degrees counter-clockwise
    std::shared_ptr<std::vector<Glyph>> glyphs = nullptr;  // a bent label's characters
  };
  struct Pending {
    Request request;
    double size = 0;  // area or length, pixels
    size_t index = 0;
  };
  std::vector<Box> Candidates(const Pending& pending, const GEOSGeometry* part) const;
  // `part` gives the polygon (or its piece about the box) that the box is clipped by.
  bool Inside(const GEOSPreparedGeometry* prepared, const std::function<const GEOSGeometry*()>& part, const Box& box,
              double share) const;

  GEOSContextHandle_t context_;
  WKSEnvelope shown_;
  std::vector<Pending> requests_;
};

}  // namespace servimo
