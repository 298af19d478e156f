// What the encoders write beyond the pixels: resolution, PNG compression settings, reduced
// palettes, and PostScript as ghostscript renders it.
#include <gdal.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGStreams.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>

#include "DecodedPixels.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

// Every test follows one route: a painter callback draws on a canvas made from chosen
// ExportSettings, Encode returns the encoded bytes, and the test reads those bytes directly
// (signatures, header fields, chunks) or decodes them back to pixels. Expected pixels come from
// the drawing formula itself or from a second encoding of the same painter, so painters must draw
// the same thing on each call. The PostScript test also hands its file to a child process, which
// is given this process's environment. Tests share no canvas or settings.
extern char** environ;

using namespace KRG;

namespace {

using Painter = std::function<void(Canvas&)>;

// What `paint` draws on a w x h canvas at `dpi`, encoded.
std::string Encode(const ExportSettings& s, int w, int h, double dpi, const Painter& paint, HRESULT expected = S_OK) {
  std::unique_ptr<Canvas> canvas;
  EXPECT_EQ(S_OK, Canvas::Create(w, h, dpi, s, &canvas));
  // The checks above don't stop the test, so this return keeps paint from dereferencing a null
  // canvas; the caller then gets an empty string.
  if (!canvas) return {};
  paint(*canvas);
  ComPtr<IStream> stream;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid()));
  // Only this call is held to `expected`. Creating the canvas must succeed even with settings that
  // are refused later, such as a deflate level of 10.
  EXPECT_EQ(expected, canvas->Encode(stream));
  std::string bytes;
  EXPECT_EQ(S_OK, ReadAll(stream, &bytes));
  return bytes;
}

void Fill(Canvas& c, double x, double y, double w, double h, RGBA color) {
  cairo_rectangle(c.Context(), x, y, w, h);
  Canvas::SetSource(c.Context(), color);
  // cairo_fill consumes the path, so successive calls don't add up. The antialiasing mode is
  // whatever the context has at the time.
  cairo_fill(c.Context());
}

// White with a red square and a blue disc.
void Shapes(Canvas& c) {
  // Covers the whole canvas with opaque white, which the mixed format test needs for its opaque
  // case.
  c.Clear(RGBA{255, 255, 255, 255});
  Fill(c, 6, 6, 16, 12, RGBA{200, 0, 0, 255});
  // The disc spans x 23 to 41 and y 13 to 31, clear of the square (x 6 to 22, y 6 to 18) and
  // inside the 48 x 36 canvas most tests use.
  cairo_arc(c.Context(), 32, 22, 9, 0, 2 * M_PI);
  Canvas::SetSource(c.Context(), RGBA{0, 60, 220, 255});
  cairo_fill(c.Context());
}

// One pixel of every colour of a 64 x 64 ramp (4096 colours).
RGBA RampAt(int x, int y) { return RGBA{uint8_t(x * 4), uint8_t(y * 4), uint8_t((x + y) * 2), 255}; }
// Red and green alone tell all 4096 pixels apart, and no channel wraps: the largest values are 63
// * 4 = 252 and (63 + 63) * 2 = 252.
void Ramp(Canvas& c) {
  // Antialiasing stays off after this returns, so shapes painted over the ramp later get hard
  // edges too.
  c.SetAntialiasing(ovraKRGAntialiasingNone, false);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) Fill(c, x, y, 1, 1, RampAt(x, y));
}

using krgtest::Decode;
using krgtest::Pixels;

// Mean absolute difference per channel of two pictures of one size.
double MeanError(const Pixels& a, const Pixels& b) {
  EXPECT_EQ(a.at.size(), b.at.size());
  // A failed decode must not pass as a perfect match: the huge value fails every comparison made
  // with the result, and returning here avoids dividing by zero pixels. Alpha plays no part in the
  // sum below, so 24-bit and 32-bit images can be compared.
  if (a.at.empty() || a.at.size() != b.at.size()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.at.size(); ++i)
    sum += std::abs(a.at[i].r - b.at[i].r) + std::abs(a.at[i].g - b.at[i].g) + std::abs(a.at[i].b - b.at[i].b);
  return sum / (3.0 * a.at.size());
}

