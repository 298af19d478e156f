#include <gtest/gtest.h>

#include <Krgapi/ImageFormats.h>
#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGStreams.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>

#include <unistd.h>

#include "EMFRecords.h"
#include "TestSupport.h"

using namespace KRG;
using ovra::test::EMFRecord;

namespace {

constexpr int kWidth = 200, kHeight = 100;
constexpr double kUnits = 1;  // logical units per pixel

std::unique_ptr<Canvas> NewCanvas() {
  const ImageFormatInfo* emf = ImageFormatByKeyword(L"EMF");
  EXPECT_TRUE(emf && emf->format == ImageFormat::EMF);
  std::unique_ptr<Canvas> canvas;
  if (emf) {
    EXPECT_EQ(S_OK, Canvas::Create(kWidth, kHeight, 96, SettingsOf(*emf, ExportOptions{}), &canvas));
  }
  return canvas;
}

std::string Encode(Canvas& canvas) {
  ComPtr<IStream> stream;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid()));
  EXPECT_EQ(S_OK, canvas.Encode(stream));
  std::string bytes;
  EXPECT_EQ(S_OK, ReadAll(stream, &bytes));
  return bytes;
}

std::vector<EMFRecord> Parse(const std::string& bytes) {
  std::vector<EMFRecord> records;
  std::string why;
  EXPECT_TRUE(ovra::test::ReadEMF(bytes, &records, &why)) << why;
  return records;
}

// A w x h picture of one premultiplied ARGB value.
cairo_surface_t* Picture(int w, int h, uint32_t argb) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(s);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    for (int x = 0; x < w; ++x) row[x] = argb;
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Within a pixel of `px`.
bool Near(int32_t logical, double px) { return std::fabs(logical / kUnits - px) <= 1.0; }

bool SameColor(U_COLORREF c, int r, int g, int b) { return c.Red == r && c.Green == g && c.Blue == b; }

// The types of the records that make, use and drop objects and paint.
std::vector<uint32_t> Painting(const std::vector<EMFRecord>& records) {
  std::vector<uint32_t> types;
  for (const EMFRecord& r : records)
    switch (r.type) {
      case U_EMR_CREATEBRUSHINDIRECT: case U_EMR_EXTCREATEPEN: case U_EMR_EXTCREATEFONTINDIRECTW: case U_EMR_DELETEOBJECT:
      case U_EMR_FILLPATH: case U_EMR_STROKEPATH: case U_EMR_STRETCHDIBITS: case U_EMR_ALPHABLEND: case U_EMR_EXTTEXTOUTW:
      case U_EMR_SAVEDC: case U_EMR_RESTOREDC: case U_EMR_SELECTCLIPPATH:
        types.push_back(r.type);
    }
  return types;
}

// The points (pixels) of the path that ends at record `end` (its ENDPATH) and how many
// figures it closes.
std::vector<std::pair<double, double>> PathBefore(const std::vector<EMFRecord>& records, size_t end, int* closed) {
  size_t begin = end;
  while (begin > 0 && records[begin].type != U_EMR_BEGINPATH) --begin;
  std::vector<std::pair<double, double>> points;
  *closed = 0;
  for (size_t i = begin; i < end; ++i) {
    const EMFRecord& r = records[i];
    if (r.type == U_EMR_MOVETOEX) {
      points.emplace_back(r.As<U_EMRMOVETOEX>().ptl.x / kUnits, r.As<U_EMRMOVETOEX>().ptl.y / kUnits);
    } else if (r.type == U_EMR_POLYLINETO || r.type == U_EMR_POLYBEZIERTO) {
      const U_EMRPOLYLINETO& p = r.As<U_EMRPOLYLINETO>();
      for (uint32_t k = 0; k < p.cptl; ++k) points.emplace_back(p.aptl[k].x / kUnits, p.aptl[k].y / kUnits);
    } else if (r.type == U_EMR_CLOSEFIGURE) {
      ++*closed;
    }
  }
  return points;
}

