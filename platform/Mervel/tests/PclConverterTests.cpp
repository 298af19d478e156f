// Point-cloud renderers of web layer definitions read into the CIM, with the input each refuses.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Mervel/PclConverter.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>

#include "CIMTestText.h"

namespace {

using mervel_test::CIMText;
using mervel_test::Parse;

std::string Read(const std::string& web) {
  ComPtr<IJSONObject> json = Parse(web);
  return CIMText(PclConverter::ReadWebPointCloudRenderer(json.get()).get());
}

// `count` copies of `entry`, comma separated.
std::string Repeat(const std::string& entry, int count) {
  // The comma goes in front of every entry but the first, so the result fits between JSON
  // brackets, and a count of 0 gives an empty string.
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + entry;
  return out;
}

// Two outcomes are kept apart. Unknown words for some members are tolerated: the transform
// "sideways" becomes 0, and a size algorithm of no known kind is left out. A member of the wrong
// JSON kind, or a required one that is missing, refuses the whole renderer, as do a stop without a
// colour and a break without an upper bound.
TEST(PclConverter, RendererKinds) {
  // Stretch rows take the minimum and maximum from the first and last stop. Two stops make one
  // linear ramp. Three make a multipart ramp weighted by the gaps: stops 0, 50 and 200 give 50 and
  // 150. A single stop becomes a ramp with equal ends. Two falling stops are accepted as they are,
  // with 9 as minimum and 1 as maximum, but stops 0, 50, 20 are refused, where the second gap
  // would be -30.
  struct Case {
    const char* name;
    // Web definition as JSON text. It is a std::string because the row with too many breaks is put
    // together at run time from the converter's own limit.
    std::string web;
    // Expected CIM text, compared character by character, so member order and number format count.
    // Members without a counterpart, such as useLightSource, pointsPerInch and classMinValue, do
    // not appear, and an empty collection is left out. Colour alpha goes from 0-255 to 0-100, so
    // 255 becomes 100.0, and a colour of three values gets 100.0 too. A numeric unique value is
    // written as text: 6 becomes "6".
    std::string cim;
  } cases[] = {
      {"RGB with the shared members",
       R"({"type":"pointCloudRGBRenderer","pointShape":"diskShaded","pointSizeAlgorithm":{"type":)"
       R"("pointCloudFixedSizeAlgorithm","useRealWorldSymbolSizes":true,"size":4},"colorModulationInfo":)"
       R"({"field":"INTENSITY","minValue":0,"maxValue":255},"useLightSource":false,"pointsPerInch":10,)"
       R"("field":"RGB","fieldTransformType":"absoluteValue"})",
       R"({"type":"CIMPointCloudRGBRenderer","pointShape":1,"pointSizeAlgorithm":{"type":"CIMPointCloudFixedSi)"
       R"(zeAlgorithm","useRealWorldSymbolSizes":true,"size":4.0},"colorModulation":{"type":"CIMColorModulatio)"
       R"(nInfo","field":"INTENSITY","minValue":0.0,"maxValue":255.0},"fieldTransformType":3,"field":"RGB"})"},
      {"splat, unknown transform", R"({"type":"pointCloudRGBRenderer","pointShape":"diskFlat","pointSizeAlgorithm":)"
       R"({"type":"pointCloudSplatAlgorithm","scaleFactor":1.5,"minSize":2},"fieldTransformType":"sideways"})",
       R"({"type":"CIMPointCloudRGBRenderer","pointShape":0,"pointSizeAlgorithm":{"type":"CIMPointCloudSplatAl)"
       R"(gorithm","scaleFactor":1.5,"minSize":2.0},"fieldTransformType":0})"},
      {"an algorithm of no known kind", R"({"type":"pointCloudRGBRenderer","pointSizeAlgorithm":{}})", R"({"type":"CIMPointCloudRGBRenderer"})"},
      {"stretch of two stops", R"({"type":"pointCloudStretchRenderer","field":"ELEVATION","stops":[)"
       R"({"value":0,"color":[0,0,255,255]},{"value":100,"color":[255,0,0,255]}]})",
       R"({"type":"CIMPointCloudStretchRenderer","field":"ELEVATION","minValue":0.0,"maxValue":100.0,"colorRam)"
       R"(p":{"type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[0.0,0.0,255.0,)"
       R"(100.0]},"toColor":{"type":"CIMRGBColor","values":[255.0,0.0,0.0,100.0]}}})"},
      {"stretch of three stops", R"({"type":"pointCloudStretchRenderer","stops":[{"value":0,"color":[0,0,0,255]},)"
       R"({"value":50,"color":[128,128,128,255]},{"value":200,"color":[255,255,255,255]}]})",
       R"({"type":"CIMPointCloudStretchRenderer","minValue":0.0,"maxValue":200.0,"colorRamp":{"type":"CIMMulti)"
       R"(partColorRamp","colorRamps":[{"type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor)"
       R"(","values":[0.0,0.0,0.0,100.0]},"toColor":{"type":"CIMRGBColor","values":[128.0,128.0,128.0,100.0]}})"
       R"(,{"type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[128.0,128.0,128.)"
       R"(0,100.0]},"toColor":{"type":"CIMRGBColor","values":[255.0,255.0,255.0,100.0]}}],"weights":[50.0,150.)"
       R"(0]}})"},
      {"stretch of one stop", R"({"type":"pointCloudStretchRenderer","stops":[{"value":7,"color":[1,2,3,255]}]})", R"({"type":"CIMPointCloudStretchRenderer","minValue":7.0,"maxValue":7.0,"colorRamp":{"type":"CIMLinearC)"
       R"(ontinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[1.0,2.0,3.0,100.0]},"toColor":{"type)"
       R"(":"CIMRGBColor","values":[1.0,2.0,3.0,100.0]}}})"},
      {"two falling stops", R"({"type":"pointCloudStretchRenderer","stops":[{"value":9,"color":[1,2,3]},)"
       R"({"value":1,"color":[4,5,6]}]})",
       R"({"type":"CIMPointCloudStretchRenderer","minValue":9.0,"maxValue":1.0,"colorRamp":{"type":"CIMLinearC)"
       R"(ontinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[1.0,2.0,3.0,100.0]},"toColor":{"type)"
       R"(":"CIMRGBColor","values":[4.0,5.0,6.0,100.0]}}})"},
      {"class breaks", R"({"type":"pointCloudClassBreaksRenderer","field":"ELEVATION","colorClassBreakInfos":[)"
       R"({"classMinValue":0,"classMaxValue":10,"label":"Low","color":[255,128,0]},)"
       R"({"classMinValue":10,"classMaxValue":20,"description":"Mid"}]})",
       R"({"type":"CIMPointCloudClassBreaksRenderer","field":"ELEVATION","colorClassBreaks":[{"type":"CIMColor)"
       R"(ClassBreak","upperBound":10.0,"label":"Low","color":{"type":"CIMRGBColor","values":[255.0,128.0,0.0,)"
       R"(100.0]}},{"type":"CIMColorClassBreak","upperBound":20.0,"description":"Mid"}]})"},
      {"unique values", R"({"type":"pointCloudUniqueValueRenderer","field":"CLASS_CODE","colorUniqueValueInfos":[)"
       R"({"values":["2"],"label":"Ground","color":[139,69,19]},{"values":[6]}]})",
       R"({"type":"CIMPointCloudUniqueValueRenderer","field":"CLASS_CODE","colorUniqueValues":[{"type":"CIMCol)"
       R"(orUniqueValue","value":"2","label":"Ground","color":{"type":"CIMRGBColor","values":[139.0,69.0,19.0,)"
       R"(100.0]}},{"type":"CIMColorUniqueValue","value":"6"}]})"},
      {"empty collections", R"({"type":"pointCloudUniqueValueRenderer","colorUniqueValueInfos":[]})", R"({"type":"CIMPointCloudUniqueValueRenderer"})"},
      // Refused whole: nothing half-read reaches a layer.
      {"unknown type", R"({"type":"pointCloudHeatRenderer"})", "<none>"},
      {"no type", R"({"field":"RGB"})", "<none>"},
      {"classic renderer", R"({"type":"simple"})", "<none>"},
      {"type of the wrong kind", R"({"type":7})", "<none>"},
      {"shape of the wrong kind", R"({"type":"pointCloudRGBRenderer","pointShape":1})", "<none>"},
      {"size as text", R"({"type":"pointCloudRGBRenderer","pointSizeAlgorithm":)"
       R"({"type":"pointCloudFixedSizeAlgorithm","size":"4"}})",
       "<none>"},
      {"algorithm not an object", R"({"type":"pointCloudRGBRenderer","pointSizeAlgorithm":[1]})", "<none>"},
      {"stops as text", R"({"type":"pointCloudStretchRenderer","stops":"0,100"})", "<none>"},
      {"stop value as text", R"({"type":"pointCloudStretchRenderer","stops":[{"value":"0","color":[0,0,0]}]})",
       "<none>"},
      {"stop without colour", R"({"type":"pointCloudStretchRenderer","stops":[{"value":0}]})", "<none>"},
      {"three stops out of order", R"({"type":"pointCloudStretchRenderer","stops":[{"value":0,"color":[0,0,0]},)"
       R"({"value":50,"color":[0,0,0]},{"value":20,"color":[0,0,0]}]})",
       "<none>"},
      {"colour of ten values", R"({"type":"pointCloudClassBreaksRenderer","colorClassBreakInfos":[)"
       R"({"classMaxValue":1,"color":[1,2,3,4,5,6,7,8,9,10]}]})",
       "<none>"},
      {"colour of texts", R"({"type":"pointCloudUniqueValueRenderer","colorUniqueValueInfos":[)"
       R"({"values":["1"],"color":["red","green","blue"]}]})",
       "<none>"},
      {"break without upper bound", R"({"type":"pointCloudClassBreaksRenderer","colorClassBreakInfos":[{"label":"x"}]})",
       "<none>"},
      {"break not an object", R"({"type":"pointCloudClassBreaksRenderer","colorClassBreakInfos":[10]})", "<none>"},
      {"value of the wrong kind", R"({"type":"pointCloudUniqueValueRenderer","colorUniqueValueInfos":[)"
       R"({"values":[{"v":1}]}]})",
       "<none>"},
      {"huge class breaks",
       R"({"type":"pointCloudClassBreaksRenderer","colorClassBreakInfos":[)" +
           Repeat(R"({"classMaxValue":1})", int(PclConverter::c_maxRendererEntries) + 1) + "]}",
       "<none>"},
  };
  // The row name is printed on a mismatch, since the loop itself does not say which row failed.
  for (const Case& c : cases) EXPECT_EQ(c.cim, Read(c.web)) << c.name;
}

