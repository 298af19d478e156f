// Web scene point symbols: icon primitives, rendered swatches, pictures passed on,
// anchors by portal version, glTF primitives as objects, and the anchor names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <Krgapi/KRGCanvas.h>
#include <Mervel/SymbolLayerReaders.h>
#include <Mervel/SymbolReaders.h>
#include <Mervel/SymbolWalks.h>
#include <Qzbase/Base64.h>
#include <Qzbase/IClone.h>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::Reference;
using json_test::RGB;
using json_test::StrictJSON;
using json_test::ToText;

// One arc that starts and ends at (0,5) around the centre (0,0): a full circle of radius 5, which
// fills the frame of -5 to 5 used by Vector. The square below fills the same frame.
const char kCircle[] = R"({"curveRings":[[[0,5],{"a":[[0,5],[0,0],0,1]}]]})";
const char kSquare[] = R"({"rings":[[[-5,-5],[-5,5],[5,5],[5,-5],[-5,-5]]]})";
// Not among the shapes written as an icon primitive, so a marker with it has to be rendered as an
// image, even with plain solid layers.
const char kTriangle[] = R"({"rings":[[[-5,-5],[0,5],[5,-5],[-5,-5]]]})";
// A 1 x 1 red PNG.
const char kRedPixel[] =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

// extra follows the colour directly, so it must be empty or start with a comma, as the stroke
// width below does.
std::string Solid(const char* kind, const std::string& color, const std::string& extra = "") {
  return std::string(R"({"type":")") + kind + R"(","enable":true,"color":)" + RGB(color) + extra + "}";
}
// These strings are built at start-up and read while kPointCases is being built, so they must stay
// above that table: within one source file such objects are initialised in order of definition.
const std::string kFill = Solid("CIMSolidFill", "168,0,0,100");
const std::string kStroke = Solid("CIMSolidStroke", "255,255,255,100", R"(,"width":0.7)");

// layers is a comma-separated list that becomes the symbol of the single marker graphic. extra
// goes between size and frame and, like the result of Anchor, must begin with a comma.
std::string Vector(const std::string& geometry, const std::string& layers, const std::string& extra = "", double size = 6) {
  return R"({"type":"CIMVectorMarker","enable":true,"size":)" + std::to_string(size) + extra +
         R"(,"frame":{"xmin":-5,"ymin":-5,"xmax":5,"ymax":5},"markerGraphics":[{"type":"CIMMarkerGraphic","geometry":)" +
         geometry + R"(,"symbol":{"type":"CIMPolygonSymbol","symbolLayers":[)" + layers + "]}}]}";
}
// With units 0 the point is already a fraction of the marker size; with 1 it is absolute and gets
// divided by the size. At size 10 the point (2,3) is written as [0.2,-0.3], with y changing sign.
// At size 0 no division takes place, so the same point gives [2.0,-3.0].
std::string Anchor(const std::string& point, int units = 0) {
  return R"(,"anchorPoint":)" + point + R"(,"anchorPointUnits":)" + std::to_string(units);
}
// The real-world flag decides how a glTF marker is written: with it the layer is an "Object" with
// dimensions, without it a rendered "Icon".
std::string Point(const std::string& layers, bool realWorld = false) {
  return std::string(R"({"type":"CIMPointSymbol","symbolLayers":[)") + layers + "]" +
         (realWorld ? R"(,"useRealWorldSymbolSizes":true)" : "") + "}";
}
// The shape goes in as a number. Without a tint colour the material is written as white, and a
// shape number without a known name gives an empty "primitive" but still S_OK. Shape 1 turned by a
// tilt of 180 is the inverted cone.
std::string Model(int shape, const std::string& extra = "") {
  return R"({"type":"CIMGLTFMarker3D","enable":true,"size":10,"primitiveName":)" + std::to_string(shape) + extra + "}";
}

// The text with each rendered swatch replaced by "PNG", after checking that it decodes
// as a PNG of the symbol's patch size.
std::string WithoutSwatches(std::string text, ICIMSymbolReference* reference) {
  // Only embedded PNG data matches. A picture address that is passed on has the same member name
  // but another start, so it stays in the text and is compared literally.
  const std::string prefix = R"("dataURI":"data:image/png;base64,)";
  // Once replaced, the value no longer contains the prefix, so searching on from the next
  // character can't find the same swatch again.
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    // Base64 has no quote character, so the first quote after the prefix closes the value.
    const size_t start = at + prefix.size(), end = text.find('"', start);
    std::string bytes;
    EXPECT_TRUE(QzBase64Decode(text.substr(start, end - start), &bytes));
    std::unique_ptr<KRG::Image> image;
    EXPECT_EQ(S_OK, KRG::Image::Decode(bytes, &image));
    EXPECT_EQ(std::string("\x89PNG", 4), bytes.substr(0, 4));
    LONG width = 24, height = 24;
    Kesh::QueryPatchSize(reference, &width, &height);
    // A failed decode has been reported already; the guard keeps the size checks from
    // dereferencing a null image.
    if (image) {
      EXPECT_EQ(width, cairo_image_surface_get_width(image->Surface()));
      EXPECT_EQ(height, cairo_image_surface_get_height(image->Surface()));
    }
    // The opening "dataURI":" is 11 characters long, so the replacement starts just after the
    // value's opening quote and stops before its closing one, leaving valid JSON around PNG.
    text.replace(at + 11, end - at - 11, "PNG");
  }
  return text;
}