size_t Next(const std::vector<EMFRecord>& records, size_t from, uint32_t type) {
  while (from < records.size() && records[from].type != type) ++from;
  return from;
}

// A document with a background, a filled triangle, a dashed line, an opaque and a
// translucent picture, a text with a halo and a turned text.
std::string DrawSample(double* textWidth) {
  std::unique_ptr<Canvas> canvas = NewCanvas();
  if (!canvas) return {};
  cairo_t* cr = canvas->Context();
  canvas->Clear(RGBA{255, 255, 255, 255});
  cairo_move_to(cr, 10, 10);
  cairo_line_to(cr, 90, 10);
  cairo_line_to(cr, 50, 80);
  cairo_close_path(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  Canvas::SetSource(cr, RGBA{255, 0, 0, 255});
  KRG::Fill(cr);
  cairo_move_to(cr, 10, 90);
  cairo_line_to(cr, 190, 90);
  cairo_set_line_width(cr, 3);
  const double dashes[] = {6, 3};
  cairo_set_dash(cr, dashes, 2, 0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  Canvas::SetSource(cr, RGBA{0, 0, 255, 255});
  KRG::Stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_surface_t* green = Picture(4, 2, 0xFF00FF00);
  cairo_save(cr);
  cairo_translate(cr, 120, 20);
  cairo_scale(cr, 2, 2);
  cairo_set_source_surface(cr, green, 0, 0);
  KRG::Paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(green);
  cairo_surface_t* veil = Picture(2, 2, 0x80400000);  // half-transparent red, premultiplied
  cairo_set_source_surface(cr, veil, 150, 20);
  KRG::PaintWithAlpha(cr, 0.5);
  cairo_surface_destroy(veil);
  TextStyle style;
  style.sizePx = 20;
  style.haloPx = 2;
  canvas->DrawText("Hello", 100, 60, 0, style);
  TextMetrics m;
  Canvas::MeasureText("Hello", style, &m);
  *textWidth = m.width;
  TextStyle turned;
  turned.family = "DejaVu Sans, Noto Sans";
  turned.bold = true;
  turned.color = RGBA{0, 128, 0, 255};
  canvas->DrawText("Up", 30, 80, 90, turned);
  return Encode(*canvas);
}

}  // namespace

TEST(KrgEMF, PathsPicturesAndTextReadBackRecordByRecord) {
  double textWidth = 0;
  const std::string bytes = DrawSample(&textWidth);
  std::vector<EMFRecord> records = Parse(bytes);
  ASSERT_GT(records.size(), 10u);

  // The header: the image's size in 0.01 mm and a reference device at its resolution.
  const U_EMRHEADER& header = records[0].As<U_EMRHEADER>();
  EXPECT_EQ(U_ENHMETA_SIGNATURE, header.dSignature);
  EXPECT_EQ(bytes.size(), header.nBytes);
  EXPECT_EQ(records.size(), header.nRecords);
  EXPECT_GE(header.nHandles, 2);
  EXPECT_EQ(kWidth - 1, header.rclBounds.right);
  EXPECT_NEAR(kWidth / 96.0 * 2540, header.rclFrame.right, 1);
  EXPECT_NEAR(kHeight / 96.0 * 2540, header.rclFrame.bottom, 1);
  EXPECT_NEAR(96.0, header.szlDevice.cx / (header.szlMillimeters.cx / 25.4), 1e-9);
  EXPECT_EQ(U_EMR_SETMAPMODE, records[1].type);
  EXPECT_EQ(U_MM_ANISOTROPIC, records[1].As<U_EMRSETMAPMODE>().iMode);
  EXPECT_EQ(kWidth * kUnits, records[2].As<U_EMRSETWINDOWEXTEX>().szlExtent.cx);
  EXPECT_EQ(kWidth, records[3].As<U_EMRSETVIEWPORTEXTEX>().szlExtent.cx);

  const uint32_t B = U_EMR_CREATEBRUSHINDIRECT, P = U_EMR_EXTCREATEPEN, F = U_EMR_EXTCREATEFONTINDIRECTW, D = U_EMR_DELETEOBJECT;
  const std::vector<uint32_t> expected = {
      B, U_EMR_FILLPATH, D,    // background
      B, U_EMR_FILLPATH, D,    // triangle
      P, U_EMR_STROKEPATH, D,  // dashed line
      U_EMR_STRETCHDIBITS, U_EMR_ALPHABLEND,
      P, U_EMR_STROKEPATH, D,  // halo beneath the text
      F, U_EMR_EXTTEXTOUTW, D, F, U_EMR_EXTTEXTOUTW, D};
  EXPECT_EQ(expected, Painting(records));

  // The triangle: red, even-odd, its three corners within a pixel and one closed figure.
  size_t at = Next(records, Next(records, 0, U_EMR_FILLPATH) + 1, B);
  ASSERT_LT(at, records.size());
  EXPECT_TRUE(SameColor(records[at].As<U_EMRCREATEBRUSHINDIRECT>().lb.lbColor, 255, 0, 0));
  size_t mode = Next(records, at, U_EMR_SETPOLYFILLMODE), end = Next(records, at, U_EMR_ENDPATH);
  ASSERT_LT(mode, end);
  EXPECT_EQ(U_ALTERNATE, records[mode].As<U_EMRSETPOLYFILLMODE>().iMode);
  int closed = 0;
  auto corners = PathBefore(records, end, &closed);
  const std::vector<std::pair<double, double>> triangle = {{10, 10}, {90, 10}, {50, 80}};
  ASSERT_EQ(3u, corners.size());
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(triangle[k].first, corners[k].first, 1.0 / kUnits);
    EXPECT_NEAR(triangle[k].second, corners[k].second, 1.0 / kUnits);
  }
  EXPECT_EQ(1, closed);
  EXPECT_EQ(U_EMR_FILLPATH, records[end + 1].type);

  // The dashed line: a geometric pen 3 pixels wide with flat caps and its dashes.
  at = Next(records, 0, P);
  const U_EXTLOGPEN& pen = records[at].As<U_EMREXTCREATEPEN>().elp;
  EXPECT_EQ(U_PS_GEOMETRIC | U_PS_USERSTYLE | U_PS_ENDCAP_FLAT | U_PS_JOIN_MITER, pen.elpPenStyle);
  EXPECT_EQ(3 * kUnits, pen.elpWidth);
  EXPECT_TRUE(SameColor(pen.elpColor, 0, 0, 255));
  ASSERT_EQ(2u, pen.elpNumEntries);
  EXPECT_EQ(6 * kUnits, pen.elpStyleEntry[0]);
  EXPECT_EQ(3 * kUnits, pen.elpStyleEntry[1]);
  corners = PathBefore(records, Next(records, at, U_EMR_ENDPATH), &closed);
  ASSERT_EQ(2u, corners.size());
  EXPECT_TRUE(Near(corners[1].first * kUnits, 190) && Near(corners[1].second * kUnits, 90));

  // The opaque picture: 24-bit rows stretched over 8 x 4 pixels at (120, 20).
  const EMFRecord& dib = records[Next(records, 0, U_EMR_STRETCHDIBITS)];
  const U_EMRSTRETCHDIBITS& stretch = dib.As<U_EMRSTRETCHDIBITS>();
  EXPECT_TRUE(Near(stretch.Dest.x, 120) && Near(stretch.Dest.y, 20));
  EXPECT_TRUE(Near(stretch.cDest.x, 8) && Near(stretch.cDest.y, 4));
  EXPECT_EQ(4, stretch.cSrc.x);
  EXPECT_EQ(U_SRCCOPY, stretch.dwRop);
  const U_BITMAPINFOHEADER& info = *reinterpret_cast<const U_BITMAPINFOHEADER*>(dib.data + stretch.offBmiSrc);
  EXPECT_EQ(24, info.biBitCount);
  const uint8_t* pixel = reinterpret_cast<const uint8_t*>(dib.data + stretch.offBitsSrc);
  EXPECT_EQ(0, pixel[0]);  // blue, green, red
  EXPECT_EQ(255, pixel[1]);
  EXPECT_EQ(0, pixel[2]);
  // The translucent one: blended by its own alpha and the painted alpha.
  const U_EMRALPHABLEND& blend = records[Next(records, 0, U_EMR_ALPHABLEND)].As<U_EMRALPHABLEND>();
  EXPECT_EQ(128, blend.Blend.Global);
  EXPECT_EQ(U_AC_SRC_ALPHA, blend.Blend.Op);
  EXPECT_TRUE(Near(blend.Dest.x, 150) && Near(blend.cDest.x, 2));

  // The halo: the text's outlines stroked white, 2 x 2 pixels wide with round joins.
  at = Next(records, Next(records, 0, U_EMR_ALPHABLEND), P);
  const U_EXTLOGPEN& halo = records[at].As<U_EMREXTCREATEPEN>().elp;
  EXPECT_EQ(4 * kUnits, halo.elpWidth);
  EXPECT_EQ(U_PS_JOIN_ROUND, halo.elpPenStyle & U_PS_JOIN_MASK);
  EXPECT_TRUE(SameColor(halo.elpColor, 255, 255, 255));

  // The texts: font, size, weight, turn, colour, place and advances.
  std::vector<size_t> fonts, texts;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].type == F) fonts.push_back(i);
    if (records[i].type == U_EMR_EXTTEXTOUTW) texts.push_back(i);
  }
  ASSERT_EQ(2u, fonts.size());
  ASSERT_EQ(2u, texts.size());
  const U_LOGFONT& hello = records[fonts[0]].As<U_EMREXTCREATEFONTINDIRECTW>().elfw.elfLogFont;
  EXPECT_EQ("DejaVu Sans", ovra::test::FaceOf(records[fonts[0]]));
  EXPECT_EQ(-20 * kUnits, hello.lfHeight);
  EXPECT_EQ(400, hello.lfWeight);
  EXPECT_EQ(0, hello.lfItalic);
  EXPECT_EQ(0, hello.lfEscapement);
  EXPECT_EQ("Hello", ovra::test::TextOf(records[texts[0]]));
  const U_EMRTEXT& placed = records[texts[0]].As<U_EMREXTTEXTOUTW>().emrtext;
  EXPECT_TRUE(Near(placed.ptlReference.x, 100) && Near(placed.ptlReference.y, 60));
  uint32_t advance = 0;
  for (uint32_t dx : ovra::test::DxOf(records[texts[0]])) advance += dx;
  EXPECT_NEAR(textWidth, advance / kUnits, 1.0);
  size_t color = Next(records, fonts[0], U_EMR_SETTEXTCOLOR);
  ASSERT_LT(color, texts[0]);
  EXPECT_TRUE(SameColor(records[color].As<U_EMRSETTEXTCOLOR>().crColor, 0, 0, 0));

  const U_LOGFONT& up = records[fonts[1]].As<U_EMREXTCREATEFONTINDIRECTW>().elfw.elfLogFont;
  EXPECT_EQ("DejaVu Sans", ovra::test::FaceOf(records[fonts[1]]));  // the first of the list
  EXPECT_EQ(700, up.lfWeight);
  EXPECT_EQ(900, up.lfEscapement);
  EXPECT_EQ(-13 * kUnits, up.lfHeight);
  EXPECT_EQ("Up", ovra::test::TextOf(records[texts[1]]));
  const U_EMRTEXT& upright = records[texts[1]].As<U_EMREXTTEXTOUTW>().emrtext;
  EXPECT_TRUE(Near(upright.ptlReference.x, 30) && Near(upright.ptlReference.y, 80));
  color = Next(records, fonts[1], U_EMR_SETTEXTCOLOR);
  ASSERT_LT(color, texts[1]);
  EXPECT_TRUE(SameColor(records[color].As<U_EMRSETTEXTCOLOR>().crColor, 0, 128, 0));

  // Every object made is deleted again.
  std::map<uint32_t, int> live;
  for (const EMFRecord& r : records) {
    if (r.type == B) ++live[r.As<U_EMRCREATEBRUSHINDIRECT>().ihBrush];
    if (r.type == P) ++live[r.As<U_EMREXTCREATEPEN>().ihPen];
    if (r.type == F) ++live[r.As<U_EMREXTCREATEFONTINDIRECTW>().ihFont];
    if (r.type == D) --live[r.As<U_EMRDELETEOBJECT>().ihObject];
  }
  for (const auto& [handle, count] : live) EXPECT_EQ(0, count) << handle;
}

