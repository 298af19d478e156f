/*
 * Tests the functions that read a colour, size, rotation or offset from a symbol, and those that
 * find 3D markers, clone a symbol and convert a colour. Symbols are parsed from JSON, apart from
 * one marker built in code and put into a parsed point symbol. ValuesOf turns a returned colour
 * into plain numbers for comparison. The constant kPolygon serves the colour, size and clone
 * tests, so a change to its colours, width or layer order has to be matched in their expected
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <Mervel/AnalyzerHelper.h>
#include <Mervel/CIMValues.h>
#include <Mervel/SymbolReaders.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>

namespace {

template <class I = ICIMSymbol>
ComPtr<I> Parse(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid()));
  ComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, serializer->FromJSON(ole::FromUtf8(json).c_str(), &object)) << json;
  return object.As<I>();
}

std::string Rgb(int r, int g, int b) {
  return R"({"type":"CIMRGBColor","values":[)" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "]}";
}
// A null colour leaves the array pointer null, so callers check the length of the result before
// they index it.
std::vector<double> ValuesOf(ICIMColor* color) {
  SAFEARRAY* raw = nullptr;
  if (color) color->get_Values(&raw);
  return Kesh::DoublesOf(raw);
}

// The disabled green fill stands before the red one, so a reader that ignored the enable flag
// would return green. The stroke width 2 is also the size expected below.
const std::string kPolygon = R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidStroke","width":2,"color":)" +
                             Rgb(0, 0, 255) + R"(},{"type":"CIMSolidFill","enable":false,"color":)" + Rgb(0, 255, 0) +
                             R"(},{"type":"CIMSolidFill","color":)" + Rgb(255, 0, 0) + "}]}";

TEST(GetSymbolColor, FlagsChooseTheLayer) {
  struct Case {
    bool outline, tints, noMarkers, lastFirst;
    // Green is not compared, yet the disabled fill would still be caught: its red and blue are
    // both 0, and each case expects one of them to be 255.
    double red, blue;
  } cases[] = {
      {false, false, false, false, 255, 0},  // the first enabled fill
      {true, false, false, false, 0, 255},   // the stroke
  };
  for (const Case& c : cases) {
    auto color = Kesh::GetSymbolColor(Parse(kPolygon), c.outline, c.tints, c.noMarkers, c.lastFirst);
    std::vector<double> v = ValuesOf(color);
    ASSERT_GE(v.size(), 3u);
    EXPECT_EQ(c.red, v[0]);
    EXPECT_EQ(c.blue, v[2]);
  }
  EXPECT_FALSE(Kesh::GetSymbolColor(nullptr, false, false, false, false));
  // A point symbol's colour comes from its marker's graphic, unless markers are skipped.
  auto marker = Kesh::CreateSimpleMarker(Parse<ICIMColor>(Rgb(1, 2, 3)), -1.0, nullptr, 0.0, false, 0.0);
  ASSERT_TRUE(marker);
  // The symbol is parsed without layers, so it needs a new layer array, which is filled first and
  // then set as a whole.
  auto point = Parse(R"({"type":"CIMPointSymbol"})").As<ICIMMultiLayerSymbol>();
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_ArrayOfCIMSymbolLayer, nullptr, CLSCTX_ALL, IID_IArrayOfCIMSymbolLayer,
                                   layers.OutVoid()));
  ASSERT_EQ(S_OK, layers->Add(marker.As<ICIMSymbolLayer>()));
  ASSERT_EQ(S_OK, point->putref_SymbolLayers(layers));
  std::vector<double> v = ValuesOf(Kesh::GetSymbolColor(point.As<ICIMSymbol>(), false, false, false, false));
  ASSERT_GE(v.size(), 3u);
  // The 3 is the blue of the colour given to CreateSimpleMarker, read back through the symbol, its
  // layer and the marker's graphic.
  EXPECT_EQ(3, v[2]);
  // The marker is the only layer, so skipping markers leaves no colour and the result is null.
  EXPECT_FALSE(Kesh::GetSymbolColor(point.As<ICIMSymbol>(), false, false, true, false));
  // No 6 was passed in: it is the size CreateSimpleMarker gives when its second argument is -1.
  // The polygon's size is the width 2 of its stroke.
  EXPECT_EQ(6, Kesh::GetSymbolSize(point.As<ICIMSymbol>(), false));
  EXPECT_EQ(2, Kesh::GetSymbolSize(Parse(kPolygon), false));
  // Stroke widths only: a marker's size is no stroke.
  EXPECT_EQ(0, Kesh::GetStrokeSize(point.As<ICIMSymbol>()));
  EXPECT_EQ(2, Kesh::GetStrokeSize(Parse(kPolygon)));
  EXPECT_EQ(0, Kesh::GetStrokeSize(nullptr));
  EXPECT_TRUE(Kesh::IsMarkerStroke(marker.As<ICIMMarker>()));
}

// A mesh's material colour is its surface colour, tints asked or not; a picture's tint
// counts only when tints are asked.
TEST(GetSymbolColor, MaterialColourWithoutTints) {
  auto mesh = Parse(R"({"type":"CIMMeshSymbol","symbolLayers":[{"type":"CIMMaterialSymbolLayer","color":)" + Rgb(0, 128, 64) + "}]}");
  for (bool tints : {false, true}) {
    std::vector<double> v = ValuesOf(Kesh::GetSymbolColor(mesh, false, tints, false, false));
    ASSERT_GE(v.size(), 3u) << tints;
    EXPECT_EQ(128, v[1]) << tints;
  }
  // The tint is the only colour in this symbol, so without tints the answer is null and not some
  // default colour.
  auto picture = Parse(R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMPictureFill","tintColor":)" + Rgb(9, 9, 9) + "}]}");
  EXPECT_FALSE(Kesh::GetSymbolColor(picture, false, false, false, false));
  EXPECT_TRUE(Kesh::GetSymbolColor(picture, false, true, false, false));
}

TEST(SymbolReaders, OffsetsRotationAnd3DMarkers) {
  auto symbol = Parse(R"({"type":"CIMPointSymbol","angle":30,"symbolLayers":[{"type":"CIMPictureMarker","offsetX":2,"offsetY":0,"rotation":90}]})");
  EXPECT_EQ(30, Kesh::GetSymbolRotation(symbol));
  // The outputs start at 7, so the 0 expected for y must have been written. The outer offset stays
  // 2,0: neither the symbol's angle of 30 nor the marker's rotation of 90 turns it.
  double x = 7, y = 7;
  EXPECT_EQ(S_OK, Kesh::QuerySymbolOuterOffset(symbol, &x, &y));
  EXPECT_EQ(2, x);
  EXPECT_EQ(0, y);
  auto marker = Parse<ICIMMarker>(R"({"type":"CIMPictureMarker","offsetX":2,"offsetY":0,"rotation":90})");
  // The effective offset is turned by the marker's rotation: 2,0 turned by 90 degrees gives 2 *
  // cos 90 = 0 and 2 * sin 90 = 2. The cosine is not exactly 0 in floating point, hence the
  // tolerance.
  EXPECT_EQ(S_OK, Kesh::QueryMarkerEffectiveOffset(marker, &x, &y));
  EXPECT_NEAR(0, x, 1e-12);
  EXPECT_NEAR(2, y, 1e-12);
  EXPECT_FALSE(Kesh::IsMarkerStroke(marker));
  EXPECT_FALSE(AnalyzerHelper::Has3DMarkers(symbol));
  EXPECT_TRUE(AnalyzerHelper::Has3DMarkers(Parse(R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMObjectMarker3D"}]})")));
  EXPECT_FALSE(AnalyzerHelper::Has3DMarkers(nullptr));
}

TEST(SymbolReaders, CloneAndColourSpace) {
  auto polygon = Parse(kPolygon);
  ComPtr<ICIMSymbol> copy;
  ASSERT_EQ(S_OK, Kesh::XMLClone(polygon, IID_ICIMSymbol, copy.OutVoid()));
  ASSERT_TRUE(copy);
  // The clone must be another object with equal content, so both the pointers and the values are
  // compared.
  EXPECT_NE(copy.get(), polygon.get());
  VARIANT_BOOL equal = VARIANT_FALSE;
  polygon.As<IClone>()->IsEqual(copy.As<IClone>(), &equal);
  EXPECT_EQ(VARIANT_TRUE, equal);
  ComPtr<IUnknown> none;
  EXPECT_EQ(E_INVALIDARG, Kesh::XMLClone(nullptr, IID_IUnknown, none.OutVoid()));

  ComPtr<ICIMColor> rgb;
  // Target type 1 gives four values: the grey level 128 comes back as the first and the 50 as the
  // last. The tolerance of 0.5 would still accept a 50 that was rounded to a byte on the way, as
  // 128 / 255 is 50.2 percent.
  ASSERT_EQ(S_OK, Kesh::ConvertCIMColor2ColorSpaceType(
                      1, Parse<ICIMColor>(R"({"type":"CIMGrayColor","values":[128,50]})"), &rgb, nullptr, nullptr));
  std::vector<double> v = ValuesOf(rgb);
  ASSERT_EQ(4u, v.size());
  EXPECT_EQ(128, v[0]);
  EXPECT_NEAR(50, v[3], 0.5);
  EXPECT_EQ(E_INVALIDARG, Kesh::ConvertCIMColor2ColorSpaceType(2, Parse<ICIMColor>(Rgb(1, 2, 3)), &rgb, nullptr, nullptr));
  // The pointer held the colour of the conversion before; after a refused type it is null, so an
  // old result cannot pass for a new one.
  EXPECT_FALSE(rgb);
}

}  // namespace
