// The pie chart renderer: slices, others, default colour, outline and size variable.
#include <gtest/gtest.h>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::StrictJSON;
using json_test::ToText;

// The red value works as a serial number: Polygon(8) is written as [8,0,0,255], so an expected
// colour tells which symbol it came from. The alpha of 100 is on a scale to 100 and comes out as
// 255.
std::string Polygon(int red) {
  return R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true,"color":)"
         R"({"type":"CIMRGBColor","values":[)" + std::to_string(red) + ",0,0,100]}}]}";
}
std::string Part(int red) { return R"({"type":"CIMSymbolReference","symbol":)" + Polygon(red) + "}"; }

// Both arguments are raw JSON spliced in after a complete member, so each must be empty or begin
// with a comma. marker lands inside the pie chart marker, after its parts; renderer lands at the
// top level, beside chartSymbol. The parts have reds 1, 2 and 3 however many fields a test
// supplies.
std::string Chart(const std::string& marker, const std::string& renderer) {
  return R"({"type":"CIMChartRenderer","chartSymbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol",)"
         R"("symbolLayers":[{"type":"CIMPieChartMarker","enable":true,"size":24,"parts":[)" + Part(1) + "," + Part(2) +
         "," + Part(3) + "]" + marker + "}]}}" + renderer + "}";
}

struct Result {
  unsigned char unsupported = 0;
  std::string text;
};

// The flag starts at 0, so a 1 in the result was set by the call. The output object is created
// here and filled by the serializer, which lets a test see members written before the renderer was
// given up as unsupported.
Result Write(const std::string& json) {
  auto renderer = FromJSON<ICIMChartRenderer>(json);
  EXPECT_TRUE(renderer) << json;
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> out = CreateJSONObject();
  Result r;
  serializer.QueryJSONPieChartRenderer(renderer, out, &r.unsupported);
  r.text = ToText(out);
  EXPECT_TRUE(StrictJSON(r.text));
  return r;
}

TEST(PieChartRendererJSON, SlicesAndLabels) {
  // The empty second label falls back to its field name, so that slice reads "f2" while its
  // neighbours keep "A" and "C".
  Result r = Write(Chart("", R"(,"fields":["f1","f2","f3"],"labels":["A","","C"])"));
  EXPECT_EQ(0, r.unsupported);
  EXPECT_EQ(R"({"type":"pieChart","attributes":[{"color":[1,0,0,255],"field":"f1","label":"A"},)"
            R"({"color":[2,0,0,255],"field":"f2","label":"f2"},{"color":[3,0,0,255],"field":"f3","label":"C"}],)"
            R"("size":24.0})",
            r.text);
}

// Three slices over two fields: the slices without a field are left out.
TEST(PieChartRendererJSON, MoreSlicesThanFields) {
  Result r = Write(Chart("", R"(,"fields":["f1","f2"])"));
  EXPECT_EQ(0, r.unsupported);
  EXPECT_EQ(R"({"type":"pieChart","attributes":[{"color":[1,0,0,255],"field":"f1","label":"f1"},)"
            R"({"color":[2,0,0,255],"field":"f2","label":"f2"}],"size":24.0})",
            r.text);
}

TEST(PieChartRendererJSON, OthersDefaultAndSize) {
  // othersThreshold goes in as a percentage and comes out as a fraction: 5 becomes 0.05.
  const std::string marker = R"(,"groupOthers":true,"othersThreshold":5,"othersLabel":"Rest","othersSymbol":)" +
                             Polygon(8) + R"(,"showDefault":true,"defaultLabel":"None","defaultSymbol":)" + Polygon(9);
  // With sumOfFields the size expression is built from the renderer's own fields, here the sum of
  // a and b.
  Result r = Write(Chart(marker, R"(,"fields":["a","b"],"sizeVisualVariable":{"type":"CIMSizeVisualVariable",)"
                                 R"("minSize":4,"maxSize":40,"minValue":1,"maxValue":100,"sumOfFields":true})"));
  const std::string tail = R"("defaultColor":[9,0,0,255],"defaultLabel":"None","othersCategory":{"color":[8,0,0,255],)"
                           R"("label":"Rest","threshold":0.05},"size":24.0,"visualVariables":[{"type":"sizeInfo",)"
                           R"("minSize":4.0,"maxSize":40.0,"minDataValue":1.0,"maxDataValue":100.0,)"
                           R"("valueExpression":"$feature[\"a\"] + $feature[\"b\"]"}]})";
  // This check must end the test on failure: with a shorter text the unsigned subtraction below
  // would wrap and substr would throw.
  ASSERT_GE(r.text.size(), tail.size());
  EXPECT_EQ(tail, r.text.substr(r.text.size() - tail.size())) << r.text;

  // No threshold, no default shown, no maximum size: none of those members.
  const std::string off = R"(,"groupOthers":true,"othersThreshold":0,"othersSymbol":)" + Polygon(8) +
                          R"(,"showDefault":false,"defaultLabel":"None")";
  Result plain = Write(Chart(off, R"(,"fields":["a"],"sizeVisualVariable":{"type":"CIMSizeVisualVariable",)"
                                  R"("maxSize":0,"maxValue":100,"field":"a"})"));
  for (const char* absent : {"othersCategory", "defaultColor", "defaultLabel", "visualVariables"})
    EXPECT_EQ(std::string::npos, plain.text.find(absent)) << plain.text;
}

TEST(PieChartRendererJSON, NotAPieStaysUnsupported) {
  Result other = Write(R"({"type":"CIMChartRenderer","fields":["a"],"chartSymbol":{"type":"CIMSymbolReference",)"
                       R"("symbol":{"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker","enable":true}]}}})");
  EXPECT_EQ(1, other.unsupported);
  EXPECT_EQ("{}", other.text);
  // Without fields the type is already written when the flag is set, so callers must go by the
  // flag and not by an empty object.
  Result noFields = Write(Chart("", ""));
  EXPECT_EQ(1, noFields.unsupported);
  EXPECT_EQ(R"({"type":"pieChart"})", noFields.text);
  unsigned char unsupported = 0;
  JSONSerializerRendix().QueryJSONPieChartRenderer(nullptr, CreateJSONObject(), &unsupported);
  EXPECT_EQ(1, unsupported);
}

}  // namespace
}  // namespace ovra
