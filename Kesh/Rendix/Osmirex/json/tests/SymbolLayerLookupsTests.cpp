/*
 * Checks two helpers behind the symbol writers: the one that writes a CIM water fill as a web
 * "Water" layer, and the lookups that find the first symbol layer of a given interface. The water
 * cases run as a table, each row parsed from JSON, written into an empty object and compared as
 * exact text. The lookup test uses one symbol with two strokes and two fills, and tells from the
 * colour or width which layer was returned.
 */
#include <gtest/gtest.h>

#include <string>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::ToText;

// members follows directly after the "type" member, so it has to begin with a comma.
struct WaterCase {
  const char* members;  // of the CIM water fill
  const char* json;     // expected layer
};

class WaterLayerTest : public ::testing::TestWithParam<WaterCase> {};

TEST_P(WaterLayerTest, Written) {
  auto water = FromJSON<ICIMWaterFill>(std::string(R"({"type":"CIMWaterFill")") + GetParam().members + "}");
  ASSERT_TRUE(water);
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(S_OK, WriteWaterSymbolLayerJSON(json, water));
  EXPECT_EQ(GetParam().json, ToText(json));
}

// Missing and out-of-range codes differ for the size: absent gives "medium", 5 gives "small". For
// the strength both give "calm". A missing colour is written as white with alpha 0. Alpha is
// scaled from percent, so 40 becomes 40 * 255 / 100 = 102. The direction 45 appears only when its
// flag is true.
const WaterCase kWater[] = {
    {R"(,"waterbodySize":5,"waveStrength":-1)",
     R"({"type":"Water","color":[255,255,255,0],"waterbodySize":"small","waveStrength":"calm"})"},
    {R"(,"waterbodySize":2,"waveStrength":3,"hasWaveDirection":false,"waveDirection":45)",
     R"({"type":"Water","color":[255,255,255,0],"waterbodySize":"large","waveStrength":"moderate"})"},
    {R"(,"color":{"type":"CIMRGBColor","values":[0,128,255,40]},"hasWaveDirection":true,"waveDirection":45)",
     R"({"type":"Water","color":[0,128,255,102],"waterbodySize":"medium","waveStrength":"calm","waveDirection":45.0})"},
    // A three-value colour is opaque.
    {R"(,"color":{"type":"CIMRGBColor","values":[0,128,255]},"waterbodySize":0,"waveStrength":2)",
     R"({"type":"Water","color":[0,128,255,255],"waterbodySize":"small","waveStrength":"slight"})"},
    // A direction flag without a direction writes none.
    {R"(,"hasWaveDirection":true)",
     R"({"type":"Water","color":[255,255,255,0],"waterbodySize":"medium","waveStrength":"calm"})"},
};

INSTANTIATE_TEST_SUITE_P(Water, WaterLayerTest, ::testing::ValuesIn(kWater));

TEST(SymbolLayerLookups, WaterWithoutLayer) {
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(E_INVALIDARG, WriteWaterSymbolLayerJSON(json, nullptr));
  EXPECT_EQ("{}", ToText(json));
}

// The grey values 1 to 4 follow the layer order, so a result names the layer it came from: 2 is
// the first fill, and 3 would be the later one.
const char kLayers[] = R"({"type":"CIMPolygonSymbol","symbolLayers":[
    {"type":"CIMSolidStroke","enable":true,"width":1,"color":{"type":"CIMRGBColor","values":[1,1,1,100]}},
    {"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[2,2,2,100]}},
    {"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[3,3,3,100]}},
    {"type":"CIMSolidStroke","enable":true,"width":2,"color":{"type":"CIMRGBColor","values":[4,4,4,100]}}]})";

TEST(SymbolLayerLookups, FirstLayersOfAKind) {
  auto symbol = FromJSON<ICIMSymbol>(kLayers);
  ASSERT_TRUE(symbol);
  EXPECT_EQ("[2,2,2,255]", ToText(QueryJSONColor(FindFirstFillColor(symbol), true)));
  auto stroke = FindFirstSymbolLayer(symbol, ole::iid_of<ICIMStroke>());
  ASSERT_TRUE(stroke);
  double width = 0;
  stroke.As<ICIMStroke>()->get_Width(&width);
  EXPECT_EQ(1, width);
  EXPECT_FALSE(FindFirstSymbolLayer(symbol, ole::iid_of<ICIMWaterFill>()));
  ComPtr<ICIMSymbolLayer> fill, water;
  // Looks up two kinds in one call. A kind with no match leaves its pointer null without
  // disturbing the other result.
  FindFirstSymbolLayers(symbol, ole::iid_of<ICIMFill>(), ole::iid_of<ICIMWaterFill>(), fill.GetAddressOf(),
                        water.GetAddressOf());
  ComPtr<ICIMColor> color;
  ASSERT_TRUE(fill);
  fill.As<ICIMSolidFill>()->get_Color(color.GetAddressOf());
  EXPECT_EQ("[2,2,2,255]", ToText(QueryJSONColor(color, true)));
  EXPECT_FALSE(water);
  EXPECT_FALSE(FindFirstFillColor(nullptr));
}

}  // namespace
}  // namespace ovra
