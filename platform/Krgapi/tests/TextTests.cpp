/*
 * Checks text layout and drawing on a canvas against Pango itself and against the pixels that come
 * out. Numbers are compared with a reference layout built here directly in Pango, with the same
 * font options as the canvas; positions, colours and halos are read from an image canvas, with
 * antialiasing mostly switched off so that pixels are either ink or background. Further tests
 * cover vector output, repeatable bytes, odd input and glyph lookup. The expected values depend on
 * the installed DejaVu, Lohit Devanagari and CJK fonts.
 */
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <Krgapi/KRGCanvas.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>

#include <Krgapi/KRGStreams.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace KRG;

// What Pango itself makes of the text in the font, with the canvas's font options.
struct Reference {
  int glyphs = 0;
  double width = 0;
  double inkX = 0, inkWidth = 0;
};

Reference PangoLayoutOf(const std::string& text, const char* family, double px, PangoWeight weight = PANGO_WEIGHT_NORMAL,
                        PangoStyle style = PANGO_STYLE_NORMAL) {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  // Hinting is off for shapes and metrics and, below, glyph positions are not rounded. With
  // hinting or rounding on either side alone, the widths would differ by far more than the 1e-6
  // the tests allow.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, family);
  pango_font_description_set_weight(desc, weight);
  pango_font_description_set_style(desc, style);
  // An absolute size is in device units times PANGO_SCALE, which is 1024, so 20 px becomes 20480
  // and the resolution plays no part.
  pango_font_description_set_absolute_size(desc, px * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, text.c_str(), -1);
  Reference r;
  PangoLayoutIter* runs = pango_layout_get_iter(layout);
  do {
    // Text that needs a fallback font is split into several runs, so the glyphs are summed over
    // all of them. The iterator also gives a null run at the end of a line, which is skipped.
    if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(runs)) r.glyphs += run->glyphs->num_glyphs;
  } while (pango_layout_iter_next_run(runs));
  pango_layout_iter_free(runs);
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  // Extents come in Pango units and are divided back to pixels. The logical rectangle gives the
  // advance width, the ink rectangle the part that is really marked.
  r.width = logical.width / double(PANGO_SCALE);
  r.inkX = ink.x / double(PANGO_SCALE);
  r.inkWidth = ink.width / double(PANGO_SCALE);
  pango_font_description_free(desc);
  g_object_unref(layout);
  g_object_unref(context);
  return r;
}

// Sets only family, size and opaque black; everything else keeps the defaults of TextStyle.
TextStyle Style(const std::string& family, double px) {
  TextStyle s;
  s.family = family;
  s.sizePx = px;
  s.color = RGBA{0, 0, 0, 255};
  return s;
}

TextMetrics Measure(const std::string& text, const TextStyle& style) {
  TextMetrics m;
  Canvas::MeasureText(text, style, &m);
  return m;
}

std::unique_ptr<Canvas> WhiteCanvas(int w, int h) {
  std::unique_ptr<Canvas> canvas;
  EXPECT_EQ(S_OK, Canvas::Create(w, h, 96, ExportSettings(), &canvas));
  if (canvas) canvas->Clear(RGBA{255, 255, 255, 255});
  return canvas;
}

// The flush makes Cairo's pending drawing visible in the memory read next. The stride is in bytes,
// so the row is found before the cast to 32-bit pixels.
uint32_t Pixel(Canvas& canvas, int x, int y) {
  cairo_surface_t* surface = cairo_get_target(canvas.Context());
  cairo_surface_flush(surface);
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface))[x];
}

// Counts exact matches only, so a blended edge pixel belongs to neither the text colour nor the
// background.
int Count(Canvas& canvas, uint32_t argb) {
  int n = 0;
  for (int y = 0; y < canvas.Height(); ++y)
    for (int x = 0; x < canvas.Width(); ++x) n += Pixel(canvas, x, y) == argb;
  return n;
}