// json is the expected text after swatches have been replaced by "PNG". Where hr is E_FAIL or
// S_FALSE it is "{}", since nothing may be left half written in the caller's object.
struct PointCase {
  const char* name;
  std::string symbol;
  const char* portal;  // null: the default 3.8
  HRESULT hr;
  std::string json;
};

class PointSymbol3DTest : public ::testing::TestWithParam<PointCase> {};

// The start of a rendered icon's JSON once its swatch reads "PNG".
constexpr const char* kRenderedStart = R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Icon","resource":{"dataURI":"PNG"})";

// Each case is checked three ways: the result code, the exact JSON, and what the call did to the
// symbol passed in. The last one needs a copy made before writing, as the serializer works on the
// caller's object.
TEST_P(PointSymbol3DTest, WrittenAsExpected) {
  const PointCase& c = GetParam();
  JSONSerializerRendix serializer;
  // The version must be set before writing because it selects the anchor form of vector marker
  // icons: the default writes a name such as "center", while 7.1 and 11.2 write "anchorPosition"
  // with the anchor "relative".
  if (c.portal) {
    ASSERT_EQ(S_OK, serializer.SetPortalVersion(BString(ole::FromUtf8(c.portal).c_str())));
  }
  ComPtr<ICIMSymbolReference> reference = Reference(c.symbol);
  ASSERT_TRUE(reference) << c.symbol;
  ComPtr<IClone> before;
  // Taken before the call so that it keeps the original colours; comparing with the reference
  // alone would miss a change, since it is the object that may be changed.
  ASSERT_EQ(S_OK, reference.As<IClone>()->Clone(before.GetAddressOf()));
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(c.hr, serializer.QueryJSONSymbol3D(1, reference, json, false));
  const std::string text = ToText(json);
  EXPECT_TRUE(StrictJSON(text));
  EXPECT_EQ(c.json, WithoutSwatches(text, reference));
  ComPtr<ICIMSymbolReference> original = before.As<ICIMSymbolReference>();
  // The colour comes from the untouched copy. It may be null for a symbol without a usable colour,
  // and such a case is then checked for equality in the other branch even if it was rendered.
  ComPtr<ICIMColor> color = Kesh::GetSymbolColor(Kesh::UnwrapSymbol(original).get(), false, false, false, true);
  // rfind with position 0 tests only the start of the text, so this asks whether the expected JSON
  // begins with a rendered icon.
  if (c.json.rfind(kRenderedStart, 0) == 0 && color) {
    // A rendered icon writes the symbol's colour (its last layer's first) back into every fill
    // of the caller's symbol, after the image is drawn.
    ComPtr<ICIMColor> first = Kesh::GetSymbolColor(Kesh::UnwrapSymbol(reference).get(), false, false, false, false);
    // In the triangle case the last layer is the dark red fill and the first is the white stroke,
    // so the symbol's first colour has to match the red one after the call.
    EXPECT_TRUE(Kesh::EqualColors(color.get(), first.get()));
  } else {
    // Other kinds leave the caller's symbol as it was.
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(S_OK, before->IsEqual(reference.As<IClone>(), &equal));
    EXPECT_EQ(VARIANT_TRUE, equal);
  }
}

