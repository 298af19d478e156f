// What a renderer's visual variables, its background and its point symbols on areas draw:
// colours along the ramp, marker sizes and angles, transparency, proportional symbols,
// class breaks by size and unclassed colours, checked on the decoded pixels against the
// countries' values and inner points read with OGR.
#include "RendererDrawing.h"

namespace {

using namespace rendererdrawing;
using VisualVariableDrawing = RendererDrawing;

// Both renderers carry the same colour variable, so a single expected colour per country serves
// both, and the grey of the symbol itself must not show at the inner points.
TEST_F(VisualVariableDrawing, ColourVariablesTakeTheRampsColourForEachValue) {
  const std::string colorInfo = R"({"type": "CIMColorVisualVariable", "field": "pop_est", "minValue": 0,
      "maxValue": 200000000, "colorRamp": )" + kRedToBlue + "}";
  // In the class breaks case the upper bound of 1000 lies far below the countries' populations, so
  // colours there show that the bound does not keep features from being drawn.
  struct Case {
    const char* what;
    std::string renderer;
  } cases[] = {
      {"a simple renderer", Simple(Fill(kGrey), colorInfo)},
      // An unclassed colour renderer's one class spans every value.
      {"an unclassed class breaks renderer", R"({"type": "CIMClassBreaksRenderer", "field": "pop_est", "classBreakType": 2,
          "breaks": [{"type": "CIMClassBreak", "upperBound": 1000, "symbol": )" + Fill(kGrey) + R"(}],
          "visualVariables": [)" + colorInfo + "]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Picture picture = DrawOk(c.renderer, L"name IN ('France', 'Iceland', 'China')");
    // Without pixels there is nothing to look up. The loop goes on instead of asserting, so a
    // failure of one renderer still lets the next one be tested.
    if (picture.pixels.empty()) continue;
    for (const char* name : {"France", "Iceland", "China"}) {
      SCOPED_TRACE(name);
      const Country country = ReadCountry(name);
      // The position on the ramp is the population's share of maxValue, held within 0 and 1. With
      // 50 million people t is 0.25 and the expected colour is (191, 0, 64); from 200 million on
      // it stays pure blue.
      const double t = std::clamp(country.population / 2e8, 0.0, 1.0);
      const Rgb expected{int(std::lround(255 * (1 - t))), 0, int(std::lround(255 * t))};
      const Rgb got = picture.AtLonLat(country.lon, country.lat);
      EXPECT_TRUE(Near(got, expected, 3)) << got.r << "," << got.g << "," << got.b;
    }
  }
}

