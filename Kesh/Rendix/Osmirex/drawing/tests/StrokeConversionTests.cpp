/*
 * Checks how CIM strokes, hatch fills and solid fills become classic simple line and fill symbols.
 * Small helpers assemble JSON, Parse turns it into CIM objects, and the tests read style, colour
 * and outline back from the converted symbol. The expected styles are plain numbers kept in tables
 * beside their inputs. Null input is covered for each converter: it gives S_FALSE.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CIMTestObjects.h"
#include "drawing/StrokeConversion.h"

namespace ovra {
namespace {

using cim_test::Parse;

const std::string kRed = R"({"type":"CIMRGBColor","values":[255,0,0,100]})";

// The default "none" leaves the effects member out, while an empty string writes an empty array.
// The two are different inputs: for width 1 the empty array must give style 0, whereas the missing
// member supplies the default style used in the table.
std::string Stroke(double width, const std::string& effects = "none") {
  std::string json = R"({"type":"CIMSolidStroke","width":)" + std::to_string(width) + R"(,"color":)" + kRed;
  if (effects != "none") json += R"(,"effects":[)" + effects + "]";
  return json + "}";
}
std::string Dashes(const std::string& dashTemplate) {
  return R"({"type":"CIMGeometricEffect","effectKind":"Dashes","parameters":[)" + dashTemplate + "]}";
}

// Starting from -1 makes a getter that writes nothing show up as a mismatch, since no expected
// style is negative.
LONG StyleOf(ISimpleLineSymbol* line) {
  LONG style = -1;
  line->get_Style(&style);
  return style;
}
// A null pointer or a failing getter also gives false, so tests expecting a real colour first
// assert that the pointer is set.
bool IsNullColor(IColor* color) {
  VARIANT_BOOL isNull = VARIANT_FALSE;
  return color && SUCCEEDED(color->get_NullColor(&isNull)) && isNull != VARIANT_FALSE;
}

TEST(ConvertCIMStrokeToLineSymbol, StyleFromTheFirstEffect) {
  // The style of a stroke without effects is read from a real conversion, so the table does not
  // hard-code it.
  const LONG kDefault = [] {
    ComPtr<ISimpleLineSymbol> fresh;
    ConvertCIMStrokeToLineSymbol(Parse<ICIMStroke>(Stroke(1)), &fresh);
    return StyleOf(fresh);
  }();
  // The number of dash lengths picks the style: two give 1, four give 3 and six give 4, while
  // three match no pattern and keep the default. Two lengths with a first one close to zero, as in
  // 5e-07 and 3, give 2 instead of 1. An effect that is not Dashes, or has no parameters, also
  // keeps the default.
  struct Case {
    std::string stroke;
    LONG style;
  } cases[] = {
      {Stroke(0, ""), 5},
      {Stroke(1, ""), 0},
      {Stroke(1, Dashes("5e-07,3")), 2},
      {Stroke(1, Dashes("4,3")), 1},
      {Stroke(1, Dashes("6,2,1,2")), 3},
      {Stroke(1, Dashes("6,2,1,2,1,2")), 4},
      {Stroke(1, Dashes("4,2,4")), kDefault},
      {Stroke(1, Dashes("4,3") + "," + Dashes("6,2,1,2")), 1},  // later effects do not count
      {Stroke(1, R"({"type":"CIMGeometricEffect","effectKind":"Offset","parameters":[4,3]})"), kDefault},
      {Stroke(1, R"({"type":"CIMGeometricEffect","effectKind":"Dashes"})"), kDefault},
  };
  for (const Case& c : cases) {
    ComPtr<ISimpleLineSymbol> line;
    ASSERT_EQ(S_OK, ConvertCIMStrokeToLineSymbol(Parse<ICIMStroke>(c.stroke), &line)) << c.stroke;
    ASSERT_TRUE(line) << c.stroke;
    EXPECT_EQ(c.style, StyleOf(line)) << c.stroke;
  }
}

TEST(ConvertCIMStrokeToLineSymbol, ColourWidthAndPlaceholder) {
  ComPtr<ISimpleLineSymbol> line;
  ASSERT_EQ(S_OK, ConvertCIMStrokeToLineSymbol(Parse<ICIMStroke>(Stroke(2.5)), &line));
  double width = 0;
  line->get_Width(&width);
  EXPECT_EQ(2.5, width);
  ComPtr<IColor> color;
  line->get_Color(&color);
  LONG rgb = 0;
  ASSERT_TRUE(color);
  color->get_RGB(&rgb);
  // The packed value has red in the lowest byte, so 255,0,0 reads as 0x0000FF and not 0xFF0000.
  EXPECT_EQ(0x0000FF, rgb);
  EXPECT_FALSE(IsNullColor(color));

  // Three colour-substitution pairs give no colour: the line gets the placeholder.
  std::string pair = R"({"type":"CIMColorSubstitution","newColor":)" + kRed + "}";
  ComPtr<ISimpleLineSymbol> substituted;
  ASSERT_EQ(S_OK, ConvertCIMStrokeToLineSymbol(Parse<ICIMStroke>(R"({"type":"CIMPictureStroke","width":1,"colorSubstitutions":[)" +
                                                                 pair + "," + pair + "," + pair + "]}"),
                                               &substituted));
  ComPtr<IColor> placeholder;
  substituted->get_Color(&placeholder);
  EXPECT_TRUE(IsNullColor(placeholder));

  ComPtr<ISimpleLineSymbol> untouched;
  EXPECT_EQ(S_FALSE, ConvertCIMStrokeToLineSymbol(nullptr, &untouched));
  EXPECT_FALSE(untouched);
}

// The hatch has no colour of its own here; it comes from the stroke inside its line symbol, which
// is why the width of that line matters below.
std::string Hatch(double angle, double lineWidth = 1) {
  return R"({"type":"CIMHatchFill","rotation":)" + std::to_string(angle) +
         R"(,"lineSymbol":{"type":"CIMLineSymbol","symbolLayers":[)" + Stroke(lineWidth) + "]}}";
}

TEST(ConvertCIMHatchFillToSimpleFill, AngleAndPairTables) {
  // A single hatch has a style for 0, 90, 135 and 45 degrees; 30 falls back to 0. Pairs count in
  // either order: 0 with 90 gives 6 and 45 with 135 gives 7. Pairs such as 0 with 45, or 90 twice,
  // give 0.
  struct Case {
    double first;
    double second;  // NAN: one hatch
    LONG style;
  } cases[] = {
      {0, NAN, 2},  {90, NAN, 3},  {135, NAN, 4}, {45, NAN, 5}, {30, NAN, 0},
      {0, 90, 6},   {90, 0, 6},    {45, 135, 7},  {135, 45, 7}, {0, 45, 0}, {90, 90, 0},
  };
  for (const Case& c : cases) {
    // NAN compares unequal even to itself, so the one-hatch case has to be detected with isnan.
    ComPtr<ICIMHatchFill> second = std::isnan(c.second) ? nullptr : Parse<ICIMHatchFill>(Hatch(c.second));
    ComPtr<ISimpleFillSymbol> fill;
    ASSERT_EQ(S_OK, ConvertCIMHatchFillToSimpleFill(Parse<ICIMHatchFill>(Hatch(c.first)), nullptr, &fill, second))
        << c.first << " " << c.second;
    LONG style = -1;
    fill->get_Style(&style);
    EXPECT_EQ(c.style, style) << c.first << " " << c.second;
    ComPtr<IColor> color;
    fill->get_Color(&color);
    ASSERT_TRUE(color);
    EXPECT_FALSE(IsNullColor(color)) << "the hatch colour is kept at any angle";
  }
}

TEST(ConvertCIMHatchFillToSimpleFill, ZeroWidthHatchLineGivesPlaceholderAndSolidStyle) {
  ComPtr<ISimpleFillSymbol> fill;
  // At 90 degrees a visible hatch line would give style 3. With width 0 the angle no longer
  // counts, yet the outline is still converted from its own stroke.
  ASSERT_EQ(S_OK, ConvertCIMHatchFillToSimpleFill(Parse<ICIMHatchFill>(Hatch(90, 0)), Parse<ICIMStroke>(Stroke(1)), &fill));
  LONG style = -1;
  fill->get_Style(&style);
  EXPECT_EQ(0, style);
  ComPtr<IColor> color;
  fill->get_Color(&color);
  EXPECT_TRUE(IsNullColor(color));
  ComPtr<IUnknown> outline;
  fill->get_Outline(&outline);
  EXPECT_TRUE(ComPtr<IUnknown>(outline).As<ISimpleLineSymbol>());
  ComPtr<ISimpleFillSymbol> none;
  EXPECT_EQ(S_FALSE, ConvertCIMHatchFillToSimpleFill(nullptr, nullptr, &none));
  EXPECT_FALSE(none);
}

TEST(ConvertCIMFillToSimpleFill, SolidFillWithAndWithoutOutline) {
  auto fillLayer = Parse<ICIMSymbolLayer>(R"({"type":"CIMSolidFill","color":)" + kRed + "}");
  // A null stroke must leave the outline unset and change neither style nor colour.
  for (bool withStroke : {false, true}) {
    ComPtr<ISimpleFillSymbol> fill;
    ASSERT_EQ(S_OK, ConvertCIMFillToSimpleFill(fillLayer, withStroke ? Parse<ICIMStroke>(Stroke(1)) : nullptr, &fill));
    LONG style = -1;
    fill->get_Style(&style);
    EXPECT_EQ(0, style);
    ComPtr<IColor> color;
    fill->get_Color(&color);
    LONG rgb = 0;
    ASSERT_TRUE(color);
    color->get_RGB(&rgb);
    EXPECT_EQ(0x0000FF, rgb);
    ComPtr<IUnknown> outline;
    fill->get_Outline(&outline);
    EXPECT_EQ(withStroke, static_cast<bool>(outline));
  }
  ComPtr<ISimpleFillSymbol> none;
  EXPECT_EQ(S_FALSE, ConvertCIMFillToSimpleFill(nullptr, nullptr, &none));
}

}  // namespace
}  // namespace ovra
