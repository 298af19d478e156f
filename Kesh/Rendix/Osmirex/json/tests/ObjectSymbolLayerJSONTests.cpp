// Web style "Object" layers of glTF markers: dimensions, orientation, tint and anchors,
// and the anchor points handed back to the caller.
#include <gtest/gtest.h>

#include <string>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::RGB;
using json_test::StrictJSON;
using json_test::ToText;

// Extra members are appended as raw JSON, so each fragment must start with its own comma.
std::string Model(const std::string& members) {
  return R"({"type":"CIMGLTFMarker3D","enable":true)" + members + "}";
}
// Three different values, so a mix-up of axes shows in the output: size is written as height 4,
// next to width 2 and depth 3.
const std::string kBox = R"(,"size":4,"width":2,"depth":3)";
// In the cases below, units 0 mean a point relative to the model's size and 1 mean absolute
// coordinates.
std::string Anchor(const std::string& point, int units) {
  return R"(,"anchorPoint":)" + point + R"(,"anchorPointUnits":)" + std::to_string(units);
}

struct ObjectCase {
  const char* name;
  std::string marker;
  // Passed to the serializer: true asks for the anchor as a written position, false for a named
  // anchor.
  bool relative;
  std::string json;
  // Whether the caller must receive the anchor point, because the JSON could not express it.
  bool handedBack;
};

class ObjectSymbolLayerTest : public ::testing::TestWithParam<ObjectCase> {};

TEST_P(ObjectSymbolLayerTest, WrittenAsExpected) {
  const ObjectCase& c = GetParam();
  auto layer = FromJSON<ICIMSymbolLayer>(c.marker);
  ASSERT_TRUE(layer) << c.marker;
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> json = CreateJSONObject();
  ComPtr<IPoint> point;
  // The point is an output that may stay null even on success.
  EXPECT_EQ(S_OK, serializer.QueryJSONObjectSymbolLayer(layer, c.relative, json, point.GetAddressOf()));
  const std::string text = ToText(json);
  EXPECT_TRUE(StrictJSON(text));
  // The whole text is compared, so the order of members and the number format count too.
  EXPECT_EQ(c.json, text);
  EXPECT_EQ(c.handedBack, static_cast<bool>(point));
}

const std::string kPlainBox = R"("width":2.0,"height":4.0,"depth":3.0)";