// Exactly c_maxRendererEntries entries are still read; the "huge class breaks" row above has one
// more and is refused. Together they pin the limit from both sides, so a change of the comparison
// by one breaks a test.
TEST(PclConverter, BoundOfEntriesIsInclusive) {
  // The entries all carry the value "1", so repeated values are no reason for refusal either.
  const std::string web = R"({"type":"pointCloudUniqueValueRenderer","colorUniqueValueInfos":[)" +
                          Repeat(R"({"values":["1"]})", int(PclConverter::c_maxRendererEntries)) + "]}";
  // The check is just that something was read, as the full text would grow with the limit.
  EXPECT_NE("<none>", Read(web));
}

// Numbers built in memory can be infinite or NaN, which the text form cannot carry.
TEST(PclConverter, NonFiniteNumbersAreRefused) {
  // Control case: a modulation with nothing but a finite maxValue is accepted, so the refusals
  // below come from the number and not from the missing minValue.
  ComPtr<IJSONObject> finite = Parse(R"({"type":"pointCloudRGBRenderer","colorModulationInfo":{"maxValue":1}})");
  EXPECT_TRUE(PclConverter::ReadWebPointCloudRenderer(finite.get()));
  for (double bad : {INFINITY, -INFINITY, NAN}) {
    // Parsed anew in each pass, because the loop adds a member to it.
    ComPtr<IJSONObject> web = Parse(R"({"type":"pointCloudRGBRenderer"})");
    ComPtr<IJSONObject> modulation;
    // The new object belongs to the parent, so what is added to it below becomes part of the
    // renderer being read.
    ASSERT_EQ(S_OK, web->CreateMemberObject(BString(L"colorModulationInfo"), modulation.GetAddressOf()));
    ASSERT_TRUE(modulation);
    // A valid field leaves the number as the one thing wrong with this renderer.
    modulation->AddString(BString(L"field"), BString(L"I"));
    modulation->AddDouble(BString(L"maxValue"), bad);
    // Both infinities and NaN are tried because one range comparison would not catch all three:
    // NaN compares false with everything.
    EXPECT_EQ(nullptr, PclConverter::ReadWebPointCloudRenderer(web.get()).get()) << bad;
  }
}