uint32_t BigEndian(const std::string& b, size_t at) {
  // The casts to uint8_t matter where char is signed: a byte 0x89 would otherwise widen to
  // 0xFFFFFF89 and spoil the higher bytes. The caller makes sure that four bytes exist at `at`.
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
}

// The horizontal and vertical resolution of a PNG's pHYs chunk in dots per inch (0: none).
void PngResolution(const std::string& png, double* x, double* y) {
  *x = *y = 0;
  // Chunks follow the 8-byte signature, each with 4 bytes of length, 4 of type, the data and 4 of
  // checksum. The condition leaves room for an empty chunk, so length and type can be read.
  for (size_t at = 8; at + 12 <= png.size();) {
    uint32_t length = BigEndian(png, at);
    // The data starts at at + 8: two 4-byte densities, then the unit byte at at + 16, where 1
    // means per metre. Any other unit gives no resolution.
    if (png.compare(at + 4, 4, "pHYs") == 0 && length == 9 && at + 17 <= png.size() && png[at + 16] == 1) {
      *x = BigEndian(png, at + 8) * 0.0254;
      *y = BigEndian(png, at + 12) * 0.0254;
      return;
    }
    // Widened before adding, so with a 64-bit size_t a huge length moves past the end and stops
    // the loop instead of wrapping round.
    at += 12 + size_t(length);
  }
}

// The density of a JPEG's JFIF header in dots per inch (0: none or another unit).
void JpegResolution(const std::string& jpeg, double* x, double* y) {
  *x = *y = 0;
  // The last byte read below is at offset 17, hence the minimum of 18. The identifier's length is
  // given explicitly because its closing zero byte belongs to the comparison. Byte 13 is the unit,
  // 1 for dots per inch.
  if (jpeg.size() < 18 || jpeg.compare(0, 4, "\xFF\xD8\xFF\xE0") != 0 || jpeg.compare(6, 5, std::string("JFIF\0", 5)) != 0 ||
      jpeg[13] != 1)
    return;
  *x = uint8_t(jpeg[14]) << 8 | uint8_t(jpeg[15]);
  *y = uint8_t(jpeg[16]) << 8 | uint8_t(jpeg[17]);
}

// The resolution GDAL reads from an encoded file, in dots per inch (0: none).
void GdalResolution(const std::string& bytes, double* x, double* y) {
  *x = *y = 0;
  QzRegisterGdalDrivers();
  const char* path = "/vsimem/krg_resolution_test";
  // FALSE leaves the buffer with `bytes`: GDAL reads it in place, so the dataset must be closed
  // and the path unlinked before this function returns. Closing this handle leaves the in-memory
  // file itself in place for GDALOpen.
  VSIFCloseL(VSIFileFromMemBuffer(path, reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())), bytes.size(), FALSE));
  GDALDatasetH ds = GDALOpen(path, GA_ReadOnly);
  EXPECT_TRUE(ds);
  if (ds) {
    const char* rx = GDALGetMetadataItem(ds, "TIFFTAG_XRESOLUTION", nullptr);
    const char* ry = GDALGetMetadataItem(ds, "TIFFTAG_YRESOLUTION", nullptr);
    const char* unit = GDALGetMetadataItem(ds, "TIFFTAG_RESOLUTIONUNIT", nullptr);
    double perInch = unit && std::atoi(unit) == 3 ? 2.54 : 1.0;  // 3: per centimetre
    // The strings belong to the dataset, so they are converted before it is closed.
    if (rx && ry && unit) *x = std::atof(rx) * perInch, *y = std::atof(ry) * perInch;
    GDALClose(ds);
  }
  VSIUnlink(path);
}

