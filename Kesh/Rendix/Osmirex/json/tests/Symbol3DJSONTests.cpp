// Web scene symbols: the 3D dispatch and the line, polygon, extrusion and mesh writers,
// and the sample document's symbols against their golden texts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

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

std::string Stroke(const std::string& color, double width, const std::string& extra = "") {
  return R"({"type":"CIMSolidStroke","enable":true,"width":)" + std::to_string(width) + R"(,"color":)" + RGB(color) +
         extra + "}";
}
// The colour is red, green, blue and opacity in percent. The writers turn opacity into
// transparency: 100 is expected as 0, and 50 as 50.
std::string Fill(const std::string& color) { return R"({"type":"CIMSolidFill","enable":true,"color":)" + RGB(color) + "}"; }
// Layers are given as JSON objects joined by commas, without one at the end; an empty string makes
// an empty layer list. Extra is for members of the symbol itself, such as volumetricPath, and
// begins with a comma.
std::string Symbol(const char* type, const std::string& layers, const std::string& extra = "") {
  return std::string(R"({"type":")") + type + R"(","symbolLayers":[)" + layers + "]" + extra + "}";
}
// Only the rotation varies, since it selects the pattern style: one hatch at 90 is expected as
// "vertical", and hatches at 45 and 135 together as "diagonal-cross".
std::string Hatch(double rotation) {
  return R"({"type":"CIMHatchFill","enable":true,"rotation":)" + std::to_string(rotation) +
         R"(,"separation":5,"lineSymbol":)" + Symbol("CIMLineSymbol", Stroke("0,0,0,100", 1)) + "}";
}

// Line ends at the end of the file are dropped because the serializer's text has none, while a
// golden file may have been saved with one. A file that cannot be opened reads as an empty string,
// so the comparison fails instead of being skipped.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

struct WriteCase {
  const char* name;
  // Picks the writer: 3 goes to lines, 4 and 9 to polygons, and 0 lets the symbol's own type
  // decide. Type 13 has no 3D writer for the polygon symbol. Mesh symbols are written as meshes
  // whatever the number is.
  LONG geometry;
  std::string symbol;
  // Sends a polygon symbol to the extrusion writer instead of the flat one; the same symbol then
  // gives an "Extrude" layer in place of "Fill".
  bool extrude;
  HRESULT hr;
  // The complete text, compared character for character. Refused symbols expect "{}", meaning that
  // the writer must not leave a half-filled object behind.
  std::string json;
};

class Symbol3DTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(Symbol3DTest, WrittenAsExpected) {
  const WriteCase& c = GetParam();
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> json = CreateJSONObject();
  // Checked first so that a mistake in a case's JSON shows up as such and not as a writer's
  // failure.
  ComPtr<ICIMSymbolReference> reference = Reference(c.symbol);
  ASSERT_TRUE(reference) << c.symbol;
  EXPECT_EQ(c.hr, serializer.QueryJSONSymbol3D(c.geometry, reference, json, c.extrude));
  const std::string text = ToText(json);
  EXPECT_EQ(c.json, text);
  EXPECT_TRUE(StrictJSON(text));
}

// The stroke comes first in the symbol, yet the fill becomes the material and the stroke the
// outline. This constant, its expected text and kMesh must stay above kCases: constants in one
// source file are initialised from top to bottom, and the table copies their contents.
const std::string kRedFill = Symbol("CIMPolygonSymbol", Stroke("110,110,110,100", 0.4) + "," + Fill("255,0,0,100"));
const std::string kRedFillJSON =
    R"({"type":"PolygonSymbol3D","symbolLayers":[{"material":{"color":[255,0,0],"transparency":0},)"
    R"("pattern":{"type":"style","style":"solid"},"type":"Fill","outline":{"size":0.4,"color":[110,110,110],"transparency":0}}]})";
// Mix mode 1 is expected as "replace". Other rows cover 0 as "tint", an unset mode as "multiply",
// and 7, for which the member is left out. With no colour in the material, the output is white at
// transparency 100.
const std::string kMesh = Symbol("CIMMeshSymbol", R"({"type":"CIMMaterialSymbolLayer","colorMixMode":1})");

// Numbers worth knowing before changing a row: a strip of width 4 has the fixed height 1.0, while
// a wall turns its width 5 into height 5.0 with width 0.0. Join style 5 writes no join member, and
// a tube of size 0 gets size 2.0. A line stroke without colour becomes opaque black, but an
// extrusion without colour becomes white at transparency 100. With two solid strokes the first
// one, blue and 2 wide, makes the edges; a picture stroke makes none.
const WriteCase kCases[] = {
    // Lines: flat lines, tubes, strips and walls with their joins and caps.
    {"line", 3, Symbol("CIMLineSymbol", Stroke("255,0,0,100", 3)), false, S_OK,
     R"({"type":"LineSymbol3D","symbolLayers":[{"type":"Line","material":{"color":[255,0,0],"transparency":0},"size":3.0}]})"},
    {"strip", 3,
     Symbol("CIMLineSymbol", Stroke("0,0,255,50", 4, R"(,"lineStyle3D":1,"joinStyle":2,"capStyle":0)"), R"(,"volumetricPath":true)"),
     false, S_OK,
     R"({"type":"LineSymbol3D","symbolLayers":[{"width":4.0,"height":1.0,"anchor":"center","profile":"quad","join":"miter",)"
     R"("cap":"butt","type":"Path","material":{"color":[0,0,255],"transparency":50}}]})"},
    {"wall", 3,
     Symbol("CIMLineSymbol", Stroke("0,0,255,100", 5, R"(,"lineStyle3D":2,"joinStyle":5)"), R"(,"volumetricPath":true)"),
     false, S_OK,
     R"({"type":"LineSymbol3D","symbolLayers":[{"height":5.0,"width":0.0,"anchor":"bottom","profile":"quad","cap":"round",)"
     R"("type":"Path","material":{"color":[0,0,255],"transparency":0}}]})"},
    {"tube of size 0", 3, Symbol("CIMLineSymbol", Stroke("1,2,3,100", 0), R"(,"volumetricPath":true)"), false, S_OK,
     R"({"type":"LineSymbol3D","symbolLayers":[{"size":2.0,"profile":"circle","join":"round","cap":"round","type":"Path",)"
     R"("material":{"color":[1,2,3],"transparency":0}}]})"},
    {"line without colour", 3, Symbol("CIMLineSymbol", R"({"type":"CIMSolidStroke","enable":true,"width":1})"), false, S_OK,
     R"({"type":"LineSymbol3D","symbolLayers":[{"type":"Line","material":{"color":[0,0,0],"transparency":0},"size":1.0}]})"},
    {"polygon as line, no colour", 3, Symbol("CIMPolygonSymbol", ""), false, S_OK,
     R"({"type":"LineSymbol3D","symbolLayers":[]})"},
    // Flat polygons: material, hatch patterns and outline; multipatches too.
    {"fill", 4, kRedFill, false, S_OK, kRedFillJSON},
    {"fill of a multipatch", 9, kRedFill, false, S_OK, kRedFillJSON},
    {"geometry from the symbol", 0, kRedFill, false, S_OK, kRedFillJSON},
    {"hatch", 4, Symbol("CIMPolygonSymbol", Stroke("0,0,0,100", 1) + "," + Hatch(90)), false, S_OK,
     R"({"type":"PolygonSymbol3D","symbolLayers":[{"material":{"color":[0,0,0],"transparency":0},)"
     R"("pattern":{"type":"style","style":"vertical"},"type":"Fill","outline":{"size":1.0,"color":[0,0,0],"transparency":0}}]})"},
    {"diagonal cross", 4, Symbol("CIMPolygonSymbol", Stroke("0,0,0,100", 1) + "," + Hatch(45) + "," + Hatch(135)), false,
     S_OK,
     R"({"type":"PolygonSymbol3D","symbolLayers":[{"material":{"color":[0,0,0],"transparency":0},)"
     R"("pattern":{"type":"style","style":"diagonal-cross"},"type":"Fill","outline":{"size":1.0,"color":[0,0,0],"transparency":0}}]})"},
    // Extrusions: the symbol's colour, edges of the first solid stroke.
    {"extrusion", 4, Symbol("CIMPolygonSymbol", Fill("255,0,0,100")), true, S_OK,
     R"({"type":"PolygonSymbol3D","symbolLayers":[{"type":"Extrude","size":0.0,"material":{"color":[255,0,0],"transparency":0}}]})"},
    {"extrusion with edges", 9,
     Symbol("CIMPolygonSymbol", Stroke("0,0,255,100", 2) + "," + Stroke("0,255,0,100", 3) + "," + Fill("255,0,0,100")), true,
     S_OK,
     R"({"type":"PolygonSymbol3D","symbolLayers":[{"type":"Extrude","size":0.0,"material":{"color":[255,0,0],"transparency":0},)"
     R"("edges":{"type":"solid","color":[0,0,255],"transparency":0,"size":2.0,"extensionLength":0}}]})"},
    {"extrusion without colour", 4, Symbol("CIMPolygonSymbol", ""), true, S_OK,
     R"({"type":"PolygonSymbol3D","symbolLayers":[{"type":"Extrude","size":0.0,"material":{"color":[255,255,255],"transparency":100}}]})"},
    {"extrusion, picture stroke", 4,
     Symbol("CIMPolygonSymbol", R"({"type":"CIMPictureStroke","enable":true,"width":2},)" + Fill("255,0,0,100")), true, S_OK,
     R"({"type":"PolygonSymbol3D","symbolLayers":[{"type":"Extrude","size":0.0,"material":{"color":[255,0,0],"transparency":0}}]})"},
    // Meshes whatever the geometry; their mix modes and edges.
    {"mesh at a point", 1, kMesh, false, S_OK,
     R"({"type":"MeshSymbol3D","symbolLayers":[{"type":"Fill","material":{"color":[255,255,255],"transparency":100,)"
     R"("colorMixMode":"replace"}}]})"},
    {"mesh, unknown mode, edges", 9,
     Symbol("CIMMeshSymbol", R"({"type":"CIMMaterialSymbolLayer","colorMixMode":7},{"type":"CIMEdgeSymbolLayer","color":)" +
                                 RGB("10,20,30,100") + "}"),
     false, S_OK,
     R"({"type":"MeshSymbol3D","symbolLayers":[{"type":"Fill","material":{"color":[255,255,255],"transparency":100},)"
     R"("edges":{"type":"solid","color":[10,20,30],"size":1.0,"transparency":0,"extensionLength":0}}]})"},
    {"mesh, mode unset", 0, Symbol("CIMMeshSymbol", R"({"type":"CIMMaterialSymbolLayer"})"), false, S_OK,
     R"({"type":"MeshSymbol3D","symbolLayers":[{"type":"Fill","material":{"color":[255,255,255],"transparency":100,)"
     R"("colorMixMode":"multiply"}}]})"},
    {"mesh, coloured material", 9,
     Symbol("CIMMeshSymbol", R"({"type":"CIMMaterialSymbolLayer","colorMixMode":0,"color":)" + RGB("0,128,64,50") + "}"),
     false, S_OK,
     R"({"type":"MeshSymbol3D","symbolLayers":[{"type":"Fill","material":{"color":[0,128,64],"transparency":50,)"
     R"("colorMixMode":"tint"}}]})"},
    {"mesh without material", 9, Symbol("CIMMeshSymbol", R"({"type":"CIMEdgeSymbolLayer"})"), false, E_INVALIDARG, "{}"},
    // No writer for lines of type 13 or a null geometry of an unknown kind.
    {"line geometry", 13, kRedFill, false, E_FAIL, "{}"},
    {"text symbol", 0, R"({"type":"CIMTextSymbol"})", false, E_FAIL, "{}"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Symbol3DTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                           // googletest takes only letters, digits and underscores in test names,
                           // so "tube of size 0" becomes tube_of_size_0. Two case names must also
                           // differ after this replacement, because duplicate test names are
                           // rejected.
                           std::string name;
                           for (char ch : std::string(info.param.name)) name += std::isalnum(ch) ? ch : '_';
                           return name;
                         });

TEST(Symbol3DJSON, WritersRefuseMissingInputs) {
  JSONSerializerRendix serializer;
  // One object is shared by the calls that get an output, so the last check shows that none of the
  // refusals wrote into it.
  ComPtr<IJSONObject> json = CreateJSONObject();
  ComPtr<ICIMSymbolReference> reference = Reference(kRedFill);
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONLineSymbol3D(nullptr, json));
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONPolygonSymbol3D(reference, 4, nullptr));
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONExtrudedPolygonSymbol3D(nullptr, json));
  // The reference itself is valid, but it holds a polygon symbol, and this writer does not fall
  // back to another form.
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONMeshSymbol3D(reference, json));  // no mesh symbol
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONPointSymbol3D(reference, nullptr));
  EXPECT_EQ("{}", ToText(json));
}