// With relative set, an absolute point is divided by the dimensions, x by width, y by depth and z
// by height: 1/2, 1.5/3 and 2/4 all give 0.5. Without it, a relative point centred in x and y is
// named "bottom" at z -0.5 and "center" at z 0. Other points, and points in absolute units, give
// "origin" and are handed back. Rotation is negated unless marked clockwise, so 30 becomes -30.
// White or fully transparent tints write no material. The strings above must stay defined before
// this table, since its initializers use them.
const ObjectCase kCases[] = {
    {"absolute anchor made relative", Model(kBox + Anchor(R"({"x":1,"y":1.5,"z":2})", 1)), true,
     R"({"type":"Object","anchorPosition":[0.5,0.5,0.5],)" + kPlainBox + R"(,"anchor":"relative"})", false},
    {"relative anchor", Model(kBox + Anchor(R"({"x":1,"y":1.5,"z":2})", 0)), true,
     R"({"type":"Object","anchorPosition":[1.0,1.5,2.0],)" + kPlainBox + R"(,"anchor":"relative"})", false},
    // Dimensions of 0 leave the coordinates as they are: no infinite or undefined values.
    {"absolute anchor, flat model", Model(R"(,"size":0,"width":0,"depth":0)" + Anchor(R"({"x":1,"y":2,"z":3})", 1)), true,
     R"({"type":"Object","anchorPosition":[1.0,2.0,3.0],"width":0.0,"height":0.0,"depth":0.0,"anchor":"relative"})", false},
    {"bottom", Model(kBox + Anchor(R"({"x":0,"y":0,"z":-0.5})", 0)), false,
     R"({"type":"Object",)" + kPlainBox + R"(,"anchor":"bottom"})", false},
    {"center", Model(kBox + Anchor(R"({"x":0,"y":0,"z":0})", 0)), false,
     R"({"type":"Object",)" + kPlainBox + R"(,"anchor":"center"})", false},
    {"flat point is centred", Model(kBox + Anchor(R"({"x":0,"y":0})", 0)), false,
     R"({"type":"Object",)" + kPlainBox + R"(,"anchor":"center"})", false},
    {"off centre", Model(kBox + Anchor(R"({"x":0.2,"y":0,"z":0})", 0)), false,
     R"({"type":"Object",)" + kPlainBox + R"(,"anchor":"origin"})", true},
    {"odd height", Model(kBox + Anchor(R"({"x":0,"y":0,"z":0.3})", 0)), false,
     R"({"type":"Object",)" + kPlainBox + R"(,"anchor":"origin"})", true},
    {"absolute units", Model(kBox + Anchor(R"({"x":0,"y":0,"z":0})", 1)), false,
     R"({"type":"Object",)" + kPlainBox + R"(,"anchor":"origin"})", true},
    {"anchor switched off", Model(kBox + Anchor(R"({"x":1,"y":1,"z":1})", 0) + R"(,"useAnchorPoint":false)"), true,
     R"({"type":"Object",)" + kPlainBox + R"(,"anchor":"origin"})", false},
    {"presets", Model(""), false, R"({"type":"Object","width":1.0,"height":1.0,"depth":1.0,"anchor":"origin"})", false},
    {"counter-clockwise heading", Model(kBox + R"(,"rotation":30,"tilt":10,"roll":5)"), false,
     R"({"type":"Object",)" + kPlainBox + R"(,"heading":-30.0,"tilt":10.0,"roll":5.0,"anchor":"origin"})", false},
    {"clockwise heading", Model(kBox + R"(,"rotation":30,"rotateClockwise":true)"), false,
     R"({"type":"Object",)" + kPlainBox + R"(,"heading":30.0,"anchor":"origin"})", false},
    {"red tint", Model(kBox + R"(,"tintColor":)" + RGB("255,0,0,100")), false,
     R"({"type":"Object","material":{"color":[255,0,0],"transparency":0},)" + kPlainBox + R"(,"anchor":"origin"})", false},
    {"red tint of three values", Model(kBox + R"(,"tintColor":)" + RGB("255,0,0")), false,
     R"({"type":"Object","material":{"color":[255,0,0],"transparency":0},)" + kPlainBox + R"(,"anchor":"origin"})", false},
    {"white tint of three values", Model(kBox + R"(,"tintColor":)" + RGB("255,255,255")), false,
     R"({"type":"Object",)" + kPlainBox + R"(,"anchor":"origin"})", false},
    {"white tint", Model(kBox + R"(,"tintColor":)" + RGB("255,255,255,100")), false,
     R"({"type":"Object",)" + kPlainBox + R"(,"anchor":"origin"})", false},
    {"invisible tint", Model(kBox + R"(,"tintColor":)" + RGB("255,0,0,0")), false,
     R"({"type":"Object",)" + kPlainBox + R"(,"anchor":"origin"})", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ObjectSymbolLayerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ObjectCase>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so "red
                           // tint" becomes red_tint. Case names must still differ after this
                           // replacement, because duplicate names are rejected.
                           for (char ch : std::string(info.param.name)) name += std::isalnum(ch) ? ch : '_';
                           return name;
                         });

TEST(ObjectSymbolLayerJSON, OtherLayersAndMissingArguments) {
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> json = CreateJSONObject();
  ComPtr<IPoint> point;
  auto fill = FromJSON<ICIMSymbolLayer>(R"({"type":"CIMSolidFill"})");
  // A symbol layer of another kind is refused with its own code, distinct from a missing argument.
  EXPECT_EQ(E_NOTIMPL, serializer.QueryJSONObjectSymbolLayer(fill, true, json, point.GetAddressOf()));
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONObjectSymbolLayer(nullptr, true, json, point.GetAddressOf()));
  // The solid fill would be refused anyway, so E_INVALIDARG here and in the next call shows that
  // arguments are checked before the kind of layer.
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONObjectSymbolLayer(fill, true, nullptr, point.GetAddressOf()));
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONObjectSymbolLayer(fill, true, json, nullptr));
  // None of the failed calls may leave a point or a half-written object behind, not even the
  // "type" member.
  EXPECT_FALSE(point);
  EXPECT_EQ("{}", ToText(json));
}

}  // namespace
}  // namespace ovra
