/*
 * Draws small pictures on a canvas, encodes them and checks the resulting bytes, by their leading
 * signature or by decoding them back to pixels. Most tests go from ExportSettings to
 * Canvas::Create, Cairo drawing, Encode into a memory stream and ReadAll. Others cover the refusal
 * of bad arguments, the side limit for decoded images, text colour, and export objects made by
 * class id. The side limit is static state of Image, so the test that changes it has to put it
 * back.
 */
#include <gdal.h>
#include <gtest/gtest.h>

#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGStreams.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>

#include "DecodedPixels.h"
#include <Qzbase/GdalDrivers.h>

using namespace KRG;

namespace {

using krgtest::Decode;
using krgtest::Pixels;

// A 40 x 30 picture: white background, a red square from (10,10) to (20,20).
std::string DrawSample(const ExportSettings& settings, RGBA background = {255, 255, 255, 255}) {
  std::unique_ptr<Canvas> canvas;
  EXPECT_EQ(S_OK, Canvas::Create(40, 30, 96, settings, &canvas));
  // A function that returns a value cannot use the ASSERT macros, so a missing canvas ends in an
  // empty string and the callers' own checks fail on it.
  if (!canvas) return {};
  canvas->Clear(background);
  // The square's edges lie on whole pixels, so no edge pixel is blended and its inside is pure
  // red.
  cairo_rectangle(canvas->Context(), 10, 10, 10, 10);
  Canvas::SetSource(canvas->Context(), RGBA{255, 0, 0, 255});
  cairo_fill(canvas->Context());
  ComPtr<IStream> stream;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid()));
  EXPECT_EQ(S_OK, canvas->Encode(stream));
  std::string bytes;
  EXPECT_EQ(S_OK, ReadAll(stream, &bytes));
  return bytes;
}

// The tolerance is for the colour channels alone; alpha has to match exactly.
bool Near(RGBA a, RGBA b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
         a.a == b.a;
}

}  // namespace

TEST(KrgCanvas, BitmapFormatsKeepSizeAndPixels) {
  // Only JPEG, which is lossy, gets a tolerance; the other formats have to return the exact
  // colours, the 8-bit ones included.
  struct Case {
    ImageFormat format;
    int depth;
    // The length is taken with strlen, so a signature cannot hold a zero byte. TIFF's therefore
    // stops at "II*", before the zero that follows it in the file.
    const char* magic;
    int tolerance;
  } cases[] = {
      // Palettes keep the colours of an image that has few enough.
      {ImageFormat::PNG, 32, "\x89PNG", 0}, {ImageFormat::PNG, 24, "\x89PNG", 0}, {ImageFormat::PNG, 8, "\x89PNG", 0},
      {ImageFormat::JPEG, 24, "\xFF\xD8", 24}, {ImageFormat::GIF, 8, "GIF8", 0}, {ImageFormat::BMP, 24, "BM", 0},
      {ImageFormat::TIFF, 24, "II*", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatExtension(c.format) + std::to_string(c.depth));
    ExportSettings s;
    s.format = c.format;
    s.colorDepth = c.depth;
    s.quality = 90;
    std::string bytes = DrawSample(s);
    ASSERT_EQ(0, bytes.compare(0, strlen(c.magic), c.magic));
    Pixels d = Decode(bytes);
    ASSERT_EQ(40, d.width);
    ASSERT_EQ(30, d.height);
    // (2,2) lies in the background and (15,15) in the middle of the square.
    EXPECT_TRUE(Near(d.At(2, 2), RGBA{255, 255, 255, 255}, c.tolerance));
    EXPECT_TRUE(Near(d.At(15, 15), RGBA{255, 0, 0, 255}, c.tolerance));
  }
  // More colours than a palette holds are reduced to near ones.
  ExportSettings png8;
  png8.colorDepth = 8;
  std::unique_ptr<Canvas> canvas;
  ASSERT_EQ(S_OK, Canvas::Create(300, 2, 96, png8, &canvas));
  canvas->SetAntialiasing(ovraKRGAntialiasingNone, false);
  // Gives 300 columns 300 different colours, more than the 256 a palette can hold. x * 255 / 299
  // yields the same value for at most two neighbouring columns, and those two differ in blue,
  // which flips between 0 and 255 with each column.
  for (int x = 0; x < 300; ++x) {
    cairo_rectangle(canvas->Context(), x, 0, 1, 2);
    Canvas::SetSource(canvas->Context(), RGBA{uint8_t(x * 255 / 299), uint8_t(255 - x * 255 / 299), uint8_t(x % 2 * 255), 255});
    cairo_fill(canvas->Context());
  }
  ComPtr<IStream> stream;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid()));
  ASSERT_EQ(S_OK, canvas->Encode(stream));
  std::string bytes;
  ReadAll(stream, &bytes);
  Pixels d = Decode(bytes);
  ASSERT_EQ(300, d.width);
  // 150 * 255 / 299 is 127, so the colour expected is about (127, 128, 0). The columns on both
  // sides have blue 255, so the tolerance of 40 still fails if neighbours were merged.
  EXPECT_TRUE(Near(d.At(150, 1), RGBA{uint8_t(150 * 255 / 299), uint8_t(255 - 150 * 255 / 299), 0, 255}, 40));
}

