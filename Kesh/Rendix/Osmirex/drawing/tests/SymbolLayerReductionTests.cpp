/*
 * Checks how stacks of CIM symbol layers, written as JSON, shrink to one colour, one outline, one
 * width and one hatch code. Small builders compose the text, Layers parses it, and table-driven
 * cases pass the list to ReduceCIMSymbolLayers with a shape type: 4 for polygons, 3 and 13 for
 * polylines. Outputs are preset to odd values such as 42 and 99, so a case can tell an output left
 * alone from one written. RgbOf and WidthOf turn a missing object into -1, which the tables use
 * for nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "CIMTestObjects.h"
#include "drawing/SymbolLayerReduction.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

const std::string kRed = R"({"type":"CIMRGBColor","values":[255,0,0]})";
const std::string kBlue = R"({"type":"CIMRGBColor","values":[0,0,255]})";
const std::string kGreen = R"({"type":"CIMRGBColor","values":[0,255,0]})";
const std::string kBlack = R"({"type":"CIMRGBColor","values":[0,0,0]})";

// The text starts with a comma, so it can only follow an existing member; unset, the layer has no
// overprint member at all.
std::string Flag(bool set) { return set ? R"(,"overprint":true)" : ""; }
std::string Stroke(double width, const std::string& color, bool set = false) {
  return R"({"type":"CIMSolidStroke","width":)" + std::to_string(width) + R"(,"color":)" + color + Flag(set) + "}";
}
std::string Fill(const std::string& color, bool set = false) {
  return R"({"type":"CIMSolidFill","color":)" + color + Flag(set) + "}";
}
std::string Hatch(double angle, const std::string& color, bool set = false) {
  return R"({"type":"CIMHatchFill","rotation":)" + std::to_string(angle) +
         R"(,"lineSymbol":{"type":"CIMLineSymbol","symbolLayers":[)" + Stroke(1, color) + "]}" + Flag(set) + "}";
}
// The graphic is a closed triangle drawn with the given layers. Marker(2, green fill) is expected
// to reduce to colour 0x00FF00 and an outline 2 wide, so the size serves as line width and the
// inner fill as colour.
std::string Marker(double size, const std::string& graphicLayers, bool set = false) {
  return R"({"type":"CIMVectorMarker","size":)" + std::to_string(size) +
         R"(,"markerGraphics":[{"type":"CIMMarkerGraphic","geometry":{"rings":[[[0,0],[0,1],[1,1],[0,0]]]},"symbol":{"type":"CIMPolygonSymbol","symbolLayers":[)" +
         graphicLayers + "]}}]" + Flag(set) + "}";
}
// A text that does not parse gives an empty pointer, which ReduceCIMSymbolLayers answers with
// E_FAIL, so a typo in a case's JSON shows up as a failed S_OK check.
ComPtr<IArrayOfCIMSymbolLayer> Layers(const std::string& layers) {
  auto symbol = cim_test::Parse<ICIMMultiLayerSymbol>(R"({"type":"CIMPolygonSymbol","symbolLayers":[)" + layers + "]}");
  ComPtr<IArrayOfCIMSymbolLayer> list;
  if (symbol) symbol->get_SymbolLayers(&list);
  return list;
}
// Red sits in the low byte: kRed (255,0,0) reads as 0x0000FF and kBlue as 0xFF0000.
LONG RgbOf(IColor* color) {
  LONG rgb = -1;
  if (color) color->get_RGB(&rgb);
  return rgb;
}
double WidthOf(ISimpleLineSymbol* line) {
  double width = -1;
  if (line) line->get_Width(&width);
  return width;
}

// The overprint flag decides whose colour stays: of two clear layers the first wins (red, then
// blue gives 0x0000FF), while a set layer gives way to the next (set red, then blue gives
// 0xFF0000). Hatch codes combine instead: a hatch at 0 counted alone gives 2, set hatches at 0 and
// 90 give 6, at 45 and 135 give 7, and a fill after a set hatch changes the colour but keeps the
// 2.
TEST(ReduceCIMSymbolLayers, Polygons) {
  struct Case {
    const char* name;
    std::string layers;
    LONG rgb;          // -1: none
    LONG hatch;        // preset 99
    double outlineWidth;  // -1: none
  } cases[] = {
      {"red fill, visible stroke", Fill(kRed) + "," + Stroke(1, kBlack), 0x0000FF, 99, 1},
      {"set hatches 0 and 90", Hatch(0, kRed, true) + "," + Hatch(90, kBlue, true), 0xFF0000, 6, -1},
      {"set hatches 45 and 135", Hatch(45, kRed, true) + "," + Hatch(135, kBlue, true), 0xFF0000, 7, -1},
      {"clear hatches 0 and 90", Hatch(0, kRed) + "," + Hatch(90, kBlue), 0x0000FF, 2, -1},
      {"set red, clear blue", Fill(kRed, true) + "," + Fill(kBlue), 0xFF0000, 99, -1},
      {"marker stroke", Marker(2, Fill(kGreen)), 0x00FF00, 99, 2},
      {"set hatch then clear fill", Hatch(0, kRed, true) + "," + Fill(kBlue), 0x0000FF, 2, -1},
      {"invisible stroke", Stroke(0, kBlack), -1, 99, -1},
      {"unknown layer kinds", R"({"type":"CIMMaterialSymbolLayer"})", -1, 99, -1},
  };
  for (const Case& c : cases) {
    ComPtr<IColor> color;
    ComPtr<ISimpleLineSymbol> outline;
    double width = 42;
    LONG hatch = 99;
    ASSERT_EQ(S_OK, ReduceCIMSymbolLayers(Layers(c.layers), 4, &color, &outline, &width, &hatch)) << c.name;
    EXPECT_EQ(c.rgb, RgbOf(color)) << c.name;
    EXPECT_EQ(c.hatch, hatch) << c.name;
    EXPECT_EQ(c.outlineWidth, WidthOf(outline)) << c.name;
    EXPECT_EQ(42, width) << c.name << ": no width for polygons";
  }
  // A marker stroke's outline is a line in the marker's colour.
  ComPtr<IColor> color;
  ComPtr<ISimpleLineSymbol> outline;
  LONG hatch = 0;
  ReduceCIMSymbolLayers(Layers(Marker(2, Fill(kGreen))), 4, &color, &outline, nullptr, &hatch);
  ASSERT_TRUE(outline);
  ComPtr<IColor> lineColor;
  outline->get_Color(&lineColor);
  EXPECT_EQ(0x00FF00, RgbOf(lineColor));
}

TEST(ReduceCIMSymbolLayers, Polylines) {
  struct Case {
    const char* name;
    std::string layers;
    LONG rgb;
    double width;
    double outlineWidth;
  } cases[] = {
      {"clear: first visible stroke", Stroke(1, kRed) + "," + Stroke(3, kBlue), 0x0000FF, 1, 1},
      {"set: the widest, last stroke", Stroke(1, kRed, true) + "," + Stroke(3, kBlue, true), 0xFF0000, 3, 3},
      {"zero width finds nothing", Stroke(0, kRed), -1, 0, -1},
      {"fills are ignored", Fill(kRed), -1, 0, -1},
  };
  for (const Case& c : cases) {
    for (LONG type : {3, 13}) {
      ComPtr<IColor> color;
      ComPtr<ISimpleLineSymbol> outline;
      double width = 42;
      LONG hatch = 99;
      ASSERT_EQ(S_OK, ReduceCIMSymbolLayers(Layers(c.layers), type, &color, &outline, &width, &hatch)) << c.name;
      EXPECT_EQ(c.rgb, RgbOf(color)) << c.name;
      // Unlike for polygons, the width is written even when no stroke is found: the 42 becomes 0,
      // while colour and outline stay empty.
      EXPECT_EQ(c.width, width) << c.name;
      EXPECT_EQ(c.outlineWidth, WidthOf(outline)) << c.name;
      EXPECT_EQ(99, hatch) << c.name;
    }
  }
}

TEST(ReduceCIMSymbolLayers, RefusalsAndOtherTypes) {
  ComPtr<IColor> color;
  EXPECT_EQ(E_POINTER, ReduceCIMSymbolLayers(Layers(Fill(kRed)), 4, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(E_FAIL, ReduceCIMSymbolLayers(nullptr, 4, &color, nullptr, nullptr, nullptr));
  EXPECT_EQ(S_OK, ReduceCIMSymbolLayers(Layers(Fill(kRed)), 1, &color, nullptr, nullptr, nullptr));
  EXPECT_FALSE(color);
}

// Layer order matters: a black stroke 0.1 wide listed after the red fill replaces its colour
// (0x000000), but listed before the fill it leaves no fill colour at all (-1). At width 1 the fill
// stays red.
TEST(GetMarkerGraphicColors, HairlineStrokeTakesOverTheFill) {
  struct Case {
    std::string layers;
    LONG fill;
  } cases[] = {
      {Fill(kRed) + "," + Stroke(0.1, kBlack), 0x000000},
      {Stroke(0.1, kBlack) + "," + Fill(kRed), -1},
      {Fill(kRed) + "," + Stroke(1, kBlack), 0x0000FF},
  };
  for (const Case& c : cases) {
    auto symbol = cim_test::Parse<ICIMSymbol>(R"({"type":"CIMPolygonSymbol","symbolLayers":[)" + c.layers + "]}");
    ComPtr<IColor> fill, outline;
    double width = 0.0;
    EXPECT_EQ(S_OK, GetMarkerGraphicColors(symbol, &fill, &outline, &width));
    EXPECT_EQ(c.fill, RgbOf(fill)) << c.layers;
    if (c.fill != 0x0000FF) {
      EXPECT_FALSE(outline) << c.layers;
    }
  }
}

// With three pairs no colour is chosen, yet the call succeeds and delivers the width, so callers
// must test the colour pointer and not just the result.
TEST(GetCIMStrokeColorAndWidth, ThreeSubstitutionPairsGiveNoColourButTheWidth) {
  std::string pair = R"({"type":"CIMColorSubstitution","newColor":)" + kRed + "}";
  auto stroke = cim_test::Parse<ICIMStroke>(R"({"type":"CIMPictureStroke","width":2.5,"colorSubstitutions":[)" + pair +
                                            "," + pair + "," + pair + "]}");
  ComPtr<IColor> color;
  double width = 0;
  EXPECT_EQ(S_OK, GetCIMStrokeColorAndWidth(stroke, &color, &width));
  EXPECT_FALSE(color);
  EXPECT_EQ(2.5, width);
}

// Starts from a line that draws and breaks one property at a time, restoring the previous one
// before the next, so each of the later TRUE answers has a single cause.
TEST(IsEmptyLineSymbol, WhatDrawsNothing) {
  EXPECT_TRUE(IsEmptyLineSymbol(nullptr));
  auto line = CreateAs<ISimpleLineSymbol>(carto::CLSID_SimpleLineSymbol);
  ASSERT_TRUE(line);
  EXPECT_TRUE(IsEmptyLineSymbol(line)) << "no colour";
  auto color = CreateAs<IColor>(carto::CLSID_RgbColor);
  line->put_Color(color);
  line->put_Width(1);
  line->put_Style(0);
  EXPECT_FALSE(IsEmptyLineSymbol(line));
  line->put_Style(5);
  EXPECT_TRUE(IsEmptyLineSymbol(line));
  line->put_Style(0);
  line->put_Width(0);
  EXPECT_TRUE(IsEmptyLineSymbol(line));
  line->put_Width(1);
  // The colour is changed through the test's own pointer after put_Color, so the line is expected
  // to refer to that same object.
  color->put_NullColor(VARIANT_TRUE);
  EXPECT_TRUE(IsEmptyLineSymbol(line));
}

}  // namespace
}  // namespace ovra
