/*
 * Checks how CIM point symbols become classic markers, and how polygon symbols from the sample
 * document become simple fills. Small helpers build JSON for geometries, graphics and symbols; the
 * tests parse it, convert it and read the result back through its getters. First the shape
 * recognition is tested alone, then the vector marker conversion that depends on the shape. The
 * sample document test also copies its input beforehand and compares it afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <Qzbase/IClone.h>

#include "CIMTestObjects.h"
#include "drawing/MarkerConversion.h"
#include "drawing/MarkerShape.h"
#include "drawing/PolygonFillConversion.h"
#include "drawing/StrokeConversion.h"

namespace ovra {
namespace {

// A closed ring with sides of 10 parallel to the axes; its first point is repeated at the end.
const std::string kSquare = R"({"rings":[[[-5,-5],[-5,5],[5,5],[5,-5],[-5,-5]]]})";
// The arc ends at its own start point [0,5] around the centre [0,0], which makes it a full circle
// of radius 5.
const std::string kCircle = R"({"curveRings":[[[0,5],{"a":[[0,5],[0,0],0,1]}]]})";
// Four equal sides like the square's, but turned by 45 degrees, so equal sides alone must not pass
// for a square.
const std::string kDiamond = R"({"rings":[[[0,5],[5,0],[0,-5],[-5,0],[0,5]]]})";
std::string Polygon32() {
  std::string ring;
  for (int i = 0; i <= 32; ++i) {
    // The remainder makes the 33rd point use angle 0 again, so its text equals the first point's
    // and the ring closes exactly. With the angle 2 pi the sine could be printed as -0.000000.
    const double a = (i % 32) * M_PI / 16;
    ring += (i ? "," : "") + std::string("[") + std::to_string(5 * std::cos(a)) + "," + std::to_string(5 * std::sin(a)) + "]";
  }
  return R"({"rings":[[)" + ring + "]]}";
}

// The impostors are near misses: a 32-gon comes close to a circle but has no arc, and the 10 by 4
// rectangle has right angles but unequal sides. Reading a shape succeeds for each of them, even
// for a point; the refusal comes from the two predicates.
TEST(MarkerShape, SquareCircleAndTheirImpostors) {
  struct Case {
    const char* name;
    std::string json;
    bool square, circle;
  } cases[] = {
      {"square", kSquare, true, false},
      {"circle arc", kCircle, false, true},
      {"32-gon", Polygon32(), false, false},
      {"diamond", kDiamond, false, false},
      {"rectangle", R"({"rings":[[[-5,-2],[-5,2],[5,2],[5,-2],[-5,-2]]]})", false, false},
      {"point", R"({"x":1,"y":2})", false, false},
  };
  for (const Case& c : cases) {
    MarkerShape shape;
    ASSERT_TRUE(MarkerShape::Read(ole::FromUtf8(c.json), &shape)) << c.name;
    EXPECT_EQ(c.square, IsSquareShape(&shape)) << c.name;
    EXPECT_EQ(c.circle, IsCircleShape(&shape)) << c.name;
  }
  EXPECT_FALSE(IsSquareShape(nullptr));
  EXPECT_FALSE(IsCircleShape(nullptr));
  MarkerShape bad;
  // Input that cannot be read as a shape: empty text, an array in place of an object, a text as a
  // coordinate, a curve keyed "b" instead of "a", and 1e400, which is beyond the range of a
  // double.
  for (const char* json : {"", "[]", R"({"rings":[[[0,"a"]]]})", R"({"curveRings":[[[0,5],{"b":[[0,5],[1,1],[2,2]]}]]})",
                           R"({"rings":[[[1e400,0],[1,1]]]})"})
    EXPECT_FALSE(MarkerShape::Read(ole::FromUtf8(json), &bad)) << json;
}

std::string Rgb(int r, int g, int b) {
  return R"({"type":"CIMRGBColor","values":[)" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "]}";
}
std::string Graphic(const std::string& geometry, const std::string& symbol) {
  return R"({"type":"CIMMarkerGraphic","geometry":)" + geometry + R"(,"symbol":)" + symbol + "}";
}
std::string PolygonSymbol(const std::string& layers) {
  return R"({"type":"CIMPolygonSymbol","symbolLayers":[)" + layers + "]}";
}
// The fill is red and the stroke blue, so a test can tell from the colour which layer supplied the
// marker's fill and which its outline.
const std::string kFill = R"({"type":"CIMSolidFill","color":)" + Rgb(255, 0, 0) + "}";
const std::string kStroke = R"({"type":"CIMSolidStroke","width":1.5,"color":)" + Rgb(0, 0, 255) + "}";
// The graphics are a comma-separated list, while extraLayers is added straight after the marker
// layer and must therefore begin with a comma. Size 8 and offset (1, -2) are the values that the
// shape test expects back.
std::string PointSymbol(const std::string& graphics, const std::string& extraLayers = "") {
  return R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker","size":8,"offsetX":1,"offsetY":-2,"markerGraphics":[)" +
         graphics + "]}" + extraLayers + "]}";
}

// S_FALSE with a null marker means that the symbol has no simple equivalent, which is not an
// error. Two graphics are accepted when their geometry is the same: the polygon symbol gives the
// fill and the line symbol the outline, so the pair of squares yields style 1 with an outline of
// 1.5. A square paired with a circle is refused.
TEST(ConvertVectorMarkerToSimpleMarker, RecognisedShapes) {
  struct Case {
    const char* name;
    std::string symbol;
    HRESULT hr;
    LONG style;
    bool outline;
    double outlineSize;
  } cases[] = {
      {"square, fill and stroke", PointSymbol(Graphic(kSquare, PolygonSymbol(kFill + "," + kStroke))), S_OK, 1, true, 1.5},
      {"circle, fill only", PointSymbol(Graphic(kCircle, PolygonSymbol(kFill))), S_OK, 0, false, 0},
      {"32-gon", PointSymbol(Graphic(Polygon32(), PolygonSymbol(kFill))), S_FALSE, 0, false, 0},
      {"diamond", PointSymbol(Graphic(kDiamond, PolygonSymbol(kFill))), S_FALSE, 0, false, 0},
      {"two solid fills", PointSymbol(Graphic(kSquare, PolygonSymbol(kFill + "," + kFill))), S_FALSE, 0, false, 0},
      {"picture stroke", PointSymbol(Graphic(kSquare, PolygonSymbol(R"({"type":"CIMPictureStroke","width":1})"))), S_FALSE, 0,
       false, 0},
      {"two equal graphics",
       PointSymbol(Graphic(kSquare, PolygonSymbol(kFill)) + "," +
                   Graphic(kSquare, R"({"type":"CIMLineSymbol","symbolLayers":[)" + kStroke + "]}")),
       S_OK, 1, true, 1.5},
      {"two different graphics",
       PointSymbol(Graphic(kSquare, PolygonSymbol(kFill)) + "," +
                   Graphic(kCircle, R"({"type":"CIMLineSymbol","symbolLayers":[)" + kStroke + "]}")),
       S_FALSE, 0, false, 0},
      {"three graphics",
       PointSymbol(Graphic(kSquare, PolygonSymbol(kFill)) + "," + Graphic(kSquare, PolygonSymbol(kFill)) + "," +
                   Graphic(kSquare, PolygonSymbol(kFill))),
       S_FALSE, 0, false, 0},
      {"two layers", PointSymbol(Graphic(kSquare, PolygonSymbol(kFill)), "," + kFill), S_FALSE, 0, false, 0},
      {"no graphics", R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker"}]})", S_FALSE, 0, false, 0},
      {"layered without layers", R"({"type":"CIMPointSymbol"})", S_FALSE, 0, false, 0},
  };
  for (const Case& c : cases) {
    ComPtr<ISimpleMarkerSymbol> marker;
    ASSERT_EQ(c.hr, ConvertVectorMarkerToSimpleMarker(cim_test::Parse<ICIMSymbol>(c.symbol), &marker)) << c.name;
    if (c.hr != S_OK) {
      EXPECT_FALSE(marker) << c.name;
      continue;
    }
    ASSERT_TRUE(marker) << c.name;
    LONG style = -1;
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that writes nothing fails
    // the comparison below.
    VARIANT_BOOL outline = 7;
    double size = 0, outlineSize = 0, x = 0, y = 0;
    marker->get_Style(&style);
    marker->get_Outline(&outline);
    marker->get_Size(&size);
    marker->get_OutlineSize(&outlineSize);
    marker->get_XOffset(&x);
    marker->get_YOffset(&y);
    EXPECT_EQ(c.style, style) << c.name;
    EXPECT_EQ(c.outline ? VARIANT_TRUE : VARIANT_FALSE, outline) << c.name;
    EXPECT_EQ(8, size) << c.name;
    EXPECT_EQ(1, x) << c.name;
    EXPECT_EQ(-2, y) << c.name;
    ComPtr<IColor> color, outlineColor;
    marker->get_Color(&color);
    marker->get_OutlineColor(&outlineColor);
    LONG rgb = 0;
    // Both colours must be present even for a marker without an outline.
    ASSERT_TRUE(color && outlineColor) << c.name;
    color->get_RGB(&rgb);
    // The red component is in the low byte: [255,0,0] reads as 0x0000FF, and the blue outline as
    // 0xFF0000.
    EXPECT_EQ(0x0000FF, rgb) << c.name;
    if (c.outline) {
      EXPECT_EQ(c.outlineSize, outlineSize) << c.name;
      outlineColor->get_RGB(&rgb);
      EXPECT_EQ(0xFF0000, rgb) << c.name;
    }
  }
  ComPtr<ISimpleMarkerSymbol> none;
  EXPECT_EQ(S_FALSE, ConvertVectorMarkerToSimpleMarker(nullptr, &none));
}

// An empty URL or a null symbol gives no marker. The layer's rotation of 30 applies when the
// symbol's own angle is 0; a symbol angle of 45 replaces it and is not added to it, which would
// give 75.
TEST(ConvertCIMPictureMarkerToClassic, SourceSizeAndAngle) {
  auto make = [](const std::string& url, double symbolAngle) {
    return cim_test::Parse<ICIMSymbol>(R"({"type":"CIMPointSymbol","angle":)" + std::to_string(symbolAngle) +
                                       R"(,"symbolLayers":[{"type":"CIMPictureMarker","size":12,"rotation":30,"uRL":")" +
                                       url + R"("}]})");
  };
  EXPECT_FALSE(ConvertCIMPictureMarkerToClassic(make("", 0)));
  EXPECT_FALSE(ConvertCIMPictureMarkerToClassic(nullptr));
  struct Case {
    double symbolAngle, angle;
  } cases[] = {{0, 30}, {45, 45}};
  for (const Case& c : cases) {
    ComPtr<IPictureMarkerSymbol> marker = ConvertCIMPictureMarkerToClassic(make("data:image/png;base64,AAAA", c.symbolAngle));
    ASSERT_TRUE(marker);
    double size = 0, angle = 0;
    marker->get_Size(&size);
    marker->get_Angle(&angle);
    EXPECT_EQ(12, size);
    EXPECT_EQ(c.angle, angle);
    // The getter hands over a BSTR that the caller frees. The null check is needed because a
    // std::wstring cannot be built from a null pointer.
    BSTR source = nullptr;
    marker->get_SourceText(&source);
    EXPECT_EQ(L"data:image/png;base64,AAAA", std::wstring(source ? source : L""));
    SysFreeString(source);
  }
}

// False as well when either object is null or has no IClone, or when the comparison itself fails.
bool Equal(IUnknown* a, IUnknown* b) {
  ComPtr<IClone> clone = ComPtr<IUnknown>(a).As<IClone>();
  ComPtr<IClone> other = ComPtr<IUnknown>(b).As<IClone>();
  VARIANT_BOOL equal = VARIANT_FALSE;
  return clone && other && SUCCEEDED(clone->IsEqual(other, &equal)) && equal != VARIANT_FALSE;
}
// Gives null if the object cannot be cloned. Equal then answers false, so a failed copy shows up
// as a failed test.
ComPtr<IUnknown> Copy(IUnknown* object) {
  ComPtr<IClone> clone = ComPtr<IUnknown>(object).As<IClone>(), copy;
  if (clone) clone->Clone(&copy);
  return copy.As<IUnknown>();
}

TEST(SampleDocument, CityMarkerAndCountryFillsConvertToTheirKinds) {
  // The cities: one vector marker drawing a circle arc in dark red, outlined in white.
  const std::string city = cim_test::SampleJSON("/layerDefinitions/0/renderer/symbol/symbol");
  ASSERT_FALSE(city.empty());
  ComPtr<ICIMSymbol> cities = cim_test::Parse<ICIMSymbol>(city);
  // The copy has to be taken before the conversion, or the comparison below would see any change
  // on both sides.
  ComPtr<IUnknown> before = Copy(cities);
  ComPtr<ISimpleMarkerSymbol> marker;
  ASSERT_EQ(S_OK, ConvertVectorMarkerToSimpleMarker(cities, &marker));
  LONG style = -1, rgb = 0;
  double size = 0, outlineSize = 0;
  marker->get_Style(&style);
  marker->get_Size(&size);
  marker->get_OutlineSize(&outlineSize);
  ComPtr<IColor> color;
  marker->get_Color(&color);
  color->get_RGB(&rgb);
  EXPECT_EQ(0, style);
  EXPECT_EQ(6, size);
  EXPECT_DOUBLE_EQ(0.7, outlineSize);
  // With red in the low byte, 0xA8 is a red of 168 with no green or blue.
  EXPECT_EQ(0x0000A8, rgb);
  EXPECT_TRUE(Equal(cities, before)) << "conversion never changes its input";

  // The countries: a stroke and a solid fill, as simple fills with an outline.
  for (const char* pointer : {"/layerDefinitions/1/renderer/defaultSymbol/symbol",
                              "/layerDefinitions/1/renderer/groups/0/classes/0/symbol/symbol"}) {
    const std::string json = cim_test::SampleJSON(pointer);
    ASSERT_FALSE(json.empty()) << pointer;
    ComPtr<ICIMPolygonSymbol> polygon = cim_test::Parse<ICIMPolygonSymbol>(json);
    ComPtr<IUnknown> copy = Copy(polygon);
    // Starts as false, so the expected VARIANT_TRUE must have been written by the conversion.
    VARIANT_BOOL hasOutline = VARIANT_FALSE;
    ComPtr<IColor> fillColor;
    ComPtr<ISimpleFillSymbol> fill;
    ASSERT_EQ(S_OK, ConvertCIMPolygonSymbolToFillSymbol(polygon, &hasOutline, &fillColor, &fill)) << pointer;
    ASSERT_TRUE(fill && fillColor) << pointer;
    EXPECT_EQ(VARIANT_TRUE, hasOutline) << pointer;
    LONG fillStyle = -1;
    fill->get_Style(&fillStyle);
    EXPECT_EQ(0, fillStyle) << pointer;
    EXPECT_TRUE(Equal(polygon, copy)) << pointer;
  }
}

}  // namespace
}  // namespace ovra