TEST(KrgCanvas, TransparentColourAndAlpha) {
  ExportSettings s;
  s.transparency = true;
  s.hasTransparentColor = true;
  // The transparent colour is the sample's white background, so the background has to decode with
  // alpha 0 while the red square stays opaque. This holds at each of the three depths.
  s.transparentColor = RGBA{255, 255, 255, 255};
  for (int depth : {32, 24, 8}) {
    SCOPED_TRACE(depth);
    s.colorDepth = depth;
    Pixels d = Decode(DrawSample(s));
    EXPECT_EQ(0, d.At(2, 2).a);
    EXPECT_EQ(255, d.At(15, 15).a);
  }
  // A 32-bit PNG keeps a transparent background as it is.
  ExportSettings plain;
  Pixels d = Decode(DrawSample(plain, RGBA{0, 0, 0, 0}));
  EXPECT_EQ(0, d.At(2, 2).a);
  EXPECT_TRUE(Near(d.At(15, 15), RGBA{255, 0, 0, 255}, 0));
}

TEST(KrgCanvas, VectorFormats) {
  ExportSettings s;
  s.format = ImageFormat::SVG;
  std::string svg = DrawSample(s);
  EXPECT_NE(std::string::npos, svg.find("<svg"));
  EXPECT_NE(std::string::npos, svg.find("width=\"30pt\""));  // 40 px at 96 dpi
  // The same settings are used for the next two checks. A compressed SVG starts with the gzip
  // signature, while a PDF keeps its plain header although the flag is still set.
  s.compressed = true;
  EXPECT_EQ(0, DrawSample(s).compare(0, 2, "\x1F\x8B"));
  s.format = ImageFormat::PDF;
  EXPECT_EQ(0, DrawSample(s).compare(0, 5, "%PDF-"));
}

TEST(KrgCanvas, RefusesBadRequests) {
  std::unique_ptr<Canvas> canvas;
  ExportSettings s;
  // Each call has one bad argument: the width, the height, the resolution and then the format. The
  // canvas pointer has to stay empty through all four.
  EXPECT_EQ(E_INVALIDARG, Canvas::Create(0, 10, 96, s, &canvas));
  EXPECT_EQ(E_INVALIDARG, Canvas::Create(10, -1, 96, s, &canvas));
  EXPECT_EQ(E_INVALIDARG, Canvas::Create(10, 10, 0, s, &canvas));
  s.format = ImageFormat::Unknown;
  EXPECT_EQ(E_INVALIDARG, Canvas::Create(10, 10, 96, s, &canvas));
  EXPECT_FALSE(canvas);
  std::unique_ptr<Image> image;
  // Bytes that are no picture give E_FAIL, unlike a picture over the side limit, which gives
  // E_INVALIDARG in a later test.
  EXPECT_EQ(E_FAIL, Image::Decode("not a picture", &image));
  ComPtr<IStream> stream;
  EXPECT_TRUE(FAILED(CreateStreamOnFILE(L"/no/such/folder/x.png", L"wb", &stream)));
  // The folder exists on the platform, so it is the append mode that is refused here.
  EXPECT_EQ(E_INVALIDARG, CreateStreamOnFILE(L"/tmp/x.png", L"ab", &stream));
  EXPECT_FALSE(stream);
}

// A grey PNG of w x h pixels, written by GDAL (a 40000 x 1 one takes some 200 bytes).
std::string GreyPng(int w, int h) {
  // The drivers have to be registered before one is asked for by name; GDALGetDriverByName gives
  // null for an unknown one.
  QzRegisterGdalDrivers();
  GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", w, h, 1, GDT_Byte, nullptr);
  EXPECT_TRUE(mem);
  if (!mem) return {};
  // GDAL's PNG driver writes only by copying a finished dataset, so the picture is made in memory
  // first.
  GDALDatasetH png = GDALCreateCopy(GDALGetDriverByName("PNG"), "/vsimem/krg_grey.png", mem, FALSE, nullptr, nullptr, nullptr);
  GDALClose(mem);
  EXPECT_TRUE(png);
  // Closing the dataset finishes the file, so it has to come before the buffer is fetched.
  if (png) GDALClose(png);
  vsi_l_offset size = 0;
  // FALSE leaves the buffer with the in-memory file. The string copies the bytes before VSIUnlink
  // frees them, and the unlink also clears the one path that every call uses.
  GByte* data = VSIGetMemFileBuffer("/vsimem/krg_grey.png", &size, FALSE);
  std::string bytes(reinterpret_cast<const char*>(data), size_t(size));
  VSIUnlink("/vsimem/krg_grey.png");
  return bytes;
}

