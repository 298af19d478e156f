/*
 * Checks the picture fallbacks: point symbols drawn into PNG or EMF pictures for a picture marker,
 * and polygon symbols drawn as a tile for a picture fill. The tests build symbols from JSON,
 * convert them and decode the resulting pictures to compare sizes, pixels and metafile bounds. A
 * PNG goes to a file when a URL prefix is given and otherwise stays in memory with the symbol.
 * Other checks make sure that the source symbol is unchanged and that no temporary files remain.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <gdal_priv.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <Carto/PictureLoader.h>
#include <Qzbase/BString.h>

#include "DrawingTestSupport.h"
#include "EMFRecords.h"
#include "TestSupport.h"
#include "drawing/PictureFillConversion.h"
#include "drawing/PictureMarkerFallback.h"
#include <Qzbase/GdalDrivers.h>

namespace fs = std::filesystem;

namespace {

// A `size` pt circle marker in red.
std::string Circle(double size, const std::string& extra = "") {
  // The circle fills the frame, which is 10 units high, so the size is its diameter in points. The
  // extra text is placed inside the marker layer right after the size and must begin with a comma.
  return R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker","enable":true,"size":)" +
         std::to_string(size) + extra +
         R"(,"frame":{"xmin":-5,"ymin":-5,"xmax":5,"ymax":5},"markerGraphics":[{"type":"CIMMarkerGraphic",
    "geometry":{"curveRings":[[[0,5],{"a":[[0,5],[0,0],0,1]}]]},"symbol":{"type":"CIMPolygonSymbol",
    "symbolLayers":[{"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[200,0,0,100]}}]}}]}]})";
}

// The temporary folder of a test: TMPDIR points into a folder that goes with the object.
class ScopedTemp {
 public:
  // old_ is declared after dir_ and reads TMPDIR before the body overwrites it, so the destructor
  // can put the earlier value back.
  ScopedTemp() : old_(getenv("TMPDIR") ? getenv("TMPDIR") : "") { setenv("TMPDIR", dir_.Path().c_str(), 1); }
  ~ScopedTemp() { old_.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", old_.c_str(), 1); }
  bool Empty() const { return fs::is_empty(dir_.Path()); }
  const fs::path& Path() const { return dir_.Path(); }

 private:
  ovra::test::TempDir dir_;
  std::string old_;
};

// Pixels are stored row by row from the top, each as red, green, blue and alpha. At() does not
// check its arguments, so x and y must lie inside the picture.
struct Decoded {
  int width = 0, height = 0;
  std::vector<std::array<uint8_t, 4>> pixels;
  std::array<uint8_t, 4> At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Decoded DecodePNG(const std::string& bytes) {
  QzRegisterGdalDrivers();
  Decoded d;
  const char* path = "/vsimem/drawing_swatch.png";
  // FALSE leaves the buffer with the caller: GDAL reads straight from `bytes`, which must stay
  // alive and unchanged until the dataset is closed.
  VSIFCloseL(VSIFileFromMemBuffer(path, reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())), bytes.size(), FALSE));
  GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path, GA_ReadOnly));
  EXPECT_TRUE(ds);
  if (ds) {
    d.width = ds->GetRasterXSize();
    d.height = ds->GetRasterYSize();
    const int bands = ds->GetRasterCount();
    EXPECT_TRUE(bands == 3 || bands == 4) << bands;  // RGB when nothing is transparent
    // Alpha starts at 255, so a picture with three bands reads as fully opaque.
    d.pixels.assign(static_cast<size_t>(d.width) * d.height, {0, 0, 0, 255});
    for (int b = 0; b < 4 && b < bands; ++b) {
      std::vector<uint8_t> band(d.pixels.size());
      // GDAL counts bands from 1, hence b + 1; the array index b stays zero-based.
      EXPECT_EQ(CE_None, ds->GetRasterBand(b + 1)->RasterIO(GF_Read, 0, 0, d.width, d.height, band.data(), d.width,
                                                            d.height, GDT_Byte, 0, 0));
      for (size_t i = 0; i < band.size(); ++i) d.pixels[i][b] = band[i];
    }
    GDALClose(ds);
  }
  // The in-memory file has a fixed name, so it is removed after the dataset is closed and before
  // the next call uses the name again.
  VSIUnlink(path);
  return d;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes over the array and destroys it, so callers must not touch it afterwards. It expects a
// one-dimensional array of bytes; a null array gives an empty string.
std::string BytesOf(SAFEARRAY* array) {
  std::string bytes;
  if (array) bytes.assign(static_cast<const char*>(array->pvData), array->rgsabound[0].cElements);
  SafeArrayDestroy(array);
  return bytes;
}

// Expects the circle's picture: opaque red in the middle, and fully transparent corners, which the
// circle does not reach. A wrong size ends the helper early, so no pixel outside the picture is
// read.
void ExpectRedSwatch(const std::string& png, int w, int h) {
  Decoded d = DecodePNG(png);
  ASSERT_EQ(w, d.width);
  ASSERT_EQ(h, d.height);
  auto centre = d.At(w / 2, h / 2);
  EXPECT_EQ(200, centre[0]);
  EXPECT_EQ(0, centre[1]);
  EXPECT_EQ(255, centre[3]);
  EXPECT_EQ(0, d.At(0, 0)[3]);
  EXPECT_EQ(0, d.At(w - 1, h - 1)[3]);
}

}  // namespace

TEST(PictureMarkerFallback, SwatchPixels) {
  struct Case {
    double points;
    int pixels;
  } cases[] = {{10, 16}, {10.4, 16}, {8, 12}, {18, 28}, {0.8, 0}, {0.825, 0}, {-3, 0}, {std::nan(""), 0}, {1e300, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.pixels, ovra::SwatchPixelsOf(c.points)) << c.points;
}

TEST(PictureMarkerFallback, PngSwatchInFileAndInMemory) {
  ovra::test::TempDir out;
  ScopedTemp temp;
  auto reference = drawing_test::Reference(Circle(10));
  ComPtr<ICIMSymbol> symbol;
  reference->get_Symbol(&symbol);
  // Both rounds pass a file name; the empty URL prefix is what keeps the second picture in memory,
  // so its file must not appear.
  for (bool inMemory : {false, true}) {
    fs::path file = out / (inMemory ? "_qvs_mapB.png" : "_qvs_mapA.png");
    ComPtr<IUnknown> marker;
    ASSERT_EQ(S_OK, ovra::ConvertPointSymbolToPictureMarker(reference, symbol.As<ICIMPointSymbol>(), true,
                                                            String(file.wstring()), String(inMemory ? L"" : L"http://h/out/"),
                                                            &marker));
    auto source = marker.As<IPictureSourceText>();
    ASSERT_TRUE(source);
    double w = 0, h = 0;
    source->get_SourceSize(&w, &h);
    // The size is worked back from the pixels: 16 pixels at 96 dpi are 12 pt, not the 10 pt of the
    // symbol.
    EXPECT_EQ(12.0, w);
    EXPECT_EQ(12.0, h);
    BString text;
    source->get_SourceText(&text);
    SAFEARRAY* bytes = nullptr;
    source->get_PictureBytes(&bytes);
    if (inMemory) {
      EXPECT_FALSE(fs::exists(file));
      EXPECT_TRUE(text.IsEmpty());
      ExpectRedSwatch(BytesOf(bytes), 16, 16);
    } else {
      // The text is the URL prefix followed by the file's name without its folder. In this form
      // the marker holds no bytes, as the next check shows.
      EXPECT_EQ(L"http://h/out/_qvs_mapA.png", text.str());
      EXPECT_EQ(nullptr, bytes);
      ExpectRedSwatch(ReadFile(file), 16, 16);
    }
  }
  EXPECT_TRUE(temp.Empty());
}

// A red w x h pt rectangle marker: its size is the height, its frame gives the width.
std::string Rectangle(double w, double h) {
  // The minus signs are written in front of these texts, so w and h must be positive; a negative
  // value would give "--" and break the JSON.
  const std::string x = std::to_string(w / 2), y = std::to_string(h / 2);
  return R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker","enable":true,"size":)" +
         std::to_string(h) + R"(,"frame":{"xmin":-)" + x + R"(,"ymin":-)" + y + R"(,"xmax":)" + x + R"(,"ymax":)" + y +
         R"(},"markerGraphics":[{"type":"CIMMarkerGraphic","geometry":{"rings":[[[-)" + x + ",-" + y + "],[-" + x +
         "," + y + "],[" + x + "," + y + "],[" + x + ",-" + y + "],[-" + x + ",-" + y + R"(]]]},
    "symbol":{"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true,
    "color":{"type":"CIMRGBColor","values":[200,0,0,100]}}]}}]}]})";
}

// Measured points, enlarged by a fifth and cut to whole points, give the pixels; the
// marker's size comes back from the pixels (an EMF picture keeps the height only).
TEST(PictureMarkerFallback, MeasuredPointsToPixelsAndMarkerSize) {
  // The two directions are computed separately. For 8 x 18 pt the width gives 9 pt and 12 pixels,
  // while the height gives 21.6, cut to 21 pt and 28 pixels.
  struct Case {
    double width, height;   // measured, pt
    int pixelsW, pixelsH;   // of the picture
    double sizeW, sizeH;    // of the PNG swatch marker, pt
    double emfSize;         // of the EMF picture marker, pt
  } cases[] = {
      {10, 10, 16, 16, 12, 12, 12},
      {8, 18, 12, 28, 9, 21, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    ScopedTemp temp;
    auto reference = drawing_test::Reference(Rectangle(c.width, c.height));
    ComPtr<ICIMSymbol> symbol;
    reference->get_Symbol(&symbol);

    ComPtr<IUnknown> swatch;
    // With neither a file name nor a URL the swatch stays in memory, so its pixels can be decoded
    // from the marker's own bytes.
    ASSERT_EQ(S_OK, ovra::ConvertPointSymbolToPictureMarker(reference, symbol.As<ICIMPointSymbol>(), true, String(),
                                                            String(), &swatch));
    auto source = swatch.As<IPictureSourceText>();
    ASSERT_TRUE(source);
    double w = 0, h = 0;
    source->get_SourceSize(&w, &h);
    EXPECT_EQ(c.sizeW, w);
    EXPECT_EQ(c.sizeH, h);
    SAFEARRAY* bytes = nullptr;
    source->get_PictureBytes(&bytes);
    Decoded png = DecodePNG(BytesOf(bytes));
    EXPECT_EQ(c.pixelsW, png.width);
    EXPECT_EQ(c.pixelsH, png.height);
    // An empty picture has already failed the size checks; the condition keeps At() from reading
    // outside its pixels.
    if (png.width > 0) {
      EXPECT_EQ(200, png.At(png.width / 2, png.height / 2)[0]);
    }

    ComPtr<IUnknown> emf;
    ASSERT_EQ(S_OK, ovra::ConvertPointSymbolToPictureMarker(reference, symbol.As<ICIMPointSymbol>(), false, String(),
                                                            String(), &emf));
    auto picture = emf.As<IPictureMarkerSymbol>();
    ASSERT_TRUE(picture);
    double size = 0;
    picture->get_Size(&size);
    EXPECT_EQ(c.emfSize, size);
    ComPtr<IUnknown> loaded;
    picture->get_Picture(&loaded);
    auto image = loaded.As<IPicture>();
    ASSERT_TRUE(image);
    VARIANT v;
    // The variant's array is freed by BytesOf below, so the variant itself must not be cleared as
    // well.
    ASSERT_EQ(S_OK, image->SaveToVariant(&v));
    std::vector<ovra::test::EMFRecord> records;
    std::string why;
    const std::string bytesEMF = BytesOf(v.parray);  // the records point into it
    ASSERT_TRUE(ovra::test::ReadEMF(bytesEMF, &records, &why)) << why;
    ASSERT_FALSE(records.empty());
    const auto& header = records.front().As<U_EMRHEADER>();
    // The metafile's bounds include both edges, hence the added 1, and they must match the pixel
    // size of the PNG.
    EXPECT_EQ(c.pixelsW, header.rclBounds.right - header.rclBounds.left + 1);
    EXPECT_EQ(c.pixelsH, header.rclBounds.bottom - header.rclBounds.top + 1);
    EXPECT_TRUE(temp.Empty());
  }
}

TEST(PictureMarkerFallback, EmfPictureIsLoadedAndItsFileRemoved) {
  ScopedTemp temp;
  auto reference = drawing_test::Reference(Circle(8));
  ComPtr<ICIMSymbol> symbol;
  reference->get_Symbol(&symbol);
  ComPtr<IUnknown> marker;
  ASSERT_EQ(S_OK, ovra::ConvertPointSymbolToPictureMarker(reference, symbol.As<ICIMPointSymbol>(), false, String(),
                                                          String(), &marker));
  // Checked while the marker is still alive: the picture must have been loaded completely, because
  // the file it came from is already gone.
  EXPECT_TRUE(temp.Empty());
  auto picture = marker.As<IPictureMarkerSymbol>();
  ASSERT_TRUE(picture);
  double size = 0;
  picture->get_Size(&size);
  EXPECT_EQ(9.0, size);  // 8 pt: 12 pixels, 9 pt

  ComPtr<IUnknown> loaded;
  picture->get_Picture(&loaded);
  auto image = loaded.As<IPicture>();
  ASSERT_TRUE(image);
  SHORT type = 0;
  image->get_Type(&type);
  EXPECT_EQ(PICTYPE_ENHMETAFILE, type);
  VARIANT v;
  ASSERT_EQ(S_OK, image->SaveToVariant(&v));
  std::string emf = BytesOf(v.parray);
  std::vector<ovra::test::EMFRecord> records;
  std::string why;
  ASSERT_TRUE(ovra::test::ReadEMF(emf, &records, &why)) << why;
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(static_cast<uint32_t>(U_EMR_HEADER), records.front().type);
  const auto& header = records.front().As<U_EMRHEADER>();
  EXPECT_EQ(12, header.rclBounds.right - header.rclBounds.left + 1);

  ovra::test::TempDir check;
  // The unnamed stream is closed at the end of this statement, so the data is on disk before the
  // command reads it.
  std::ofstream(check / "p.emf", std::ios::binary) << emf;
  // The system's `file` tool gives a second opinion on the format, independent of the record
  // reader used above. It must be installed for the test to pass.
  std::string command = "file -b '" + (check / "p.emf").string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  // Zeroed, so that a command without output leaves an empty string and the search below fails
  // cleanly.
  char line[256] = {};
  fgets(line, sizeof line, pipe);
  pclose(pipe);
  EXPECT_NE(std::string::npos, std::string(line).find("Enhanced Metafile")) << line;
}

TEST(PictureMarkerFallback, CommonOffsetGoesToTheMarker) {
  auto reference = drawing_test::Reference(Circle(8, R"(,"offsetX":2,"offsetY":3)"));
  ComPtr<ICIMSymbol> symbol;
  reference->get_Symbol(&symbol);
  ComPtr<IUnknown> marker;
  ASSERT_EQ(S_OK, ovra::ConvertPointSymbolToPictureMarker(reference, symbol.As<ICIMPointSymbol>(), true, String(),
                                                          String(), &marker));
  auto picture = marker.As<IPictureMarkerSymbol>();
  ASSERT_TRUE(picture);
  double x = 0, y = 0, own = 0;
  picture->get_XOffset(&x);
  picture->get_YOffset(&y);
  EXPECT_EQ(2.0, x);
  EXPECT_EQ(3.0, y);
  // Read from the symbol held by the reference, after the conversion has returned; an offset moved
  // to the marker must be back in its layer by then.
  drawing_test::Layer(symbol, 0).As<ICIMMarker>()->get_OffsetX(&own);
  EXPECT_EQ(2.0, own);  // the document's symbol is not changed
}

// 0.6 pt enlarged by a fifth is 0.72, which is cut to 0 pixels. That counts as success with a null
// marker, so callers have to test the marker as well as the status. It holds for both the PNG and
// the EMF form.
TEST(PictureMarkerFallback, TooSmallDrawsNothingAndOpensNoFile) {
  ovra::test::TempDir out;
  ScopedTemp temp;
  auto reference = drawing_test::Reference(Circle(0.6));
  ComPtr<ICIMSymbol> symbol;
  reference->get_Symbol(&symbol);
  for (bool swatch : {true, false}) {
    ComPtr<IUnknown> marker;
    EXPECT_EQ(S_OK, ovra::ConvertPointSymbolToPictureMarker(reference, symbol.As<ICIMPointSymbol>(), swatch,
                                                            String((out / "_qvs_map.png").wstring()), String(L"http://h/"),
                                                            &marker));
    EXPECT_FALSE(marker);
  }
  EXPECT_TRUE(fs::is_empty(out.Path()));
  EXPECT_TRUE(temp.Empty());
}

// A file that cannot be created is a real failure, unlike a symbol that is too small, and it
// leaves the marker null too.
TEST(PictureMarkerFallback, UnwritableSwatchFails) {
  auto reference = drawing_test::Reference(Circle(10));
  ComPtr<ICIMSymbol> symbol;
  reference->get_Symbol(&symbol);
  ComPtr<IUnknown> marker;
  EXPECT_TRUE(FAILED(ovra::ConvertPointSymbolToPictureMarker(reference, symbol.As<ICIMPointSymbol>(), true,
                                                             String(L"/nonexistent-dir/x.png"), String(L"http://h/"),
                                                             &marker)));
  EXPECT_FALSE(marker);
}

namespace {

// Layer 0 is a stroke 2 pt wide and layer 1 the picture fill. The tile is `height` points high and
// `height` times `scaleX` wide.
std::string PictureFillPolygon(double height, double scaleX, double rotation) {
  return R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidStroke","enable":true,"width":2,
    "color":{"type":"CIMRGBColor","values":[0,0,0,100]}},{"type":"CIMPictureFill","enable":true,"uRL":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
    "height":)" + std::to_string(height) + R"(,"scaleX":)" + std::to_string(scaleX) + R"(,"rotation":)" +
         std::to_string(rotation) + "}]}";
}

}  // namespace

// A height of 12 with scaleX 2 gives a tile of 24 x 12 pt, and an angle of 0.05 is dropped to 0. A
// height of 0.5 pt is under one pixel, so a tile 20 pixels high replaces it and keeps the ratio:
// 40 x 20 pixels, or 30 x 15 pt. A fill that is no picture gets 20 x 20 pixels. With scaleX 0 the
// call succeeds, but the size is 0 and no file is written.
TEST(PictureFillSwatch, TileSizeAndAngle) {
  struct Case {
    std::string symbol;
    double width, height, angle;  // points
    bool drawn;
  } cases[] = {
      {PictureFillPolygon(12, 2, 45), 24, 12, 45, true},
      {PictureFillPolygon(12, 2, 0.05), 24, 12, 0, true},
      {PictureFillPolygon(0.5, 2, 0), 30, 15, 0, true},  // below a pixel: 40 x 20 px
      {R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true}]})", 15, 15, 0, true},
      {PictureFillPolygon(12, 0, 0), 0, 0, 0, false},  // no width: nothing drawn
  };
  for (const Case& c : cases) {
    ovra::test::TempDir out;
    fs::path file = out / "_qvs_map1.png";
    auto reference = drawing_test::Reference(c.symbol);
    ComPtr<ICIMPolygonSymbol> polygon = drawing_test::FromJSON<ICIMPolygonSymbol>(c.symbol);
    ComPtr<IArrayOfCIMSymbolLayer> layers;
    ComPtr<IPictureFillSymbol> fill;
    // The picture fill is layer 1, behind the stroke; in the symbol with a single solid fill,
    // layer 1 is missing and layer 0 is taken. The stroke argument is then null, because layer 0
    // is no stroke.
    ASSERT_EQ(S_OK, ovra::ConvertCIMPictureFillToClassic(reference, drawing_test::Layer(polygon.As<ICIMSymbol>(), 1).As<ICIMFill>()
                                                                        ? drawing_test::Layer(polygon.As<ICIMSymbol>(), 1).As<ICIMFill>()
                                                                        : drawing_test::Layer(polygon.As<ICIMSymbol>(), 0).As<ICIMFill>(),
                                                         nullptr, drawing_test::Layer(polygon.As<ICIMSymbol>(), 0).As<ICIMStroke>(),
                                                         true, String(file.wstring()), String(L"/out/"), &fill))
        << c.symbol;
    ASSERT_TRUE(fill);
    auto source = fill.As<IPictureSourceText>();
    // -1 is not among the expected angles, so an angle that is never written cannot pass for 0.
    double w = 0, h = 0, angle = -1;
    source->get_SourceSize(&w, &h);
    fill->get_Angle(&angle);
    EXPECT_EQ(c.width, w) << c.symbol;
    EXPECT_EQ(c.height, h) << c.symbol;
    EXPECT_EQ(c.angle, angle) << c.symbol;
    EXPECT_EQ(c.drawn, fs::exists(file)) << c.symbol;
    if (c.drawn) {
      Decoded d = DecodePNG(ReadFile(file));
      // Points become pixels at 96 dpi: a 24 x 12 pt tile is 32 x 16 pixels.
      EXPECT_EQ(static_cast<int>(c.width * 96 / 72), d.width);
      EXPECT_EQ(static_cast<int>(c.height * 96 / 72), d.height);
    }
    // The document's symbol keeps its outline width.
    ComPtr<ICIMSymbol> own;
    reference->get_Symbol(&own);
    // The symbol with the solid fill has no stroke, so there is no width to compare.
    if (auto stroke = drawing_test::Layer(own, 0).As<ICIMStroke>()) {
      double width = 0;
      stroke->get_Width(&width);
      EXPECT_EQ(2.0, width);
    }
  }
}

TEST(PictureFillSwatch, DirectWayOfAFillThatIsNoPicture) {
  auto polygon = drawing_test::FromJSON(R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true}]})");
  ComPtr<IPictureFillSymbol> fill;
  // Without a fill there is nothing to convert: S_FALSE and a null result, which is not an error.
  EXPECT_EQ(S_FALSE, ovra::ConvertCIMPictureFillToClassic(nullptr, nullptr, nullptr, nullptr, false, String(), String(), &fill));
  EXPECT_FALSE(fill);
  // A solid fill has no picture source, yet it gives a picture fill symbol with both scales at 1
  // and angle 0.
  ASSERT_EQ(S_OK, ovra::ConvertCIMPictureFillToClassic(nullptr, drawing_test::Layer(polygon, 0).As<ICIMFill>(), nullptr,
                                                       nullptr, false, String(), String(), &fill));
  double xs = 0, ys = 0, angle = -1;
  fill->get_XScale(&xs);
  fill->get_YScale(&ys);
  fill->get_Angle(&angle);
  EXPECT_EQ(1.0, xs);
  EXPECT_EQ(1.0, ys);
  EXPECT_EQ(0.0, angle);
}

TEST(PictureFillSwatch, WidthTruncatedSizeRoundedUp) {
  ovra::test::TempDir out;
  ComPtr<IPictureFillSymbol> fill;
  ASSERT_EQ(S_OK, QzCreateInstance(carto::CLSID_PictureFillSymbol, nullptr, CLSCTX_ALL, IID_IPictureFillSymbol, fill.OutVoid()));
  auto polygon = drawing_test::FromJSON(R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true,
    "color":{"type":"CIMRGBColor","values":[200,0,0,100]}}]})");
  // The width and height are given in pixels here. 13.5 pixels are 10.125 pt, which is stored as
  // 10.13, while the picture itself is cut to 13 whole pixels. The stored size is thus slightly
  // larger than the drawn picture.
  ASSERT_EQ(S_OK, ovra::DrawPictureFillSwatch(polygon, 13.5, 16, 0, String(), String(), fill.As<IPictureSourceText>()));
  double w = 0, h = 0;
  fill.As<IPictureSourceText>()->get_SourceSize(&w, &h);
  EXPECT_EQ(10.13, w);
  SAFEARRAY* bytes = nullptr;
  fill.As<IPictureSourceText>()->get_PictureBytes(&bytes);
  EXPECT_EQ(13, DecodePNG(BytesOf(bytes)).width);
  // Another kind of symbol opens no file.
  auto line = drawing_test::FromJSON(R"({"type":"CIMLineSymbol","symbolLayers":[]})");
  fs::path file = out / "x.png";
  // The kind of symbol has to be checked before the file is opened, or a refused call would leave
  // an empty file behind.
  EXPECT_EQ(E_FAIL, ovra::DrawPictureFillSwatch(line, 10, 10, 0, String(file.wstring()), String(L"/o/"),
                                                fill.As<IPictureSourceText>()));
  EXPECT_FALSE(fs::exists(file));
  // A NaN width is refused, and so is one of 1e9 pixels, which is too large to draw; both calls
  // ask for an in-memory picture.
  EXPECT_EQ(E_FAIL, ovra::DrawPictureFillSwatch(polygon, std::nan(""), 10, 0, String(), String(), fill.As<IPictureSourceText>()));
  EXPECT_TRUE(FAILED(ovra::DrawPictureFillSwatch(polygon, 1e9, 10, 0, String(), String(), fill.As<IPictureSourceText>())));
}
