// Point-cloud renderers: the four kinds, their shared properties and the colours of
// class breaks and unique values.
#include <gtest/gtest.h>

#include <string>

#include "JSONWriterTestSupport.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::RGB;

// Returns the JSON text and hands the HRESULT back through hr, so a caller must read hr in a later
// statement than the one that calls Write.
std::string Write(const std::string& cim, HRESULT* hr) {
  ComPtr<IUnknown> renderer = json_test::FromJSON<IUnknown>(cim);
  JSONSerializerRendix serializer;
  IJSONObject* out = nullptr;
  *hr = serializer.QueryJSONPointCloudRenderer(renderer.get(), &out);
  // The order matters: held takes its own reference first, then the one handed out by the
  // serializer is dropped. Releasing first could destroy the object before held has it. A failed
  // call leaves out null, hence the test before Release.
  ComPtr<IJSONObject> held(out);
  if (out) out->Release();
  return json_test::ToText(held.get());
}

// No input in this file sets these two members, yet every kind of renderer writes them with these
// values. They come after the optional size algorithm and colour modulation and before "field";
// the trailing comma lets the next literal follow directly.
const char* kShared = R"("useLightSource":false,"pointsPerInch":10,)";

// expected is the complete output text, so a case also pins the order of the members and fails
// when one is added.
struct Case {
  const char* name;
  std::string cim;
  std::string expected;
};

TEST(PointCloudRendererJSON, KindsAndSharedProperties) {
  // A missing pointShape is written as "diskFlat", while 2 gives "diskShaded". Unique values put
  // their single value into a "values" array and write colours with three numbers; stretch stops
  // keep four, the last being 255. Empty input differs by kind: class breaks without breaks give
  // an empty array, but a stretch without a ramp has no "stops" member at all.
  const Case cases[] = {
      {"plain RGB", R"({"type":"CIMPointCloudRGBRenderer"})",
       std::string(R"({"type":"pointCloudRGBRenderer","pointShape":"diskFlat",)") + kShared +
           R"("field":"","fieldTransformType":"none"})"},
      {"fixed size, modulation, shaded",
       R"({"type":"CIMPointCloudRGBRenderer","pointShape":2,"field":"RGB","fieldTransformType":3,
           "pointSizeAlgorithm":{"type":"CIMPointCloudFixedSizeAlgorithm","useRealWorldSymbolSizes":true,"size":4.0},
           "colorModulation":{"type":"CIMColorModulationInfo","field":"INTENSITY","minValue":0.0,"maxValue":255.0}})",
       std::string(R"({"type":"pointCloudRGBRenderer","pointShape":"diskShaded",)"
                   R"("pointSizeAlgorithm":{"type":"pointCloudFixedSizeAlgorithm","useRealWorldSymbolSizes":true,"size":4.0},)"
                   R"("colorModulationInfo":{"field":"INTENSITY","minValue":0.0,"maxValue":255.0},)") +
           kShared + R"("field":"RGB","fieldTransformType":"absoluteValue"})"},
      {"splat", R"({"type":"CIMPointCloudRGBRenderer","pointSizeAlgorithm":{"type":"CIMPointCloudSplatAlgorithm","scaleFactor":1.5,"minSize":2.0}})",
       std::string(R"({"type":"pointCloudRGBRenderer","pointShape":"diskFlat",)"
                   R"("pointSizeAlgorithm":{"type":"pointCloudSplatAlgorithm","scaleFactor":1.5,"minSize":2.0},)") +
           kShared + R"("field":"","fieldTransformType":"none"})"},
      {"unique values",
       R"({"type":"CIMPointCloudUniqueValueRenderer","field":"CLASS_CODE","colorUniqueValues":[
           {"type":"CIMColorUniqueValue","value":"2","label":"Ground","color":)" + RGB("139,69,19,100") + R"(},
           {"type":"CIMColorUniqueValue","value":"6","description":"Roofs"}]})",
       std::string(R"({"type":"pointCloudUniqueValueRenderer","pointShape":"diskFlat",)") + kShared +
           R"("field":"CLASS_CODE","fieldTransformType":"none","colorUniqueValueInfos":[)"
           R"({"values":["2"],"label":"Ground","color":[139,69,19]},{"values":["6"],"description":"Roofs"}]})"},
      {"class breaks without breaks", R"({"type":"CIMPointCloudClassBreaksRenderer","field":"ELEVATION"})",
       std::string(R"({"type":"pointCloudClassBreaksRenderer","pointShape":"diskFlat",)") + kShared +
           R"("field":"ELEVATION","fieldTransformType":"none","colorClassBreakInfos":[]})"},
      {"stretch", R"({"type":"CIMPointCloudStretchRenderer","field":"INTENSITY","minValue":0,"maxValue":100,
           "colorRamp":{"type":"CIMLinearContinuousColorRamp","fromColor":)" + RGB("0,0,255,100") +
           R"(,"toColor":)" + RGB("255,0,0,100") + "}}",
       std::string(R"({"type":"pointCloudStretchRenderer","pointShape":"diskFlat",)") + kShared +
           R"("field":"INTENSITY","fieldTransformType":"none",)"
           R"("stops":[{"value":0.0,"color":[0,0,255,255]},{"value":100.0,"color":[255,0,0,255]}]})"},
      {"stretch without ramp", R"({"type":"CIMPointCloudStretchRenderer","minValue":0,"maxValue":100})",
       std::string(R"({"type":"pointCloudStretchRenderer","pointShape":"diskFlat",)") + kShared +
           R"("field":"","fieldTransformType":"none"})"},
  };
  for (const Case& c : cases) {
    // Starts as a failure code, so the S_OK check below can pass only after Write has stored the
    // serializer's result.
    HRESULT hr = E_UNEXPECTED;
    EXPECT_EQ(c.expected, Write(c.cim, &hr)) << c.name;
    EXPECT_EQ(S_OK, hr) << c.name;
  }
}

