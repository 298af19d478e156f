/*
 * Draws CIM symbols given as JSON into small images in memory and compares single pixels, sizes
 * and error codes with the expected ones. FromJSON makes the symbol, Draw runs it through
 * PreviewHelper into a stream and decodes the PNG again, and Drawn hands back pixels as plain
 * RGBA. The layer test leaves out the PNG and compares the raw bytes of two canvases painted by
 * CIMSymbolPainter. Symbol sizes are in points and probes in pixels: at 96 dpi one point is 4/3
 * pixels.
 */
#include <cpl_string.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <Krgapi/KRGStreams.h>
#include <Mervel/CIMSymbolPainter.h>
#include <Mervel/PreviewHelper.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>

#include <string>
#include <Qzbase/GdalDrivers.h>

namespace {

using KRG::RGBA;

// Null when the parsed object does not have the interface asked for, so tests assert the result
// before they draw with it.
template <class I>
ComPtr<I> FromJSON(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid()));
  ComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, serializer->FromJSON(ole::FromUtf8(json).c_str(), &object));
  return object.As<I>();
}

// Red, green and blue run to 255 but the fourth value, opacity, runs to 100, so these colours come
// out with alpha 255.
std::string Color(int r, int g, int b) {
  return R"({"type": "CIMRGBColor", "values": [)" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", 100]}";
}

// A 6 pt red circle with a white outline (a vector marker on a 10 x 10 frame).
const std::string kCircle = R"({"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMVectorMarker", "enable": true,
  "size": 6, "frame": {"xmin": -5, "ymin": -5, "xmax": 5, "ymax": 5}, "markerGraphics": [{"type": "CIMMarkerGraphic",
  "geometry": {"curveRings": [[[0, 5], {"a": [[0, 5], [0, 0], 0, 1]}]]}, "symbol": {"type": "CIMPolygonSymbol",
  "symbolLayers": [{"type": "CIMSolidFill", "enable": true, "color": )" + Color(168, 0, 0) + "}]}}]}]}";

// A 2 x 2 picture, red on the left and blue on the right, as a data URL.
std::string TwoColumnPicture() {
  KRG::ExportSettings settings;
  std::unique_ptr<KRG::Canvas> canvas;
  EXPECT_EQ(S_OK, KRG::Canvas::Create(2, 2, 96, settings, &canvas));
  // Without antialiasing the two columns keep pure colours, which the picture probes rely on.
  canvas->SetAntialiasing(ovraKRGAntialiasingNone, false);
  // The whole canvas turns blue first; the rectangle from x 0 to 1 then covers just the left
  // column with red.
  canvas->Clear(RGBA{0, 0, 255, 255});
  cairo_rectangle(canvas->Context(), 0, 0, 1, 2);
  KRG::Canvas::SetSource(canvas->Context(), RGBA{255, 0, 0, 255});
  cairo_fill(canvas->Context());
  ComPtr<IStream> stream;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid()));
  EXPECT_EQ(S_OK, canvas->Encode(stream));
  std::string bytes;
  KRG::ReadAll(stream, &bytes);
  // The encoded text belongs to the caller, so it is copied into the URL and then released with
  // CPLFree.
  char* text = CPLBase64Encode(int(bytes.size()), reinterpret_cast<const GByte*>(bytes.data()));
  std::string url = std::string("data:image/png;base64,") + text;
  CPLFree(text);
  return url;
}

// What one call of Draw gives: the first failure or S_OK, the raster type the painter settled on,
// and the decoded image. The image stays null when no canvas could be made.
struct Drawn {
  HRESULT hr = E_FAIL;
  ovraKRGRasterType type = ovraKRGRasterRGB;
  std::unique_ptr<KRG::Image> image;
  // Undoes cairo's premultiplied alpha for one pixel. A stored red of 64 under alpha 128 becomes
  // 64 * 255 / 128 = 127; alpha 0 gives zeros instead of a division by zero. The row offset is in
  // bytes and x counts 32-bit pixels, hence the cast between the two. The coordinates are not
  // checked against the image size.
  RGBA At(int x, int y) const {
    uint32_t p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image->Surface()) +
                                                   y * cairo_image_surface_get_stride(image->Surface()))[x];
    uint32_t a = p >> 24;
    auto un = [a](uint32_t c) { return uint8_t(a ? c * 255 / a : 0); };
    return RGBA{un((p >> 16) & 255), un((p >> 8) & 255), un(p & 255), uint8_t(a)};
  }
};

