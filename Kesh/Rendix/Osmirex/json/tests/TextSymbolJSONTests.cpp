/*
 * Checks how QueryJSONTextSymbol writes CIM text symbols in the web map form, the web scene form
 * and the embedded form. Text builds a symbol from a fixed font and fill plus extra members, and
 * Write sends it through a new serializer, checks the HRESULT and strict JSON, and returns the
 * text for comparison. outputMode selects between map and scene, while the second argument of the
 * call asks for embedding. Other tests call the serializer directly for refused inputs and the
 * embedded round trip.
 */
#include <gtest/gtest.h>

#include <string>

#include <Qzbase/IClone.h>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::Reference;
using json_test::StrictJSON;
using json_test::ToText;

// The three channels differ, so a swapped order would show in the expected [10,20,30,255].
const char kBlackFill[] = R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true,
    "color":{"type":"CIMRGBColor","values":[10,20,30,100]}}]})";

// The joining comma is added only when there are extra members; otherwise a trailing comma would
// make the literal invalid JSON.
std::string Text(const std::string& members) {
  return std::string(R"({"type":"CIMTextSymbol","fontFamilyName":"DejaVu Sans","fontStyleName":"Regular",)"
                     R"("height":9,"symbol":)") +
         kBlackFill + (members.empty() ? "" : "," + members) + "}";
}

// The text is returned after a refused write too, so a caller can pass the expected error and
// still check that the object stayed "{}".
std::string Write(const std::string& symbol, LONG outputMode = 0, HRESULT expected = S_OK) {
  JSONSerializerRendix serializer;
  serializer.outputMode = outputMode;
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(expected, serializer.QueryJSONTextSymbol(Reference(symbol), false, json)) << symbol;
  const std::string text = ToText(json);
  EXPECT_TRUE(StrictJSON(text));
  return text;
}

// In the map form, parts the symbol lacks, such as background, border and halo, are written as
// null instead of being left out.
TEST(TextSymbolJSON, WebMapFormWithoutHalo) {
  EXPECT_EQ(R"({"type":"ovraTS","color":[10,20,30,255],"backgroundColor":null,"borderLineColor":null,)"
            R"("borderLineSize":null,"verticalAlignment":"baseline","horizontalAlignment":"center",)"
            R"("rightToLeft":false,"angle":0.0,"xoffset":0.0,"yoffset":0.0,"kerning":false,"haloColor":null,)"
            R"("haloSize":null,"font":{"family":"DejaVu Sans","size":9.0,"style":"normal","weight":"normal",)"
            R"("decoration":"none"}})",
            Write(Text(R"("horizontalAlignment":2,"verticalAlignment":2)")));
}