TEST(KrgImage, RefusesPicturesBeyondTheSideLimit) {
  EXPECT_EQ(Image::kDefaultMaxSide, Image::MaxSide());
  // The default limit is inclusive: 4096 passes and 4097 does not. Raising the limit to 5000 lets
  // the same 4097 in, and a limit of 10 refuses 11.
  struct Case {
    int w, h, maxSide;
    HRESULT expected;
  } cases[] = {
      {40000, 1, Image::kDefaultMaxSide, E_INVALIDARG},  // wider than any Cairo surface
      {1, 40000, Image::kLargestSide, E_INVALIDARG},
      {4097, 1, Image::kDefaultMaxSide, E_INVALIDARG},
      {4096, 2, Image::kDefaultMaxSide, S_OK},
      {4097, 1, 5000, S_OK},
      {11, 3, 10, E_INVALIDARG},
      {10, 3, 10, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " within " + std::to_string(c.maxSide));
    std::string bytes = GreyPng(c.w, c.h);
    ASSERT_FALSE(bytes.empty());
    // The limit is one value shared by all images, so it has to be set before each decode.
    Image::SetMaxSide(c.maxSide);
    std::unique_ptr<Image> image;
    EXPECT_EQ(c.expected, Image::Decode(bytes, &image));
    EXPECT_EQ(c.expected == S_OK, bool(image));
    if (image) {
      EXPECT_EQ(c.w, image->Width());
    }
  }
  // No setting lets a picture past what a Cairo surface holds.
  Image::SetMaxSide(100000);
  EXPECT_EQ(Image::kLargestSide, Image::MaxSide());
  // Without this, later tests in the same process would decode under the raised limit.
  Image::SetMaxSide(Image::kDefaultMaxSide);
}

TEST(KrgCanvas, TextDrawsInItsColour) {
  ExportSettings s;
  std::unique_ptr<Canvas> canvas;
  ASSERT_EQ(S_OK, Canvas::Create(100, 40, 96, s, &canvas));
  canvas->Clear(RGBA{255, 255, 255, 255});
  TextStyle style;
  style.sizePx = 30;
  style.color = RGBA{0, 0, 255, 255};
  style.bold = true;
  canvas->DrawText("MMM", 5, 35, 0, style);
  double w = 0, h = 0;
  canvas->MeasureText("MMM", style, &w, &h);
  EXPECT_GT(w, 40);
  int blue = 0;
  cairo_surface_t* surface = cairo_get_target(canvas->Context());
  // Cairo may hold back drawing, so the surface is flushed before its memory is read.
  cairo_surface_flush(surface);
  for (int y = 0; y < 40; ++y) {
    // The stride is in bytes, so the row is found on the byte pointer before the cast. 0xFF0000FF
    // is opaque blue in Cairo's ARGB order; blended edge pixels differ from it and are not
    // counted.
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface));
    for (int x = 0; x < 100; ++x) blue += row[x] == 0xFF0000FFu;
  }
  EXPECT_GT(blue, 100);
}

TEST(KrgExport, ObjectsByClassIdCarryTheirSettings) {
  ComPtr<IKRGExportJPEG> jpeg;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_ExportJPEG, nullptr, CLSCTX_ALL, IID_IKRGExportJPEG, jpeg.OutVoid()));
  EXPECT_EQ(S_OK, jpeg->put_Quality(85));
  // The refused value must not replace the earlier one, which the 85 read back below shows.
  EXPECT_EQ(E_INVALIDARG, jpeg->put_Quality(0));
  ExportSettings s;
  ASSERT_EQ(S_OK, ReadExportSettings(jpeg, &s));
  EXPECT_EQ(ImageFormat::JPEG, s.format);
  EXPECT_EQ(85, s.quality);

  ComPtr<IKRGImageEncoderProperties> png;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_ExportPNG, nullptr, CLSCTX_ALL, IID_IKRGImageEncoderProperties, png.OutVoid()));
  png->put_ColorDepth(8);
  png->put_TransparencyEnabled(VARIANT_TRUE);
  png->put_TransparentColor(CreateRGBColor(1, 2, 3).As<IKRGColor>());
  ASSERT_EQ(S_OK, ReadExportSettings(png, &s));
  EXPECT_EQ(8, s.colorDepth);
  // No call here sets hasTransparentColor by name; it follows from the setters above. The colour
  // was made without an alpha and reads back opaque.
  EXPECT_TRUE(s.transparency && s.hasTransparentColor);
  EXPECT_EQ((RGBA{1, 2, 3, 255}), s.transparentColor);

  ComPtr<IKRGRGBColor> color = CreateRGBColor(254, 255, 255, 100);
  BYTE bytes[4];
  // Red is the only channel that is not 255, so finding 254 at index 2 shows that the bytes run
  // blue, green, red, alpha. The alpha argument of 100 becomes 255, so it is a percentage.
  color->GetColorBytes(bytes);
  EXPECT_EQ(254, bytes[2]);
  EXPECT_EQ(255, bytes[3]);
  // A real object that is no export object is refused as a bad argument.
  EXPECT_EQ(E_INVALIDARG, ReadExportSettings(color, &s));
}
