#include <gtest/gtest.h>

#include "LabelPlacer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using servimo::LabelPlacer;
using servimo::LabelRules;
using servimo::PointZone;
using Z = PointZone;

constexpr double kW = 40, kH = 10, kGap = 3;  // label size, marker half size plus offset

// The box of a point label at (x, y) in `zone`.
LabelRecord ZoneBox(double x, double y, PointZone zone) {
  int z = static_cast<int>(zone);
  int column = z == 0 || z == 3 || z == 5 ? -1 : (z == 1 || z == 6 ? 0 : 1), row = z <= 2 ? -1 : (z <= 4 ? 0 : 1);
  LabelRecord r;
  r.xmin = column < 0 ? x - kGap - kW : column == 0 ? x - kW / 2 : x + kGap;
  r.ymin = row < 0 ? y - kGap - kH : row == 0 ? y - kH / 2 : y + kGap;
  r.xmax = r.xmin + kW, r.ymax = r.ymin + kH;
  return r;
}

LabelPlacer::Request Point(const LabelRules& rules, std::string text, double x, double y, long long id = 0) {
  LabelPlacer::Request r;
  r.rules = &rules, r.text = std::move(text), r.featureId = id;
  r.width = kW, r.height = kH, r.x = x, r.y = y, r.markerHalfWidth = r.markerHalfHeight = 1;
  return r;
}

LabelPlacer::Request Area(LabelPlacer& placer, const LabelRules& rules, std::string text, const char* wkt, double w, long long id = 0) {
  LabelPlacer::Request r;
  r.rules = &rules, r.text = std::move(text), r.featureId = id, r.width = w, r.height = kH;
  GEOSWKTReader* reader = GEOSWKTReader_create_r(placer.Context());
  r.shape = GEOSWKTReader_read_r(placer.Context(), reader, wkt);
  GEOSWKTReader_destroy_r(placer.Context(), reader);
  return r;
}

const LabelRecord* Find(const std::vector<LabelRecord>& records, const std::string& text) {
  for (const LabelRecord& r : records)
    if (r.text == text) return &r;
  return nullptr;
}

bool SameBox(const LabelRecord& a, const LabelRecord& b) {
  return std::abs(a.xmin - b.xmin) < 1e-9 && std::abs(a.ymin - b.ymin) < 1e-9 && std::abs(a.xmax - b.xmax) < 1e-9 &&
         std::abs(a.ymax - b.ymax) < 1e-9;
}

// A line's label sits on the line, or beside it by the line offset: to the left of the
// line's direction on the image (y grows downward).
TEST(LabelPlacer, LineLabelsMoveOffTheLineByTheLineOffset) {
  const struct {
    const char* line;
    double offset, x, y;  // the label's centre
  } cases[] = {
      {"LINESTRING (100 200, 300 200)", 0, 200, 200},
      {"LINESTRING (100 200, 300 200)", 12, 200, 188},
      {"LINESTRING (300 200, 100 200)", 12, 200, 212},
      {"LINESTRING (200 100, 200 300)", -8, 192, 200},
  };
  for (const auto& c : cases) {
    LabelRules rules;
    rules.lineOffset = c.offset;
    LabelPlacer placer(WKSEnvelope{0, 0, 400, 400});
    placer.Add(Area(placer, rules, "road", c.line, kW));
    LabelResults results;
    placer.Place(&results);
    const LabelRecord* road = Find(results.placed, "road");
    ASSERT_TRUE(road) << c.line << " " << c.offset;
    EXPECT_NEAR(c.x, (road->xmin + road->xmax) / 2, 1e-6) << c.line << " " << c.offset;
    EXPECT_NEAR(c.y, (road->ymin + road->ymax) / 2, 1e-6) << c.line << " " << c.offset;
  }
}