// Clips go out as clip paths (nested ones intersected) in saved states; a group's drawing
// is written as it happens; a pattern fill becomes a picture of the area.
TEST(KrgEMF, ClipsGroupsAndPatterns) {
  std::unique_ptr<Canvas> canvas = NewCanvas();
  ASSERT_TRUE(canvas);
  cairo_t* cr = canvas->Context();
  Canvas::SetSource(cr, RGBA{10, 20, 30, 255});
  cairo_save(cr);
  cairo_rectangle(cr, 20, 20, 50, 50);
  KRG::Clip(cr);
  cairo_rectangle(cr, 0, 0, kWidth, kHeight);
  KRG::Fill(cr);
  cairo_save(cr);
  cairo_arc(cr, 45, 45, 20, 0, 2 * M_PI);
  KRG::Clip(cr);
  // Laying out text outlines keeps the clip.
  canvas->AddTextPath("A", 40, 50, TextStyle{});
  KRG::Fill(cr);
  cairo_restore(cr);
  cairo_restore(cr);
  cairo_rectangle(cr, 0, 0, 10, 10);
  KRG::Fill(cr);
  // A faded group: its fill is written once, unfaded; the group itself adds nothing.
  cairo_push_group(cr);
  cairo_rectangle(cr, 100, 10, 10, 10);
  KRG::Fill(cr);
  cairo_pop_group_to_source(cr);
  KRG::PaintWithAlpha(cr, 0.5);
  // A gradient fill: a picture covering the rectangle.
  cairo_pattern_t* gradient = cairo_pattern_create_linear(120, 0, 180, 0);
  cairo_pattern_add_color_stop_rgb(gradient, 0, 1, 0, 0);
  cairo_pattern_add_color_stop_rgb(gradient, 1, 0, 0, 1);
  cairo_set_source(cr, gradient);
  cairo_rectangle(cr, 120, 30, 60, 40);
  KRG::Fill(cr);
  cairo_pattern_destroy(gradient);
  // Nothing for a fully transparent colour.
  Canvas::SetSource(cr, RGBA{0, 0, 0, 0});
  cairo_rectangle(cr, 0, 0, 5, 5);
  KRG::Fill(cr);
  const std::string bytes = Encode(*canvas);  // the records point into it
  std::vector<EMFRecord> records = Parse(bytes);

  const uint32_t B = U_EMR_CREATEBRUSHINDIRECT, D = U_EMR_DELETEOBJECT, S = U_EMR_SELECTCLIPPATH;
  const std::vector<uint32_t> expected = {
      U_EMR_SAVEDC, S, B, U_EMR_FILLPATH, D,                                 // in the square
      U_EMR_RESTOREDC, U_EMR_SAVEDC, S, S, B, U_EMR_FILLPATH, D,             // in square and circle
      U_EMR_RESTOREDC, B, U_EMR_FILLPATH, D,                                 // unclipped
      B, U_EMR_FILLPATH, D,                                                  // the group's fill
      U_EMR_STRETCHDIBITS};
  EXPECT_EQ(expected, Painting(records));
  std::vector<uint32_t> modes;
  for (const EMFRecord& r : records)
    if (r.type == S) modes.push_back(r.As<U_EMRSELECTCLIPPATH>().iMode);
  EXPECT_EQ((std::vector<uint32_t>{U_RGN_COPY, U_RGN_COPY, U_RGN_AND}), modes);
  // The first clip path is the square.
  int closed = 0;
  auto square = PathBefore(records, Next(records, 0, U_EMR_ENDPATH), &closed);
  ASSERT_EQ(4u, square.size());
  EXPECT_NEAR(70, square[2].first, 0.1);
  EXPECT_NEAR(70, square[2].second, 0.1);
  // The circle is written as curves.
  EXPECT_LT(Next(records, 0, U_EMR_POLYBEZIERTO), records.size());
  const U_EMRSTRETCHDIBITS& picture = records[Next(records, 0, U_EMR_STRETCHDIBITS)].As<U_EMRSTRETCHDIBITS>();
  EXPECT_TRUE(Near(picture.Dest.x, 120) && Near(picture.Dest.y, 30));
  EXPECT_TRUE(Near(picture.cDest.x, 60) && Near(picture.cDest.y, 40));
  EXPECT_EQ(60, picture.cSrc.x);
}