TEST(KrgEncoder, WrittenImagesCarryTheirResolution) {
  struct Case {
    ImageFormat format;
    int depth;
    void (*read)(const std::string&, double*, double*);
    // Whole pixels per metre round the value by up to half a pixel, or 0.0127 dpi: 96 dpi is
    // 3779.5 per metre, stored as 3780 and read back as 96.012. The other formats must return the
    // exact number.
    double tolerance;  // pHYs holds pixels per metre
  } cases[] = {
      {ImageFormat::PNG, 32, PngResolution, 0.02}, {ImageFormat::PNG, 24, PngResolution, 0.02},
      {ImageFormat::PNG, 8, PngResolution, 0.02},  {ImageFormat::JPEG, 24, JpegResolution, 0},
      {ImageFormat::TIFF, 24, GdalResolution, 0},
  };
  for (const Case& c : cases) {
    for (double dpi : {96.0, 300.0}) {
      SCOPED_TRACE(FormatExtension(c.format) + std::to_string(c.depth) + " at " + std::to_string(dpi));
      ExportSettings s;
      s.format = c.format;
      s.colorDepth = c.depth;
      std::string bytes = Encode(s, 48, 36, dpi, Shapes);
      double x = 0, y = 0;
      c.read(bytes, &x, &y);
      EXPECT_NEAR(dpi, x, c.tolerance);
      EXPECT_NEAR(dpi, y, c.tolerance);
    }
  }
}

TEST(KrgEncoder, DeflateLevelAndFiltersChangeTheSizeNotThePixels) {
  ExportSettings s;
  s.colorDepth = 24;
  // Pins the default level to the fast end of the range.
  EXPECT_GE(s.deflateLevel, 1);
  EXPECT_LE(s.deflateLevel, 3);
  struct Case {
    int depth, level;
    bool filters;
  } cases[] = {{24, 0, false}, {24, 1, false}, {24, 2, false}, {24, 6, false}, {24, 9, false},
               {24, 9, true},  {32, 0, false}, {32, 9, true},  {8, 0, false},  {8, 9, false}};
  Pixels reference = Decode(Encode(s, 64, 64, 96, Ramp));
  Pixels paletted;
  std::map<int, size_t> sizes;  // by depth * 1000 + level * 10 + filtered
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + " bits, level " + std::to_string(c.level) + (c.filters ? ", filtered" : ""));
    s.colorDepth = c.depth;
    s.deflateLevel = c.level;
    s.adaptiveFilters = c.filters;
    std::string bytes = Encode(s, 64, 64, 96, Ramp);
    // For example, depth 24 at level 9 with filters is stored under 24091, the key looked up
    // below.
    sizes[c.depth * 1000 + c.level * 10 + c.filters] = bytes.size();
    Pixels d = Decode(bytes);
    ASSERT_EQ(reference.at.size(), d.at.size());
    // The first 8-bit case becomes the reference for the later one, because a palette of 256 can't
    // reproduce 4096 colours and the 24-bit reference would not match.
    if (c.depth == 8 && paletted.at.empty()) paletted = d;  // reduced: every level the same pixels
    EXPECT_EQ(0.0, MeanError(c.depth == 8 ? paletted : reference, d));
  }
  EXPECT_GT(sizes[24000], sizes[24010]);
  EXPECT_GE(sizes[24010], sizes[24090]);
  EXPECT_GT(sizes[24090], sizes[24091]);  // a ramp is what row filters are for
  EXPECT_GT(sizes[32000], sizes[32091]);
  EXPECT_GT(sizes[8000], sizes[8090]);
  // One step outside either end of 0 to 9, tried with and without a palette, since both must
  // refuse the level.
  for (int level : {-1, 10}) {
    s.deflateLevel = level;
    for (int depth : {8, 24}) {
      s.colorDepth = depth;
      Encode(s, 4, 4, 96, Ramp, E_INVALIDARG);
    }
  }
}