TEST(KrgText, ShapesComplexScriptsAsPangoDoes) {
  struct Case {
    const char* family;
    const char* text;
    long codePoints;
  };
  const Case cases[] = {
      {"DejaVu Sans", "السلام عليكم", 12},         // lam and alef join into one glyph
      {"Lohit Devanagari", "नमस्ते", 6},            // the conjunct of sa, virama and ta
      {"DejaVu Sans", "नमस्ते दुनिया", 13},          // Devanagari from a fallback font
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Guards the test's own data: the count fits only if the literal reached the program as UTF-8.
    ASSERT_EQ(c.codePoints, g_utf8_strlen(c.text, -1));
    Reference ref = PangoLayoutOf(c.text, c.family, 20);
    TextMetrics m = Measure(c.text, Style(c.family, 20));
    EXPECT_EQ(ref.glyphs, m.glyphs);
    // If each code point simply got one glyph, the counts would be equal. A difference shows that
    // the text was shaped.
    EXPECT_NE(c.codePoints, m.glyphs);
    EXPECT_NEAR(ref.width, m.width, 1e-6);
    EXPECT_GT(m.width, 20);
    // Drawn, the text has ink.
    auto canvas = WhiteCanvas(200, 40);
    canvas->DrawText(c.text, 5, 30, 0, Style(c.family, 20));
    // All pixels less the white ones are the ink, blended edges included.
    EXPECT_GT(canvas->Width() * canvas->Height() - Count(*canvas, 0xFFFFFFFFu), 50);
  }
}

// Column runs of ink, left to right: {first column, width}.
std::vector<std::pair<int, int>> InkRuns(Canvas& canvas) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < canvas.Width(); ++x) {
    bool ink = false;
    for (int y = 0; y < canvas.Height() && !ink; ++y) ink = Pixel(canvas, x, y) != 0xFFFFFFFFu;
    if (!ink) continue;
    // A run {5, 3} covers columns 5 to 7, so it grows if the next inked column is 8; after a gap a
    // new run starts.
    if (!runs.empty() && runs.back().first + runs.back().second == x) ++runs.back().second;
    else runs.emplace_back(x, 1);
  }
  return runs;
}

TEST(KrgText, RightToLeftTextRunsFromTheRight) {
  // Alef (one thin stroke), a space, then a long joined word: the alef comes first and so
  // stands rightmost.
  auto canvas = WhiteCanvas(300, 60);
  // Without antialiasing no faint pixels can bridge the gap between the word and the thin stroke.
  canvas->SetAntialiasing(ovraKRGAntialiasingNone, false);
  canvas->DrawText("ا سسسس", 10, 45, 0, Style("DejaVu Sans", 40));
  auto runs = InkRuns(*canvas);
  ASSERT_GE(runs.size(), 2u);
  // The first run from the left has to be the long joined word and the last one the alef, the
  // reverse of the order in the string.
  EXPECT_GT(runs.front().second, 3 * runs.back().second);
  // Left to right text keeps its order: the long word first.
  auto ltr = WhiteCanvas(300, 60);
  ltr->SetAntialiasing(ovraKRGAntialiasingNone, false);
  ltr->DrawText("mmmm l", 10, 45, 0, Style("DejaVu Sans", 40));
  runs = InkRuns(*ltr);
  ASSERT_GE(runs.size(), 2u);
  // The first run may be a single m if the letters do not touch, and even that is far wider than
  // the l.
  EXPECT_GT(runs.front().second, 3 * runs.back().second);
}

TEST(KrgText, KerningTightensPairs) {
  struct Case {
    bool kerning;
    bool tighter;
  };
  for (Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.kerning);
    TextStyle s = Style("DejaVu Sans", 40);
    s.kerning = c.kerning;
    // Letters measured one by one have no neighbour to kern with, so their sum is the unkerned
    // width.
    double pair = Measure("AV", s).width, apart = Measure("A", s).width + Measure("V", s).width;
    if (c.tighter) {
      EXPECT_LT(pair, apart - 1);
    } else {
      EXPECT_NEAR(apart, pair, 1e-6);
    }
  }
  // The kerned pair is Pango's own.
  EXPECT_NEAR(PangoLayoutOf("AV", "DejaVu Sans", 40).width, Measure("AV", Style("DejaVu Sans", 40)).width, 1e-6);
}

