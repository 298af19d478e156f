// Point-cloud renderers written to web JSON and read back compare equal to the original.
#include <gtest/gtest.h>

#include <string>

#include <Mervel/PclConverter.h>
#include <Qzbase/IClone.h>

#include "JSONWriterTestSupport.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::RGB;

// The writer emits both members even when the CIM leaves them out, so the originals state them
// with the values the reader will find. The text has no comma at either end; each use supplies its
// own.
constexpr const char* kShared = R"("fieldTransformType":0,"field":"")";

TEST(PointCloudRendererRoundTrip, WriterThenReaderGivesTheRenderer) {
  // Values that could get lost on the way are included: a negative stretch minimum, a fractional
  // upper bound, a break without a colour, and label and description set separately.
  const std::pair<const char*, std::string> cases[] = {
      {"RGB, fixed size, modulation",
       R"({"type":"CIMPointCloudRGBRenderer","pointShape":1,"fieldTransformType":3,"field":"RGB",
           "pointSizeAlgorithm":{"type":"CIMPointCloudFixedSizeAlgorithm","useRealWorldSymbolSizes":true,"size":4.0},
           "colorModulation":{"type":"CIMColorModulationInfo","field":"INTENSITY","minValue":0.0,"maxValue":255.0}})"},
      {"RGB, splat",
       std::string(R"({"type":"CIMPointCloudRGBRenderer","pointShape":0,)") + kShared +
           R"(,"pointSizeAlgorithm":{"type":"CIMPointCloudSplatAlgorithm","scaleFactor":1.5,"minSize":2.0}})"},
      {"stretch", R"({"type":"CIMPointCloudStretchRenderer","pointShape":0,"fieldTransformType":4,"field":"INTENSITY",
           "minValue":-5,"maxValue":100,"colorRamp":{"type":"CIMLinearContinuousColorRamp","fromColor":)" +
                      RGB("0,0,255,100") + R"(,"toColor":)" + RGB("255,0,0,100") + "}}"},
      {"class breaks",
       std::string(R"({"type":"CIMPointCloudClassBreaksRenderer","pointShape":0,)") + kShared +
           R"(,"colorClassBreaks":[
           {"type":"CIMColorClassBreak","upperBound":10,"label":"Low","color":)" + RGB("255,128,0,100") + R"(},
           {"type":"CIMColorClassBreak","upperBound":20,"description":"Mid","color":)" + RGB("10,20,30,100") + R"(},
           {"type":"CIMColorClassBreak","upperBound":30.5}]})"},
      {"unique values",
       std::string(R"({"type":"CIMPointCloudUniqueValueRenderer","pointShape":1,"fieldTransformType":1,"field":"CLASS_CODE",)") +
           R"("colorUniqueValues":[
           {"type":"CIMColorUniqueValue","value":"2","label":"Ground","color":)" + RGB("139,69,19,100") + R"(},
           {"type":"CIMColorUniqueValue","value":"6","description":"Roofs","color":)" + RGB("200,0,0,100") + R"(}]})"},
  };
  JSONSerializerRendix serializer;
  for (const auto& [name, cim] : cases) {
    ComPtr<IUnknown> original = json_test::FromJSON<IUnknown>(cim);
    // The fatal checks in this loop end the whole test, so cases after the failing one are not
    // run.
    ASSERT_TRUE(original) << name;
    IJSONObject* out = nullptr;
    ASSERT_EQ(S_OK, serializer.QueryJSONPointCloudRenderer(original.get(), &out)) << name;
    ComPtr<IJSONObject> web(out);
    // web already holds its own reference, so this drops the one returned by the serializer. out
    // can't be null here because S_OK was asserted.
    out->Release();
    ComPtr<ICIMPointCloudRenderer> read = PclConverter::ReadWebPointCloudRenderer(web.get());
    ASSERT_TRUE(read) << name << " " << json_test::ToText(web.get());
    ComPtr<IClone> a = original.As<IClone>();
    // The comparison runs on the objects through IClone and not on their texts, so member order or
    // number format in the JSON plays no part.
    ComPtr<IClone> b = ComPtr<IUnknown>(read.get()).As<IClone>();
    ASSERT_TRUE(a && b) << name;
    // Starting from false keeps a failing IsEqual from passing as equality.
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(S_OK, a->IsEqual(b.get(), &equal)) << name;
    // The CIM text of the object read back serves only the failure message, next to the web JSON,
    // to show in which direction a value was lost.
    BString back;
    ComPtr<IUnknown>(read.get()).As<ICIMObject>()->ToJSON(back.Out());
    EXPECT_EQ(VARIANT_TRUE, equal) << name << "\n" << json_test::ToText(web.get()) << "\n" << back.ToUtf8();
  }
}

}  // namespace
}  // namespace ovra