// Draws `symbol` into a transparent PNG of w x h pixels the way swatches are made.
Drawn Draw(ICIMSymbol* symbol, int w, int h, IKRGColor* background = nullptr) {
  ComPtr<IKRGExport> png = KRG::CreateExport(KRG::ImageFormat::PNG);
  png->put_TransparencyEnabled(VARIANT_TRUE);
  Kesh::PreviewHelper painter(w, h, png.As<IKRGImageEncoderProperties>(), KRG::CLSID_ExportPNG, background);
  // Resolution and antialiasing are set before CreateCanvas, so the canvas is made with them
  // already known.
  painter.SetDpi(96, 96);
  painter.SetAntiAliasing(ovraKRGAntialiasingNone);
  ComPtr<IMemoryBlobStream> stream;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IMemoryBlobStream, stream.OutVoid()));
  Drawn drawn;
  drawn.type = ovraKRGRasterRGB;
  // The type goes in as plain RGB and is changed by the call; the tests expect ARGB back for a
  // transparent PNG.
  drawn.hr = painter.CreateCanvas(stream, drawn.type);
  if (FAILED(drawn.hr)) return drawn;
  ComPtr<IUnknown> probe(symbol);
  // The interface the symbol answers to picks the draw call, with the polygon as the fallback.
  if (auto point = probe.As<ICIMPointSymbol>()) drawn.hr = painter.DrawPointSymbol(point);
  else if (auto line = probe.As<ICIMLineSymbol>()) drawn.hr = painter.DrawLineSymbol(line);
  else drawn.hr = painter.DrawPolygonSymbol(probe.As<ICIMPolygonSymbol>(), false, nullptr, true);
  // Runs even after a failed draw, so a refused symbol still yields an image that can be decoded
  // and found empty. The stream is read only after this call, when it must hold the whole PNG.
  EXPECT_EQ(S_OK, painter.ClearImage());
  std::string bytes;
  KRG::ReadAll(stream, &bytes);
  EXPECT_EQ(S_OK, KRG::Image::Decode(bytes, &drawn.image));
  return drawn;
}