TEST(KrgText, WeightAndSlantComeFromTheStyle) {
  struct Case {
    const char* styleName;
    bool bold, italic;
    PangoWeight weight;
    PangoStyle slant;
  };
  // A non-empty style name decides weight and slant and the flags are ignored: "Regular" with bold
  // set still gives the normal weight. An empty name leaves the choice to the flags.
  const Case cases[] = {
      {"", false, false, PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL},
      {"", true, false, PANGO_WEIGHT_BOLD, PANGO_STYLE_NORMAL},
      {"", false, true, PANGO_WEIGHT_NORMAL, PANGO_STYLE_ITALIC},
      {"Bold", false, false, PANGO_WEIGHT_BOLD, PANGO_STYLE_NORMAL},
      {"Bold Italic", false, false, PANGO_WEIGHT_BOLD, PANGO_STYLE_ITALIC},
      {"Oblique", false, false, PANGO_WEIGHT_NORMAL, PANGO_STYLE_OBLIQUE},
      {"Regular", true, false, PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL},  // the name wins
  };
  const std::string text = "Hamburg";
  const double regular = Measure(text, Style("DejaVu Sans", 20)).width;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.styleName) + (c.bold ? " bold" : "") + (c.italic ? " italic" : ""));
    TextStyle s = Style("DejaVu Sans", 20);
    s.styleName = c.styleName;
    s.bold = c.bold;
    s.italic = c.italic;
    TextMetrics m = Measure(text, s);
    Reference ref = PangoLayoutOf(text, "DejaVu Sans", 20, c.weight, c.slant);
    EXPECT_NEAR(ref.width, m.width, 1e-6);
    // A slant shows in the ink even where the advance width stays the same, so the ink bounds are
    // compared as well.
    EXPECT_NEAR(ref.inkX, m.inkX, 1e-6);
    EXPECT_NEAR(ref.inkWidth, m.inkWidth, 1e-6);
    if (c.weight == PANGO_WEIGHT_BOLD) {
      EXPECT_GT(m.width, regular + 5);
    }
  }
  // A slanted face leans its ink to the right of the upright one.
  TextStyle italic = Style("DejaVu Sans", 20);
  italic.italic = true;
  // The letter l is one upright stroke, so any lean widens its ink.
  EXPECT_GT(Measure("l", italic).inkWidth, Measure("l", Style("DejaVu Sans", 20)).inkWidth + 1);
}

TEST(KrgText, MetricsDescribeTheLayout) {
  TextStyle s = Style("DejaVu Sans", 20);
  TextMetrics m = Measure("Hxg", s);
  // The baseline is a distance down from the top of the layout, as is inkY.
  EXPECT_GT(m.baseline, m.height / 2);
  EXPECT_LT(m.baseline, m.height);
  EXPECT_GT(m.inkY + m.inkHeight, m.baseline);  // g reaches below the baseline
  EXPECT_LT(m.inkY, m.baseline - 10);           // H stands above it
  double w = 0, h = 0;
  // The canvas is smaller than the text on purpose of nothing but measuring: the size found does
  // not depend on the canvas, and both forms of MeasureText have to agree exactly.
  auto canvas = WhiteCanvas(10, 10);
  canvas->MeasureText("Hxg", s, &w, &h);
  EXPECT_EQ(m.width, w);
  EXPECT_EQ(m.height, h);
  // Drawn from its top, the ink starts where the metrics say.
  auto drawn = WhiteCanvas(100, 40);
  drawn->SetAntialiasing(ovraKRGAntialiasingNone, false);
  s.baseline = TextBaseline::Top;
  drawn->DrawText("H", 10, 5, 0, s);
  int top = -1;
  // Scans from the top and stops at the first row with ink, which is the upper edge of the H.
  for (int y = 0; y < 40 && top < 0; ++y)
    for (int x = 0; x < 100; ++x)
      if (Pixel(*drawn, x, y) != 0xFFFFFFFFu) {
        top = y;
        break;
      }
  // The text's top is at y = 5, so the ink starts at 5 + inkY. One pixel is allowed because a row
  // is a whole number and inkY is not.
  EXPECT_NEAR(5 + Measure("H", s).inkY, top, 1.0);
}

