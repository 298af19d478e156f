/*
 * Checks how CIM colours become classic colours, which colour and width are read from symbol
 * layers and strokes, and what the placeholder colour is. Small helpers assemble the inputs as
 * JSON text, the text is parsed into CIM objects, and the results are read back through the
 * classic colour interfaces. Classic RGB values hold red in the low byte, then green, then blue,
 * so pure red is 0x0000FF and pure blue is 0xFF0000.
 */
#include <gtest/gtest.h>

#include <string>

#include "CIMTestObjects.h"
#include "drawing/ClassicColors.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

template <class I>
ComPtr<I> FromJSON(const std::string& json) {
  return cim_test::Parse<I>(json);
}

// Both arguments go into the text unescaped and `values` is a bare comma-separated list: "255,0,0"
// becomes "values":[255,0,0]. The number of values matters, because it decides whether the colour
// carries an alpha.
std::string Color(const std::string& type, const std::string& values) {
  return R"({"type":")" + type + R"(","values":[)" + values + "]}";
}

// Alpha is a percentage in CIM and a byte in the classic colour: 50 gives 50 * 255 / 100 = 127.5,
// cut to 127. Without an alpha value the result stays at 255.
TEST(ConvertCIMColorToClassic, ModelsGiveRgbWithTransparency) {
  struct Case {
    std::string json;
    LONG rgb;
    BYTE transparency;
  } cases[] = {
      {Color("CIMRGBColor", "255,0,0,100"), 0x0000FF, 255},
      {Color("CIMRGBColor", "255,0,0"), 0x0000FF, 255},
      {Color("CIMRGBColor", "255,0,0,50"), 0x0000FF, 127},
      {Color("CIMRGBColor", "256,0,0,0"), 0x000000, 0},          // wraps, no clamping
      {Color("CIMRGBColor", "254.9,1,2,100"), 0x0201FE, 255},    // truncation
      {Color("CIMRGBColor", "-1,0,0,100"), 0x0000FF, 255},       // -1 wraps to 255
      {Color("CIMRGBColor", "1e300,0,0,1e300"), 0x000000, 0},    // huge values wrap, no crash
      {Color("CIMCMYKColor", "0,100,100,0,100"), 0x0000FF, 255},
      {Color("CIMCMYKColor", "100,0,0,0,100"), 0xFFFF00, 255},  // cyan
      {Color("CIMCMYKColor", "0,0,0,100,50"), 0x000000, 127},
      {Color("CIMHSVColor", "120,100,100,100"), 0x00FF00, 255},
      {Color("CIMGrayColor", "255,100"), 0xFFFFFF, 255},
      {Color("CIMHSLColor", "240,100,50,0"), 0xFF0000, 0},
      // CIELAB of the sRGB primaries, white and mid grey (D65); three values keep the new
      // colour's opacity, the fourth is the alpha.
      {Color("CIMLABColor", "53.2408,80.0925,67.2032"), 0x0000FF, 255},
      {Color("CIMLABColor", "87.7347,-86.1827,83.1793,50"), 0x00FF00, 127},
      {Color("CIMLABColor", "32.2970,79.1875,-107.8602,0"), 0xFF0000, 0},
      {Color("CIMLABColor", "100,0,0"), 0xFFFFFF, 255},
      {Color("CIMLABColor", "50,0,0"), 0x777777, 255},
      {Color("CIMLABColor", "50,0,0,50,7"), 0x777777, 255},  // five values: no alpha
  };
  // The ASSERT lines end the whole test at the first bad case, while the EXPECT lines let later
  // cases run; the JSON in each message tells which case failed.
  for (const Case& c : cases) {
    ComPtr<ICIMColor> cim = FromJSON<ICIMColor>(c.json);
    ASSERT_TRUE(cim) << c.json;
    ComPtr<IColor> classic;
    ASSERT_EQ(S_OK, ConvertCIMColorToClassic(cim, &classic)) << c.json;
    ASSERT_TRUE(classic) << c.json;
    EXPECT_TRUE(classic.As<IRgbColor>()) << c.json;
    // No case expects -1 or a transparency of 1, so a getter that writes nothing fails the
    // comparison.
    LONG rgb = -1;
    BYTE transparency = 1;
    classic->get_RGB(&rgb);
    classic->get_Transparency(&transparency);
    EXPECT_EQ(c.rgb, rgb) << c.json;
    EXPECT_EQ(c.transparency, transparency) << c.json;
  }
}

// The packed value has one byte per ink, each a percentage: 0x646400 is cyan 0, magenta 100,
// yellow 100, black 0, which is red. Cyan 100 alone is 0x64000000, which still fits a positive
// LONG.
TEST(ConvertCIMColorToClassic, CmykValueHoldsCyanInTheHighByte) {
  auto cmyk = CreateAs<ICmykColor>(carto::CLSID_CmykColor);
  ASSERT_TRUE(cmyk);
  cmyk->put_CMYK(0x646400);
  LONG rgb = 0, value = 0;
  cmyk->get_RGB(&rgb);
  EXPECT_EQ(0x0000FF, rgb);
  cmyk->put_CMYK(0x64000000);
  cmyk->get_RGB(&rgb);
  EXPECT_EQ(0xFFFF00, rgb);
  cmyk->get_CMYK(&value);
  EXPECT_EQ(0x64000000, value);
}

// A null colour and a colour without values are both refused. `out` only borrows the pointer that
// `before` owns, so the comparison shows whether the converter touched it.
TEST(ConvertCIMColorToClassic, RefusesMissingColoursAndLeavesTheOutput) {
  ComPtr<IColor> before = CreateColor();
  IColor* out = before.get();
  EXPECT_EQ(E_INVALIDARG, ConvertCIMColorToClassic(nullptr, &out));
  EXPECT_EQ(before.get(), out);
  ComPtr<ICIMColor> empty = FromJSON<ICIMColor>(R"({"type":"CIMRGBColor"})");
  EXPECT_EQ(E_INVALIDARG, ConvertCIMColorToClassic(empty, &out));
  EXPECT_EQ(before.get(), out);
}