// Each case probes a few pixels inside and outside the expected shape. The 6 pt marker is 8 pixels
// wide, from 4 to 12 in a 16 pixel image, so the corners stay clear. The 3 pt line is 4 pixels
// thick about y = 10, so row 10 is blue and row 17 clear. The hatch lines are 1.33 pixels thick
// about y = 6.67 and 13.33, which covers rows 6 and 13.
TEST(PreviewHelper, DrawsSymbolsIntoImagesOfTheirSize) {
  const RGBA clear{0, 0, 0, 0}, red{255, 0, 0, 255}, blue{0, 0, 255, 255}, city{168, 0, 0, 255};
  struct Probe {
    int x, y;
    RGBA expected;
  };
  struct Case {
    const char* name;
    std::string json;
    int w, h;
    std::vector<Probe> probes;
    int tolerance;  // pictures are resampled smoothly
  } cases[] = {
      {"marker", kCircle, 16, 16, {{8, 8, city}, {0, 0, clear}, {15, 15, clear}}, 0},
      {"line",
       R"({"type": "CIMLineSymbol", "symbolLayers": [{"type": "CIMSolidStroke", "enable": true, "width": 3, "color": )" +
           Color(0, 0, 255) + "}]}",
       40, 20, {{20, 10, blue}, {2, 10, blue}, {20, 0, clear}, {20, 17, clear}}, 0},
      // A 12 pt (16 pixel) picture about the centre of 32 x 32 pixels.
      {"picture marker",
       R"({"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMPictureMarker", "enable": true, "size": 12, "uRL": ")" +
           TwoColumnPicture() + R"("}]})",
       32, 32, {{12, 16, red}, {19, 16, blue}, {1, 1, clear}, {16, 31, clear}}, 20},
      // Level 1 pt lines 5 pt (6.67 pixels) apart from the top of the image.
      {"hatch fill",
       R"({"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMHatchFill", "enable": true, "rotation": 0,
         "separation": 5, "lineSymbol": {"type": "CIMLineSymbol", "symbolLayers": [{"type": "CIMSolidStroke",
         "enable": true, "width": 1, "color": )" + Color(0, 0, 0) + "}]}}]}",
       20, 20, {{10, 6, RGBA{0, 0, 0, 255}}, {3, 13, RGBA{0, 0, 0, 255}}, {10, 10, clear}, {10, 3, clear}}, 0},
      // 12 pt high pictures (16 pixels) repeat across a 32 x 16 tile: 8 red, 8 blue, ...
      {"picture fill",
       R"({"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMPictureFill", "enable": true, "uRL": ")" +
           TwoColumnPicture() + R"(", "height": 12}]})",
       32, 16, {{3, 8, red}, {12, 8, blue}, {19, 0, red}, {28, 15, blue}}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ICIMSymbol> symbol = FromJSON<ICIMSymbol>(c.json);
    ASSERT_TRUE(symbol);
    Drawn drawn = Draw(symbol, c.w, c.h);
    EXPECT_EQ(S_OK, drawn.hr);
    EXPECT_EQ(ovraKRGRasterARGB, drawn.type);  // the encoder keeps transparency
    ASSERT_TRUE(drawn.image);
    EXPECT_EQ(c.w, drawn.image->Width());
    EXPECT_EQ(c.h, drawn.image->Height());
    for (const Probe& p : c.probes) {
      RGBA got = drawn.At(p.x, p.y);
      // The bytes are widened to int before the subtraction, so the difference may be negative
      // without wrapping round.
      auto near = [&](uint8_t a, uint8_t b) { return std::abs(a - b) <= c.tolerance; };
      // For a clear pixel only alpha counts, as it has no colour to compare. Elsewhere the
      // tolerance applies to the colours alone, and alpha must match exactly.
      EXPECT_TRUE(p.expected.a == 0 ? got.a == 0
                                    : near(got.r, p.expected.r) && near(got.g, p.expected.g) && near(got.b, p.expected.b) &&
                                          got.a == p.expected.a)
          << p.x << ", " << p.y << ": " << int(got.r) << " " << int(got.g) << " " << int(got.b) << " " << int(got.a);
    }
  }
  // A background colour fills what the symbol leaves.
  Drawn backed = Draw(FromJSON<ICIMSymbol>(kCircle), 16, 16, KRG::CreateRGBColor(0, 255, 0));
  // The corner pixel lies outside the circle, so it shows the background, now opaque.
  ASSERT_TRUE(backed.image);
  EXPECT_EQ((RGBA{0, 255, 0, 255}), backed.At(0, 0));
}

// A 30 pt (40 pixel at 96 dpi) vector marker on a 10 x 10 frame: frame point (x, y)
// lands on pixel (20 + 4x, 20 - 4y) of a 40 x 40 image.
std::string BigMarker(const std::string& geometry, const std::string& frame = R"({"xmin": -5, "ymin": -5, "xmax": 5, "ymax": 5})") {
  // Geometry and frame are pasted in as raw JSON, which lets the refusal test pass malformed ones
  // through the same marker.
  return R"({"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMVectorMarker", "enable": true, "size": 30,
    "frame": )" + frame + R"(, "markerGraphics": [{"type": "CIMMarkerGraphic", "geometry": )" + geometry +
         R"(, "symbol": {"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMSolidFill", "enable": true,
    "color": )" + Color(0, 0, 0) + "}]}}]}]}";
}