// Each case pairs a renderer with the size in points that it should give a population. The two
// formulas agree at the ends, 4 and 40 points, but not between them: 50 million people give 22
// points by the size variable and about 21.8 by the proportional renderer, whose range starts at 1
// million.
TEST_F(VisualVariableDrawing, SizeVariablesAndProportionalSymbolsSizeTheMarkersAtTheAreasInnerPoints) {
  // Sizes from 4 points (no people) to 40 (100 million and more).
  const std::string sized = Simple(Marker(10, kRed), R"({"type": "CIMSizeVisualVariable", "field": "pop_est",
      "minSize": 4, "maxSize": 40, "minValue": 0, "maxValue": 100000000})");
  // A 4 point symbol over 1 to 100 million people grows to 4 x sqrt(100) = 40 points, over
  // a grey background.
  const std::string proportional = R"({"type": "CIMProportionalRenderer", "field": "pop_est", "minDataValue": 1000000,
      "maxDataValue": 100000000, "symbol": )" + Marker(4, kRed) + R"(, "backgroundSymbol": )" + Fill(kGrey) + "}";
  struct Case {
    const char* what;
    std::string renderer;
    // A plain function pointer is enough because the lambdas capture nothing. For the proportional
    // renderer the square root only sets the largest size; between the two ends the size is
    // expected to grow linearly with the population.
    double (*size)(double population);
    bool background;
  } cases[] = {
      {"a size variable", sized, [](double p) { return 4 + 36 * std::min(p / 1e8, 1.0); }, false},
      {"a proportional renderer", proportional,
       [](double p) { return 4 + 36 * std::clamp((p - 1e6) / 99e6, 0.0, 1.0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Picture picture = DrawOk(c.renderer, L"name IN ('France', 'Mongolia', 'Brazil')");
    if (picture.pixels.empty()) continue;
    for (const char* name : {"France", "Mongolia", "Brazil"}) {
      SCOPED_TRACE(name);
      const Country country = ReadCountry(name);
      const int side = Pixels(c.size(country.population));
      // Only red is measured, so the grey background that the proportional renderer puts around
      // the marker does not add to its width or height.
      const auto [w, h] = picture.Extent(Picture::X(country.lon), Picture::Y(country.lat), 60, kRed);
      EXPECT_NEAR(side, w, 2);
      EXPECT_NEAR(side, h, 2);
    }
    // Beside the marker, inside Brazil: the background, or nothing.
    EXPECT_EQ(c.background ? kGrey : kBackground, picture.AtLonLat(-60, -5));
  }
}

// The class is picked by population: Mongolia stays under the first bound of 10 million and gets
// the 8 point marker, Brazil lies above it and gets the 30 point one.
TEST_F(VisualVariableDrawing, ClassBreaksBySizeDrawTheirMarkersOnTheAreasOverTheBackground) {
  const std::string renderer = R"({"type": "CIMClassBreaksRenderer", "field": "pop_est", "classBreakType": 1,
      "minimumBreak": 0, "breaks": [{"type": "CIMClassBreak", "upperBound": 10000000, "symbol": )" + Marker(8, kRed) +
                               R"(}, {"type": "CIMClassBreak", "upperBound": 1e10, "symbol": )" + Marker(30, kRed) +
                               R"(}], "backgroundSymbol": )" + Fill(kGrey) + "}";
  const Picture picture = DrawOk(renderer, L"name IN ('Mongolia', 'Brazil')");
  ASSERT_FALSE(picture.pixels.empty());
  // Both sizes are written as doubles because the elements of a braced list in a range for must
  // have one common type; an 8 beside a 30.0 would not compile.
  for (const auto& [name, size] : {std::pair{"Mongolia", 8.0}, std::pair{"Brazil", 30.0}}) {
    SCOPED_TRACE(name);
    const Country country = ReadCountry(name);
    const auto [w, h] = picture.Extent(Picture::X(country.lon), Picture::Y(country.lat), 60, kRed);
    EXPECT_NEAR(Pixels(size), w, 2);
    EXPECT_NEAR(Pixels(size), h, 2);
  }
  // One point in each country, away from its marker, shows that the background is drawn for
  // features of both classes and not just for one.
  EXPECT_EQ(kGrey, picture.AtLonLat(-60, -5));
  EXPECT_EQ(kGrey, picture.AtLonLat(95, 47.5));
  // Classes that fill the areas draw no background under them: half transparent red over
  // the map's background.
  const std::string fills = R"({"type": "CIMClassBreaksRenderer", "field": "pop_est", "classBreakType": 0,
      "breaks": [{"type": "CIMClassBreak", "upperBound": 1e10, "symbol": {"type": "CIMSymbolReference", "symbol":
      {"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor",
      "values": [255, 0, 0, 50]}}]}}}], "backgroundSymbol": )" + Fill(kGrey) + "}";
  const Picture filled = DrawOk(fills, L"name = 'Brazil'");
  ASSERT_FALSE(filled.pixels.empty());
  // Half of red 255 and half of the background's 253 make 254, and half of 253 alone makes about
  // 126 for green and blue. A grey fill underneath would shift these values.
  EXPECT_TRUE(Near(filled.AtLonLat(-60, -5), Rgb{254, 126, 126}, 3));
}

// Sizes in real-world units: the value is the marker's diameter on the ground. In
// degrees (unit 11) on the world at four pixels a degree, a size class of 3 is 12 pixels.
TEST_F(VisualVariableDrawing, RealWorldSizesDrawTheValueOnTheGround) {
  // The variable has no size or value limits, so the field's value is used directly with its unit,
  // and the marker's own 10 points must not matter.
  const Picture picture = DrawOk(Simple(Marker(10, kRed), R"({"type": "CIMSizeVisualVariable", "field": "size_class",
      "valueUnit": 11})"), L"name IN ('Mongolia', 'Brazil')");
  ASSERT_FALSE(picture.pixels.empty());
  // At four pixels a degree, Mongolia's 4 pixels stand for a size class of 1. The tolerance is one
  // pixel here, since two would be half of the smaller marker.
  for (const auto& [name, pixels] : {std::pair{"Mongolia", 4}, std::pair{"Brazil", 12}}) {
    SCOPED_TRACE(name);
    const Country country = ReadCountry(name);
    const auto [w, h] = picture.Extent(Picture::X(country.lon), Picture::Y(country.lat), 60, kRed);
    EXPECT_NEAR(pixels, w, 1);
    EXPECT_NEAR(pixels, h, 1);
  }
}