// The symbol entry: scene symbols through the 3D writers, others in 2D, and a symbol no
// 3D writer takes in its 2D form.
TEST(Symbol3DJSON, SceneSymbolsThroughTheSymbolEntry) {
  JSONSerializerRendix serializer;
  ComPtr<ICIMSymbolReference> reference = Reference(kRedFill);
  ComPtr<IJSONObject> scene = CreateJSONObject(), flat = CreateJSONObject(), extruded = CreateJSONObject(),
                      fallback = CreateJSONObject();
  // The sixth argument asks for scene symbols and the eighth for extrusion. Left at their
  // defaults, as in the flat call below, they give the 2D "ovraSFS" form.
  EXPECT_EQ(S_OK, serializer.QueryJSONSymbol(4, reference, scene, false, false, true));
  EXPECT_EQ(kRedFillJSON, ToText(scene));
  EXPECT_EQ(S_OK, serializer.QueryJSONSymbol(4, reference, extruded, false, false, true, false, true));
  EXPECT_NE(std::string::npos, ToText(extruded).find(R"("type":"Extrude")"));
  EXPECT_EQ(S_OK, serializer.QueryJSONSymbol(4, reference, flat));
  EXPECT_NE(std::string::npos, ToText(flat).find(R"("type":"ovraSFS")"));
  // Geometry 13 has no 3D writer for this symbol: QueryJSONSymbol3D answers E_FAIL for it in the
  // case table. The scene request must therefore end with the same code and text as the plain
  // request, so the two are compared with each other, not with fixed values.
  ComPtr<IJSONObject> classic = CreateJSONObject();
  EXPECT_EQ(serializer.QueryJSONSymbol(13, reference, classic),
            serializer.QueryJSONSymbol(13, reference, fallback, false, false, true));
  EXPECT_EQ(ToText(classic), ToText(fallback));
}