// Same start as kRenderedStart plus a comma, ready for further members. It is a std::string so
// that the table can append literals with +.
const std::string kRendered = R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Icon","resource":{"dataURI":"PNG"},)";

// A circle or square becomes a primitive only with one solid fill and at most a solid stroke; a
// second fill or a picture stroke leads to a rendered swatch. A rendered icon has no "material",
// but a solid stroke still gives an "outline". A picture is passed on when its tint is white and
// rendered when it is red. Opacity turns into transparency: an alpha of 100 gives 0 and 50 gives
// 50. An anchor's z takes part in the vertical position, so a z of 0.5 with y 0 yields "top".
const PointCase kPointCases[] = {
    {"circle", Point(Vector(kCircle, kStroke + "," + kFill)), nullptr, S_OK,
     R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Icon","resource":{"primitive":"circle"},"size":6.0,"anchor":"center",)"
     R"("material":{"color":[168,0,0],"transparency":0},"outline":{"color":[255,255,255],"transparency":0,"size":0.7}}]})"},
    {"square", Point(Vector(kSquare, kFill)), nullptr, S_OK,
     R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Icon","resource":{"primitive":"square"},"size":6.0,"anchor":"center",)"
     R"("material":{"color":[168,0,0],"transparency":0}}]})"},
    {"circle, stroke not solid", Point(Vector(kCircle, R"({"type":"CIMPictureStroke","enable":true,"width":1},)" + kFill)),
     nullptr, S_OK, kRendered + R"("size":6.0,"anchor":"center"}]})"},
    {"circle, two fills", Point(Vector(kCircle, kFill + "," + kFill)), nullptr, S_OK,
     kRendered + R"("size":6.0,"anchor":"center"}]})"},
    {"triangle with a stroke", Point(Vector(kTriangle, kStroke + "," + kFill)), nullptr, S_OK,
     kRendered + R"("size":6.0,"anchor":"center","outline":{"color":[255,255,255],"transparency":0,"size":0.7}}]})"},
    {"two markers, last anchor wins",
     Point(Vector(kCircle, kFill, Anchor(R"({"x":0.5,"y":0.5})")) + "," +
           Vector(kSquare, kFill, Anchor(R"({"x":-0.5,"y":-0.5})"))),
     nullptr, S_OK, kRendered + R"("size":6.0,"anchor":"bottomLeft"}]})"},
    {"picture passed on",
     Point(R"({"type":"CIMPictureMarker","enable":true,"size":12,"uRL":"https://example.invalid/pin.png","tintColor":)" +
           RGB("255,255,255,100") + "}"),
     nullptr, S_OK,
     R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Icon","resource":{"dataURI":"https://example.invalid/pin.png"},)"
     R"("size":12.0,"anchor":"bottom"}]})"},
    {"tinted picture rendered",
     Point(std::string(R"({"type":"CIMPictureMarker","enable":true,"size":12,"uRL":")") + kRedPixel + R"(","tintColor":)" +
           RGB("255,0,0,100") + "}"),
     nullptr, S_OK, kRendered + R"("size":12.0,"anchor":"center"}]})"},
    // A picture that would have to be fetched is not drawn: nothing is written.
    {"tinted remote picture",
     Point(R"({"type":"CIMPictureMarker","enable":true,"size":12,"uRL":"http://127.0.0.1:9/pin.png","tintColor":)" +
           RGB("255,0,0,100") + "}"),
     nullptr, E_FAIL, "{}"},
    {"anchor snapped", Point(Vector(kCircle, kFill, Anchor(R"({"x":0.3,"y":-0.3})"))), nullptr, S_OK,
     R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Icon","resource":{"primitive":"circle"},"size":6.0,)"
     R"("anchor":"bottomRight","material":{"color":[168,0,0],"transparency":0}}]})"},
    {"anchor at a quarter", Point(Vector(kCircle, kFill, Anchor(R"({"x":0.25,"y":0})"))), nullptr, S_OK,
     R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Icon","resource":{"primitive":"circle"},"size":6.0,)"
     R"("anchor":"center","material":{"color":[168,0,0],"transparency":0}}]})"},
    {"anchor height", Point(Vector(kCircle, kFill, Anchor(R"({"x":0,"y":0,"z":0.5})"))), nullptr, S_OK,
     R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Icon","resource":{"primitive":"circle"},"size":6.0,)"
     R"("anchor":"top","material":{"color":[168,0,0],"transparency":0}}]})"},
    {"absolute anchor, portal 7.1", Point(Vector(kCircle, kFill, Anchor(R"({"x":2,"y":3})", 1), 10)), "7.1", S_OK,
     R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Icon","resource":{"primitive":"circle"},"size":10.0,)"
     R"("anchorPosition":[0.2,-0.3],"anchor":"relative","material":{"color":[168,0,0],"transparency":0}}]})"},
    {"absolute anchor, size 0", Point(Vector(kCircle, kFill, Anchor(R"({"x":2,"y":3})", 1), 0)), "11.2", S_OK,
     R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Icon","resource":{"primitive":"circle"},"size":0.0,)"
     R"("anchorPosition":[2.0,-3.0],"anchor":"relative","material":{"color":[168,0,0],"transparency":0}}]})"},
    {"no anchor point, portal 7.1", Point(Vector(kCircle, kFill)), "7.1", S_OK,
     R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Icon","resource":{"primitive":"circle"},"size":6.0,)"
     R"("anchorPosition":[0.0,0.0],"anchor":"relative","material":{"color":[168,0,0],"transparency":0}}]})"},
    // glTF primitives drawn in real-world sizes.
    {"inverted cone", Point(Model(1, R"(,"tilt":180)"), true), nullptr, S_OK,
     R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Object","resource":{"primitive":"invertedCone"},)"
     R"("material":{"color":[255,255,255],"transparency":0},"width":10.0,"height":10.0,"anchor":"bottom"}]})"},
    {"diamond", Point(Model(4, R"(,"width":2,"depth":3,"tintColor":)" + RGB("0,128,0,50")), true), "7.1", S_OK,
     R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Object","resource":{"primitive":"diamond"},)"
     R"("material":{"color":[0,128,0],"transparency":50},"width":2.0,"height":10.0,"depth":3.0,"anchor":"bottom"}]})"},
    {"tetrahedron without dimensions", Point(Model(6, R"(,"anchorPoint":{"x":0,"y":0})"), true), nullptr, S_OK,
     R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Object","resource":{"primitive":"tetrahedron"},)"
     R"("material":{"color":[255,255,255],"transparency":0},"width":0.0,"height":10.0,"depth":0.0,"anchor":"center"}]})"},
    {"unknown shape", Point(Model(9), true), nullptr, S_OK,
     R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Object","resource":{"primitive":""},)"
     R"("material":{"color":[255,255,255],"transparency":0},"width":10.0,"height":10.0,"anchor":"bottom"}]})"},
    {"object among layers", Point(Model(1) + "," + Vector(kCircle, kFill), true), nullptr, S_FALSE, "{}"},
    // Without real-world sizes the model is an icon; its anchor is the model's own.
    {"model as icon, portal 7.1", Point(Model(1)), "7.1", S_OK, kRendered + R"("size":10.0}]})"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PointSymbol3DTest, ::testing::ValuesIn(kPointCases),
                         [](const ::testing::TestParamInfo<PointCase>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "circle, two fills" becomes "circle__two_fills". Case names
                           // must therefore stay distinct after the replacement, or registration
                           // fails.
                           for (char ch : std::string(info.param.name)) name += std::isalnum(ch) ? ch : '_';
                           return name;
                         });

TEST(PointSymbol3DJSON, RefusesSymbolsWithoutLayers) {
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> json = CreateJSONObject();
  // An empty layer list, a symbol that isn't a point symbol and a null reference are refused
  // alike. The three calls share one output object, so the single check at the end covers them
  // all.
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONPointSymbol3D(Reference(Point("")), json));
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONPointSymbol3D(Reference(R"({"type":"CIMTextSymbol"})"), json));
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONPointSymbol3D(nullptr, json));
  EXPECT_EQ("{}", ToText(json));
}

