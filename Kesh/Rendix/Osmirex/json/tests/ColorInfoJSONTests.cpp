// The colour visual variable and its stops from plain and multipart ramps.
#include <gtest/gtest.h>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::ToText;

// Both ends are greys, so one number per end is enough to recognise a colour in the stops.
std::string Linear(int from, int to) {
  auto color = [](int v) {
    return R"({"type":"CIMRGBColor","values":[)" + std::to_string(v) + "," + std::to_string(v) + "," +
           std::to_string(v) + ",100]}";
  };
  return R"({"type":"CIMLinearContinuousColorRamp","fromColor":)" + color(from) + R"(,"toColor":)" + color(to) + "}";
}
// The web form of the same grey, where the opacity of 100 has become 255.
std::string Gray(int v) {
  return "[" + std::to_string(v) + "," + std::to_string(v) + "," + std::to_string(v) + ",255]";
}

// One input and the full text expected for it. `withValues` and `preset` go to the writer
// unchanged.
struct Case {
  std::string members;
  bool withValues;
  LONG preset;
  HRESULT hr;
  std::string expected;
};

// GoogleTest finds this through the namespace of Case, so it has to stay beside the struct. It
// makes a failing case show its members instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.members; }

class ColorInfo : public ::testing::TestWithParam<Case> {};

// The output is compared after a failure too: the case without a ramp returns E_FAIL, yet its
// field and normalization field have already been written.
TEST_P(ColorInfo, Writes) {
  auto variable = FromJSON<ICIMColorVisualVariable>(R"({"type":"CIMColorVisualVariable")" + GetParam().members + "}");
  ASSERT_TRUE(variable);
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> out = CreateJSONObject();
  EXPECT_EQ(GetParam().hr, serializer.QueryJSONColorInfo(variable, out, GetParam().withValues, GetParam().preset));
  EXPECT_EQ(GetParam().expected, ToText(out));
}

// The range is 0 to 100, so the value of each stop reads directly as a percentage of the weights.
// An empty `weights` leaves the member out.
std::string Multipart(const std::string& parts, const std::string& weights) {
  return R"(,"minValue":0,"maxValue":100,"field":"v","colorRamp":{"type":"CIMMultipartColorRamp","colorRamps":[)" +
         parts + "]" + (weights.empty() ? "" : R"(,"weights":)" + weights) + "}";
}

// A plain ramp gives a stop at each end, and the brackets around a field name are removed. A range
// of no width, 5 to 5, gives a single stop without a value, even with `withValues` set. Parts are
// placed by their share of the weights: with 1 and 3 the first ends at 1 / 4 of the range, so at
// 25. The weights -2 and 1 are not used as shares, and the parts meet at 50.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorInfo,
    ::testing::Values(
        Case{R"(,"field":"[pop]","minValue":0,"maxValue":100,"colorRamp":)" + Linear(0, 200), false, 4, S_OK,
             R"({"type":"colorInfo","field":"pop","stops":[{"value":0.0,"color":)" + Gray(0) +
                 R"(},{"value":100.0,"color":)" + Gray(200) + "}]}"},
        Case{R"(,"minValue":0,"maxValue":100,"colorRamp":)" + Linear(0, 200), false, 2, S_OK,
             R"({"type":"colorInfo","stops":[{"color":)" + Gray(0) + "}]}"},
        Case{R"(,"minValue":0,"maxValue":100,"colorRamp":)" + Linear(0, 200), true, 4, S_OK,
             R"({"type":"colorInfo","stops":[{"value":0.0,"color":)" + Gray(0) + R"(},{"value":100.0,"color":)" +
                 Gray(200) + "}]}"},
        Case{R"(,"minValue":5,"maxValue":5,"valueExpressionInfo":{"type":"CIMExpressionInfo"},"colorRamp":)" +
                 Linear(0, 200),
             true, 4, S_OK,
             R"({"type":"colorInfo","valueExpressionTitle":"","valueExpression":"","stops":[{"color":)" + Gray(0) +
                 "}]}"},
        Case{Multipart(Linear(0, 100) + "," + Linear(100, 200), "[1,3]"), false, 4, S_OK,
             R"({"type":"colorInfo","field":"v","stops":[{"value":0.0,"color":)" + Gray(0) +
                 R"(},{"value":25.0,"color":)" + Gray(100) + R"(},{"value":100.0,"color":)" + Gray(200) + "}]}"},
        // Weights that add up to nothing share the range evenly.
        Case{Multipart(Linear(0, 100) + "," + Linear(100, 200), "[0,0]"), false, 4, S_OK,
             R"({"type":"colorInfo","field":"v","stops":[{"value":0.0,"color":)" + Gray(0) +
                 R"(},{"value":50.0,"color":)" + Gray(100) + R"(},{"value":100.0,"color":)" + Gray(200) + "}]}"},
        Case{Multipart(Linear(0, 100) + "," + Linear(100, 200), "[-2,1]"), false, 4, S_OK,
             R"({"type":"colorInfo","field":"v","stops":[{"value":0.0,"color":)" + Gray(0) +
                 R"(},{"value":50.0,"color":)" + Gray(100) + R"(},{"value":100.0,"color":)" + Gray(200) + "}]}"},
        Case{R"(,"field":"v","normalizationField":"area")", false, 4, E_FAIL,
             R"({"type":"colorInfo","field":"v","normalizationField":"area"})"}));

// The parts do not join up in colour: the first ends at grey 10 and the second starts at 20. The
// stop at the boundary takes the end colour of the earlier part, so 10 is expected at 33.3333. The
// thirds are searched for by their first digits only, as their decimals never end.
TEST(ColorInfoJSON, ThreePartsOneWeight) {
  auto variable = FromJSON<ICIMColorVisualVariable>(
      R"({"type":"CIMColorVisualVariable")" +
      Multipart(Linear(0, 10) + "," + Linear(20, 30) + "," + Linear(40, 50), "[1]") + "}");
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> out = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONColorInfo(variable, out, false, 4));
  const std::string text = ToText(out);
  // The missing weights count as 1: the parts end at a third, two thirds and the maximum.
  for (const char* stop : {R"({"value":0.0,"color":[0,0,0,255]},{"value":33.3333)",
                           R"(,"color":[10,10,10,255]},{"value":66.6666)", R"({"value":100.0,"color":[50,50,50,255]})"})
    EXPECT_NE(std::string::npos, text.find(stop)) << text;
  // A missing variable is reported as an invalid argument, although the output object is a good
  // one.
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONColorInfo(nullptr, out, false, 4));
}

}  // namespace
}  // namespace ovra