TEST(KrgText, LinesLineUpWithTheAnchor) {
  TextStyle s = Style("DejaVu Sans", 20);
  // Each line adds the same height, even though the second holds only one narrow letter.
  EXPECT_NEAR(2 * Measure("WWWW", s).height, Measure("WWWW\nl", s).height, 1.0);
  struct Case {
    TextAlign align;
    double lineX;  // where the short second line's ink is, about
  };
  for (Case c : {Case{TextAlign::Left, 12}, Case{TextAlign::Center, 100}, Case{TextAlign::Right, 188}}) {
    SCOPED_TRACE(int(c.align));
    auto canvas = WhiteCanvas(200, 60);
    canvas->SetAntialiasing(ovraKRGAntialiasingNone, false);
    s.align = c.align;
    s.baseline = TextBaseline::Top;
    // The anchor is the left edge, the middle or the right edge of the text, according to the
    // alignment. The thin l then has its ink about 2 px inside 10 or 190, hence 12 and 188, and in
    // the middle at 100.
    double x = c.align == TextAlign::Left ? 10 : c.align == TextAlign::Center ? 100 : 190;
    canvas->DrawText("WWWW\nl", x, 2, 0, s);
    int x0 = 200, x1 = -1;
    // The text hangs from y = 2, and the first line's ink at 20 px is over well before row 35.
    for (int y = 35; y < 60; ++y)  // the second line only
      for (int px = 0; px < 200; ++px)
        if (Pixel(*canvas, px, y) != 0xFFFFFFFFu) x0 = std::min(x0, px), x1 = std::max(x1, px);
    EXPECT_NEAR(c.lineX, (x0 + x1) / 2.0, 4);
  }
}

TEST(KrgText, HaloSurroundsTheText) {
  for (double halo : {0.0, 2.0}) {
    SCOPED_TRACE(halo);
    auto canvas = WhiteCanvas(120, 40);
    canvas->SetAntialiasing(ovraKRGAntialiasingNone, false);
    TextStyle s = Style("DejaVu Sans", 24);
    s.color = RGBA{0, 0, 255, 255};
    s.haloPx = halo;
    s.haloColor = RGBA{255, 0, 0, 255};
    canvas->DrawText("HALO", 10, 30, 0, s);
    // Exact colours can be counted because nothing is blended with antialiasing off. Blue has to
    // stay above 100 with the halo on too, so the halo must not cover the letters.
    int red = Count(*canvas, 0xFFFF0000u), blue = Count(*canvas, 0xFF0000FFu);
    EXPECT_GT(blue, 100);
    if (halo > 0) {
      // A 2 px rim around thin strokes covers an area comparable to the strokes, so at least half
      // the blue count is expected.
      EXPECT_GT(red, blue / 2);
    } else {
      EXPECT_EQ(0, red);
    }
  }
}

TEST(KrgText, SameTextSameBytes) {
  // Each call makes its own canvas and stream, so anything carried over from the first drawing
  // would show as a difference in the second. The text mixes three scripts and has a halo and an
  // angle, to bring in fallback fonts and rotation.
  auto draw = [] {
    auto canvas = WhiteCanvas(160, 50);
    TextStyle s = Style("DejaVu Sans", 18);
    s.haloPx = 1.5;
    canvas->DrawText("AV السلام नमस्ते", 5, 30, 10, s);
    ComPtr<IStream> stream;
    EXPECT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid()));
    EXPECT_EQ(S_OK, canvas->Encode(stream));
    std::string bytes;
    ReadAll(stream, &bytes);
    return bytes;
  };
  std::string first = draw();
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, draw());
}

TEST(KrgText, VectorCanvasesTakeShapedText) {
  for (ImageFormat format : {ImageFormat::SVG, ImageFormat::PDF}) {
    SCOPED_TRACE(int(format));
    ExportSettings settings;
    settings.format = format;
    std::unique_ptr<Canvas> canvas;
    ASSERT_EQ(S_OK, Canvas::Create(200, 60, 96, settings, &canvas));
    TextStyle s = Style("DejaVu Sans", 20);
    s.haloPx = 1;
    canvas->DrawText("السلام नमस्ते", 100, 30, 15, s);
    // A Cairo context keeps its first error, so one check here covers all the drawing calls before
    // it.
    EXPECT_EQ(CAIRO_STATUS_SUCCESS, cairo_status(canvas->Context()));
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid()));
    ASSERT_EQ(S_OK, canvas->Encode(stream));
    std::string bytes;
    ReadAll(stream, &bytes);
    EXPECT_GT(bytes.size(), 1000u);
    if (format == ImageFormat::SVG) {
      // The SVG carries the text as glyph shapes, so a viewer does not need the fonts.
      EXPECT_NE(std::string::npos, bytes.find("glyph"));
    }
  }
}