TEST(KrgEncoder, PalettesReduceManyColoursCloselyAndKeepTheTransparentOneExact) {
  const RGBA key{250, 250, 250, 255};
  // The ramp, with a keyed band and colours one step from the key beside it.
  auto picture = [&](Canvas& c) {
    Ramp(c);
    Fill(c, 0, 0, 64, 8, key);
    // These rows must stay opaque: if the reduction merged them into the key's entry, they would
    // read back with alpha 0.
    Fill(c, 0, 8, 32, 2, RGBA{251, 250, 250, 255});
    Fill(c, 32, 8, 32, 2, RGBA{250, 250, 249, 255});
  };
  struct Case {
    ImageFormat format;
    bool keyed;
  } cases[] = {{ImageFormat::PNG, false}, {ImageFormat::PNG, true}, {ImageFormat::GIF, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatExtension(c.format) + std::string(c.keyed ? " keyed" : ""));
    ExportSettings s;
    s.format = c.format;
    s.colorDepth = 8;
    s.transparency = c.keyed;
    s.hasTransparentColor = c.keyed;
    s.transparentColor = key;
    std::string bytes = Encode(s, 64, 64, 96, picture);
    EXPECT_EQ(bytes, Encode(s, 64, 64, 96, picture));  // deterministic
    Pixels d = Decode(bytes);
    ASSERT_EQ(64 * 64u, d.at.size());
    std::set<uint32_t> colours;
    double error = 0;
    int counted = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        RGBA p = d.at[size_t(y) * 64 + x];
        // Alpha is part of the value, so a transparent entry counts towards the 256 as well.
        colours.insert(uint32_t(p.r) << 24 | uint32_t(p.g) << 16 | uint32_t(p.b) << 8 | p.a);
        bool isKey = y < 8;
        EXPECT_EQ(isKey && c.keyed ? 0 : 255, p.a) << x << "," << y;
        // Rows 0 to 9 were painted over, so only the remaining 54 rows are compared with the ramp.
        if (y < 10) continue;
        RGBA want = RampAt(x, y);
        error += std::abs(p.r - want.r) + std::abs(p.g - want.g) + std::abs(p.b - want.b);
        counted += 3;
      }
    }
    EXPECT_LE(colours.size(), 256u);
    // A reduction that left half of the palette unused would fail here.
    EXPECT_GT(colours.size(), 128u);
    EXPECT_LT(error / counted, 4.0);
  }
}

TEST(KrgEncoder, PalettesKeepTheColoursOfAnImageWithFewEnough) {
  // 16 x 16 squares of 256 colours, neighbours one step apart in green: squares of one
  // pixel (a run per pixel) and of eight (long runs).
  auto colourAt = [](int x, int y) { return RGBA{uint8_t(x * 16), uint8_t(100 + y), uint8_t(255 - x * 16), 255}; };
  for (int square : {1, 8}) {
    const int side = 16 * square;
    auto picture = [&](Canvas& c) {
      c.SetAntialiasing(ovraKRGAntialiasingNone, false);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) Fill(c, x * square, y * square, square, square, colourAt(x, y));
    };
    for (ImageFormat format : {ImageFormat::PNG, ImageFormat::GIF}) {
      SCOPED_TRACE(std::string(FormatExtension(format)) + " squares of " + std::to_string(square));
      ExportSettings s;
      s.format = format;
      s.colorDepth = 8;
      Pixels d = Decode(Encode(s, side, side, 96, picture));
      ASSERT_EQ(size_t(side) * side, d.at.size());
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          EXPECT_EQ(colourAt(x / square, y / square), d.at[size_t(y) * side + x]) << x << "," << y;
    }
  }
}

TEST(KrgEncoder, APaletteImageOfOnlyTheTransparentColourIsAllClear) {
  for (ImageFormat format : {ImageFormat::PNG, ImageFormat::GIF}) {
    SCOPED_TRACE(FormatExtension(format));
    ExportSettings s;
    s.format = format;
    s.colorDepth = 8;
    s.transparency = s.hasTransparentColor = true;
    s.transparentColor = RGBA{255, 255, 255, 255};
    // No opaque colour is left here to build a palette from.
    Pixels d = Decode(Encode(s, 8, 4, 96, [](Canvas& c) { c.Clear(RGBA{255, 255, 255, 255}); }));
    ASSERT_EQ(32u, d.at.size());
    for (const RGBA& p : d.at) EXPECT_EQ(0, p.a);
  }
}