TEST(PointSymbol3DJSON, AnchorNames) {
  // Each axis counts as off-centre only beyond 0.25: -0.25 and 0.25 still give "center", 0.26
  // gives "right". Positive v is the top. Large values such as (-4,9) snap to the corner, and a
  // NaN counts as centred on its axis.
  struct Case {
    double h, v;
    const wchar_t* name;
  } cases[] = {{0, 0, L"center"},       {0, -0.5, L"bottom"},       {0, 0.5, L"top"},
               {-0.5, 0, L"left"},      {0.5, 0, L"right"},         {-0.5, 0.5, L"topLeft"},
               {0.5, 0.5, L"topRight"}, {-0.5, -0.5, L"bottomLeft"}, {0.5, -0.5, L"bottomRight"},
               {0.3, -0.3, L"bottomRight"}, {-0.25, 0.25, L"center"}, {0.26, 0, L"right"},
               {std::nan(""), 0.6, L"top"}, {-4, 9, L"topLeft"}};
  for (const Case& c : cases) {
    BString name;
    QueryAnchorName(c.h, c.v, name.Out());
    // A null name is compared as empty text, so it fails the check without being read through a
    // null pointer.
    EXPECT_EQ(std::wstring(c.name), name.c_str() ? name.c_str() : L"") << c.h << " " << c.v;
  }
}

