// The dot density renderer: attributes from the dot symbol's markers, outline and legend.
#include <gtest/gtest.h>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::StrictJSON;
using json_test::ToText;

// `color` is the inside of a values array, three channels and an alpha in percent, such as
// "255,0,0,100". Null gives a marker whose symbol has no layers, and so no colour to find.
std::string Marker(const char* color) {
  std::string fill = color ? std::string(R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill",)"
                                         R"("enable":true,"color":{"type":"CIMRGBColor","values":[)") + color + "]}}]}"
                           : R"({"type":"CIMPolygonSymbol","symbolLayers":[]})";
  return R"({"type":"CIMVectorMarker","enable":true,"size":2,"markerGraphics":[{"type":"CIMMarkerGraphic",)"
         R"("symbol":)" + fill + "}]}";
}

// Starts with a comma because the result is appended to other members in `Write`. `layers` is a
// comma-separated list of symbol layer objects without the surrounding brackets.
std::string DotSymbol(const std::string& layers) {
  return R"(,"dotSymbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMPolygonSymbol","symbolLayers":[)" + layers +
         "]}}";
}

struct Result {
  HRESULT hr;
  std::string text;
};

// `members` must be empty or begin with a comma, as it follows the fixed dot value and dot size,
// which therefore turn up as 10.0 and 1.5 in complete outputs.
Result Write(const std::string& members) {
  auto renderer = FromJSON<ICIMRenderer>(R"({"type":"CIMDotDensityRenderer","dotValue":10,"dotSize":1.5)" + members + "}");
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> out = CreateJSONObject();
  // Initializers in braces are evaluated from left to right, so the renderer is written into `out`
  // before ToText reads it. Moving `text` ahead of `hr` in the struct would read the object too
  // early.
  Result r{serializer.QueryJSONDotDensityRenderer(nullptr, nullptr, renderer, out, nullptr, false, false, false),
           ToText(out)};
  EXPECT_TRUE(StrictJSON(r.text));
  return r;
}

// Fields and markers are paired by position. Three fields with two markers give two attributes,
// and "c" is dropped. The second field has no label and gets an empty one; its marker has no
// colour and gets opaque black. An alpha of 100 percent is written as 255.
TEST(DotDensityRendererJSON, AttributesStopAtTheShorterList) {
  const std::string twoMarkers = DotSymbol(Marker("255,0,0,100") + "," + Marker(nullptr));
  Result r = Write(R"(,"fields":["a","b","c"],"labels":["A"])" + twoMarkers);
  EXPECT_EQ(S_OK, r.hr);
  EXPECT_EQ(R"({"type":"dotDensity","attributes":[{"field":"a","label":"A","color":[255,0,0,255]},)"
            R"({"field":"b","label":"","color":[0,0,0,255]}],"dotValue":10.0,"dotSize":1.5})",
            r.text);
  // The reverse case: two fields with three markers. The searched text includes the bracket that
  // closes the attribute list right after the second colour, so a third attribute would make it
  // fail.
  const std::string threeMarkers = DotSymbol(Marker("1,1,1,100") + "," + Marker("2,2,2,100") + "," + Marker("3,3,3,100"));
  EXPECT_NE(std::string::npos, Write(R"(,"fields":["a","b"])" + threeMarkers).text.find(R"("color":[2,2,2,255]}],)"));
}

TEST(DotDensityRendererJSON, ExpressionsOutlineBackgroundAndLegend) {
  // One marker, two strokes and a fill in one symbol. The outline comes from the first stroke,
  // with width 1, and not from the second with width 3. The fill becomes the background, its alpha
  // of 50 percent written as 128.
  const std::string layers = DotSymbol(
      Marker("9,9,9,100") + R"(,{"type":"CIMSolidStroke","enable":true,"width":1,"color":{"type":"CIMRGBColor",)"
                            R"("values":[5,5,5,100]}},{"type":"CIMSolidStroke","enable":true,"width":3},)"
                            R"({"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[7,7,7,50]}})");
  // A field and an expression are both given for the same position. The attribute then carries the
  // expression and its title, and the field "a" does not appear in it.
  Result r = Write(R"(,"fields":["a"],"valueExpressionInfos":[{"type":"CIMExpressionInfo","title":"T",)"
                   R"("expression":"$feature.a * 2"}],"referenceScale":5000,"unit":"people","dotLabel":"")" + layers);
  EXPECT_EQ(S_OK, r.hr);
  EXPECT_EQ(0u, r.text.find(R"({"type":"dotDensity","attributes":[{"valueExpressionTitle":"T",)"
                            R"("valueExpression":"$feature.a * 2","color":[9,9,9,255]}],"backgroundColor":[7,7,7,128],)"
                            R"("outline":{"type":"ovraSLS","style":"ovraSLSSolid","color":[5,5,5,255],"width":1.0},)"))
      << r.text;
  // The end of the text is compared separately from its start, so a failure tells which half
  // changed.
  const std::string tail = R"("dotValue":10.0,"dotSize":1.5,"referenceScale":5000.0,"legendOptions":{"unit":"people"}})";
  EXPECT_EQ(tail, r.text.substr(r.text.size() - tail.size())) << r.text;
}

// Each refusal gives E_FAIL, but the output object is not rolled back: with a field and no marker
// it already holds the type and an empty attribute list. A caller must go by the result code and
// not by the object being empty.
TEST(DotDensityRendererJSON, Refusals) {
  EXPECT_EQ(E_FAIL, Write(DotSymbol(Marker("1,1,1,100"))).hr);  // neither fields nor expressions
  Result noMarker = Write(R"(,"fields":["a"])" + DotSymbol(R"({"type":"CIMSolidFill","enable":true})"));
  EXPECT_EQ(E_FAIL, noMarker.hr);
  EXPECT_EQ(R"({"type":"dotDensity","attributes":[]})", noMarker.text);
  // A field is given here, but there is no dot symbol to take colours from.
  EXPECT_EQ(E_FAIL, Write(R"(,"fields":["a"])").hr);
}

}  // namespace
}  // namespace ovra