// The largest exports (4096 x 4096) take libimagequant's low-memory road, which lost its row
// buffers on each image: LeakSanitizer fails the program on the leak. The palette is one for
// the whole picture: a colour reads the same in every band of rows.
TEST(KrgEncoder, PalettesOfTheLargestImagesMapEveryRowToOnePalette) {
  const int side = 4096;
  const RGBA colours[] = {{200, 30, 30, 255}, {30, 160, 60, 255}, {20, 40, 220, 255}, {240, 240, 200, 255}};
  auto picture = [&](Canvas& c) {
    c.SetAntialiasing(ovraKRGAntialiasingNone, false);
    // Blocks are 1024 x 256 pixels. Each band holds all four colours, shifted by one column from
    // the band above, so a palette that differed between bands would show.
    for (int band = 0; band < 16; ++band)
      for (int k = 0; k < 4; ++k) Fill(c, k * side / 4, band * side / 16, side / 4, side / 16, colours[(k + band) % 4]);
  };
  ExportSettings s;
  s.format = ImageFormat::PNG;
  s.colorDepth = 8;
  Pixels d = Decode(Encode(s, side, side, 96, picture));
  ASSERT_EQ(size_t(side) * side, d.at.size());
  for (int band = 0; band < 16; ++band)
    for (int k = 0; k < 4; ++k) {
      // One pixel inside each block is enough: k = 1 in band 2 gives (1031, 517) and colour (1 +
      // 2) % 4 = 3.
      const int x = k * side / 4 + 7, y = band * side / 16 + 5;
      EXPECT_EQ(colours[(k + band) % 4], d.at[size_t(y) * side + x]) << x << "," << y;
    }
}

// Runs a program with fixed arguments; its exit code (-1: not run).
int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers refer to the strings in `args`, which is taken by value and outlives the spawn.
  // No shell is involved, so paths need no quoting.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A program ended by a signal has no exit code and also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(KrgEncoder, PostScriptRendersLikeThePng) {
  ovra::test::TempDir dir("krg-ps");
  ASSERT_FALSE(dir.Path().empty());
  ExportSettings png;
  png.colorDepth = 24;
  Pixels expected = Decode(Encode(png, 48, 36, 96, Shapes));  // 36 x 27 points
  ExportSettings ps;
  ps.format = ImageFormat::PostScript;
  std::string eps = Encode(ps, 48, 36, 96, Shapes);
  ASSERT_EQ(0, eps.compare(0, 15, "%!PS-Adobe-3.0 "));
  EXPECT_NE(std::string::npos, eps.find("EPSF-3.0"));
  // 48 x 36 pixels at 96 dpi are 48 * 72 / 96 = 36 by 27 points.
  EXPECT_NE(std::string::npos, eps.find("%%BoundingBox: 0 0 36 27"));
  std::filesystem::path in = std::filesystem::path(dir.Path()) / "map.eps", out = std::filesystem::path(dir.Path()) / "map.png";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // ghostscript opens it.
  std::ofstream(in, std::ios::binary) << eps;
  // -r96 turns the 36 x 27 points back into 48 x 36 pixels, and -dEPSCrop limits the page to the
  // bounding box. GraphicsAlphaBits smooths edges, as the canvas does.
  ASSERT_EQ(0, RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=png16m", "-r96",
                    "-dGraphicsAlphaBits=4", "-sOutputFile=" + out.string(), in.string()}));
  Pixels rendered = Decode(ReadFile(out));
  ASSERT_EQ(48, rendered.width);
  ASSERT_EQ(36, rendered.height);
  EXPECT_LT(MeanError(expected, rendered), 2.0);
  // Inside the shapes the colours are the same.
  for (auto [x, y] : {std::pair{2, 2}, {14, 12}, {32, 22}}) {
    // The points lie in the white ground, the square and the disc, away from blended edges. The
    // size checks above keep the index in range.
    RGBA a = expected.at[size_t(y) * 48 + x], b = rendered.at[size_t(y) * 48 + x];
    EXPECT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 6) << x << "," << y;
  }
}