// Every ring is filled black, so the alpha of a probe tells on which side of the arc it lies.
TEST(CIMSymbolPainter, DrawsArcsAsWritten) {
  const RGBA clear{0, 0, 0, 0}, black{0, 0, 0, 255};
  struct Probe {
    int x, y;
    RGBA expected;
  };
  struct Case {
    const char* name;
    // An "a" segment holds the end point, the centre, a flag for the minor arc and one for
    // clockwise; a "c" segment holds the end point and a point passed on the way. The elliptic arc
    // adds rotation, half axis and ratio: 5 * 0.4 = 2 units high, or 8 pixels, so it fills rows 12
    // to 20 and leaves row 10 clear.
    std::string ring;
    // For the major arc, pixel (33, 7) is frame point (3.25, 3.25): inside the full circle but
    // beyond the chord x + y = 5, so clear. Pixel (24, 16) is (1, 1), on the near side of the
    // chord, so black.
    std::vector<Probe> probes;
  } cases[] = {
      // From the top down to the bottom: the right half turning clockwise, the left one
      // the other way.
      {"clockwise half", R"([[0, 5], {"a": [[0, -5], [0, 0], 1, 1]}])", {{32, 20, black}, {8, 20, clear}}},
      {"counter-clockwise half", R"([[0, 5], {"a": [[0, -5], [0, 0], 1, 0]}])", {{32, 20, clear}, {8, 20, black}}},
      // Three quarters from the right round the bottom to the top, closed by the chord.
      {"major arc", R"([[5, 0], {"a": [[0, 5], [0, 0], 0, 1]}])", {{33, 7, clear}, {8, 32, black}, {24, 16, black}}},
      {"three-point arc", R"([[0, 5], {"c": [[0, -5], [-5, 0]]}])", {{32, 20, clear}, {8, 20, black}}},
      // Half an ellipse 10 wide and 4 high, the upper half.
      {"elliptic arc", R"([[5, 0], {"a": [[-5, 0], [0, 0], 1, 0, 0, 5, 0.4]}])",
       {{20, 14, black}, {20, 10, clear}, {20, 24, clear}}},
      // The same start and end: a full circle.
      {"full circle", R"([[0, 5], {"a": [[0, 5], [0, 0], 0, 1]}])", {{32, 20, black}, {8, 20, black}, {2, 2, clear}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ICIMSymbol> symbol = FromJSON<ICIMSymbol>(BigMarker(R"({"curveRings": [)" + c.ring + "]}"));
    ASSERT_TRUE(symbol);
    Drawn drawn = Draw(symbol, 40, 40);
    EXPECT_EQ(S_OK, drawn.hr);
    ASSERT_TRUE(drawn.image);
    for (const Probe& p : c.probes) {
      RGBA got = drawn.At(p.x, p.y);
      EXPECT_EQ(p.expected.a, got.a) << p.x << ", " << p.y;
    }
  }
}

// A symbol of several fills and strokes draws what its layers draw one by one, bottom
// first, and leaves no path behind for what is drawn next.
TEST(CIMSymbolPainter, LayersDrawAsEachAlone) {
  const std::string fill = R"({"type": "CIMSolidFill", "enable": true, "color": )" + Color(200, 30, 30) + "}";
  // At opacity 40 the result depends on what was painted beneath, so a layer drawn out of order
  // changes the pixels.
  const std::string veil = R"({"type": "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor", "values": [0, 90, 200, 40]}})";
  const std::string wide = R"({"type": "CIMSolidStroke", "enable": true, "width": 6, "color": )" + Color(20, 160, 60) + "}";
  // 0.7 pt is about 0.93 pixels, a stroke thinner than one pixel.
  const std::string thin = R"({"type": "CIMSolidStroke", "enable": true, "width": 0.7, "color": )" + Color(0, 0, 0) + "}";
  const std::string dashed = R"({"type": "CIMSolidStroke", "enable": true, "width": 2, "color": )" + Color(250, 250, 0) +
                             R"(, "effects": [{"type": "CIMGeometricEffectDashes", "dashTemplate": [4, 3]}]})";
  // A square with a square hole.
  const Kesh::CIMSymbolPainter::PathFn path = [](cairo_t* cr) {
    // The outline and the hole run in opposite directions, so the hole stays open under the
    // winding rule as well as under even-odd.
    cairo_move_to(cr, 8, 8), cairo_line_to(cr, 52, 10), cairo_line_to(cr, 50, 52), cairo_line_to(cr, 9, 50);
    cairo_close_path(cr);
    cairo_move_to(cr, 20, 20), cairo_line_to(cr, 20, 38), cairo_line_to(cr, 38, 38), cairo_line_to(cr, 38, 20);
    cairo_close_path(cr);
  };
  struct Case {
    const char* name;
    const char* type;
    std::vector<std::string> layers;  // top first
  } cases[] = {
      {"strokes over fills", "CIMPolygonSymbol", {thin, dashed, veil, wide, fill}},
      {"fills over strokes", "CIMPolygonSymbol", {veil, fill, thin, wide}},
      {"strokes", "CIMLineSymbol", {thin, dashed, wide}},
  };
  // Joins the layers in the order given, which in the JSON is top first too.
  auto symbolOf = [](const char* type, const std::vector<std::string>& layers) {
    std::string json = std::string(R"({"type": ")") + type + R"(", "symbolLayers": [)";
    for (size_t i = 0; i < layers.size(); ++i) json += (i ? ", " : "") + layers[i];
    return FromJSON<ICIMSymbol>(json + "]}");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool area = std::string(c.type) == "CIMPolygonSymbol";
    // Polygon symbols go through DrawFill and line symbols through DrawLine, for the whole symbol
    // and the single layers alike.
    auto draw = [&](const Kesh::CIMSymbolPainter& painter, KRG::Canvas& canvas) {
      area ? painter.DrawFill(canvas, path) : painter.DrawLine(canvas, path);
    };
    KRG::ExportSettings settings;
    std::unique_ptr<KRG::Canvas> whole, alone;
    // Two canvases of equal size and settings: one takes the whole symbol, the other its layers in
    // turn.
    ASSERT_EQ(S_OK, KRG::Canvas::Create(60, 60, 96, settings, &whole));
    ASSERT_EQ(S_OK, KRG::Canvas::Create(60, 60, 96, settings, &alone));
    ComPtr<ICIMSymbol> symbol = symbolOf(c.type, c.layers);
    ASSERT_TRUE(symbol);
    Kesh::CIMSymbolPainter painter(symbol);
    ASSERT_EQ(S_OK, painter.Status());
    draw(painter, *whole);
    // A current point left in the context would join this path to the next one drawn.
    EXPECT_FALSE(cairo_has_current_point(whole->Context()));
    // Counts down because the last layer listed is the bottom one. Testing before the decrement
    // keeps the unsigned index from wrapping: five layers give 4, 3, 2, 1, 0.
    for (size_t i = c.layers.size(); i-- > 0;) {
      Kesh::CIMSymbolPainter one(symbolOf(c.type, {c.layers[i]}));
      ASSERT_EQ(S_OK, one.Status());
      draw(one, *alone);
    }
    cairo_surface_t* a = cairo_get_target(whole->Context());
    cairo_surface_t* b = cairo_get_target(alone->Context());
    // Cairo may still hold pending drawing; the pixel memory is up to date only after a flush.
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const int stride = cairo_image_surface_get_stride(a);
    // The buffers are compared as whole rows of stride bytes, which makes sense only when both
    // strides agree.
    ASSERT_EQ(stride, cairo_image_surface_get_stride(b));
    const std::string pa(reinterpret_cast<const char*>(cairo_image_surface_get_data(a)), size_t(stride) * 60);
    const std::string pb(reinterpret_cast<const char*>(cairo_image_surface_get_data(b)), size_t(stride) * 60);
    EXPECT_TRUE(pa == pb);
    // Two blank canvases would be equal as well, so something must have been painted.
    EXPECT_NE(std::string(pa.size(), '\0'), pa);
  }
}

// A grey PNG of w x h pixels as a data URL.
std::string GreyPictureURL(int w, int h) {
  // The drivers must be registered before they can be looked up by name below.
  QzRegisterGdalDrivers();
  GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", w, h, 1, GDT_Byte, nullptr);
  // The PNG driver writes only by copying an existing dataset, hence the detour through a raster
  // in memory.
  GDALDatasetH png = GDALCreateCopy(GDALGetDriverByName("PNG"), "/vsimem/mervel_grey.png", mem, FALSE, nullptr, nullptr, nullptr);
  GDALClose(mem);
  // Closing the dataset completes the file, so this comes before its bytes are read.
  if (png) GDALClose(png);
  vsi_l_offset size = 0;
  // FALSE leaves the buffer with the in-memory file: it must not be freed here, and it is valid
  // only until the unlink below.
  GByte* data = VSIGetMemFileBuffer("/vsimem/mervel_grey.png", &size, FALSE);
  char* text = CPLBase64Encode(int(size), data);
  std::string url = std::string("data:image/png;base64,") + text;
  CPLFree(text);
  // Frees the file and its buffer once the text is made. The path is fixed, so each call must
  // clear it before the next one writes there.
  VSIUnlink("/vsimem/mervel_grey.png");
  return url;
}

// Malformed input gives E_INVALIDARG, a picture whose bytes are no image E_FAIL, and a picture
// outside a data URL E_NOTIMPL. The three malformed URLs differ in cause: a character outside the
// base64 alphabet, a letter after the padding, and seven characters where groups of four are
// needed. The 40000 pixel wide picture must be refused with a message that names 4096.
TEST(CIMSymbolPainter, RefusesSymbolsItCannotDraw) {
  auto picture = [](const std::string& url) {
    return R"({"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMPictureMarker", "enable": true, "size": 12,
      "uRL": ")" + url + R"("}]})";
  };
  struct Case {
    const char* name;
    std::string json;
    HRESULT expected;
    const wchar_t* message;  // part of the painter's error
  } cases[] = {
      {"empty arc", BigMarker(R"({"curveRings": [[[0, 5], {"a": []}]]})"), E_INVALIDARG, L"an arc needs"},
      {"arc without flags", BigMarker(R"({"curveRings": [[[0, 5], {"a": [[0, -5], [0, 0]]}]]})"), E_INVALIDARG, L"an arc needs"},
      {"arc centre of text", BigMarker(R"({"curveRings": [[[0, 5], {"a": [[0, -5], [0, "0"], 0, 1]}]]})"), E_INVALIDARG,
       L"an arc needs"},
      {"arc of a number", BigMarker(R"({"curveRings": [[[0, 5], {"a": 3}]]})"), E_INVALIDARG, L"an arc needs"},
      {"elliptic arc without axis", BigMarker(R"({"curveRings": [[[5, 0], {"a": [[-5, 0], [0, 0], 1, 0, 0, 0, 0.4]}]]})"),
       E_INVALIDARG, L"elliptic"},
      {"arc without start", BigMarker(R"({"curveRings": [[{"a": [[0, 5], [0, 0], 0, 1]}]]})"), E_INVALIDARG, L"start point"},
      {"short three-point arc", BigMarker(R"({"curveRings": [[[0, 5], {"c": [[0, -5]]}]]})"), E_INVALIDARG, L"three-point"},
      {"short Bezier curve", BigMarker(R"({"curvePaths": [[[0, 5], {"b": [[0, -5], [1, 1]]}]]})"), E_INVALIDARG, L"Bezier"},
      {"unknown segment", BigMarker(R"({"curveRings": [[[0, 5], {"q": [[0, -5]]}]]})"), E_INVALIDARG, L"curve segment"},
      {"short vertex", BigMarker(R"({"rings": [[[0], [1, 1], [1, 0]]]})"), E_INVALIDARG, L"vertex"},
      {"vertex of text", BigMarker(R"({"rings": [[["0", 0], [1, 1], [1, 0]]]})"), E_INVALIDARG, L"vertex"},
      {"rings of a number", BigMarker(R"({"rings": 5})"), E_INVALIDARG, L"\"rings\""},
      {"ring of a number", BigMarker(R"({"paths": [7]})"), E_INVALIDARG, L"\"paths\""},
      {"point without y", BigMarker(R"({"x": 1})"), E_INVALIDARG, L"\"y\""},
      {"point of text", BigMarker(R"({"x": "1", "y": 2})"), E_INVALIDARG, L"\"x\""},
      {"frame of text", BigMarker(R"({"rings": [[[0, 0], [1, 1], [1, 0]]]})", R"({"xmin": "a", "ymin": 0, "xmax": 1, "ymax": 1})"),
       E_INVALIDARG, L"frame"},
      {"frame without ymax", BigMarker(R"({"rings": [[[0, 0], [1, 1], [1, 0]]]})", R"({"xmin": 0, "ymin": 0, "xmax": 1})"),
       E_INVALIDARG, L"frame"},
      {"picture too wide", picture(GreyPictureURL(40000, 1)), E_INVALIDARG, L"4096"},
      {"picture not decodable", picture("data:image/png;base64,AAAA"), E_FAIL, L"decoded"},
      {"picture of bad characters", picture("data:image/png;base64,iVBO!w0K"), E_INVALIDARG, L"malformed"},
      {"picture of bad padding", picture("data:image/png;base64,iVBORw=K"), E_INVALIDARG, L"malformed"},
      {"picture truncated", picture("data:image/png;base64,iVBORw0"), E_INVALIDARG, L"malformed"},
      {"picture not in a data URL", picture("http://localhost/a.png"), E_NOTIMPL, L"data URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ICIMSymbol> symbol = FromJSON<ICIMSymbol>(c.json);
    // The serializer accepts all these symbols; it is the painter that has to find the fault.
    ASSERT_TRUE(symbol);
    // The painter examines the symbol as it is constructed, so status and message are there before
    // any draw call.
    Kesh::CIMSymbolPainter painter(symbol);
    EXPECT_EQ(c.expected, painter.Status());
    EXPECT_NE(std::wstring::npos, painter.Error().find(c.message)) << ole::ToUtf8(painter.Error());
    // The swatch painter hands the failure on and draws nothing.
    Drawn drawn = Draw(symbol, 40, 40);
    EXPECT_EQ(c.expected, drawn.hr);
    ASSERT_TRUE(drawn.image);
    EXPECT_EQ(0, drawn.At(20, 20).a);
  }
}

