/*
 * Checks how CIM colours become web colour arrays and how a callout gives up its fill and outline
 * colours. Each colour in the table is parsed once and sent through both colour functions, which
 * have to agree on the red, green and blue values. Missing colours and callouts have their own
 * tests, which also look at what happens to outputs that were set before the call. Arrays are
 * compared as JSON text, so the values must be written as whole numbers.
 */
#include <gtest/gtest.h>

#include <Modelra/CIM.h>

#include "JSONWriterTestSupport.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::RGB;
using json_test::ToText;

struct ColorCase {
  const char* color;  // CIM colour JSON
  const char* rgb;    // QueryJSONColorAndTransparency
  // Percent, counted the other way round from the CIM alpha: an alpha of 40 is a transparency of
  // 60, and 40 percent of 255 gives the byte 102.
  LONG transparency;
  const char* rgba;   // QueryJSONColor with alpha
};

class ColorJSONTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorJSONTest, ArraysAndTransparency) {
  const ColorCase& c = GetParam();
  ComPtr<ICIMColor> color = FromJSON<ICIMColor>(c.color);
  ASSERT_TRUE(color);
  ComPtr<IJSONArray> array;
  // Lies outside 0 to 100, so it cannot be mistaken for a result if the call fails to set it.
  LONG transparency = -7;
  ASSERT_TRUE(QueryJSONColorAndTransparency(color, array.GetAddressOf(), &transparency, false));
  EXPECT_EQ(c.rgb, ToText(array));
  EXPECT_EQ(c.transparency, transparency);
  EXPECT_EQ(c.rgba, ToText(QueryJSONColor(color, true)));
  EXPECT_EQ(c.rgb, ToText(QueryJSONColor(color, false)));
}

// Alpha is rounded to a whole percent before it becomes a byte: 99.5 counts as 100 and gives 255,
// where direct scaling would give 254. The grey case takes a longer way: byte 128 leaves 127 /
// 255, cut to a transparency of 49, and the remaining 51 percent gives 130, not 128.
const ColorCase kColors[] = {
    {R"({"type":"CIMRGBColor","values":[10.4,20.5,30.6,100]})", "[10,21,31]", 0, "[10,21,31,255]"},
    {R"({"type":"CIMRGBColor","values":[10,20,30,50]})", "[10,20,30]", 50, "[10,20,30,128]"},
    {R"({"type":"CIMRGBColor","values":[10,20,30,99.5]})", "[10,20,30]", 0, "[10,20,30,255]"},
    {R"({"type":"CIMRGBColor","values":[0,128,255,40]})", "[0,128,255]", 60, "[0,128,255,102]"},
    // Three values are an opaque colour, not invisible white.
    {R"({"type":"CIMRGBColor","values":[1,2,3]})", "[1,2,3]", 0, "[1,2,3,255]"},
    // Fewer cannot be read: white, fully transparent.
    {R"({"type":"CIMRGBColor","values":[1,2]})", "[255,255,255]", 100, "[255,255,255,0]"},
    // Values outside their ranges are pinned before rounding.
    {R"({"type":"CIMRGBColor","values":[300,-5,128.4,150]})", "[255,0,128]", 0, "[255,0,128,255]"},
    {R"({"type":"CIMRGBColor","values":[1e300,-1e300,7,-20]})", "[255,0,7]", 100, "[255,0,7,0]"},
    // Other colour models through the graphics library: alpha byte 128.
    {R"({"type":"CIMGrayColor","values":[100,50]})", "[100,100,100]", 49, "[100,100,100,130]"},
    {R"({"type":"CIMCMYKColor","values":[0,0,0,0,100]})", "[255,255,255]", 0, "[255,255,255,255]"},
    {R"({"type":"CIMHSLColor","values":[120,100,50,100]})", "[0,255,0]", 0, "[0,255,0,255]"},
    {R"({"type":"CIMHSVColor","values":[240,100,100,100]})", "[0,0,255]", 0, "[0,0,255,255]"},
};

INSTANTIATE_TEST_SUITE_P(Colors, ColorJSONTest, ::testing::ValuesIn(kColors));

// The last argument decides what a missing colour means. With false the call fails and leaves both
// outputs alone, so -7 survives; with true it succeeds with fully transparent white. The failing
// call has to come first, while the outputs are still untouched.
TEST(ColorJSON, MissingColour) {
  ComPtr<IJSONArray> array;
  LONG transparency = -7;
  EXPECT_FALSE(QueryJSONColorAndTransparency(nullptr, array.GetAddressOf(), &transparency, false));
  EXPECT_FALSE(array);
  EXPECT_EQ(-7, transparency);
  EXPECT_TRUE(QueryJSONColorAndTransparency(nullptr, array.GetAddressOf(), &transparency, true));
  EXPECT_EQ("[255,255,255]", ToText(array));
  EXPECT_EQ(100, transparency);
  EXPECT_FALSE(QueryJSONColor(nullptr, true));
}

TEST(ColorJSON, CalloutColours) {
  ComPtr<ICIMColor> fill, outline;
  double width = 0;
  EXPECT_EQ(E_POINTER, QueryCalloutColors(nullptr, fill.GetAddressOf(), nullptr, &width));
  // The stroke stands before the fill here, so the two colours must be told apart by the kind of
  // layer and not by position.
  auto background = FromJSON<ICIMCallout>(R"({"type":"CIMBackgroundCallout","backgroundSymbol":{"type":"CIMPolygonSymbol",
      "symbolLayers":[{"type":"CIMSolidStroke","enable":true,"width":1.5,"color":{"type":"CIMRGBColor","values":[1,2,3,100]}},
                      {"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[4,5,6,100]}}]}})");
  ASSERT_TRUE(background);
  EXPECT_EQ(S_OK, QueryCalloutColors(background, fill.GetAddressOf(), outline.GetAddressOf(), &width));
  EXPECT_EQ("[4,5,6,255]", ToText(QueryJSONColor(fill, true)));
  EXPECT_EQ("[1,2,3,255]", ToText(QueryJSONColor(outline, true)));
  EXPECT_DOUBLE_EQ(1.5, width);
  // A leader line has no background: the outputs stay as preset.
  ComPtr<ICIMColor> none;
  double kept = 0;
  auto line = FromJSON<ICIMCallout>(R"({"type":"CIMLineCallout"})");
  ASSERT_TRUE(line);
  // `outline` still holds the colour from the call above, so the check below also shows that it
  // does not outlast a callout without a background.
  EXPECT_EQ(S_OK, QueryCalloutColors(line, none.GetAddressOf(), outline.GetAddressOf(), &kept));
  EXPECT_FALSE(none);
  EXPECT_FALSE(outline);
  EXPECT_EQ(0, kept);
}

}  // namespace
}  // namespace ovra