TEST(KrgText, OddInputDrawsSafely) {
  struct Case {
    std::string text;
    double sizePx;
    bool drawn;
  };
  // The strings with odd bytes are given their length, since a plain literal would end at the zero
  // in "a\0b". NaN is a case of its own because every ordering comparison with it is false, so a
  // lone check against the maximum would let it through.
  const Case cases[] = {
      {"ok", 20, true},
      {std::string("\xff\xfe\x80", 3), 20, true},  // invalid UTF-8: replacement characters
      {std::string("a\0b", 3), 20, true},
      {"big", Canvas::kMaxTextPx * 2, false},
      {"nan", std::nan(""), false},
      {"none", 0, false},
      {"", 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizePx);
    auto canvas = WhiteCanvas(80, 40);
    canvas->DrawText(c.text, 5, 30, 0, Style("DejaVu Sans", c.sizePx));
    // The canvas has 3200 pixels; fewer white ones mean that something was drawn. The measured
    // width has to agree: above 0 exactly when there is ink.
    EXPECT_EQ(c.drawn, Count(*canvas, 0xFFFFFFFFu) < 80 * 40);
    EXPECT_EQ(c.drawn, Measure(c.text, Style("DejaVu Sans", c.sizePx)).width > 0);
    EXPECT_EQ(CAIRO_STATUS_SUCCESS, cairo_status(canvas->Context()));
  }
}

TEST(KrgText, FindsGlyphsInInstalledFontsOnly) {
  struct Case {
    const char* family;
    char32_t character;
    GlyphLookup expected;
  };
  // Family names match in any case. An unknown family gives NoFont and is not replaced by a
  // substitute, whereas drawing does fall back to other fonts. 0xD800 is a surrogate, not a
  // character, and needs the cast because it cannot be written as a character literal.
  const Case cases[] = {
      {"DejaVu Sans", U'\u2605', GlyphLookup::Found},
      {"dejavu sans", U'A', GlyphLookup::Found},
      {"Lohit Devanagari", U'\u0928', GlyphLookup::Found},
      {"DejaVu Sans", U'\uE000', GlyphLookup::NoGlyph},
      {"DejaVu Sans", char32_t(0xD800), GlyphLookup::NoGlyph},
      {"No Such Font Family", U'A', GlyphLookup::NoFont},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    EXPECT_EQ(c.expected, Canvas::FindGlyph(Style(c.family, 20), c.character));
  }
}

// Labels in any script draw their letters: a CJK label comes from an installed font (the
// setup's CJK font), not as the box drawn for a character no font has. Such a box is a
// frame around its ink, so the outer ring of the ink's bounds is nearly all inked; the
// ring of a drawn ideograph is not.
TEST(KrgText, CJKLabelsDrawGlyphsNotMissingGlyphBoxes) {
  auto ringCoverage = [](const std::string& text) {
    auto canvas = WhiteCanvas(80, 80);
    canvas->SetAntialiasing(ovraKRGAntialiasingNone, false);
    canvas->DrawText(text, 16, 60, 0, Style("DejaVu Sans", 40));
    // The bounds start inside out, so the first inked pixel sets all four, and x1 is still below 0
    // if there was none.
    int x0 = 80, y0 = 80, x1 = -1, y1 = -1;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x)
        if (Pixel(*canvas, x, y) != 0xFFFFFFFFu) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 < 0) return -1.0;  // nothing drawn
    int inked = 0, ring = 0;
    // Walks the bounds but counts only their outermost pixels, each corner once: for bounds of 10
    // x 20 the ring is 2 * 10 + 2 * 20 - 4 = 56 pixels. The result is the inked share of them.
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (x == x0 || x == x1 || y == y0 || y == y1) ++ring, inked += Pixel(*canvas, x, y) != 0xFFFFFFFFu;
    return double(inked) / ring;
  };
  // Measures the box first: if it did not cover its ring almost wholly, the limit for the labels
  // below would prove nothing.
  const double box = ringCoverage("\uE000");  // a private-use character: no installed font has it
  EXPECT_GT(box, 0.9) << "the missing-glyph box";
  for (const char* label : {"\u6771", "\u3068", "\uD55C"}) {  // a Han ideograph, hiragana, a Hangul syllable
    SCOPED_TRACE(label);
    // The style still names DejaVu Sans, so the glyphs have to come through font fallback. An
    // empty drawing returns -1 and fails the lower bound, and a box, at over 0.9, fails the upper
    // one.
    const double drawn = ringCoverage(label);
    EXPECT_GT(drawn, 0.0) << "nothing drawn";
    EXPECT_LT(drawn, 0.6) << "drawn as a missing-glyph box";
  }
}

}  // namespace