TEST(PointSymbol3DJSON, VectorMarkerOutlines) {
  struct Case {
    std::string marker;
    bool plain;
    double width;
  } cases[] = {{Vector(kCircle, kStroke + "," + kFill), true, 0.7},
               {Vector(kCircle, kFill), true, 0},
               {Vector(kCircle, kStroke + "," + kStroke + "," + kFill), false, 0},
               {Vector(kCircle, R"({"type":"CIMHatchFill","enable":true})"), false, 0},
               {R"({"type":"CIMVectorMarker","size":6})", false, 0}};
  for (const Case& c : cases) {
    auto marker = json_test::FromJSON<ICIMVectorMarker>(c.marker);
    ASSERT_TRUE(marker);
    ComPtr<ICIMColor> color;
    // Starts at -1, a width no case expects, so the 0 in the refused cases shows that the function
    // sets it even when it returns false.
    double width = -1;
    EXPECT_EQ(c.plain, QueryVectorMarkerOutline(marker, color.GetAddressOf(), &width)) << c.marker;
    EXPECT_EQ(c.width, width) << c.marker;
    // A colour comes back exactly when the width is above 0; with two strokes neither is reported,
    // although both are solid.
    EXPECT_EQ(c.width > 0, static_cast<bool>(color)) << c.marker;
  }
}

}  // namespace
}  // namespace ovra