// EMF dash patterns start with a dash: an offset turns the pattern, the rest of the
// element it falls in first.
TEST(KrgEMF, DashOffsetsTurnThePattern) {
  const struct {
    std::vector<double> dashes;
    double offset;
    std::vector<uint32_t> entries;
  } cases[] = {
      {{6, 3}, 0, {6, 3}}, {{6, 3}, 2, {4, 3, 2, 0}}, {{6, 3}, 7, {0, 2, 6, 1}},
      {{6, 3}, 9, {6, 3}}, {{6, 3}, -1, {0, 1, 6, 2}}, {{4}, 1, {3, 4, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    std::unique_ptr<Canvas> canvas = NewCanvas();
    ASSERT_TRUE(canvas);
    cairo_t* cr = canvas->Context();
    cairo_move_to(cr, 0, 50);
    cairo_line_to(cr, 200, 50);
    cairo_set_dash(cr, c.dashes.data(), int(c.dashes.size()), c.offset);
    KRG::Stroke(cr);
    const std::string bytes = Encode(*canvas);  // the records point into it
  std::vector<EMFRecord> records = Parse(bytes);
    const size_t at = Next(records, 0, U_EMR_EXTCREATEPEN);
    ASSERT_LT(at, records.size());
    const U_EXTLOGPEN& pen = records[at].As<U_EMREXTCREATEPEN>().elp;
    EXPECT_EQ(c.entries, std::vector<uint32_t>(pen.elpStyleEntry, pen.elpStyleEntry + pen.elpNumEntries));
  }
}

// Where Debian's converter is installed, it reads the document: the shapes, the picture
// and the text come out as SVG elements.
TEST(KrgEMF, ConvertsToSVG) {
  const char* tool = "/usr/bin/emf2svg-conv";
  if (access(tool, X_OK) != 0) GTEST_SKIP() << "emf2svg-conv is not installed";
  double textWidth = 0;
  const std::string bytes = DrawSample(&textWidth);
  ovra::test::TempDir folder("krg-emf");
  ASSERT_FALSE(folder.Path().empty());
  const std::string in = (folder / "sample.emf").string(), out = (folder / "sample.svg").string();
  std::ofstream(in, std::ios::binary) << bytes;
  ASSERT_EQ(0, std::system((std::string(tool) + " -i '" + in + "' -o '" + out + "' >/dev/null 2>&1").c_str()));
  std::ifstream read(out);
  const std::string svg((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
  auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_NE(std::string::npos, svg.find("[Hello]"));
  EXPECT_NE(std::string::npos, svg.find("[Up]"));
  EXPECT_NE(std::string::npos, svg.find("DejaVu Sans"));
  EXPECT_EQ(2, count("<image"));
  EXPECT_GE(count("<path"), 4);  // background, triangle, dashed line, halo
}