// Each place of a class puts a line's label beside the line just clear of it, or on it,
// at its middle or near its start or end.
TEST(LabelPlacer, LineLabelsTakeTheClassPlaces) {
  using servimo::LinePlace;
  using S = servimo::LineSide;
  using T = servimo::LineStretch;
  const char* east = "LINESTRING (100 200, 300 200)";
  const char* west = "LINESTRING (300 200, 100 200)";
  const char* south = "LINESTRING (200 100, 200 300)";  // down the image
  const struct {
    const char* line;
    LinePlace place;
    double x, y;  // the label's centre
  } cases[] = {
      {east, {S::Above, T::Along}, 200, 193}, {east, {S::Below, T::Along}, 200, 207},
      {east, {S::Left, T::Along}, 200, 193},  {west, {S::Left, T::Along}, 200, 207},
      {west, {S::Right, T::Along}, 200, 193}, {south, {S::Left, T::Along}, 222, 200},
      {south, {S::Right, T::Along}, 178, 200}, {south, {S::Above, T::Along}, 200, 193},
      {east, {S::On, T::Start}, 120, 200},    {east, {S::On, T::End}, 280, 200},
      {west, {S::Above, T::Start}, 280, 193}, {south, {S::On, T::End}, 200, 280},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + std::to_string(int(c.place.side)) + " " + std::to_string(int(c.place.stretch)));
    LabelRules rules;
    rules.offset = 2, rules.linePlaces = {c.place};
    LabelPlacer placer(WKSEnvelope{0, 0, 400, 400});
    placer.Add(Area(placer, rules, "road", c.line, kW));
    LabelResults results;
    placer.Place(&results);
    const LabelRecord* road = Find(results.placed, "road");
    ASSERT_TRUE(road);
    EXPECT_NEAR(c.x, (road->xmin + road->xmax) / 2, 1e-6);
    EXPECT_NEAR(c.y, (road->ymin + road->ymax) / 2, 1e-6);
  }
}

// Text along a line turns with it (reading left to right, or upward when upright); text
// across it stands at right angles; the box is the one about the turned text.
TEST(LabelPlacer, LineTextTurnsAlongOrAcrossTheLine) {
  using servimo::LineText;
  using S = servimo::LineSide;
  using T = servimo::LineStretch;
  const double r2 = std::sqrt(2.0);
  const struct {
    const char* line;
    LineText text;
    S side;
    double angle, x, y, w, h;  // the text's angle and the box's centre and size
  } cases[] = {
      {"LINESTRING (100 300, 300 100)", LineText::Parallel, S::On, 45, 200, 200, (kW + kH) / r2, (kW + kH) / r2},
      {"LINESTRING (300 100, 100 300)", LineText::Parallel, S::On, 45, 200, 200, (kW + kH) / r2, (kW + kH) / r2},
      {"LINESTRING (100 200, 300 200)", LineText::Parallel, S::Above, 0, 200, 193, kW, kH},
      {"LINESTRING (200 100, 200 300)", LineText::Parallel, S::Left, 90, 207, 200, kH, kW},
      {"LINESTRING (200 100, 200 300)", LineText::Parallel, S::Above, 90, 200, 178, kH, kW},
      {"LINESTRING (100 200, 300 200)", LineText::Perpendicular, S::On, 90, 200, 200, kH, kW},
      {"LINESTRING (100 200, 300 200)", LineText::Horizontal, S::On, 0, 200, 200, kW, kH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + std::to_string(int(c.text)) + " " + std::to_string(int(c.side)));
    LabelRules rules;
    rules.offset = 2, rules.lineText = c.text, rules.linePlaces = {{c.side, T::Along}};
    LabelPlacer placer(WKSEnvelope{0, 0, 400, 400});
    placer.Add(Area(placer, rules, "road", c.line, kW));
    LabelResults results;
    const std::vector<LabelPlacer::Drawn> drawn = placer.Place(&results);
    ASSERT_EQ(1u, drawn.size());
    ASSERT_EQ(1u, results.placed.size());
    const LabelRecord& road = results.placed[0];
    EXPECT_NEAR(c.angle, drawn[0].angle, 1e-6);
    EXPECT_NEAR(c.x, drawn[0].x, 1e-6);
    EXPECT_NEAR(c.y, drawn[0].y, 1e-6);
    EXPECT_NEAR(c.x, (road.xmin + road.xmax) / 2, 1e-6);
    EXPECT_NEAR(c.y, (road.ymin + road.ymax) / 2, 1e-6);
    EXPECT_NEAR(c.w, road.xmax - road.xmin, 1e-6);
    EXPECT_NEAR(c.h, road.ymax - road.ymin, 1e-6);
  }
}