// A size variable with the target "outline" widens an area's outline: Brazil's, at 10
// points, takes about ten times the pixels of its own 1 point outline.
TEST_F(VisualVariableDrawing, OutlineSizeVariablesWidenTheOutline) {
  // The symbol has a stroke and no fill, so red pixels can come from the outline alone.
  const std::string outline = R"({"type": "CIMSymbolReference", "symbol": {"type": "CIMPolygonSymbol", "symbolLayers":
      [{"type": "CIMSolidStroke", "enable": true, "width": 1, "color": )" + Color(kRed) + "}]}}";
  // Counts red over the whole picture, which works because the where clause leaves Brazil as the
  // one feature. Edge pixels blended with the background by more than the tolerance of 8 are not
  // counted, so the counts follow the width only roughly.
  const auto red = [](const Picture& picture) {
    return std::count_if(picture.pixels.begin(), picture.pixels.end(), [](const Rgb& p) { return Near(p, kRed, 8); });
  };
  const Picture own = DrawOk(Simple(outline, ""), L"name = 'Brazil'");
  // Brazil has more than 100 million people, so its outline reaches the full maxSize of 10 points.
  const Picture wide = DrawOk(Simple(outline, R"({"type": "CIMSizeVisualVariable", "field": "pop_est", "target": "outline",
      "minSize": 1, "maxSize": 10, "minValue": 0, "maxValue": 100000000})"), L"name = 'Brazil'");
  // The count is the divisor of both ratios below, so the test stops here if the thin outline was
  // not drawn; a handful of pixels would also make the ratio meaningless.
  ASSERT_GT(red(own), 100);
  EXPECT_GT(double(red(wide)) / double(red(own)), 6.0);
  EXPECT_LT(double(red(wide)) / double(red(own)), 14.0);
}

TEST_F(VisualVariableDrawing, RotationVariablesTurnTheMarkersByTheirValues) {
  // A bar 30 points high turned by the GDP's value: clockwise from north, or anticlockwise
  // from east.
  for (const auto& [type, geographic] : {std::pair{0, true}, std::pair{1, false}}) {
    SCOPED_TRACE(type);
    const std::string renderer = Simple(Marker(30, kRed, true), R"({"type": "CIMRotationVisualVariable",
        "visualVariableInfoZ": {"type": "CIMVisualVariableInfo", "field": "gdp_md_est"}, "rotationTypeZ": )" +
                                                                       std::to_string(type) + "}");
    const Picture picture = DrawOk(renderer, L"name IN ('Mongolia', 'Chad')");
    if (picture.pixels.empty()) continue;
    for (const char* name : {"Mongolia", "Chad"}) {
      SCOPED_TRACE(name);
      const Country country = ReadCountry(name);
      // The bar stands at 90 degrees unturned.
      const double turned = geographic ? 90 - country.gdp : country.gdp;
      // A bar looks the same after half a turn, so the angle is folded into 0 to 180. The inner
      // fmod keeps the sign of its argument, hence the added 180: a GDP value of 300 read from
      // north gives -210, then -30, then 150.
      const double expected = std::fmod(std::fmod(turned, 180) + 180, 180);
      const double got = picture.Axis(Picture::X(country.lon), Picture::Y(country.lat), 40, kRed);
      // The remainder takes the shorter way round the half circle, so a measured 179 against an
      // expected 1 counts as 2 degrees off and not as 178.
      const double off = std::fabs(std::remainder(got - expected, 180));
      EXPECT_LT(off, 3) << got << " for " << expected;
    }
  }
}

