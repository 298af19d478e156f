#include <cstdint>
#include <functional>
#include <utility>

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
      {"HLS dark red, half transparent",
       [] {
         auto c = CreateAs<IHlsColor>(carto::CLSID_HlsColor);
         c->put_Hue(0), c->put_Lightness(25), c->put_Saturation(100), c->put_Transparency(51);
         return c.As<IColor>();
       },
       {128, 0, 0, 51}, 20.0},
      {"CMYK red",
       [] {
         auto c = CreateAs<ICmykColor>(carto::CLSID_CmykColor);
         c->put_Cyan(0), c->put_Magenta(100), c->put_Yellow(100), c->put_Black(0);
         return c.As<IColor>();
       },
       {255, 0, 0, 255}, 100.0},
      {"grey 128",
       [] {
         auto c = CreateAs<IGrayColor>(carto::CLSID_GrayColor);
         c->put_Level(128);
         return c.As<IColor>();
       },
       {128, 128, 128, 255}, 100.0},
      {"HSV half blue",
       [] {
         auto c = CreateAs<IHsvColor>(carto::CLSID_HsvColor);
         c->put_Hue(240), c->put_Saturation(100), c->put_Value(50);
         return c.As<IColor>();
       },
       {0, 0, 128, 255}, 100.0},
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
  LONG rgb = 0;
  BYTE t = 0;
  classic->get_RGB(&rgb);
  classic->get_Transparency(&t);
  EXPECT_EQ(66051, rgb);
  EXPECT_EQ(127, t);
  CopyKRGColorToClassicColor(nullptr, classic);  // nothing happens
}

ComPtr<ICIMColor> CIMColor(REFCLSID clsid, std::initializer_list<double> values) {
  ComPtr<ICIMColor> color = CreateAs<ICIMColor>(clsid);
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  LONG i = 0;
  for (double v : values) {
    SafeArrayPutElement(array, &i, &v);
    ++i;
  }
  color->put_Values(array);
  SafeArrayDestroy(array);
  return color;
}

TEST(CreateFillSymbolFromCIMColor, ModelsAndTransparency) {
  struct Case {
    const char* name;
    ComPtr<ICIMColor> color;
    long rgb;
    BYTE transparency;
  };
  const Case cases[] = {
      {"opaque red", CIMColor(CLSID_CIMRGBColor, {255, 0, 0, 100}), 0x0000FF, 255},
      {"half transparent", CIMColor(CLSID_CIMRGBColor, {253, 253, 253, 50}), 0xFDFDFD, 127},
      {"no alpha given", CIMColor(CLSID_CIMRGBColor, {0, 0, 255}), 0xFF0000, 255},
      {"grey", CIMColor(CLSID_CIMGrayColor, {128, 100}), 0x808080, 255},
      {"CMYK black", CIMColor(CLSID_CIMCMYKColor, {0, 0, 0, 100, 100}), 0x000000, 255},
  };
  for (const Case& c : cases) {
    ComPtr<IFillSymbol> fill = CreateFillSymbolFromCIMColor(c.color);
    ASSERT_TRUE(fill) << c.name;
    ASSERT_TRUE(fill.As<ISimpleFillSymbol>()) << c.name;
    ComPtr<IColor> color;
    fill->get_Color(&color);
    ASSERT_TRUE(color) << c.name;
    LONG rgb = -1;
    BYTE transparency = 0;
    color->get_RGB(&rgb);
    color->get_Transparency(&transparency);
    EXPECT_EQ(c.rgb, rgb) << c.name;
    EXPECT_EQ(c.transparency, transparency) << c.name;
  }
  EXPECT_FALSE(CreateFillSymbolFromCIMColor(nullptr));
}

// Channels beyond the 32-bit range are held to it, and the model's own range then applies.
TEST(CIMColorToClassicColor, ChannelsBeyondThe32BitRange) {
  for (const auto& [level, rgb] : {std::pair{1e12, LONG{0xFFFFFF}}, std::pair{-1e12, LONG{0}}}) {
    ComPtr<IColor> color = CIMColorToClassicColor(CIMColor(CLSID_CIMGrayColor, {level, 100}));
    ASSERT_TRUE(color) << level;
    LONG level32 = 0, value = -1;
    color.As<IGrayColor>()->get_Level(&level32);
    color->get_RGB(&value);
    EXPECT_EQ(level > 0 ? INT32_MAX : INT32_MIN, level32) << level;
    EXPECT_EQ(rgb, value) << level;
  }
}

}  // namespace
}  // namespace ovra