TEST(PointCloudRendererJSON, FieldTransformTypes) {
  // Codes 0 to 4 each have a name. The neighbours on both sides, 5 and -1, show that an unknown
  // code is written as "none" and doesn't make the call fail to produce the member.
  const std::pair<int, const char*> cases[] = {{0, "none"},         {1, "lowFourBit"}, {2, "highFourBit"},
                                               {3, "absoluteValue"}, {4, "moduloTen"},  {5, "none"},
                                               {-1, "none"}};
  for (const auto& [code, name] : cases) {
    HRESULT hr = E_UNEXPECTED;
    const std::string text =
        Write(R"({"type":"CIMPointCloudRGBRenderer","fieldTransformType":)" + std::to_string(code) + "}", &hr);
    // The closing quote belongs to the searched text, so a longer name that merely starts with the
    // expected one would not match.
    EXPECT_NE(std::string::npos, text.find(std::string(R"("fieldTransformType":")") + name + "\"")) << code << text;
  }
}

// Running lower bounds from 0; colours of three values and of other models read as RGB;
// a break without colour has no "color"; a missing break is skipped.
TEST(PointCloudRendererJSON, ClassBreakBoundsAndColours) {
  HRESULT hr = E_UNEXPECTED;
  // Each upperBound becomes the next entry's classMinValue: 10, 20, 30 and 40 give the ranges 0 to
  // 10, 10 to 20, 20 to 30 and 30 to 40. The HSV colour has hue 120 at full saturation and value,
  // which is pure green, [0,255,0]. The last break has neither label nor description, and neither
  // member is written for it.
  const std::string text = Write(R"({"type":"CIMPointCloudClassBreaksRenderer","colorClassBreaks":[
      {"type":"CIMColorClassBreak","upperBound":10,"label":"Low","color":)" + RGB("255,128,0,100") + R"(},
      {"type":"CIMColorClassBreak","upperBound":20,"description":"Mid","color":)" + RGB("10,20,30") + R"(},
      {"type":"CIMColorClassBreak","upperBound":30,"color":{"type":"CIMHSVColor","values":[120,100,100,100]}},
      {"type":"CIMColorClassBreak","upperBound":40}]})", &hr);
  EXPECT_EQ(S_OK, hr);
  EXPECT_NE(std::string::npos,
            text.find(R"("colorClassBreakInfos":[{"classMinValue":0.0,"classMaxValue":10.0,"label":"Low","color":[255,128,0]},)"
                      R"({"classMinValue":10.0,"classMaxValue":20.0,"description":"Mid","color":[10,20,30]},)"
                      R"({"classMinValue":20.0,"classMaxValue":30.0,"color":[0,255,0]},)"
                      R"({"classMinValue":30.0,"classMaxValue":40.0}])"))
      << text;
}

TEST(PointCloudRendererJSON, OtherRenderersFail) {
  JSONSerializerRendix serializer;
  ComPtr<IUnknown> simple = json_test::FromJSON<IUnknown>(R"({"type":"CIMSimpleRenderer"})");
  // A marker address that is only compared, never dereferenced or released. Being non-null, it
  // would also reveal a serializer that clears the output pointer on failure.
  IJSONObject* untouched = reinterpret_cast<IJSONObject*>(8);
  IJSONObject* out = untouched;
  EXPECT_EQ(E_FAIL, serializer.QueryJSONPointCloudRenderer(simple.get(), &out));
  EXPECT_EQ(untouched, out);
  // A null argument on either side gives E_POINTER, distinct from the E_FAIL for a renderer of the
  // wrong kind.
  EXPECT_EQ(E_POINTER, serializer.QueryJSONPointCloudRenderer(nullptr, &out));
  EXPECT_EQ(E_POINTER, serializer.QueryJSONPointCloudRenderer(simple.get(), nullptr));
  EXPECT_FALSE(JSONSerializerRendix::QueryJSONPointCloudRendererProps(nullptr, nullptr));
}

}  // namespace
}  // namespace ovra