// Sizes come back in points.
TEST(PreviewHelper, MeasuresPointSymbols) {
  // Wraps the symbol in a reference, the form QuerySymbolSize takes, and writes through to the
  // caller's two numbers.
  auto measure = [](const std::string& symbol, double* w, double* h) {
    ComPtr<ICIMSymbolReference> reference =
        FromJSON<ICIMSymbolReference>(R"({"type": "CIMSymbolReference", "symbol": )" + symbol + "}");
    return Kesh::PreviewHelper::QuerySymbolSize(reference, *w, *h, nullptr);
  };
  double w = 1, h = 1;
  EXPECT_EQ(S_OK, measure(kCircle, &w, &h));
  EXPECT_DOUBLE_EQ(6.0, w);
  EXPECT_DOUBLE_EQ(6.0, h);
  // A wider frame widens the marker; an offset grows the box on both sides.
  std::string wide = kCircle;
  // Both search texts are 9 characters long and must occur in kCircle exactly as spelled, spaces
  // included; otherwise find gives npos and replace throws.
  wide.replace(wide.find(R"("xmax": 5)"), 9, R"("xmax": 15)");
  wide.replace(wide.find(R"("size": 6)"), 9, R"("size": 6, "offsetY": 1)");
  EXPECT_EQ(S_OK, measure(wide, &w, &h));
  // The frame is now 20 wide and 10 high, and size 6 sets the height: 0.6 pt per unit, so 12 pt
  // wide.
  EXPECT_DOUBLE_EQ(12.0, w);
  // An offset of 1 counts above and below: 6 + 2 * 1 = 8.
  EXPECT_DOUBLE_EQ(8.0, h);
  // A picture marker twice as wide as its picture.
  EXPECT_EQ(S_OK, measure(R"({"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMPictureMarker", "enable": true,
      "size": 12, "scaleX": 2, "uRL": ")" + TwoColumnPicture() + R"("}]})", &w, &h));
  // The picture is square, so size 12 gives 12 by 12, and scaleX 2 doubles only the width.
  EXPECT_DOUBLE_EQ(24.0, w);
  EXPECT_DOUBLE_EQ(12.0, h);
  // No markers: nothing to draw.
  EXPECT_EQ(S_OK, measure(R"({"type": "CIMPointSymbol", "symbolLayers": []})", &w, &h));
  EXPECT_EQ(0.0, w);
  // Set to 1 again, so the next check shows that a refused symbol leaves the caller's number
  // alone.
  w = h = 1;
  EXPECT_EQ(E_INVALIDARG, measure(R"({"type": "CIMPolygonSymbol", "symbolLayers": []})", &w, &h));
  EXPECT_EQ(1.0, w);
  EXPECT_EQ(E_POINTER, Kesh::PreviewHelper::QuerySymbolSize(nullptr, w, h, nullptr));
}

