/*
 * Paints character markers on a 48 by 48 pixel canvas and compares the pixels with fixed points
 * and a stored image. JSON text is built for one glyph, turned into a symbol by the CIM serializer
 * and handed to a painter; Draw then renders it about the canvas centre. The refusal test never
 * draws: it reads only the painter's status, error text and extent. The glyph tests depend on the
 * DejaVu Sans font being installed.
 */
#include <gtest/gtest.h>

#include <Mervel/CIMSymbolPainter.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>

#include <TestSupport.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using KRG::RGBA;

ComPtr<ICIMSymbol> SymbolFromJSON(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid()));
  ComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, serializer->FromJSON(ole::FromUtf8(json).c_str(), &object));
  return object.As<ICIMSymbol>();
}

// A character marker of `size` points: the glyph filled red and outlined in black.
std::string CharacterMarker(long index, const std::string& family, double size = 27) {
  // The index is written in decimal, so 0x2605 goes in as 9733. The family is pasted in without
  // escaping, so it must hold no quote or backslash. The stroke stands before the fill because the
  // first layer is drawn on top.
  return R"({"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMCharacterMarker", "enable": true,
    "characterIndex": )" + std::to_string(index) + R"(, "fontFamilyName": ")" + family + R"(", "fontStyleName": "Regular",
    "size": )" + std::to_string(size) + R"(, "symbol": {"type": "CIMPolygonSymbol", "symbolLayers": [
      {"type": "CIMSolidStroke", "enable": true, "width": 0.75, "color": {"type": "CIMRGBColor", "values": [0, 0, 0, 100]}},
      {"type": "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor", "values": [255, 0, 0, 100]}}]}}]})";
}

// Pixels. A 27 point glyph at 96 dpi is 36 pixels high, which leaves white around it for the
// corner checks.
constexpr int kSide = 48;

std::unique_ptr<KRG::Canvas> Draw(const Kesh::CIMSymbolPainter& painter) {
  std::unique_ptr<KRG::Canvas> canvas;
  EXPECT_EQ(S_OK, KRG::Canvas::Create(kSide, kSide, 96, KRG::ExportSettings(), &canvas));
  canvas->SetAntialiasing(ovraKRGAntialiasingNormal, true);
  canvas->Clear(RGBA{255, 255, 255, 255});
  painter.DrawMarker(*canvas, kSide / 2.0, kSide / 2.0);
  // Cairo may hold back drawing, so the surface is flushed before the tests read its memory
  // directly. The surface belongs to the canvas, which must outlive each use of it.
  cairo_surface_flush(cairo_get_target(canvas->Context()));
  return canvas;
}

uint32_t At(cairo_surface_t* surface, int x, int y) {
  // The stride counts bytes, so the row offset is added before the cast and x then steps in 32-bit
  // pixels. Nothing checks the bounds.
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface))[x];
}

// Shift 24 gives alpha, 16 red, 8 green and 0 blue: 0xFFFF0000 with shift 16 gives 255.
int Channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }

TEST(CharacterMarker, DrawsTheGlyphOfItsFont) {
  Kesh::CIMSymbolPainter painter(SymbolFromJSON(CharacterMarker(0x2605, "DejaVu Sans")));  // a star
  ASSERT_EQ(S_OK, painter.Status());
  auto canvas = Draw(painter);
  cairo_surface_t* surface = cairo_get_target(canvas->Context());

  // Red ink at the star's centre and along its upward arm, none in the corners or between
  // the arms; the ink's box centres on the anchor.
  EXPECT_EQ(0xFFFF0000u, At(surface, 24, 24));
  EXPECT_EQ(0xFFFF0000u, At(surface, 24, 18));
  for (auto [x, y] : {std::pair{1, 1}, {46, 1}, {1, 46}, {46, 46}, {14, 14}, {34, 14}, {24, 36}})
    EXPECT_EQ(0xFFFFFFFFu, At(surface, x, y)) << x << ", " << y;
  // The box starts inside out, so the first inked pixel sets all four sides. With no ink x1 - x0
  // stays at -49 and the width check fails.
  int x0 = kSide, y0 = kSide, x1 = -1, y1 = -1, black = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      uint32_t p = At(surface, x, y);
      if (p == 0xFFFFFFFFu) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      // Pure red fill has 255 in the red channel and is not counted; only dark outline pixels are.
      black += Channel(p, 16) < 64 && Channel(p, 8) < 64;
    }
  // The box includes both end pixels, hence the + 1: ink from 6 to 41 centres on 24.
  EXPECT_NEAR(kSide / 2.0, (x0 + x1 + 1) / 2.0, 1.0);
  EXPECT_NEAR(kSide / 2.0, (y0 + y1 + 1) / 2.0, 1.0);
  EXPECT_GT(x1 - x0, 25);  // a 27 pt (36 px) font's star
  EXPECT_GT(black, 40);    // the outline

  // The same as the image kept beside the test, within a little antialiasing.
  const std::filesystem::path golden = ovra::test::SourceDir() / "platform/Mervel/tests/character-marker.png";
  cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(expected)) << golden;
  ASSERT_EQ(kSide, cairo_image_surface_get_width(expected));
  ASSERT_EQ(kSide, cairo_image_surface_get_height(expected));
  cairo_surface_t* difference = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  int differing = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      uint32_t a = At(surface, x, y), b = At(expected, x, y);
      int worst = 0;
      for (int shift : {0, 8, 16, 24}) worst = std::max(worst, std::abs(Channel(a, shift) - Channel(b, shift)));
      differing += worst > 24;
      // The worst channel difference is shown as red, four times as strong: 24 gives 96, and 64 or
      // more gives 255.
      uint32_t* out = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(difference) + y * cairo_image_surface_get_stride(difference)) + x;
      *out = 0xFF000000u | uint32_t(std::min(255, worst * 4)) << 16;
    }
  // Cairo must be told that the pixels were written behind its back before it saves the surface.
  cairo_surface_mark_dirty(difference);
  // Integer division allows 23 of the 2304 pixels to differ.
  EXPECT_LE(differing, kSide * kSide / 100);
  if (differing > kSide * kSide / 100) {
    std::filesystem::path dir = std::filesystem::temp_directory_path();
    cairo_surface_write_to_png(surface, (dir / "character-marker-actual.png").c_str());
    cairo_surface_write_to_png(difference, (dir / "character-marker-difference.png").c_str());
    ADD_FAILURE() << differing << " pixels differ; see " << (dir / "character-marker-difference.png") << " and "
                  << (dir / "character-marker-actual.png");
  }
  cairo_surface_destroy(difference);
  cairo_surface_destroy(expected);

  // Its extent is the glyph's advance by its size.
  double w = 0, h = 0;
  painter.MarkerExtent(&w, &h);
  // The extent is in points, so 27 and not the 36 pixels drawn.
  EXPECT_NEAR(27, h, 1e-9);
  EXPECT_GT(w, 20);
  EXPECT_LT(w, 30);
}

TEST(CharacterMarker, RefusesCharactersItCannotDraw) {
  struct Case {
    long index;
    const char* family;
    HRESULT expected;
    // An index that is no Unicode character, or an empty family, is a bad argument. A sound
    // request that the installed fonts cannot meet is E_FAIL.
    const wchar_t* message;  // part of the painter's error
  } cases[] = {
      {0, "DejaVu Sans", E_INVALIDARG, L"is not a character"},
      {-5, "DejaVu Sans", E_INVALIDARG, L"is not a character"},
      {0xD800, "DejaVu Sans", E_INVALIDARG, L"is not a character"},
      {0x110000, "DejaVu Sans", E_INVALIDARG, L"is not a character"},
      {65, "", E_INVALIDARG, L"names no font family"},
      {65, "No Such Font Family", E_FAIL, L"\"No Such Font Family\" is not installed"},
      {0xE000, "DejaVu Sans", E_FAIL, L"has no character 57344"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " in " + c.family);
    Kesh::CIMSymbolPainter painter(SymbolFromJSON(CharacterMarker(c.index, c.family)));
    EXPECT_EQ(c.expected, painter.Status());
    EXPECT_NE(std::wstring::npos, painter.Error().find(c.message)) << ole::ToUtf8(painter.Error());
    // Starting from -1 shows that the zero was written by MarkerExtent.
    double w = -1, h = -1;
    painter.MarkerExtent(&w, &h);
    EXPECT_EQ(0, w);  // draws nothing
  }
}

}  // namespace