// A label whose middle place is taken moves along the line, on it or just clear of it, to
// the nearest free place.
TEST(LabelPlacer, LineLabelsMoveAlongTheLineAwayFromABlockedMiddle) {
  using S = servimo::LineSide;
  using T = servimo::LineStretch;
  const char* bent = "LINESTRING (0 200, 200 200, 300 100)";
  const struct {
    double blockX, blockY, blockHalf;  // a labelled point's marker
    std::vector<servimo::LinePlace> places;
    double minAway, maxAway;  // the label centre's distance from the middle
    bool onLine;
  } cases[] = {
      {50, 50, 10, {}, 0, 1e-3, true},          // nothing in the way: the middle
      {170.7, 200, 40, {}, 60, 70, true},       // a marker at the middle
      {170.7, 200, 40, {{S::Above, T::Along}}, 60, 70, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.blockX) + " " + std::to_string(c.places.size()));
    LabelRules rules, town;
    rules.linePlaces = c.places, town.zones = {Z::AboveRight}, town.priority = -1;
    LabelPlacer placer(WKSEnvelope{0, 0, 400, 400});
    auto marker = Point(town, "town", c.blockX, c.blockY);
    marker.markerHalfWidth = marker.markerHalfHeight = c.blockHalf;
    placer.Add(marker);
    placer.Add(Area(placer, rules, "road", bent, kW));
    LabelResults results;
    placer.Place(&results);
    const LabelRecord* road = Find(results.placed, "road");
    ASSERT_TRUE(road);
    const double cx = (road->xmin + road->xmax) / 2, cy = (road->ymin + road->ymax) / 2;
    // The middle of the line, 200 + 100√2 long, lies 100 + 50√2 along it.
    const double away = std::hypot(cx - (100 + 50 * std::sqrt(2.0)), cy - 200);
    EXPECT_GE(away, c.minAway);
    EXPECT_LE(away, c.maxAway);
    GEOSContextHandle_t g = placer.Context();
    GEOSWKTReader* reader = GEOSWKTReader_create_r(g);
    GEOSGeometry* line = GEOSWKTReader_read_r(g, reader, bent);
    GEOSGeometry* centre = GEOSGeom_createPointFromXY_r(g, cx, cy);
    double distance = -1;
    ASSERT_EQ(1, GEOSDistance_r(g, line, centre, &distance));
    GEOSGeom_destroy_r(g, line), GEOSGeom_destroy_r(g, centre), GEOSWKTReader_destroy_r(g, reader);
    if (c.onLine) {
      EXPECT_LT(distance, 1e-6);
    } else {
      EXPECT_NEAR(kH / 2, distance, 1e-6);  // above the straight stretch, just clear of it
    }
    // The label keeps off the marker.
    EXPECT_TRUE(road->xmax <= c.blockX - c.blockHalf || road->xmin >= c.blockX + c.blockHalf ||
                road->ymax <= c.blockY - c.blockHalf || road->ymin >= c.blockY + c.blockHalf);
  }
}

// A two-part line gets a label on its longest part or on each; joined, touching parts
// make one line labelled at its middle.
TEST(LabelPlacer, LinePartsGetTheLabelsTheClassAsks) {
  const struct {
    const char* wkt;
    bool largest, merge;
    std::vector<double> xs;  // the labels' centres, in placement order
  } cases[] = {
      {"MULTILINESTRING ((0 100, 100 100), (200 100, 350 100))", true, false, {275}},
      {"MULTILINESTRING ((0 100, 100 100), (200 100, 350 100))", false, false, {50, 275}},
      {"MULTILINESTRING ((0 100, 100 100), (100 100, 350 100))", true, false, {225}},
      {"MULTILINESTRING ((0 100, 100 100), (100 100, 350 100))", true, true, {175}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.wkt) + (c.largest ? " largest" : " each") + (c.merge ? " merged" : ""));
    LabelRules rules;
    rules.largestLinePart = c.largest, rules.mergeLines = c.merge;
    LabelPlacer placer(WKSEnvelope{0, 0, 400, 400});
    placer.Add(Area(placer, rules, "road", c.wkt, kW));
    LabelResults results;
    placer.Place(&results);
    std::vector<double> xs;
    for (const LabelRecord& r : results.placed) xs.push_back((r.xmin + r.xmax) / 2);
    std::sort(xs.begin(), xs.end());
    ASSERT_EQ(c.xs.size(), xs.size());
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(c.xs[i], xs[i], 1e-6);
  }
}