TEST_F(VisualVariableDrawing, TransparencyVariablesFadeTheSymbolByTheirStops) {
  // No transparency without people, 80 % at 100 million and more.
  const std::string renderer = Simple(Fill(kRed), R"({"type": "CIMTransparencyVisualVariable", "field": "pop_est",
      "dataValues": [0, 100000000], "transparencyValues": [0, 80]})");
  const Picture picture = DrawOk(renderer, L"name IN ('France', 'Iceland', 'Brazil')");
  ASSERT_FALSE(picture.pixels.empty());
  for (const char* name : {"France", "Iceland", "Brazil"}) {
    SCOPED_TRACE(name);
    const Country country = ReadCountry(name);
    // Transparency runs linearly between the stops and stays at 80 % above the last one. At 50
    // million people it is 40 %, so the opacity is 0.6 and the expected colour is (254, 101, 101).
    const double opacity = 1 - 0.8 * std::min(country.population / 1e8, 1.0);
    // The background's 253 is nearly the red channel's 255, so red hardly moves; green and blue
    // carry the check.
    const Rgb expected{int(std::lround(255 * opacity + 253 * (1 - opacity))), int(std::lround(253 * (1 - opacity))),
                       int(std::lround(253 * (1 - opacity)))};
    const Rgb got = picture.AtLonLat(country.lon, country.lat);
    EXPECT_TRUE(Near(got, expected, 3)) << got.r << "," << got.g << "," << got.b;
  }
}

// The cases are a missing field, a missing field inside an expression, and a function call on a
// field that does exist, so in the last one the call itself must cause the failure.
TEST_F(VisualVariableDrawing, VariablesThatCannotBeDrawnFailTheLayer) {
  for (const std::string& variable :
       {std::string(R"({"type": "CIMColorVisualVariable", "field": "no_such_field", "minValue": 0, "maxValue": 1,
            "colorRamp": )") + kRedToBlue + "}",
        std::string(R"({"type": "CIMSizeVisualVariable", "valueExpressionInfo": {"type": "CIMExpressionInfo",
            "expression": "$feature.no_such_field / 2"}, "minSize": 1, "maxSize": 9, "minValue": 0, "maxValue": 9})"),
        std::string(R"x({"type": "CIMSizeVisualVariable", "valueExpressionInfo": {"type": "CIMExpressionInfo",
            "expression": "Round($feature.pop_est)"}, "minSize": 1, "maxSize": 9, "minValue": 0, "maxValue": 9})x")}) {
    // Starts as success, so a Draw that left the result untouched would fail the check below.
    HRESULT hr = S_OK;
    Draw(Simple(Marker(10, kRed), variable), L"", &hr);
    EXPECT_TRUE(FAILED(hr)) << variable;
  }
}

// The expressions cover field access by brackets, by dot and by square bracket name, a return
// statement with its semicolon, and arithmetic with a nested unary minus.
TEST_F(VisualVariableDrawing, ExpressionsOfFieldsAreEvaluatedForEachFeature) {
  // Sizes from 4 points at 0 to 40 at 100, of the expression's value.
  struct Case {
    // The text is pasted into a JSON string, so double quotes inside it carry a backslash that the
    // raw literal keeps and the JSON parser removes.
    const char* expression;
    // The same value worked out in C++. In the last expression, - -(2 + 3) * 2 adds 10: a GDP of
    // 20000 and 4 million people give 5 + 10 = 15.
    double (*value)(const Country&);
  } cases[] = {
      {R"($feature[\"pop_est\"])", [](const Country& c) { return c.population; }},
      {"return $feature.pop_est / 1000000;", [](const Country& c) { return c.population / 1e6; }},
      {"[gdp_md_est] * 1000000 / $feature['pop_est'] / 1000 - -(2 + 3) * 2",
       [](const Country& c) { return c.gdp * 1e6 / c.population / 1000 + 10; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    const Picture picture = DrawOk(Simple(Marker(10, kRed), std::string(R"({"type": "CIMSizeVisualVariable",
        "valueExpressionInfo": {"type": "CIMExpressionInfo", "expression": ")") + c.expression + R"("},
        "minSize": 4, "maxSize": 40, "minValue": 0, "maxValue": 100})"), L"name IN ('France', 'Mongolia', 'Brazil')");
    if (picture.pixels.empty()) continue;
    for (const char* name : {"France", "Mongolia", "Brazil"}) {
      SCOPED_TRACE(name);
      const Country country = ReadCountry(name);
      // Values beyond 0 to 100 are held at the ends, so a raw population gives 40 points, while a
      // value of 15 gives 4 + 36 x 0.15 = 9.4 points.
      const int side = Pixels(4 + 36 * std::clamp(c.value(country) / 100, 0.0, 1.0));
      const auto [w, h] = picture.Extent(Picture::X(country.lon), Picture::Y(country.lat), 60, kRed);
      EXPECT_NEAR(side, w, 2);
      EXPECT_NEAR(side, h, 2);
    }
  }
}

}  // namespace