TEST(PclConverter, LayerTakesTheRendererOfItsDrawingInfo) {
  ComPtr<ICIMPointCloudLayerDefinition> layer;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_CIMPointCloudLayer, nullptr, CLSCTX_ALL, IID_ICIMPointCloudLayerDefinition,
                                   layer.OutVoid()));
  ComPtr<IJSONObject> good = Parse(R"({"drawingInfo":{"renderer":{"type":"pointCloudRGBRenderer","field":"RGB"}}})");
  // Either argument being null gives E_POINTER, even when the other is valid.
  EXPECT_EQ(E_POINTER, PclConverter::ConvertWebPCLToCIM(nullptr, layer.get()));
  EXPECT_EQ(E_POINTER, PclConverter::ConvertWebPCLToCIM(good.get(), nullptr));
  // The renderer is looked up at drawingInfo.renderer in the layer's JSON. This call has to
  // succeed first, so that the failing calls below have a renderer they could lose.
  ASSERT_EQ(S_OK, PclConverter::ConvertWebPCLToCIM(good.get(), layer.get()));
  // Holding this reference keeps the first renderer alive, so another object cannot take over its
  // address and make the comparison below pass by chance.
  ComPtr<ICIMPointCloudRenderer> first;
  ASSERT_EQ(S_OK, layer->get_Renderer(&first));
  // A bad or missing renderer leaves the one the layer has.
  for (const char* text : {R"({"drawingInfo":{"renderer":{"type":"pointCloudStretchRenderer","stops":7}}})",
                           R"({"drawingInfo":{}})", R"({"drawingInfo":"x"})", "{}"}) {
    ComPtr<IJSONObject> bad = Parse(text);
    // S_FALSE is a success code, so a caller that tests with FAILED() goes on with the layer as it
    // was. Stops of the wrong kind, a missing renderer, a drawingInfo that is not an object and an
    // empty definition all end the same way.
    EXPECT_EQ(S_FALSE, PclConverter::ConvertWebPCLToCIM(bad.get(), layer.get())) << text;
    ComPtr<ICIMPointCloudRenderer> still;
    layer->get_Renderer(&still);
    // The pointers are compared, not the contents, so replacing the renderer with an equal copy
    // would fail here too.
    EXPECT_EQ(first.get(), still.get()) << text;
  }
}

}  // namespace