// The mixed format writes an opaque image as JPEG and one with transparent pixels as PNG
// with its alpha; its second mode writes PNG always, with a palette when the colours fit.
TEST(KrgEncoder, MixedFormatPicksJpegOrPngByTheImage) {
  auto clearCorner = [](Canvas& c) {
    Shapes(c);
    // Clearing sets alpha to 0 in a 4 x 4 corner, which makes the image no longer opaque.
    cairo_set_operator(c.Context(), CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(c.Context(), 0, 0, 4, 4);
    cairo_fill(c.Context());
  };
  ExportSettings png;
  png.format = ImageFormat::PNG;
  png.colorDepth = 32;
  const Pixels shapes = Decode(Encode(png, 48, 36, 96, Shapes));
  ExportSettings jpeg;
  // Other JPEG settings keep their defaults, as they do for the mixed export below, so both must
  // decode to identical pixels.
  jpeg.format = ImageFormat::JPEG;
  const Pixels shapesJpeg = Decode(Encode(jpeg, 48, 36, 96, Shapes));
  const Pixels cleared = Decode(Encode(png, 48, 36, 96, clearCorner));
  const std::string pngSignature = "\x89PNG", jpegSignature = "\xFF\xD8\xFF";
  struct Case {
    const char* name;
    int mode;
    Painter paint;
    const std::string& signature;
    // The last row binds this to a temporary, which lives as long as `cases` only because Case is
    // an aggregate initialised with braces; giving Case a constructor would leave the reference
    // dangling.
    const Pixels& expected;  // the same pixels
    int paletteColours;      // 0: no palette
  };
  const Case cases[] = {
      {"opaque", 0, Shapes, jpegSignature, shapesJpeg, 0},
      {"transparent corner", 0, clearCorner, pngSignature, cleared, 0},
      {"few colours, second mode", 1, Shapes, pngSignature, shapes, 1},
      {"many colours, second mode", 1, Ramp, pngSignature, Decode(Encode(png, 64, 64, 96, Ramp)), 0},
  };
  for (const Case& c : cases) {
    ExportSettings mixed;
    mixed.format = ImageFormat::Mixed;
    mixed.mixedMode = c.mode;
    const int side = c.expected.width;
    const std::string bytes = Encode(mixed, side, c.expected.height, 96, c.paint);
    ASSERT_EQ(0, bytes.compare(0, c.signature.size(), c.signature)) << c.name;
    const Pixels got = Decode(bytes);
    ASSERT_EQ(c.expected.width, got.width) << c.name;
    ASSERT_EQ(c.expected.height, got.height) << c.name;
    for (size_t i = 0; i < got.at.size(); ++i) {
      const RGBA a = c.expected.at[i], b = got.at[i];
      // Alpha must match everywhere, but colour counts only where alpha isn't 0, since a clear
      // pixel's colour has no visible meaning.
      ASSERT_TRUE(a.a == b.a && (a.a == 0 || (a.r == b.r && a.g == b.g && a.b == b.b))) << c.name << " pixel " << i;
    }
    // A palette PNG says so in its header's colour type (3).
    if (c.signature == pngSignature) {
      // Offset 25 follows the signature (8), chunk length and type (8), width and height (8) and
      // bit depth (1). Without a palette, the first mode's PNG must carry alpha (6), while the
      // second mode's opaque ramp is plain RGB (2).
      EXPECT_EQ(c.paletteColours ? 3 : (c.mode == 0 ? 6 : 2), int(uint8_t(bytes[25]))) << c.name;
    }
  }
}

}  // namespace
