/*
 * Calls CreateRandomSymbol and reads the results back through their COM interfaces. KindOf tells
 * the shape by which interface answers, and RgbOf reads the colour through ColorOf. The tests
 * cover the palette colour, a colour passed by the caller and a null out pointer.
 */
#include <gtest/gtest.h>

#include <Carto/ClassicSymbols.h>
#include <Carto/FillSymbol.h>
#include <Qzbase/ClassRegistry.h>
#include <Visorin/RandomSymbol.h>
#include <ole/comptr.h>

namespace {

enum class Kind { Marker, Line, Fill };

Kind KindOf(IUnknown* symbol) {
  ComPtr<IUnknown> s(symbol);
  if (s.As<ISimpleMarkerSymbol>()) return Kind::Marker;
  if (s.As<ISimpleLineSymbol>()) return Kind::Line;
  // The expectation records a failure without returning, so an unrecognised symbol is still
  // reported as Fill.
  EXPECT_TRUE(s.As<ISimpleFillSymbol>()) << "no known symbol kind";
  return Kind::Fill;
}

ComPtr<IColor> ColorOf(IUnknown* symbol) {
  ComPtr<IUnknown> s(symbol);
  ComPtr<IColor> color;
  if (auto marker = s.As<IMarkerSymbol>()) marker->get_Color(&color);
  else if (auto line = s.As<ILineSymbol>()) line->get_Color(&color);
  else if (auto fill = s.As<IFillSymbol>()) fill->get_Color(&color);
  return color;
}

LONG RgbOf(IUnknown* symbol) {
  // Kept when there is no colour object; no palette entry is negative.
  LONG rgb = -1;
  auto color = ColorOf(symbol);
  EXPECT_TRUE(color);
  if (color) color->get_RGB(&rgb);
  return rgb;
}

TEST(CreateRandomSymbol, KindFollowsGeometryTypeAndRepeatsExactly) {
  const struct {
    LONG type;
    Kind kind;
  } cases[] = {{1, Kind::Marker}, {2, Kind::Marker}, {3, Kind::Line}, {13, Kind::Line},
               {4, Kind::Fill},   {9, Kind::Fill},   {0, Kind::Fill}, {-7, Kind::Fill}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ComPtr<IUnknown> first, second;
    ASSERT_EQ(S_OK, CreateRandomSymbol(c.type, &first, nullptr));
    ASSERT_TRUE(first);
    EXPECT_EQ(c.kind, KindOf(first));
    // No counter or clock: every call for the type gives the same colour.
    const LONG rgb = RgbOf(first);
    for (int i = 0; i < 8; ++i) {
      ASSERT_EQ(S_OK, CreateRandomSymbol(c.type, &second, nullptr));
      EXPECT_EQ(rgb, RgbOf(second));
      // The first pointer keeps its object alive, so that address cannot be reused and a different
      // pointer proves a new object.
      EXPECT_NE(first.get(), second.get());
    }
  }
  // Different kinds of geometry are told apart by colour too.
  ComPtr<IUnknown> point, line, polygon;
  ASSERT_EQ(S_OK, CreateRandomSymbol(1, &point, nullptr));
  ASSERT_EQ(S_OK, CreateRandomSymbol(3, &line, nullptr));
  ASSERT_EQ(S_OK, CreateRandomSymbol(4, &polygon, nullptr));
  // Types 1, 3 and 4 pick palette entries 1, 3 and 4, which differ.
  EXPECT_NE(RgbOf(point), RgbOf(line));
  EXPECT_NE(RgbOf(line), RgbOf(polygon));
}

TEST(CreateRandomSymbol, BaseColourIsTheSymbolsColour) {
  ComPtr<IColor> base;
  ASSERT_EQ(S_OK, QzCreateInstance(carto::CLSID_RgbColor, nullptr, CLSCTX_ALL, IID_IColor, base.OutVoid()));
  // This value is not in the palette, so reading it back shows that the base colour was used.
  ASSERT_EQ(S_OK, base->put_RGB(0x787878));
  // One type for each branch: marker, line, fill.
  for (LONG type : {1, 3, 4}) {
    SCOPED_TRACE(type);
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(S_OK, CreateRandomSymbol(type, &a, base));
    ASSERT_EQ(S_OK, CreateRandomSymbol(type, &b, base));
    EXPECT_EQ(0x787878, RgbOf(a));
    EXPECT_EQ(RgbOf(a), RgbOf(b));
    EXPECT_EQ(KindOf(a), KindOf(b));
  }
}

TEST(CreateRandomSymbol, NullOutPointerIsRefused) {
  EXPECT_EQ(E_POINTER, CreateRandomSymbol(1, nullptr, nullptr));
}

}  // namespace
