/*
 * Builds CIM polygon symbols from short JSON texts and runs them through
 * ConvertCIMPolygonSymbolToFillSymbol. A table-driven test compares the returned colour, the fill,
 * its outline and the outline flag for mixes of fill and stroke layers. A second test covers
 * symbols without a fill or stroke layer, and the null symbol. The outputs are preset to values
 * that no successful write would leave, so an output the call did not touch can be told from one
 * it set.
 */
#include <gtest/gtest.h>

#include <string>

#include "CIMTestObjects.h"
#include "drawing/PolygonFillConversion.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

std::string Rgb(int r, int g, int b) {
  return R"({"type":"CIMRGBColor","values":[)" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "]}";
}
std::string Fill(const std::string& color) { return R"({"type":"CIMSolidFill","color":)" + color + "}"; }
std::string Stroke(const std::string& color) { return R"({"type":"CIMSolidStroke","width":1,"color":)" + color + "}"; }
ComPtr<ICIMPolygonSymbol> Polygon(const std::string& layers) {
  return cim_test::Parse<ICIMPolygonSymbol>(R"({"type":"CIMPolygonSymbol","symbolLayers":[)" + layers + "]}");
}
LONG RgbOf(IColor* color) {
  // Stays -1 for a null colour, which no expected value equals. Red sits in the low byte: Rgb(255,
  // 0, 0) reads back as 0x0000FF.
  LONG rgb = -1;
  if (color) color->get_RGB(&rgb);
  return rgb;
}

TEST(ConvertCIMPolygonSymbolToFillSymbol, FirstFillAndFirstStroke) {
  struct Case {
    const char* name;
    std::string layers;
    LONG fillRgb;        // of the colour handed out and of the fill
    bool outline;        // the fill has an outline
    VARIANT_BOOL flag;   // outline flag after the call (preset 7)
    BYTE transparency;
  } cases[] = {
      {"red fill, black stroke", Fill(Rgb(255, 0, 0)) + "," + Stroke(Rgb(0, 0, 0)), 0x0000FF, true, VARIANT_TRUE, 255},
      {"first fill wins", Fill(Rgb(0, 0, 255)) + "," + Fill(Rgb(255, 0, 0)), 0xFF0000, false, VARIANT_FALSE, 255},
      {"fill only", Fill(Rgb(0, 255, 0)), 0x00FF00, false, VARIANT_FALSE, 255},
      {"stroke only: transparent", Stroke(Rgb(0, 0, 0)), 0x000000, true, 7, 0},
  };
  for (const Case& c : cases) {
    // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so the stroke-only case can show that the flag
    // was left alone.
    VARIANT_BOOL flag = 7;
    ComPtr<IColor> color;
    ComPtr<ISimpleFillSymbol> fill;
    ASSERT_EQ(S_OK, ConvertCIMPolygonSymbolToFillSymbol(Polygon(c.layers), &flag, &color, &fill)) << c.name;
    ASSERT_TRUE(color && fill) << c.name;
    EXPECT_EQ(c.flag, flag) << c.name;
    EXPECT_EQ(c.fillRgb, RgbOf(color)) << c.name;
    BYTE t = 1;
    color->get_Transparency(&t);
    EXPECT_EQ(c.transparency, t) << c.name;
    ComPtr<IColor> fillColor;
    fill->get_Color(&fillColor);
    EXPECT_EQ(c.fillRgb, RgbOf(fillColor)) << c.name;
    // Only the stroke-only case keeps 7, and there the test makes no demand on whether the two
    // colours are distinct objects.
    if (c.flag != 7) {
      EXPECT_NE(fillColor.get(), color.get()) << c.name << ": a colour of its own";
    }
    ComPtr<IUnknown> outline;
    fill->get_Outline(&outline);
    EXPECT_EQ(c.outline, static_cast<bool>(outline)) << c.name;
  }
}

TEST(ConvertCIMPolygonSymbolToFillSymbol, EmptyAndNullSymbols) {
  for (const std::string& layers : {std::string(), std::string(R"({"type":"CIMVectorMarker"})")}) {
    VARIANT_BOOL flag = 7;
    // Both outputs start out holding live objects and must be empty afterwards, although the call
    // reports S_OK.
    ComPtr<IColor> color = CreateColor();
    ComPtr<ISimpleFillSymbol> fill = CreateSimpleFillSymbol();
    EXPECT_EQ(S_OK, ConvertCIMPolygonSymbolToFillSymbol(Polygon(layers), &flag, &color, &fill));
    EXPECT_FALSE(color);
    EXPECT_FALSE(fill);
    EXPECT_EQ(7, flag);
  }
  IColor* color = nullptr;
  ISimpleFillSymbol* fill = nullptr;
  EXPECT_EQ(E_INVALIDARG, ConvertCIMPolygonSymbolToFillSymbol(nullptr, nullptr, &color, &fill));
}

}  // namespace
}  // namespace ovra