// Returns an empty pointer when the item cannot be read; the caller's S_OK check then reports the
// index.
ComPtr<ICIMSymbolReference> ClassSymbol(IArrayOfCIMUniqueValueClass* classes, LONG index) {
  ComPtr<ICIMUniqueValueClass> valueClass;
  ComPtr<ICIMSymbolReference> symbol;
  if (SUCCEEDED(classes->get_Item(index, valueClass.GetAddressOf())) && valueClass)
    valueClass->get_Symbol(symbol.GetAddressOf());
  return symbol;
}

// The sample's symbols as scene symbols equal their golden texts, and the document is
// not changed by the writing.
TEST(Symbol3DJSON, SampleDocumentSceneSymbols) {
  ComPtr<ICIMMapDocument> document = json_test::SampleDocument();
  ASSERT_TRUE(document);
  ComPtr<IClone> before;
  // The copy has to be taken before anything is written, because it is what the document is
  // compared with at the end.
  ASSERT_EQ(S_OK, document.As<IClone>()->Clone(before.GetAddressOf()));
  JSONSerializerRendix serializer;
  const std::filesystem::path golden = test::SourceDir() / "Kesh/Rendix/Osmirex/json/tests/golden";

  auto cities = json_test::SampleLayer(document, L"Cities").As<ICIMGeoFeatureLayerDefinition>();
  ASSERT_TRUE(cities);
  ComPtr<ICIMRenderer> renderer;
  cities->get_Renderer(renderer.GetAddressOf());
  ComPtr<ICIMSymbolReference> marker;
  renderer.As<ICIMSimpleRenderer>()->get_Symbol(marker.GetAddressOf());
  ComPtr<IJSONObject> city = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONSymbol(1, marker, city, false, false, true));
  EXPECT_TRUE(StrictJSON(ToText(city)));
  EXPECT_EQ(ReadFile(golden / "cities-symbol3d.json"), ToText(city));

  auto countries = json_test::SampleLayer(document, L"Countries").As<ICIMGeoFeatureLayerDefinition>();
  ASSERT_TRUE(countries);
  // Emptied before the pointer is used as an output again, so that the reference to the Cities
  // renderer is given back and not overwritten.
  renderer = nullptr;
  countries->get_Renderer(renderer.GetAddressOf());
  auto uniqueValues = renderer.As<ICIMUniqueValueRenderer>();
  ASSERT_TRUE(uniqueValues);
  ComPtr<IArrayOfCIMUniqueValueGroup> groups;
  uniqueValues->get_Groups(groups.GetAddressOf());
  ComPtr<ICIMUniqueValueGroup> group;
  // Only the first group is read, so the golden text covers its classes and the default symbol.
  ASSERT_TRUE(groups && SUCCEEDED(groups->get_Item(0, group.GetAddressOf())) && group);
  ComPtr<IArrayOfCIMUniqueValueClass> classes;
  group->get_Classes(classes.GetAddressOf());
  ASSERT_TRUE(classes);
  LONG count = 0;
  classes->get_Count(&count);
  ASSERT_LT(0, count);
  ComPtr<IJSONArray> all = CreateJSONArray();
  ComPtr<ICIMSymbolReference> defaultSymbol;
  uniqueValues->get_DefaultSymbol(defaultSymbol.GetAddressOf());
  // Runs one step past the classes: with three classes, indexes 0 to 2 are theirs and 3 stands for
  // the default symbol. The golden array therefore has count + 1 entries, the default one last.
  for (LONG i = 0; i <= count; ++i) {
    ComPtr<ICIMSymbolReference> fill = i < count ? ClassSymbol(classes, i) : defaultSymbol;
    ComPtr<IJSONObject> json = CreateJSONObject();
    EXPECT_EQ(S_OK, serializer.QueryJSONSymbol(4, fill, json, false, false, true)) << i;
    // Added even if the write failed, so later entries keep their positions in the comparison with
    // the golden text.
    all->AddObject(json);
  }
  EXPECT_TRUE(StrictJSON(ToText(all)));
  EXPECT_EQ(ReadFile(golden / "countries-symbol3d.json"), ToText(all));

  // Starts as false so that a comparison that never sets it cannot pass as equal.
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(S_OK, before->IsEqual(document.As<IClone>(), &equal));
  EXPECT_EQ(VARIANT_TRUE, equal);
}

}  // namespace
}  // namespace ovra
