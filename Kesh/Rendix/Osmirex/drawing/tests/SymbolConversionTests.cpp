/*
 * Checks which classic symbol a CIM symbol turns into, and how exact the result is reported to be.
 * The helpers build symbols as JSON text, layer by layer, and a table pairs each with a geometry
 * type, two flags, the expected HRESULT and the expected kind. Further tests look at the outline
 * and colour of polygon results and at the test for picture fills. Layer order matters in these
 * inputs, because the same layers in another order may be treated differently.
 */
#include <gtest/gtest.h>

#include <Carto/TextBackgrounds.h>

#include "DrawingTestSupport.h"
#include "drawing/SymbolConversion.h"

namespace {

const std::string kRed = R"({"type":"CIMRGBColor","values":[255,0,0,100]})";
// The image is embedded as a data URI, so the picture layers need no file or network.
const std::string kPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

std::string Stroke(double width = 1) {
  return R"({"type":"CIMSolidStroke","enable":true,"width":)" + std::to_string(width) + R"(,"color":)" + kRed + "}";
}
std::string Solid() { return R"({"type":"CIMSolidFill","enable":true,"color":)" + kRed + "}"; }
std::string Hatch(double rotation) {
  return R"({"type":"CIMHatchFill","enable":true,"rotation":)" + std::to_string(rotation) +
         R"(,"separation":5,"lineSymbol":{"type":"CIMLineSymbol","symbolLayers":[)" + Stroke() + "]}}";
}
std::string PictureFill() { return R"({"type":"CIMPictureFill","enable":true,"height":12,"uRL":")" + kPng + R"("})"; }
// The placement text is appended as it stands after the last member, so it must be empty or begin
// with a comma.
std::string PictureMarker(const std::string& placement = "") {
  return R"({"type":"CIMPictureMarker","enable":true,"size":10,"uRL":")" + kPng + "\"" + placement + "}";
}
// A square vector marker of `size` points filled red, offset by `dx`.
std::string Square(double size, double dx = 0) {
  // The ring fills the whole frame from -5 to 5, so the marker has no empty margin inside its
  // size.
  return R"({"type":"CIMVectorMarker","enable":true,"size":)" + std::to_string(size) + R"(,"offsetX":)" +
         std::to_string(dx) + R"(,"frame":{"xmin":-5,"ymin":-5,"xmax":5,"ymax":5},"markerGraphics":[{"type":"CIMMarkerGraphic",
    "geometry":{"rings":[[[-5,-5],[-5,5],[5,5],[5,-5],[-5,-5]]]},"symbol":{"type":"CIMPolygonSymbol","symbolLayers":[)" +
         Solid() + "]}}]}";
}
std::string Symbol(const char* type, const std::string& layers) {
  return std::string(R"({"type":")") + type + R"(","symbolLayers":[)" + layers + "]}";
}
const std::string kText = R"({"type":"CIMTextSymbol","fontFamilyName":"DejaVu Sans","height":8})";

// Some kinds are wider than others: kFill accepts whatever supports IFillSymbol, while kSimpleFill
// asks for the specific interface. The trailing underscore keeps kText_ apart from the JSON
// constant kText.
enum Kind { kNothing, kSimpleMarker, kPictureMarker, kMarker, kSimpleLine, kSimpleFill, kFill, kPictureFill, kText_ };

// Decides by the interfaces an object supports, so one object can match several kinds. Only
// kNothing accepts null.
bool IsKind(IUnknown* object, Kind kind) {
  ComPtr<IUnknown> o(object);
  switch (kind) {
    case kNothing: return !object;
    case kSimpleMarker: return static_cast<bool>(o.As<ISimpleMarkerSymbol>());
    case kPictureMarker: return static_cast<bool>(o.As<IPictureMarkerSymbol>());
    case kMarker: return static_cast<bool>(o.As<IMarkerSymbol>());
    case kSimpleLine: return static_cast<bool>(o.As<ISimpleLineSymbol>());
    case kSimpleFill: return static_cast<bool>(o.As<ISimpleFillSymbol>());
    case kFill: return static_cast<bool>(o.As<IFillSymbol>());
    case kPictureFill: return static_cast<bool>(o.As<IPictureFillSymbol>());
    case kText_: return static_cast<bool>(o.As<ITextSymbol>());
  }
  return false;
}

}  // namespace

TEST(SymbolConversion, OutcomeTable) {
  // S_FALSE rows still expect a symbol, so that code means a substitute and not a missing result.
  // Two square markers become a picture, or a simple marker with S_OK when simpleFallback is set.
  // A text symbol is kept for geometry 1 but replaced by a simple fill for geometry 0, while a
  // line symbol converts for 0 as well as 3. Two strokes, or a stroke with solid and then hatch,
  // have no exact counterpart and give S_FALSE.
  struct Row {
    LONG geometry;
    std::string symbol;
    bool skipMarkers, simpleFallback;
    HRESULT hr;
    Kind kind;
  } rows[] = {
      {1, Symbol("CIMPointSymbol", Square(8)), false, false, S_OK, kSimpleMarker},
      {2, Symbol("CIMPointSymbol", PictureMarker()), false, false, S_OK, kPictureMarker},
      {1, Symbol("CIMPointSymbol", Square(8) + "," + Square(4, 3)), false, true, S_OK, kSimpleMarker},
      {1, Symbol("CIMPointSymbol", Square(8) + "," + Square(4, 3)), false, false, S_OK, kPictureMarker},
      // Too small for a picture: a random marker, simplified.
      {1, Symbol("CIMPointSymbol", Square(0.5) + "," + Square(0.4, 1)), false, false, S_FALSE, kSimpleMarker},
      {1, kText, false, false, S_OK, kText_},
      {1, Symbol("CIMPointSymbol", Square(8)), true, false, S_FALSE, kSimpleMarker},
      {0, kText, false, false, S_FALSE, kSimpleFill},
      {3, Symbol("CIMLineSymbol", Stroke()), false, false, S_OK, kSimpleLine},
      {0, Symbol("CIMLineSymbol", Stroke()), false, false, S_OK, kSimpleLine},
      {13, Symbol("CIMLineSymbol", Stroke(1) + "," + Stroke(3)), false, false, S_FALSE, kSimpleLine},
      {9, R"({"type":"CIMMeshSymbol","symbolLayers":[)" + Solid() + "]}", false, false, S_OK, kSimpleFill},
      {4, Symbol("CIMPolygonSymbol", Stroke() + "," + PictureFill() + "," + Solid()), false, false, S_OK, kPictureFill},
      {4, Symbol("CIMPolygonSymbol", Stroke() + "," + Hatch(0) + "," + Hatch(90)), false, false, S_OK, kSimpleFill},
      {4, Symbol("CIMPolygonSymbol", Stroke() + "," + Square(3) + "," + Solid()), false, false, S_OK, kFill},
      {4, Symbol("CIMPolygonSymbol", Stroke() + "," + Solid()), false, false, S_OK, kSimpleFill},
      {4, Symbol("CIMPolygonSymbol", Stroke() + "," + PictureFill()), false, false, S_OK, kPictureFill},
      {4, Symbol("CIMPolygonSymbol", Stroke() + "," + Hatch(45)), false, false, S_OK, kSimpleFill},
      {4, Symbol("CIMPolygonSymbol", Stroke()), false, false, S_OK, kSimpleFill},
      {0, Symbol("CIMPolygonSymbol", Solid()), false, false, S_OK, kSimpleFill},
      {4, Symbol("CIMPolygonSymbol", Hatch(0)), false, false, S_OK, kSimpleFill},
      {4, Symbol("CIMPolygonSymbol", PictureFill()), false, false, S_OK, kPictureFill},
      {4, Symbol("CIMPolygonSymbol", Square(8)), false, true, S_OK, kSimpleMarker},
      {4, Symbol("CIMPolygonSymbol", Stroke() + "," + Solid() + "," + Hatch(0)), false, false, S_FALSE, kSimpleFill},
      {4, Symbol("CIMPolygonSymbol", ""), false, false, S_FALSE, kSimpleFill},
      {5, Symbol("CIMPolygonSymbol", Solid()), false, false, S_FALSE, kSimpleFill},
  };
  for (const Row& row : rows) {
    // Declared inside the loop, so a row that writes nothing cannot pass with the symbol of the
    // row before.
    ComPtr<IUnknown> result;
    EXPECT_EQ(row.hr, ovra::ConvertCIMSymbolToClassic(row.geometry, drawing_test::Reference(row.symbol), true, String(),
                                                      String(), &result, row.skipMarkers, row.simpleFallback))
        << row.geometry << " " << row.symbol;
    EXPECT_TRUE(IsKind(result, row.kind)) << row.geometry << " " << row.symbol;
  }
  ComPtr<IUnknown> none;
  // A null reference counts as success with nothing to draw: S_OK and no symbol, unlike the empty
  // polygon symbol in the table, which gets a substitute fill.
  EXPECT_EQ(S_OK, ovra::ConvertCIMSymbolToClassic(1, nullptr, true, String(), String(), &none, false, false));
  EXPECT_FALSE(none);
}

TEST(SymbolConversion, PolygonDetails) {
  // A lone stroke: the outline of a fill whose colour draws nothing.
  ComPtr<IUnknown> result;
  // The table only shows that a lone stroke gives a simple fill. Here its parts are checked, since
  // an ordinary fill colour would paint an area the source symbol leaves open.
  ASSERT_EQ(S_OK, ovra::ConvertCIMSymbolToClassic(4, drawing_test::Reference(Symbol("CIMPolygonSymbol", Stroke(2))), true,
                                                  String(), String(), &result, false, false));
  auto fill = result.As<ISimpleFillSymbol>();
  ASSERT_TRUE(fill);
  ComPtr<IColor> color;
  fill->get_Color(&color);
  VARIANT_BOOL isNull = VARIANT_FALSE;
  ASSERT_TRUE(color);
  color->get_NullColor(&isNull);
  EXPECT_EQ(VARIANT_TRUE, isNull);
  ComPtr<IUnknown> outline;
  fill->get_Outline(&outline);
  EXPECT_TRUE(outline.As<ISimpleLineSymbol>());

  // Stroke, vector marker, fill: the outline is a solid line as wide as the symbol's size.
  auto reference = drawing_test::Reference(Symbol("CIMPolygonSymbol", Stroke(2) + "," + Square(3) + "," + Solid()));
  ASSERT_EQ(S_OK, ovra::ConvertCIMSymbolToClassic(4, reference, true, String(), String(), &result, false, false));
  // Queried as the general fill interface because this combination is not promised to be a simple
  // fill; the table expects just kFill for it.
  result.As<IFillSymbol>()->get_Outline(&outline);
  auto line = outline.As<ISimpleLineSymbol>();
  ASSERT_TRUE(line);
  double width = 0;
  LONG style = -1;
  line->get_Width(&width);
  line->get_Style(&style);
  // The stroke is 2 wide and the marker 3 in size. The expected 2 shows that neither the marker
  // size nor the sum of both sets the outline width.
  EXPECT_EQ(2.0, width);
  EXPECT_EQ(0, style);
}

// The last picture layer in the list that can decide does so. A picture fill with an image says
// yes; a picture marker says yes only with polygon fill placement. Strokes and picture fills
// without an image are passed over.
TEST(SymbolConversion, IsPictureFillSymbolLastLayerDecides) {
  const std::string polygonFill = R"(,"markerPlacement":{"type":"CIMMarkerPlacementPolygonFill","stepX":5,"stepY":5})";
  const std::string atCenter = R"(,"markerPlacement":{"type":"CIMMarkerPlacementAtCenter"})";
  const std::string emptyFill = R"({"type":"CIMPictureFill","enable":true,"height":12})";
  // For example, a picture fill followed by an empty one and a stroke is true, because the search
  // passes both and reaches the first layer. A picture fill followed by a plain picture marker is
  // false, because the marker decides before the fill is reached.
  struct Case {
    std::string layers;
    bool expected;
  } cases[] = {
      {PictureFill(), true},
      {emptyFill, false},
      {PictureFill() + "," + PictureMarker(), false},
      {PictureFill() + "," + PictureMarker(atCenter), false},
      {PictureMarker(polygonFill), true},
      {PictureMarker() + "," + PictureFill(), true},
      {PictureFill() + "," + emptyFill + "," + Stroke(), true},
      {Stroke() + "," + Solid(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, ovra::IsPictureFillSymbol(drawing_test::FromJSON(Symbol("CIMPolygonSymbol", c.layers))))
        << c.layers;
  }
  // Null and a symbol that has no fill layers, such as text, give a plain false, so callers can
  // ask without checking first.
  EXPECT_FALSE(ovra::IsPictureFillSymbol(nullptr));
  EXPECT_FALSE(ovra::IsPictureFillSymbol(drawing_test::FromJSON(kText)));
}