struct LayerColorCase {
  const char* name;
  std::string layer;
  LONG rgb;  // -1: no colour
  // The width expected after the call; -7 is the preset value and means that the query must leave
  // the width alone.
  double width;
};

TEST(QueryCIMSymbolColors, PicksTheColourOfEachFillKind) {
  const std::string red = Color("CIMRGBColor", "255,0,0,100"), blue = Color("CIMRGBColor", "0,0,255,100");
  // std::to_string writes six decimals, so 1.5 becomes 1.500000. The widths used here are exact in
  // binary, which lets the test compare them with plain equality.
  auto stroke = [](const std::string& color, double width) {
    return R"({"type":"CIMSolidStroke","width":)" + std::to_string(width) + R"(,"color":)" + color + "}";
  };
  const LayerColorCase cases[] = {
      {"solid fill", R"({"type":"CIMSolidFill","color":)" + red + "}", 0x0000FF, -7},
      {"solid fill without colour", R"({"type":"CIMSolidFill"})", -1, -7},
      {"water fill", R"({"type":"CIMWaterFill","color":)" + blue + "}", 0xFF0000, -7},
      {"stroke is no fill", stroke(red, 2), -1, -7},
      {"hatch: the last stroke decides",
       R"({"type":"CIMHatchFill","lineSymbol":{"type":"CIMLineSymbol","symbolLayers":[)" + stroke(red, 1.5) + "," +
           stroke(blue, 0.5) + "]}}",
       0xFF0000, 0.5},
      {"gradient: the second colour",
       R"({"type":"CIMGradientFill","colorRamp":{"type":"CIMLinearContinuousColorRamp","fromColor":)" + red +
           R"(,"toColor":)" + blue + "}}",
       0xFF0000, -7},
      {"gradient without a second colour",
       R"({"type":"CIMGradientFill","colorRamp":{"type":"CIMLinearContinuousColorRamp","fromColor":)" + red + "}}",
       -1, -7},
      {"multipart ramp: its first part",
       R"({"type":"CIMGradientFill","colorRamp":{"type":"CIMMultipartColorRamp","colorRamps":[{"type":"CIMLinearContinuousColorRamp","fromColor":)" +
           blue + R"(,"toColor":)" + red + "}]}}",
       0x0000FF, -7},
  };
  for (const LayerColorCase& c : cases) {
    ComPtr<ICIMSymbolLayer> layer = FromJSON<ICIMSymbolLayer>(c.layer);
    ASSERT_TRUE(layer) << c.name;
    ComPtr<IColor> color = CreateColor();  // always overwritten
    double width = -7;
    // S_OK is expected even when the layer yields no colour, so callers have to test the colour
    // itself and not the return code.
    EXPECT_EQ(S_OK, QueryCIMSymbolColors(layer, &color, &width)) << c.name;
    EXPECT_EQ(c.width, width) << c.name;
    if (c.rgb < 0) {
      EXPECT_FALSE(color) << c.name;
      continue;
    }
    ASSERT_TRUE(color) << c.name;
    LONG rgb = 0;
    color->get_RGB(&rgb);
    EXPECT_EQ(c.rgb, rgb) << c.name;
  }
  // A null layer also succeeds and clears a colour that was set before; the width argument can be
  // left out.
  ComPtr<IColor> none = CreateColor();
  EXPECT_EQ(S_OK, QueryCIMSymbolColors(nullptr, &none));
  EXPECT_FALSE(none);
}

// With exactly two substitutions the new colour of the first one is used, here green and not blue.
// One pair, three pairs or a null stroke give no colour.
TEST(QueryStrokeColor, ColourSubstitutionsCountOnlyInTwoPairs) {
  auto pair = [](const char* newColor) {
    return std::string(R"({"type":"CIMColorSubstitution","oldColor":{"type":"CIMRGBColor","values":[0,0,0]},"newColor":{"type":"CIMRGBColor","values":[)") +
           newColor + "]}}";
  };
  auto stroke = [](const std::string& pairs) {
    return FromJSON<ICIMStroke>(R"({"type":"CIMPictureStroke","width":2,"colorSubstitutions":[)" + pairs + "]}");
  };
  ComPtr<IColor> two = QueryStrokeColor(stroke(pair("0,255,0") + "," + pair("0,0,255")));
  ASSERT_TRUE(two);
  LONG rgb = 0;
  two->get_RGB(&rgb);
  EXPECT_EQ(0x00FF00, rgb);
  EXPECT_FALSE(QueryStrokeColor(stroke(pair("0,255,0"))));
  EXPECT_FALSE(QueryStrokeColor(stroke(pair("1,1,1") + "," + pair("2,2,2") + "," + pair("3,3,3"))));
  EXPECT_FALSE(QueryStrokeColor(nullptr));
}

// The placeholder is a real object flagged as null, not a null pointer, so it can still be queried
// for IRgbColor.
TEST(CreatePlaceholderColor, IsANullRgbColour) {
  ComPtr<IColor> color;
  ASSERT_EQ(S_OK, CreatePlaceholderColor(&color));
  VARIANT_BOOL isNull = VARIANT_FALSE;
  color->get_NullColor(&isNull);
  EXPECT_EQ(VARIANT_TRUE, isNull);
  EXPECT_TRUE(color.As<IRgbColor>());
}

}  // namespace
}  // namespace ovra