TEST(TextSymbolJSON, HaloCalloutAndFont) {
  const std::string text = Write(Text(
      R"("haloSize":1.5,"haloSymbol":{"type":"CIMPolygonSymbol","symbolLayers":[
         {"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[1,1,1,100]}},
         {"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[250,250,250,100]}}]},
         "callout":{"type":"CIMBackgroundCallout","backgroundSymbol":{"type":"CIMPolygonSymbol","symbolLayers":[
         {"type":"CIMSolidStroke","enable":true,"width":2,"color":{"type":"CIMRGBColor","values":[5,6,7,50]}},
         {"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[8,9,10]}}]}},
         "underline":true,"strikethrough":true,"textDirection":1,"angle":30,"offsetX":2,"offsetY":-3,"kerning":true,
         "horizontalAlignment":3,"verticalAlignment":0)"));
  // The last fill layer of the halo gives its colour; the three-value background is opaque.
  EXPECT_NE(std::string::npos, text.find(R"("haloColor":[250,250,250,255],"haloSize":1.5)")) << text;
  // The border alpha of 50 percent is 127.5 and is rounded up to 128.
  EXPECT_NE(std::string::npos, text.find(R"("backgroundColor":[8,9,10,255],"borderLineColor":[5,6,7,128],"borderLineSize":2.0)")) << text;
  EXPECT_NE(std::string::npos, text.find(R"("verticalAlignment":"top","horizontalAlignment":"justify","rightToLeft":true)")) << text;
  EXPECT_NE(std::string::npos, text.find(R"("angle":30.0,"xoffset":2.0,"yoffset":-3.0,"kerning":true)")) << text;
  // Underline and strikethrough are both set, but the form has a single decoration value, and
  // underline wins.
  EXPECT_NE(std::string::npos, text.find(R"("decoration":"underline")")) << text;
}

// A symbol without angle or offsets holds the CIM default 0; values that are set, even -1,
// are written as held.
TEST(TextSymbolJSON, AngleAndOffsetsAsHeld) {
  // The last row guards against treating -1 as a mark for "not set". The comma that ends each
  // expected text keeps a longer number from matching by its first digits.
  const struct {
    const char* members;
    const char* expected;
  } cases[] = {
      {"", R"("angle":0.0,"xoffset":0.0,"yoffset":0.0,)"},
      {R"("angle":0,"offsetX":0,"offsetY":0)", R"("angle":0.0,"xoffset":0.0,"yoffset":0.0,)"},
      {R"("offsetY":4.5)", R"("angle":0.0,"xoffset":0.0,"yoffset":4.5,)"},
      {R"("angle":-1,"offsetX":-1,"offsetY":-1)", R"("angle":-1.0,"xoffset":-1.0,"yoffset":-1.0,)"},
  };
  for (const auto& c : cases) {
    const std::string text = Write(Text(c.members));
    EXPECT_NE(std::string::npos, text.find(c.expected)) << c.members << "\n" << text;
  }
}

// map and scene are fragments rather than whole outputs; the test adds the text that must follow
// them directly.
struct AlignmentCase {
  LONG horizontal, vertical;
  const char* map;    // expected members, web map
  const char* scene;  // web scene
};

class TextAlignmentTest : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(TextAlignmentTest, Literals) {
  const AlignmentCase& c = GetParam();
  const std::string members =
      R"("horizontalAlignment":)" + std::to_string(c.horizontal) + R"(,"verticalAlignment":)" + std::to_string(c.vertical);
  const std::string map = Write(Text(members));
  const std::string scene = Write(Text(members), 1);
  // The added text pins what comes next. For the unknown codes, borderLineSize must be followed at
  // once by rightToLeft, which proves that no alignment member stands between them.
  EXPECT_NE(std::string::npos, map.find(std::string(c.map) + R"("rightToLeft")")) << map;
  EXPECT_NE(std::string::npos, scene.find(std::string(c.scene) + "}]")) << scene;
}

// The horizontal codes 0, 1 and 3 give left, right and justify, and the vertical codes 1, 2 and 3
// give middle, baseline and bottom. The scene form has no justify here, so code 3 becomes "center"
// there.
const AlignmentCase kAlignments[] = {
    {0, 1, R"("verticalAlignment":"middle","horizontalAlignment":"left",)",
     R"("verticalAlignment":"middle","horizontalAlignment":"left")"},
    {3, 3, R"("verticalAlignment":"bottom","horizontalAlignment":"justify",)",
     R"("verticalAlignment":"bottom","horizontalAlignment":"center")"},
    {1, 2, R"("verticalAlignment":"baseline","horizontalAlignment":"right",)",
     R"("verticalAlignment":"baseline","horizontalAlignment":"right")"},
    // Unknown codes write neither member.
    {7, -4, R"("borderLineSize":null,)", R"("weight":"normal"})"},
};

INSTANTIATE_TEST_SUITE_P(Alignments, TextAlignmentTest, ::testing::ValuesIn(kAlignments));

// Modes 1 and 3 both lead to the scene form. The halo symbol has no fill layer, so the halo keeps
// its size of 2 but gets white at transparency 100, which is fully transparent.
TEST(TextSymbolJSON, WebSceneForm) {
  EXPECT_EQ(R"({"type":"LabelSymbol3D","symbolLayers":[{"type":"Text","size":9.0,)"
            R"("material":{"color":[10,20,30],"transparency":0},)"
            R"("font":{"family":"DejaVu Sans","style":"normal","weight":"normal"},)"
            R"("halo":{"size":2.0,"color":[255,255,255],"transparency":100}}]})",
            Write(Text(R"("haloSize":2,"haloSymbol":{"type":"CIMPolygonSymbol"})"), 3));
  // Without a glyph fill the scene form is refused and nothing is written.
  EXPECT_EQ("{}", Write(R"({"type":"CIMTextSymbol","height":9})", 1, E_FAIL));
}

TEST(TextSymbolJSON, RefusedInputs) {
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(E_POINTER, serializer.QueryJSONTextSymbol(nullptr, false, json));
  EXPECT_EQ(E_POINTER, serializer.QueryJSONTextSymbol(Reference(Text("")), false, nullptr));
  // The reference is valid but holds a polygon symbol, so the error is E_INVALIDARG and not the
  // E_POINTER of a null argument.
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONTextSymbol(Reference(kBlackFill), false, json));
  EXPECT_EQ("{}", ToText(json));
}

TEST(TextSymbolJSON, EmbeddedIsTheSymbolsOwnJSON) {
  JSONSerializerRendix serializer;
  ComPtr<ICIMSymbolReference> reference = Reference(Text(R"("haloSize":1)"));
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONTextSymbol(reference, true, json));
  EXPECT_TRUE(serializer.wroteCIMSymbols);
  ComPtr<IClone> back = FromJSON<IClone>(ToText(json));
  VARIANT_BOOL equal = VARIANT_FALSE;
  ASSERT_TRUE(back);
  // The comparison is with the reference that was passed in, so the embedded JSON has to read back
  // as an equal reference, including the halo size.
  back->IsEqual(reference.As<IClone>(), &equal);
  EXPECT_EQ(VARIANT_TRUE, equal) << ToText(json);
}

}  // namespace
}  // namespace ovra
