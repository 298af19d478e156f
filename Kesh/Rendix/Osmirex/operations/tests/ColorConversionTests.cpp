#include <functional>

#include <gtest/gtest.h>

#include "frame/TypedCreators.h"
#include "operations/ColorConversion.h"

namespace ovra {
namespace {

TEST(ClassicColorToKRGColor, ModelsAlphaAndNull) {
  struct Case {
    const char* name;
    std::function<ComPtr<IColor>()> make;
    KRG::RGBA expected;
    double alpha;
  };
  const Case cases[] = {
      {"pure red, opaque",
       [] {
         auto c = CreateColor();
         c->put_RGB(0x0000FF);
         return c;
       },
       {255, 0, 0, 255}, 100.0},
      {"transparency 128",
       [] {
         auto c = CreateColor();
         c->put_Transparency(128);
         return c;
       },
       {0, 0, 0, 128}, 128 / 255.0 * 100},
      {"null colour",
       [] {
         auto c = CreateColor();
         c->put_RGB(0x123456);
         c->put_NullColor(VARIANT_TRUE);
         return c;
       },
       {0x56, 0x34, 0x12, 0}, 0.0},
      {"HLS green",
       [] {
         auto c = CreateAs<IHlsColor>(carto::CLSID_HlsColor);
         c->put_Hue(120), c->put_Lightness(50), c->put_Saturation(100);
         return c.As<IColor>();
       },
       {0, 255, 0, 255}, 100.0},
  };
  for (const Case& c : cases) {
    ComPtr<IKRGColor> krg = ClassicColorToKRGColor(c.make());
    ASSERT_TRUE(krg) << c.name;
    KRG::RGBA rgba;
    ASSERT_TRUE(KRG::ToRGBA(krg, &rgba)) << c.name;
    EXPECT_EQ(c.expected, rgba) << c.name;
    double alpha = -1;
    krg->get_Alpha(&alpha);
    EXPECT_NEAR(c.alpha, alpha, 0.2) << c.name;
  }
  EXPECT_FALSE(ClassicColorToKRGColor(nullptr));
}

TEST(CopyKRGColorToClassicColor, BytesGiveRgbAndTransparency) {
  ComPtr<IKRGRGBColor> krg = CreateAs<IKRGRGBColor>(KRG::CLSID_KRGRGBColor);
  ASSERT_TRUE(krg);
  // Stored bytes 1, 2, 3, 50 in the order the colour reports them.
  krg->put_Value(1 | (2 << 8) | (3 << 16) | (50u << 24));
  auto classic = CreateColor();
  CopyKRGColorToClassicColor(krg.As<IKRGColor>(), classic);
  long rgb = 0;
  BYTE t = 0;
  classic->get_RGB(&rgb);
  classic->get_Transparency(&t);
  EXPECT_EQ(66051, rgb);
  EXPECT_EQ(127, t);
  CopyKRGColorToClassicColor(nullptr, classic);  // nothing happens
}

}  // namespace
}  // namespace ovra
