/*
 * Checks that a stash object takes an offset shared by the marker layers out of a point symbol
 * while it lives, and puts it back when it goes. Each case reads the offsets before, during and
 * after the stash's scope.
 */
#include <gtest/gtest.h>

#include "DrawingTestSupport.h"
#include "drawing/MarkerOffsetStash.h"

namespace {

std::string Marker(double x, double y) {
  return R"({"type":"CIMVectorMarker","size":8,"offsetX":)" + std::to_string(x) + R"(,"offsetY":)" + std::to_string(y) +
         "}";
}

std::pair<double, double> OffsetOf(ICIMSymbol* symbol, LONG index) {
  auto marker = drawing_test::Layer(symbol, index).As<ICIMMarker>();
  // -99 is used by none of the cases, so a getter that writes nothing is not mistaken for a zero
  // offset.
  double x = -99, y = -99;
  EXPECT_TRUE(marker);
  if (marker) marker->get_OffsetX(&x), marker->get_OffsetY(&y);
  return {x, y};
}

}  // namespace

// Offsets that differ in y alone, (2,3) and (2,4), are not common and stay in place. A layer that
// is no marker also rules out a common offset.
TEST(MarkerOffsetStash, CommonOffsetMovesToTheStashAndBack) {
  struct Case {
    std::string layers;
    bool common;
    double x, y;
    std::pair<double, double> during;  // layer 0's offset while the stash lives
  } cases[] = {
      {Marker(2, 3) + "," + Marker(2, 3), true, 2, 3, {0, 0}},
      {Marker(2, 3) + "," + Marker(2, 4), false, 2, 3, {2, 3}},
      {R"({"type":"CIMSolidFill"},)" + Marker(2, 3), false, 0, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    auto symbol = drawing_test::FromJSON(R"({"type":"CIMPointSymbol","symbolLayers":[)" + c.layers + "]}");
    auto point = symbol.As<ICIMPointSymbol>();
    // Layer 1 is a marker in each case, whereas layer 0 may be a fill. The inner scope then ends
    // the stash, so the last check sees the restored offset.
    const auto before = OffsetOf(symbol, 1);
    {
      MarkerOffsetStash stash(point);
      EXPECT_EQ(c.common, stash.HasCommonOffset()) << c.layers;
      if (c.common) {
        EXPECT_EQ(c.x, stash.XOffset());
        EXPECT_EQ(c.y, stash.YOffset());
      }
      if (drawing_test::Layer(symbol, 0).As<ICIMMarker>()) {
        EXPECT_EQ(c.during, OffsetOf(symbol, 0)) << c.layers;
      }
      EXPECT_EQ(c.common ? std::make_pair(0.0, 0.0) : OffsetOf(symbol, 1), OffsetOf(symbol, 1));
    }
    EXPECT_EQ(before, OffsetOf(symbol, 1)) << c.layers;
  }
}

// With nothing to disagree, the offset counts as common, and it is zero for a null symbol.
TEST(MarkerOffsetStash, NoSymbolOrNoLayers) {
  MarkerOffsetStash none(nullptr);
  EXPECT_TRUE(none.HasCommonOffset());
  EXPECT_EQ(0.0, none.XOffset());
  auto empty = drawing_test::FromJSON<ICIMPointSymbol>(R"({"type":"CIMPointSymbol"})");
  MarkerOffsetStash stash(empty);
  EXPECT_TRUE(stash.HasCommonOffset());
}