// Three reasons for refusal: no width, a format that names no encoder, and different resolutions
// across and down.
TEST(PreviewHelper, RefusesWhatItCannotDraw) {
  ComPtr<IStream> stream;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid()));
  ComPtr<ICIMPointSymbol> symbol = FromJSON<ICIMPointSymbol>(kCircle);
  ovraKRGRasterType type = ovraKRGRasterRGB;
  struct Case {
    int w, h;
    GUID format;
    double dpiY;
  } cases[] = {{0, 10, KRG::CLSID_ExportPNG, 96}, {10, 10, GUID{}, 96}, {10, 10, KRG::CLSID_ExportPNG, 72}};
  for (const Case& c : cases) {
    Kesh::PreviewHelper painter(c.w, c.h, nullptr, c.format, nullptr);
    painter.SetDpi(96, c.dpiY);
    EXPECT_EQ(E_INVALIDARG, painter.CreateCanvas(stream, type));
    // After a failed CreateCanvas there is nothing to draw on: drawing is an error, while
    // ClearImage only reports that it had nothing to do.
    EXPECT_EQ(E_UNEXPECTED, painter.DrawPointSymbol(symbol));
    EXPECT_EQ(S_FALSE, painter.ClearImage());
  }
  STATSTG stat{};
  stream->Stat(&stat, 0);
  // All cases share this stream, so one size check at the end shows that none of them wrote to it.
  EXPECT_EQ(0u, stat.cbSize.QuadPart);
}

}  // namespace