TEST(LabelPlacer, ZonesFollowTheirRanks) {
  struct Case {
    long ranks[8];  // above left ... below right
    std::vector<PointZone> zones;
  } cases[] = {
      {{2, 2, 1, 3, 2, 3, 3, 2}, {Z::AboveRight, Z::CenterRight, Z::AboveCenter, Z::BelowRight, Z::AboveLeft, Z::CenterLeft, Z::BelowCenter, Z::BelowLeft}},
      {{1, 0, 0, 0, 0, 0, 0, 2}, {Z::AboveLeft, Z::BelowRight}},
      {{0, 0, 0, 0, 0, 0, 3, 0}, {Z::BelowCenter}},
      {{0, 0, 0, 0, 0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.zones, servimo::ZonesByRank(c.ranks));
}

TEST(LabelPlacer, PointLabelTakesTheFirstFreeZone) {
  const std::vector<PointZone> order = {Z::AboveRight, Z::CenterRight, Z::AboveCenter, Z::BelowRight, Z::AboveLeft};
  // Labels of a class placed first block the first `blocked` zones.
  for (size_t blocked = 0; blocked <= order.size(); ++blocked) {
    SCOPED_TRACE(blocked);
    LabelRules first, second;
    first.priority = 1, first.zones = {Z::AboveRight}, first.offset = 0, first.overlap = true;
    second.priority = 2, second.zones = order, second.offset = kGap - 1;
    LabelPlacer placer(WKSEnvelope{0, 0, 400, 400});
    placer.Add(Point(second, "city", 200, 200));
    // A small label at the middle of each blocked zone.
    for (size_t k = 0; k < blocked; ++k) {
      LabelRecord box = ZoneBox(200, 200, order[k]);
      double cx = (box.xmin + box.xmax) / 2, cy = (box.ymin + box.ymax) / 2;
      auto obstacle = Point(first, "obstacle" + std::to_string(k), cx - 1, cy + 1);
      obstacle.width = obstacle.height = 2, obstacle.markerHalfWidth = obstacle.markerHalfHeight = 0;
      placer.Add(obstacle);
    }
    LabelResults results;
    placer.Place(&results);
    EXPECT_EQ(blocked, results.placed.size() - (blocked < order.size()));
    const LabelRecord* city = Find(results.placed, "city");
    if (blocked < order.size()) {
      ASSERT_TRUE(city);
      EXPECT_TRUE(SameBox(ZoneBox(200, 200, order[blocked]), *city));
    } else {
      ASSERT_TRUE(Find(results.dropped, "city"));
      EXPECT_EQ("collision", Find(results.dropped, "city")->reason);
    }
  }
}

TEST(LabelPlacer, MarkersKeepOtherLabelsOff) {
  LabelRules rules;
  rules.zones = {Z::AboveRight, Z::BelowRight}, rules.offset = kGap - 1;
  LabelPlacer placer(WKSEnvelope{0, 0, 400, 400});
  // The second city's marker lies in the first city's first zone.
  LabelRecord first = ZoneBox(200, 200, Z::AboveRight);
  placer.Add(Point(rules, "first", 200, 200, 1));
  auto second = Point(rules, "second", (first.xmin + first.xmax) / 2, (first.ymin + first.ymax) / 2, 2);
  second.x += 0.5;  // its own first zone stays clear of the first city's
  placer.Add(second);
  LabelResults results;
  placer.Place(&results);
  ASSERT_EQ(2u, results.placed.size());
  EXPECT_TRUE(SameBox(ZoneBox(200, 200, Z::BelowRight), *Find(results.placed, "first")));
}

TEST(LabelPlacer, ImageEdgeMovesOrDropsLabels) {
  struct Case {
    double x, y;
    bool cutByEdge;
    PointZone expected;
    bool placed;
  } cases[] = {
      {200, 200, false, Z::AboveRight, true},   // room everywhere
      {380, 200, false, Z::AboveCenter, true},  // no room on the right
      {200, 5, false, Z::CenterRight, true},    // no room above
      {380, 5, false, Z::AboveRight, false},    // no room on the right or above
      {380, 5, true, Z::AboveRight, true},      // the class lets the edge cut it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    LabelRules rules;
    rules.zones = {Z::AboveRight, Z::CenterRight, Z::AboveCenter}, rules.offset = kGap - 1, rules.cutByEdge = c.cutByEdge;
    LabelPlacer placer(WKSEnvelope{0, 0, 400, 400});
    placer.Add(Point(rules, "city", c.x, c.y));
    LabelResults results;
    auto drawn = placer.Place(&results);
    ASSERT_EQ(c.placed, results.placed.size() == 1);
    ASSERT_EQ(c.placed ? 1u : 0u, drawn.size());
    if (c.placed) {
      EXPECT_TRUE(SameBox(ZoneBox(c.x, c.y, c.expected), results.placed[0]));
    } else {
      EXPECT_EQ("edge", results.dropped.at(0).reason);
    }
  }
}

TEST(LabelPlacer, PolygonLabelsStayInsideAsTheClassAsks) {
  struct Case {
    const char* wkt;
    double width, share;
    const char* reason;  // null: placed
  } cases[] = {
      {"POLYGON((0 0,100 0,100 40,0 40,0 0))", 60, 0.9, nullptr},
      {"POLYGON((0 0,20 0,20 20,0 20,0 0))", 60, 0.9, "outside"},
      {"POLYGON((0 0,20 0,20 20,0 20,0 0))", 60, 0.5, "outside"},
      {"POLYGON((0 0,40 0,40 20,0 20,0 0))", 60, 0.5, nullptr},
      {"POLYGON((0 0,20 0,20 20,0 20,0 0))", 60, 0.0, nullptr},
      {"POLYGON((0 0,100 0,100 4,0 4,0 0))", 30, 0.9, "does not fit"},
      // An L: the circle's centre is in the tall arm, where the wide label cannot fit;
      // it moves until it lies inside.
      {"POLYGON((0 0,30 0,30 70,100 70,100 90,0 90,0 0))", 60, 0.9, nullptr},
      // A frame whose hole takes the middle: the label lies in its wide bottom side.
      {"POLYGON((0 0,100 0,100 100,0 100,0 0),(10 10,90 10,90 75,10 75,10 10))", 60, 0.9, nullptr},
      // Sides too narrow everywhere: over the hole it would fit, so it must not count.
      {"POLYGON((0 0,100 0,100 100,0 100,0 0),(8 8,92 8,92 92,8 92,8 8))", 60, 0.9, "outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wkt) + " " + std::to_string(c.share));
    LabelRules rules;
    rules.insideShare = c.share;
    LabelPlacer placer(WKSEnvelope{-50, -50, 200, 200});
    placer.Add(Area(placer, rules, "land", c.wkt, c.width));
    LabelResults results;
    placer.Place(&results);
    if (!c.reason) {
      ASSERT_EQ(1u, results.placed.size());
      const LabelRecord& r = results.placed[0];
      EXPECT_NEAR(c.width, r.xmax - r.xmin, 1e-9);
    } else {
      ASSERT_EQ(1u, results.dropped.size());
      EXPECT_EQ(c.reason, results.dropped[0].reason);
    }
  }
}

TEST(LabelPlacer, PriorityThenSizeDecideWhoIsPlaced) {
  // Two overlapping squares whose labels collide wherever they go.
  const char* small = "POLYGON((0 0,30 0,30 30,0 30,0 0))";
  const char* large = "POLYGON((0 0,40 0,40 40,0 40,0 0))";
  struct Case {
    long smallPriority, largePriority;
    const char* winner;
  } cases[] = {{1, 1, "large"}, {1, 2, "small"}, {2, 1, "large"}};  // equal priorities: one class
  for (const Case& c : cases) {
    LabelRules a, b;
    a.priority = c.smallPriority, b.priority = c.largePriority, a.order = 1, b.order = 2;
    a.insideShare = b.insideShare = 0;
    // Labels too tall and wide to get out of each other's way in the image.
    LabelPlacer placer(WKSEnvelope{-500, -60, 500, 110});
    for (auto r : {Area(placer, a, "small", small, 900), Area(placer, c.smallPriority == c.largePriority ? a : b, "large", large, 900)}) {
      r.height = 100;
      placer.Add(r);
    }
    LabelResults results;
    placer.Place(&results);
    ASSERT_EQ(1u, results.placed.size());
    EXPECT_EQ(c.winner, results.placed[0].text);
    EXPECT_EQ("collision", results.dropped.at(0).reason);
  }
}

TEST(LabelPlacer, DuplicatesAreRemovedAsTheClassSays) {
  struct Case {
    bool remove;
    double distance, apart;
    size_t placed;
  } cases[] = {{false, 0, 100, 2}, {true, 0, 300, 1}, {true, 50, 100, 2}, {true, 150, 100, 1}};
  for (const Case& c : cases) {
    LabelRules rules;
    rules.zones = {Z::AboveRight}, rules.removeDuplicates = c.remove, rules.duplicateDistance = c.distance;
    LabelPlacer placer(WKSEnvelope{0, 0, 1000, 1000});
    placer.Add(Point(rules, "twin", 100, 100, 1));
    placer.Add(Point(rules, "twin", 100 + c.apart, 100, 2));
    LabelResults results;
    placer.Place(&results);
    EXPECT_EQ(c.placed, results.placed.size());
    if (c.placed == 1) {
      EXPECT_EQ("duplicate", results.dropped.at(0).reason);
    }
  }
}

TEST(LabelPlacer, LeftOutLayersLeaveNoLabels) {
  LabelRules rules;
  rules.zones = {Z::AboveRight};
  LabelPlacer placer(WKSEnvelope{0, 0, 1000, 1000});
  placer.Add(Point(rules, "kept", 100, 100));
  placer.Add(Area(placer, rules, "gone", "POLYGON((0 0,30 0,30 30,0 30,0 0))", 10));
  placer.Truncate(1);
  LabelResults results;
  placer.Place(&results);
  ASSERT_EQ(1u, results.placed.size());
  EXPECT_EQ("kept", results.placed[0].text);
  EXPECT_TRUE(results.dropped.empty());
}

}  // namespace

// Invalid areas (parts that overlap after thinning, rings that cross themselves) are
// labelled inside their land as GEOS repairs it.
TEST(LabelPlacer, InvalidAreasAreLabelledInsideTheirRepairedLand) {
  const char* cases[] = {
      // Valid parts that overlap: only the whole is invalid.
      "MULTIPOLYGON(((0 0,100 0,100 40,0 40,0 0)),((90 30,110 30,110 50,90 50,90 30)))",
      // A ring that crosses itself: two lobes of one part.
      "POLYGON((0 0,100 40,100 0,0 40,0 0))",
      // A bow-tie part beside a plain island, the island too small for the text.
      "MULTIPOLYGON(((0 0,160 60,160 0,0 60,0 0)),((200 0,210 0,210 10,200 10,200 0)))",
  };
  for (const char* wkt : cases) {
    SCOPED_TRACE(wkt);
    LabelRules rules;
    rules.insideShare = 0.9;
    LabelPlacer placer(WKSEnvelope{-50, -50, 300, 200});
    placer.Add(Area(placer, rules, "land", wkt, 20));
    LabelResults results;
    placer.Place(&results);
    ASSERT_EQ(1u, results.placed.size());
    const LabelRecord& r = results.placed[0];
    GEOSContextHandle_t c = placer.Context();
    GEOSWKTReader* reader = GEOSWKTReader_create_r(c);
    GEOSGeometry* shape = GEOSWKTReader_read_r(c, reader, wkt);
    GEOSWKTReader_destroy_r(c, reader);
    ASSERT_NE(nullptr, shape);
    GEOSGeometry* land = GEOSMakeValid_r(c, shape);
    GEOSGeometry* inside = land ? GEOSClipByRect_r(c, land, r.xmin, r.ymin, r.xmax, r.ymax) : nullptr;
    double area = 0;
    ASSERT_TRUE(inside && GEOSArea_r(c, inside, &area) == 1);
    EXPECT_GE(area, 0.9 * (r.xmax - r.xmin) * (r.ymax - r.ymin) - 1e-9);
    for (GEOSGeometry* g : {shape, land, inside}) GEOSGeom_destroy_r(c, g);
  }
}
