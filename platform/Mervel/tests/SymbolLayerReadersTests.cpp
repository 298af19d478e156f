/*
 * Tests the readers of marker shapes, symbol layers, colours and patch sizes, and the exporter
 * that draws a symbol reference as a PNG stream. Rgb, Marker and PointReference compose JSON text,
 * Parse turns the text into an object through the CIM serializer, and the object goes to the Kesh
 * function or the exporter under test. The tests share only these helpers. An exporter is created
 * inside the test that uses it, so a width or patch set there does not reach another test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <Krgapi/KRGCanvas.h>
#include <Formix/ClassIds.h>
#include <Krgapi/KRGStreams.h>
#include <Mervel/CIMValues.h>
#include <Mervel/ClassIds.h>
#include <Mervel/SymbolImageExporter.h>
#include <Mervel/SymbolLayerReaders.h>
#include <Mervel/SymbolReaders.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>

namespace {

template <class I = ICIMSymbol>
ComPtr<I> Parse(const std::string& json) {
  // The checks here are EXPECT because a gtest ASSERT returns without a value, which a function
  // with a result cannot do. A failure is therefore recorded and the caller goes on with what it
  // gets, so callers that need the object test it themselves.
  ComPtr<ICIMSerializer> serializer;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid()));
  ComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, serializer->FromJSON(ole::FromUtf8(json).c_str(), &object)) << json;
  return object.As<I>();
}

// The fourth value defaults to 100; the EqualColors test passes 50 to get a colour that differs in
// nothing else.
std::string Rgb(int r, int g, int b, int a = 100) {
  return R"({"type":"CIMRGBColor","values":[)" + std::to_string(r) + "," + std::to_string(g) + "," +
         std::to_string(b) + "," + std::to_string(a) + "]}";
}

// The geometry goes into the text as raw JSON, so a caller can also pass a quoted string to get a
// marker whose geometry is none. The frame runs from -5 to 5 on both axes, which puts its centre
// at 0,0.
std::string Marker(const std::string& geometry, int graphics = 1, double size = 8) {
  std::string graphic = R"({"type":"CIMMarkerGraphic","geometry":)" + geometry +
                        R"(,"symbol":{"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","color":)" +
                        Rgb(1, 2, 3) + "}]}}";
  std::string list = graphic;
  // The list already holds one graphic, so the loop adds graphics - 1 copies: 2 gives one comma
  // and two equal graphics.
  for (int i = 1; i < graphics; ++i) list += "," + graphic;
  return R"({"type":"CIMVectorMarker","size":)" + std::to_string(size) + R"(,"frame":{"xmin":-5,"ymin":-5,"xmax":5,"ymax":5},"markerGraphics":[)" +
         list + "]}";
}

TEST(MarkerShapes, CirclesAndSquares) {
  // The circle is one arc that starts and ends at 0,5 around 0,0. The oblong is 10 by 4. The
  // diamond has four equal sides, so it shows that equal sides are not enough when they do not run
  // along the axes. A second graphic or a second ring rules out both shapes, even where the first
  // one alone would match.
  struct Case {
    std::string marker;
    bool circle, square;
  } cases[] = {
      {Marker(R"({"curveRings":[[[0,5],{"a":[[0,5],[0,0],0,1]}]]})"), true, false},
      {Marker(R"({"rings":[[[-5,-5],[-5,5],[5,5],[5,-5],[-5,-5]]]})"), false, true},
      {Marker(R"({"rings":[[[-5,-5],[-5,5],[5,5],[5,-5]]]})"), false, true},          // written open
      {Marker(R"({"rings":[[[-5,-2],[-5,2],[5,2],[5,-2],[-5,-2]]]})"), false, false},  // oblong
      {Marker(R"({"rings":[[[0,-5],[-5,0],[0,5],[5,0],[0,-5]]]})"), false, false},     // diamond
      {Marker(R"({"rings":[[[0,0],[0,5],[5,5],[5,0],[0,0]]]})"), false, true},         // off the centre
      {Marker(R"({"paths":[[[0,5],[5,5]]]})"), false, false},                          // no ring
      {Marker(R"({"curveRings":[[[0,5],{"a":[[0,5],[0,0],0,1]}]]})", 2), false, false},
      {Marker(R"({"rings":[[[-5,-5],[-5,5],[5,5],[5,-5],[-5,-5]],[[-1,-1],[-1,1],[1,1],[1,-1],[-1,-1]]]})"), false,
       false},
      {Marker(R"("not a geometry")"), false, false},
      {R"({"type":"CIMCharacterMarker","characterIndex":65,"size":8})", false, false},
  };
  for (const Case& c : cases) {
    ComPtr<ICIMMarker> marker = Parse<ICIMMarker>(c.marker);
    // Stops the test when the JSON gave no marker; otherwise the cases that expect false twice
    // could pass without a marker to look at.
    ASSERT_TRUE(marker) << c.marker;
    EXPECT_EQ(c.circle, Kesh::IsMarkerCircular(marker)) << c.marker;
    EXPECT_EQ(c.square, Kesh::IsMarkerSquare(marker)) << c.marker;
  }
  EXPECT_FALSE(Kesh::IsMarkerCircular(nullptr));
}

TEST(SymbolLayers, FillsFirstWithTheirColours) {
  // The red values 0, 9 and 255 tell the three enabled layers apart. The disabled fill has red 0
  // like the stroke, so it is the count that shows it is missing.
  auto symbol = Parse(R"({"type":"CIMPolygonSymbol","symbolLayers":[
      {"type":"CIMSolidStroke","width":1,"color":)" + Rgb(0, 0, 255) + R"(},
      {"type":"CIMSolidFill","enable":false,"color":)" + Rgb(0, 255, 0) + R"(},
      {"type":"CIMWaterFill","color":)" + Rgb(9, 9, 9) + R"(},
      {"type":"CIMSolidFill","color":)" + Rgb(255, 0, 0) + "}]}");
  // With fillsFirst the fills 9 and 255 keep their order and the stroke 0 moves behind them.
  // Adding lastFirst turns the fills round to 255, 9, yet the stroke stays last. With strokesFirst
  // the order equals the plain one, as the stroke is already the first layer.
  struct Case {
    bool strokesFirst, lastFirst, fillsFirst;
    std::vector<int> reds;  // red value of each colour, in order
  } cases[] = {{false, false, false, {0, 9, 255}},
               {false, false, true, {9, 255, 0}},
               {false, true, true, {255, 9, 0}},
               {true, false, false, {0, 9, 255}}};
  for (const Case& c : cases) {
    // GetSymbolLayers fills this array with one colour for each layer it returns, in the same
    // order. A new array for each case keeps the colours of an earlier case out of the count.
    ComPtr<IArrayOfCIMColor> colors;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_ArrayOfCIMColor, nullptr, CLSCTX_ALL, IID_IArrayOfCIMColor, colors.OutVoid()));
    ComPtr<IArrayOfCIMSymbolLayer> layers =
        Kesh::GetSymbolLayers(symbol, colors, c.strokesFirst, false, false, c.lastFirst, c.fillsFirst);
    ASSERT_TRUE(layers);
    LONG count = 0;
    layers->get_Count(&count);
    EXPECT_EQ(3, count);  // the disabled fill is left out
    colors->get_Count(&count);
    // This must be an ASSERT: the loop below indexes c.reds up to count, and a longer colour array
    // would read past its end.
    ASSERT_EQ(LONG(c.reds.size()), count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMColor> color;
      colors->get_Item(i, color.GetAddressOf());
      KRG::RGBA rgba;
      ASSERT_TRUE(Kesh::ColorOf(color, &rgba));
      EXPECT_EQ(c.reds[i], rgba.r) << i;
    }
  }
  // A null symbol gives an empty array and not a null pointer, and the colour array may be null
  // too. The count starts at -1, so the 0 must have been written by get_Count.
  ComPtr<IArrayOfCIMSymbolLayer> none = Kesh::GetSymbolLayers(nullptr, nullptr, false, false, false, false, true);
  ASSERT_TRUE(none);
  LONG count = -1;
  none->get_Count(&count);
  EXPECT_EQ(0, count);
}

TEST(SymbolLayers, LineStylesStrokesAndColours) {
  // A missing style and the unlisted value 7 both give the tube; 1 gives the strip and 2 the wall.
  for (auto [style, expected] : {std::pair{"", ovraCIMSimple3DLineStyleTube}, {",\"lineStyle3D\":1", ovraCIMSimple3DLineStyleStrip},
                                 {",\"lineStyle3D\":2", ovraCIMSimple3DLineStyleWall}, {",\"lineStyle3D\":7", ovraCIMSimple3DLineStyleTube}}) {
    auto line = Parse(std::string(R"({"type":"CIMLineSymbol","symbolLayers":[{"type":"CIMSolidStroke","width":1)") + style + "}]}");
    EXPECT_EQ(expected, Kesh::Get3DLineType(line)) << style;
  }
  // GetStrokeColor takes tintColor from a picture stroke and color from a solid one, so the same
  // numbers under two names compare equal.
  auto picture = Parse<ICIMStroke>(R"({"type":"CIMPictureStroke","width":1,"tintColor":)" + Rgb(5, 6, 7) + "}");
  auto solid = Parse<ICIMStroke>(R"({"type":"CIMSolidStroke","width":1,"color":)" + Rgb(5, 6, 7) + "}");
  EXPECT_TRUE(Kesh::EqualColors(Kesh::GetStrokeColor(picture), Kesh::GetStrokeColor(solid)));
  EXPECT_FALSE(Kesh::EqualColors(Parse<ICIMColor>(Rgb(5, 6, 7)), Parse<ICIMColor>(Rgb(5, 6, 7, 50))));
  // Null equals only null; against a colour it is a difference, not an error.
  EXPECT_FALSE(Kesh::EqualColors(nullptr, Parse<ICIMColor>(Rgb(5, 6, 7))));
  EXPECT_TRUE(Kesh::EqualColors(nullptr, nullptr));
}

// Read from the last layer, a stroke below a fill still gives the stroke as the outline.
TEST(SymbolLayers, LastFirstColourKeepsBothLayers) {
  auto symbol = Parse(R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidStroke","width":1,"color":)" +
                      Rgb(0, 0, 255) + R"(},{"type":"CIMSolidFill","color":)" + Rgb(255, 0, 0) + "}]}");
  // The order flag swaps which layer is met first, but the outline argument still decides between
  // them: blue 255 marks the stroke, red 255 the fill.
  for (bool lastFirst : {false, true}) {
    KRG::RGBA outline, fill;
    ASSERT_TRUE(Kesh::ColorOf(Kesh::GetSymbolColor(symbol, true, false, false, lastFirst), &outline));
    ASSERT_TRUE(Kesh::ColorOf(Kesh::GetSymbolColor(symbol, false, false, false, lastFirst), &fill));
    EXPECT_EQ(255, outline.b) << lastFirst;
    EXPECT_EQ(255, fill.r) << lastFirst;
  }
}

// The marker holds a single circle that fills its frame, so size is the only thing that varies
// between references.
ComPtr<ICIMSymbolReference> PointReference(double size) {
  return Parse<ICIMSymbolReference>(R"({"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol","symbolLayers":[)" +
                                    Marker(R"({"curveRings":[[[0,5],{"a":[[0,5],[0,0],0,1]}]]})", 1, size) + "]}}");
}

// 96 dpi pixels of the marker box, bounded; other symbols keep the preset.
TEST(SymbolLayers, PatchSizes) {
  // Sizes are points, 72 to the inch: 12 * 96 / 72 = 16 and 6 * 96 / 72 = 8. A size of 1e6 would
  // give over a million pixels and is held at 256.
  struct Case {
    double size;
    LONG pixels;
  } cases[] = {{12, 16}, {6, 8}, {1e6, 256}};
  for (const Case& c : cases) {
    // The preset 24 is none of the expected sizes, so an output that was not written fails the
    // case.
    LONG w = 24, h = 24;
    EXPECT_EQ(S_OK, Kesh::QueryPatchSize(PointReference(c.size), &w, &h)) << c.size;
    EXPECT_EQ(c.pixels, w) << c.size;
    EXPECT_EQ(c.pixels, h) << c.size;
  }
  LONG w = 24, h = 24;
  auto line = Parse<ICIMSymbolReference>(
      R"({"type":"CIMSymbolReference","symbol":{"type":"CIMLineSymbol","symbolLayers":[{"type":"CIMSolidStroke","width":3}]}})");
  // S_FALSE is a success code, so a caller that tests only for failure goes on with its own
  // preset.
  EXPECT_EQ(S_FALSE, Kesh::QueryPatchSize(line, &w, &h));
  EXPECT_EQ(24, w);
  EXPECT_EQ(E_POINTER, Kesh::QueryPatchSize(nullptr, &w, &h));
}

TEST(SymbolImageExporter, PngOfTheSizeSet) {
  ComPtr<ISymbolImageExporter> exporter;
  ASSERT_EQ(S_OK, QzCreateInstance(mervel::CLSID_SymbolImageExporter, nullptr, CLSCTX_ALL, IID_ISymbolImageExporter,
                                   exporter.OutVoid()));
  // Both values are outside the accepted range. The width read back is still the default 24, so a
  // refused value is not stored.
  EXPECT_EQ(E_INVALIDARG, exporter->put_Width(0));
  EXPECT_EQ(E_INVALIDARG, exporter->put_Height(5000));
  LONG width = 0;
  exporter->get_Width(&width);
  EXPECT_EQ(24, width);
  // Width and height differ so that swapping them would show in the decoded image.
  ASSERT_EQ(S_OK, exporter->put_Width(20));
  ASSERT_EQ(S_OK, exporter->put_Height(12));
  ComPtr<IStream> png;
  ASSERT_EQ(S_OK, exporter->ExportSymbol(PointReference(8), png.GetAddressOf()));
  // Rewinds the stream so that reading starts at the first byte, wherever the export left the
  // position.
  LARGE_INTEGER start{};
  ASSERT_EQ(S_OK, png->Seek(start, STREAM_SEEK_SET, nullptr));
  std::string bytes;
  KRG::ReadAll(png, &bytes);
  ASSERT_GT(bytes.size(), 8u);
  // A PNG starts with an eight-byte signature; its first four bytes are compared, after the size
  // check has shown that there is more than the signature.
  EXPECT_EQ(std::string("\x89PNG", 4), bytes.substr(0, 4));
  std::unique_ptr<KRG::Image> image;
  ASSERT_EQ(S_OK, KRG::Image::Decode(bytes, &image));
  EXPECT_EQ(20, cairo_image_surface_get_width(image->Surface()));
  EXPECT_EQ(12, cairo_image_surface_get_height(image->Surface()));

  // The failing exports below share this pointer, and it has to be null after them: a failure
  // hands out no stream.
  ComPtr<IStream> none;
  EXPECT_EQ(E_POINTER, exporter->ExportSymbol(nullptr, none.GetAddressOf()));
  auto text = Parse<ICIMSymbolReference>(R"({"type":"CIMSymbolReference","symbol":{"type":"CIMTextSymbol"}})");
  EXPECT_EQ(E_INVALIDARG, exporter->ExportSymbol(text, none.GetAddressOf()));
  EXPECT_FALSE(none);
  // A picture that is not a data URL is not fetched: the painter refuses it.
  auto remote = Parse<ICIMSymbolReference>(
      R"({"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMPictureMarker","size":8,"uRL":"http://127.0.0.1:9/x.png"}]}})");
  // Any failure code will do here; the test does not fix which one the painter returns.
  EXPECT_TRUE(FAILED(exporter->ExportSymbol(remote, none.GetAddressOf())));
  EXPECT_FALSE(none);
}

// A patch polygon is checked when it is given and kept for polygon symbols only.
TEST(SymbolImageExporter, PatchGeometryIsChecked) {
  ComPtr<ISymbolImageExporter> exporter;
  ASSERT_EQ(S_OK, QzCreateInstance(mervel::CLSID_SymbolImageExporter, nullptr, CLSCTX_ALL, IID_ISymbolImageExporter,
                                   exporter.OutVoid()));
  ComPtr<IPointCollection> empty;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_Polygon, nullptr, CLSCTX_ALL, IID_IPointCollection, empty.OutVoid()));
  // A polygon without points is refused when it is set, before any export.
  EXPECT_EQ(E_INVALIDARG, exporter->putref_PatchGeometry(empty.As<IGeometry>().get()));
  ComPtr<IPointCollection> odd;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_Polygon, nullptr, CLSCTX_ALL, IID_IPointCollection, odd.OutVoid()));
  const double nan = std::nan("");
  // The numbers are x,y pairs, so the four points are 0,0 then 0,NaN then 4,4 then 0,0. One
  // coordinate that is not a number is enough to refuse the polygon.
  const double ring[] = {0, 0, 0, nan, 4, 4, 0, 0};
  odd->AddPoints(4, ring);
  EXPECT_EQ(E_INVALIDARG, exporter->putref_PatchGeometry(odd.As<IGeometry>().get()));
  // Null is a valid argument, unlike an empty polygon.
  EXPECT_EQ(S_OK, exporter->putref_PatchGeometry(nullptr));
  // A point symbol is drawn as without a patch.
  ComPtr<IPointCollection> square;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_Polygon, nullptr, CLSCTX_ALL, IID_IPointCollection, square.OutVoid()));
  // Ten numbers make five points, the last repeating the first to close the ring; AddPoints takes
  // the number of points.
  const double corners[] = {0, 0, 0, 4, 4, 4, 4, 0, 0, 0};
  square->AddPoints(5, corners);
  ASSERT_EQ(S_OK, exporter->putref_PatchGeometry(square.As<IGeometry>().get()));
  ComPtr<IStream> png;
  EXPECT_EQ(S_OK, exporter->ExportSymbol(PointReference(8), png.GetAddressOf()));
}

}  // namespace
