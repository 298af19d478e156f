// The heat map renderer: blur radius, colour stops and pixel intensities.
#include <gtest/gtest.h>

#include <Formix/ClassIds.h>

#include "JSONWriterTestSupport.h"
#include "RendererTestTables.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::StrictJSON;
using json_test::ToText;

// Has no leading comma, so users of it put one in front. The channels run from 0 to 130, which
// over 14 colours gives even steps of 10.
const char kRamp[] = R"("colorScheme":{"type":"CIMLinearContinuousColorRamp",
    "fromColor":{"type":"CIMRGBColor","values":[0,0,0,100]},"toColor":{"type":"CIMRGBColor","values":[130,130,130,100]}})";

// Checks the result code against `expected` itself and hands back only the text. `members` must be
// empty or begin with a comma, and `data` is the layer that the pixel intensities depend on.
std::string Heat(const std::string& members, IUnknown* data = nullptr, HRESULT expected = S_OK) {
  auto renderer = FromJSON<ICIMRenderer>(R"({"type":"CIMHeatMapRenderer")" + members + "}");
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> out = CreateJSONObject();
  EXPECT_EQ(expected, serializer.QueryJSONHeatmapRenderer(1, data, nullptr, renderer, out, nullptr, false, false, false));
  const std::string text = ToText(out);
  EXPECT_TRUE(StrictJSON(text));
  return text;
}

TEST(HeatmapRendererJSON, BlurRadiusAndLegend) {
  // Pairs of the radius in the definition and the blur radius expected in the output: 10 gives 8,
  // 3 gives 2, and 0 stays 0. There is no colour ramp here, so the colour stops are an empty list
  // rather than a missing member.
  const std::pair<int, int> radii[] = {{10, 8}, {3, 2}, {0, 0}};
  for (const auto& [radius, blur] : radii) {
    EXPECT_EQ(R"({"type":"heatmap","field":"","legendOptions":{},"blurRadius":)" + std::to_string(blur) +
                  R"(,"colorStops":[]})",
              Heat(R"(,"radius":)" + std::to_string(radius)));
  }
  // The title and the two labels appear inside the legend options once they are set. The find
  // result of 0 ties the expected text to the start of the output.
  EXPECT_EQ(0u, Heat(R"(,"weightField":"w","heading":"Density","minLabel":"Sparse","maxLabel":"Dense")")
                    .find(R"({"type":"heatmap","field":"w","legendOptions":{"title":"Density","minLabel":"Sparse",)"
                          R"("maxLabel":"Dense"},)"));
}

// Fourteen colours have 13 steps between them, so the second one lies at 0.2 + 0.7 / 13 =
// 0.25384615 with the channels at 10. The first ramp colour is also written at 0.01, right after
// the transparent stop there, which makes a hard edge instead of a fade.
TEST(HeatmapRendererJSON, ColorStopsOverTheStretchRange) {
  const std::string text = Heat(std::string(",") + kRamp + R"(,"colorStretchRange":[0.2,0.9])");
  // A transparent lead-in, then the ramp's 14 colours spread over 0.2 to 0.9.
  EXPECT_EQ(0u, text.find(R"({"type":"heatmap","field":"","legendOptions":{},"blurRadius":0,"colorStops":[)"
                          R"({"ratio":0.0,"color":[0,0,0,0]},{"ratio":0.01,"color":[0,0,0,0]},)"
                          R"({"ratio":0.01,"color":[0,0,0,255]},{"ratio":0.2,"color":[0,0,0,255]},)"
                          R"({"ratio":0.25384615,"color":[10,10,10,255]},)"))
      << text;
  EXPECT_NE(std::string::npos, text.find(R"({"ratio":0.9,"color":[130,130,130,255]}]})")) << text;
  // With the range starting at 0, the first ramp colour is held at 0.01, so the same stop appears
  // twice in a row. The next one is at 1 / 13, about 0.0769.
  const std::string ignored = Heat(std::string(",") + kRamp + R"(,"colorStretchRange":[0.2,0.5,0.9])");
  // Three stretch values are no range: 0 to 1 is used.
  EXPECT_NE(std::string::npos, ignored.find(R"({"ratio":0.01,"color":[0,0,0,255]},{"ratio":0.01,"color":[0,0,0,255]},)"
                                            R"({"ratio":0.07692307)"))
      << ignored;
  EXPECT_NE(std::string::npos, ignored.find(R"({"ratio":1,"color":[130,130,130,255]}]})")) << ignored;
}

// The intensities need a layer with data. Quality 10 gives a maximum of 1.0 and quality 0 a
// maximum of 0.0, but without a table both members are left out altogether.
TEST(HeatmapRendererJSON, PixelIntensities) {
  ComPtr<IEnvelope> extent = CreateAs<IEnvelope>(formix::CLSID_Envelope);
  ASSERT_TRUE(extent);
  extent->PutCoords(0, 0, 4096, 2048);
  auto layer = json_test::Layer(json_test::Table(L"t", {L"w"}), extent);
  EXPECT_NE(std::string::npos, Heat(R"(,"rendererQuality":10)", layer).find(R"("minPixelIntensity":0.0,"maxPixelIntensity":1.0})"));
  EXPECT_NE(std::string::npos, Heat(R"(,"rendererQuality":0)", layer).find(R"("minPixelIntensity":0.0,"maxPixelIntensity":0.0})"));
  EXPECT_EQ(std::string::npos, Heat(R"(,"rendererQuality":10)", json_test::Layer(nullptr)).find("PixelIntensity"));
  // A joined layer whose weight field belongs to the other table cannot be written.
  auto joined = json_test::Layer(json_test::Join(json_test::Table(L"a", {L"x"}), json_test::Table(L"b", {L"w"})));
  JSONSerializerRendix serializer;
  auto renderer = FromJSON<ICIMRenderer>(R"({"type":"CIMHeatMapRenderer","weightField":"b.w"})");
  ComPtr<IJSONObject> out = CreateJSONObject();
  unsigned char unsupported = 0;
  // The refusal comes before anything is written: E_FAIL, the unsupported flag at 1, and an object
  // that is still empty.
  EXPECT_EQ(E_FAIL, serializer.QueryJSONHeatmapRenderer(1, joined, nullptr, renderer, out, &unsupported, false, false, true));
  EXPECT_EQ(1, unsupported);
  EXPECT_EQ("{}", ToText(out));
}

}  // namespace
}  // namespace ovra
