/*
 * Checks how JSONSerializerRendix turns CIM symbol references into web JSON: simple fills and
 * markers, pictures, text, scene symbols, style references and embedded CIM. The usual path parses
 * a CIM literal, hands it with an empty JSON object to QueryJSONSymbol, and compares the HRESULT,
 * the "type" member or the whole text. The form written depends on outputMode and the options set
 * before the call, and on the embed and scene arguments. wroteCIMSymbols reports that CIM was
 * embedded and stays set, so tests that expect it to be false need a fresh serializer. The closing
 * tests write the symbols of a sample document and a renderer's alternate symbols.
 */
#include <gtest/gtest.h>

#include <string>

#include <Qzbase/IClone.h>
#include <Qzbase/Variant.h>

#include <Mervel/SymbolReaders.h>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::Reference;
using json_test::StrictJSON;
using json_test::ToText;

// The stroke stands before the fill, so a writer has to pick layers by kind and not by position.
// The fourth colour value runs from 0 to 100 and is written as 0 to 255, so 100 here comes out as
// 255.
const char kPolygon[] = R"({"type":"CIMPolygonSymbol","symbolLayers":[
    {"type":"CIMSolidStroke","enable":true,"width":0.4,"color":{"type":"CIMRGBColor","values":[110,110,110,100]}},
    {"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[200,150,100,100]}}]})";
const char kText[] = R"({"type":"CIMTextSymbol","fontFamilyName":"DejaVu Sans","height":9,
    "symbol":{"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true,
    "color":{"type":"CIMRGBColor","values":[0,0,0,100]}}]}})";

// A missing or null "type" gives an empty string, so a comparison with an expected name fails
// normally instead of building a string from a null pointer.
std::string TypeOf(IJSONObject* json) {
  BString type;
  VARIANT_BOOL found = VARIANT_FALSE;
  json->GetString(BString(L"type"), type.Out(), &found);
  return found && type.c_str() ? ole::ToUtf8(type.c_str()) : std::string();
}

// Compares by value through IClone::IsEqual, so two separate objects with the same content are
// equal. An object without IClone, a failing IsEqual or an answer other than VARIANT_TRUE counts
// as unequal.
bool Equal(IUnknown* a, IUnknown* b) {
  ComPtr<IClone> left = ComPtr<IUnknown>(a).As<IClone>(), right = ComPtr<IUnknown>(b).As<IClone>();
  VARIANT_BOOL equal = VARIANT_FALSE;
  return left && right && SUCCEEDED(left->IsEqual(right, &equal)) && equal == VARIANT_TRUE;
}

TEST(SymbolJSON, NullArguments) {
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(E_POINTER, serializer.QueryJSONSymbol(4, nullptr, json));
  EXPECT_EQ(E_POINTER, serializer.QueryJSONSymbol(4, Reference(kPolygon), nullptr));
  // The same object went into the first call, so this shows that a null reference is refused
  // before any member is written.
  EXPECT_EQ("{}", ToText(json));
}

TEST(SymbolJSON, PolygonAsSimpleFill) {
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONSymbol(4, Reference(kPolygon), json));
  // The comparison is on the exact text, so member order counts as well. The solid fill gives the
  // top-level colour, and the stroke becomes the nested outline with its width of 0.4 unchanged.
  EXPECT_EQ(R"({"type":"ovraSFS","style":"ovraSFSSolid","color":[200,150,100,255],)"
            R"("outline":{"type":"ovraSLS","style":"ovraSLSSolid","color":[110,110,110,255],"width":0.4}})",
            ToText(json));
  EXPECT_FALSE(serializer.wroteCIMSymbols);
}

// A triangle marker has no classic shape: it is drawn as a picture where its size allows; one
// too large for a picture is kept as a circle of its colour at its size, and one too small
// becomes the random marker, whose colour draws nothing.
TEST(SymbolJSON, MarkersOfSizesNoPictureTakes) {
  // The size is pasted in as raw JSON text rather than as a double, which lets a row use an
  // exponent form such as 1e300. All other parts of the marker stay the same, so the size alone
  // decides between the three results.
  auto marker = [](const std::string& size) {
    return R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker","enable":true,"size":)" + size +
           R"(,"frame":{"xmin":0,"ymin":0,"xmax":10,"ymax":10},"markerGraphics":[{"type":"CIMMarkerGraphic",
           "geometry":{"rings":[[[0,0],[5,10],[10,0],[0,0]]]},"symbol":{"type":"CIMPolygonSymbol","symbolLayers":[
           {"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[200,30,40,100]}}]}}]}]})";
  };
  {
    JSONSerializerRendix serializer;
    ComPtr<IJSONObject> json = CreateJSONObject();
    EXPECT_EQ(S_FALSE, serializer.QueryJSONSymbol(1, Reference(marker("0").c_str()), json));  // simplified
    EXPECT_EQ("ovraSMS", TypeOf(json)) << ToText(json);
    // The symbol's own colour, [200,30,40] with alpha 100, would be written as [200,30,40,255].
    // Its absence shows that the replacement marker does not pass for the real one.
    EXPECT_EQ(std::string::npos, ToText(json).find("[200,30,40,255]")) << ToText(json);
  }
  for (const char* size : {"100000", "1e300"}) {
    JSONSerializerRendix serializer;
    ComPtr<IJSONObject> json = CreateJSONObject();
    // Unlike size 0, which returns S_FALSE, the circle fallback counts as full success. 1e300
    // checks that a huge but finite double takes the same path as 100000.
    EXPECT_EQ(S_OK, serializer.QueryJSONSymbol(1, Reference(marker(size).c_str()), json)) << size;
    const std::string text = ToText(json);
    EXPECT_EQ("ovraSMS", TypeOf(json)) << text;
    EXPECT_NE(std::string::npos, text.find(R"("style":"ovraSMSCircle","color":[200,30,40,255])")) << text;
  }
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONSymbol(1, Reference(marker("12").c_str()), json));
  EXPECT_EQ("ovraPMS", TypeOf(json)) << ToText(json);
}

// Mobile maps embed the CIM symbol; read back, it is the document's symbol.
TEST(SymbolJSON, MobileMapEmbedsCIMThatReadsBack) {
  JSONSerializerRendix serializer;
  // Mode 2 is enough to embed: the call below leaves the embed argument at its default and no
  // options are set.
  serializer.outputMode = 2;
  ComPtr<ICIMSymbolReference> reference = Reference(kPolygon);
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONSymbol(1, reference, json));
  EXPECT_TRUE(serializer.wroteCIMSymbols);
  EXPECT_EQ("CIMSymbolReference", TypeOf(json));
  const std::string text = ToText(json);
  EXPECT_TRUE(StrictJSON(text));
  // The text is parsed again and compared as an object, so the check depends on the content
  // surviving the round trip and not on how the members are spelled or ordered.
  ComPtr<ICIMSymbolReference> back = FromJSON<ICIMSymbolReference>(text);
  EXPECT_TRUE(Equal(reference, back)) << text;
  // Later writes do not clear the flag.
  serializer.outputMode = 0;
  // A new object is needed because the first one already holds the embedded reference, whose
  // members would mix with those of the simple fill.
  ComPtr<IJSONObject> plain = CreateJSONObject();
  serializer.QueryJSONSymbol(4, reference, plain);
  EXPECT_EQ("ovraSFS", TypeOf(plain));
  EXPECT_TRUE(serializer.wroteCIMSymbols);
}

TEST(SymbolJSON, TargetVersionIsStamped) {
  JSONSerializerRendix serializer;
  ComPtr<IPropertySet> options = CreateAs<IPropertySet>(CLSID_PropertySet);
  // The version reaches the writer as an option, so SetOptions has to run before the symbol is
  // written. With outputMode left alone, the final true of the call is what asks for the embedded
  // form that carries "version".
  options->SetProperty(BString(L"TARGETCIMVERSION"), Variant(L"2.9.0"));
  serializer.SetOptions(options);
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONSymbol(4, Reference(kPolygon), json, true));
  BString version;
  VARIANT_BOOL found = VARIANT_FALSE;
  json->GetString(BString(L"version"), version.Out(), &found);
  // This has to stop the test on failure: without the member, c_str() could be null, and comparing
  // a std::wstring with a null pointer is undefined.
  ASSERT_TRUE(found);
  EXPECT_EQ(std::wstring(L"2.9.0"), version.c_str());
  EXPECT_TRUE(StrictJSON(ToText(json)));
}

// One combination of the switches that compete over the form. outputMode and writeCIMSymbols are
// set on the serializer beforehand, while embed and scene go in as call arguments. The expected
// type also fixes the expected wroteCIMSymbols, which must be true exactly when the type is
// CIMSymbolReference.
struct EmbedCase {
  const char* symbol;
  LONG outputMode;
  bool writeCIMSymbols, embed, scene;
  const char* type;  // "type" written
};

class SymbolEmbedTest : public ::testing::TestWithParam<EmbedCase> {};

TEST_P(SymbolEmbedTest, FormChosen) {
  const EmbedCase& c = GetParam();
  JSONSerializerRendix serializer;
  serializer.outputMode = c.outputMode;
  // Rows without the switch skip SetOptions entirely, so they also cover a serializer that was
  // given no options.
  if (c.writeCIMSymbols) {
    ComPtr<IPropertySet> options = CreateAs<IPropertySet>(CLSID_PropertySet);
    // The Variant is filled by hand as a VT_BOOL. Its true value is VARIANT_TRUE, which is -1 and
    // not the 1 of a C++ bool.
    Variant on;
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    options->SetProperty(BString(L"WriteCIMSybolsToWebmaps"), on);
    serializer.SetOptions(options);
  }
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONSymbol(4, Reference(c.symbol), json, c.embed, false, c.scene));
  EXPECT_EQ(c.type, TypeOf(json));
  EXPECT_EQ(std::string(c.type) == "CIMSymbolReference", serializer.wroteCIMSymbols);
}

// The rows fix an order of precedence. The embed argument wins even for a scene, as in the last
// row. Next, a scene ignores both mode 2 and the switch and gives PolygonSymbol3D. Outside scenes,
// mode 2 embeds polygon and text symbols alike, while the switch embeds the polygon but leaves
// text as ovraTS.
const EmbedCase kEmbedCases[] = {
    {kPolygon, 0, false, false, false, "ovraSFS"},
    {kPolygon, 0, true, false, false, "CIMSymbolReference"},
    {kText, 0, true, false, false, "ovraTS"},  // text symbols keep their web form
    {kText, 2, false, false, false, "CIMSymbolReference"},
    {kPolygon, 2, false, false, true, "PolygonSymbol3D"},  // a scene: only the caller's flag embeds
    {kPolygon, 0, true, false, true, "PolygonSymbol3D"},
    {kPolygon, 0, false, true, true, "CIMSymbolReference"},
};

INSTANTIATE_TEST_SUITE_P(Forms, SymbolEmbedTest, ::testing::ValuesIn(kEmbedCases));

// style and name are placed between JSON quotes as they are, so a row must already carry the JSON
// escapes its text needs.
struct StyleCase {
  const char* style;
  const char* name;
  const char* json;  // expected output
};

class StyleReferenceTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(StyleReferenceTest, SceneStyleReference) {
  const StyleCase& c = GetParam();
  // The reference holds a style path, a symbol name and a full symbol together. This lets one
  // set-up show both results: a style reference when the name is present, and the polygon itself
  // when the name is empty.
  std::string reference = std::string(R"({"type":"CIMSymbolReference","stylePath":")") + c.style +
                          R"(","symbolName":")" + c.name + R"(","symbol":)" + kPolygon + "}";
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONSymbol(4, FromJSON<ICIMSymbolReference>(reference), json, false, false, true));
  EXPECT_EQ(c.json, ToText(json));
}

// A path goes to styleUrl when it is a web address or a relative path, and "my./style" does so
// although its "./" is not at the start; other paths go to styleName. For the two tree styles the
// name "Default" becomes "Other" in whatever letter case, and the lower-case row shows that the
// style name is matched without case too, yet written as given. "Oak" passes through unchanged.
const StyleCase kStyles[] = {
    {"OvraThematicTreesStyle", "DEFAULT",
     R"({"type":"styleSymbolReference","styleName":"OvraThematicTreesStyle","name":"Other"})"},
    {"ovrarealistictreesstyle", "Default",
     R"({"type":"styleSymbolReference","styleName":"ovrarealistictreesstyle","name":"Other"})"},
    {"OvraThematicTreesStyle", "Oak", R"({"type":"styleSymbolReference","styleName":"OvraThematicTreesStyle","name":"Oak"})"},
    {"./styles/trees", "Oak", R"({"type":"styleSymbolReference","styleUrl":"./styles/trees","name":"Oak"})"},
    {"my./style", "Oak", R"({"type":"styleSymbolReference","styleUrl":"my./style","name":"Oak"})"},
    {"https://example.invalid/style", "Oak",
     R"({"type":"styleSymbolReference","styleUrl":"https://example.invalid/style","name":"Oak"})"},
    // Texts that look like JSON stay texts.
    {"Trees\\\"}, {\\\"x", "n", R"({"type":"styleSymbolReference","styleName":"Trees\"}, {\"x","name":"n"})"},
    // Without a symbol name the symbol is written as a scene symbol of its own.
    {"OvraThematicTreesStyle", "",
     R"({"type":"PolygonSymbol3D","symbolLayers":[{"material":{"color":[200,150,100],"transparency":0},)"
     R"("pattern":{"type":"style","style":"solid"},"type":"Fill","outline":{"size":0.4,"color":[110,110,110],"transparency":0}}]})"},
};

INSTANTIATE_TEST_SUITE_P(Styles, StyleReferenceTest, ::testing::ValuesIn(kStyles));

// Gives the text of an array member, or an empty string when the member is missing, so an absent
// colour shows up as a mismatch with the expected array.
std::string MemberText(IJSONObject* json, const wchar_t* name) {
  ComPtr<IJSONArray> array;
  VARIANT_BOOL found = VARIANT_FALSE;
  json->GetArray(BString(name), array.GetAddressOf(), &found);
  return found ? ToText(array) : std::string();
}

// A null reference gives a null symbol, so callers can chain this without a check of their own.
ComPtr<ICIMSymbol> SymbolOf(ICIMSymbolReference* reference) {
  ComPtr<ICIMSymbol> symbol;
  if (reference) reference->get_Symbol(symbol.GetAddressOf());
  return symbol;
}

// The sample's symbols as web symbols: strict JSON in the document's colours, and the
// document unchanged by the writing.
TEST(SymbolJSON, SampleDocumentSymbols) {
  ComPtr<ICIMMapDocument> document = json_test::SampleDocument();
  ASSERT_TRUE(document);
  ComPtr<IClone> before;
  // The copy has to be taken before the first write. It is the baseline for the comparison at the
  // end, which would prove nothing if the document were compared with itself.
  ASSERT_EQ(S_OK, document.As<IClone>()->Clone(before.GetAddressOf()));
  // One serializer handles markers, fills and labels in turn, so state left over from one symbol
  // would show in the next.
  JSONSerializerRendix serializer;
  // SUCCEEDED also accepts S_FALSE, the result for a simplified symbol, so what is checked
  // strictly is the type, the colour and the syntax.
  auto write = [&](LONG geometry, ICIMSymbolReference* reference, const char* type, const std::string& color) {
    ComPtr<IJSONObject> json = CreateJSONObject();
    EXPECT_TRUE(SUCCEEDED(serializer.QueryJSONSymbol(geometry, reference, json)));
    EXPECT_EQ(type, TypeOf(json));
    EXPECT_EQ(color, MemberText(json, L"color"));
    EXPECT_TRUE(StrictJSON(ToText(json)));
  };

  auto cities = json_test::SampleLayer(document, L"Cities").As<ICIMGeoFeatureLayerDefinition>();
  ASSERT_TRUE(cities);
  ComPtr<ICIMRenderer> renderer;
  cities->get_Renderer(renderer.GetAddressOf());
  ComPtr<ICIMSymbolReference> marker;
  renderer.As<ICIMSimpleRenderer>()->get_Symbol(marker.GetAddressOf());
  // The expected colour is computed from the same document instead of being a fixed number, so the
  // check holds when the sample's marker colour changes.
  write(1, marker, "ovraSMS", ToText(QueryJSONColor(Kesh::GetSymbolColor(SymbolOf(marker), false, false, false, false), true)));

  auto countries = json_test::SampleLayer(document, L"Countries").As<ICIMGeoFeatureLayerDefinition>();
  ASSERT_TRUE(countries);
  // Releases the Cities renderer first, so that the getter does not overwrite a pointer that still
  // holds a reference.
  renderer = nullptr;
  countries->get_Renderer(renderer.GetAddressOf());
  ComPtr<IArrayOfCIMUniqueValueGroup> groups;
  renderer.As<ICIMUniqueValueRenderer>()->get_Groups(groups.GetAddressOf());
  ASSERT_TRUE(groups);
  ComPtr<ICIMUniqueValueGroup> group;
  groups->get_Item(0, group.GetAddressOf());
  ComPtr<IArrayOfCIMUniqueValueClass> classes;
  group->get_Classes(classes.GetAddressOf());
  LONG count = 0;
  classes->get_Count(&count);
  // Without this, an empty class list would skip the loop and the test would pass with no fill
  // checked.
  EXPECT_LT(0, count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMUniqueValueClass> valueClass;
    ComPtr<ICIMSymbolReference> fill;
    classes->get_Item(i, valueClass.GetAddressOf());
    valueClass->get_Symbol(fill.GetAddressOf());
    write(4, fill, "ovraSFS", ToText(QueryJSONColor(FindFirstFillColor(SymbolOf(fill)), true)));
  }

  // The array holds raw pointers; cities and countries own the layers and have to outlive the
  // loop.
  for (auto* layer : {cities.get(), countries.get()}) {
    ComPtr<IArrayOfCIMLabelClass> labels;
    layer->get_LabelClasses(labels.GetAddressOf());
    ASSERT_TRUE(labels);
    LONG n = 0;
    labels->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<ICIMLabelClass> label;
      ComPtr<ICIMSymbolReference> text;
      labels->get_Item(i, label.GetAddressOf());
      label->get_TextSymbol(text.GetAddressOf());
      // Label colours are compared with fixed opaque black, so unlike the marker and fill checks
      // this one ties the sample's label classes to that colour.
      write(1, text, "ovraTS", "[0,0,0,255]");
    }
  }
  VARIANT_BOOL equal = VARIANT_FALSE;
  // Runs after the last write, so a change made by any of the marker, fill or label writes is
  // caught here.
  EXPECT_EQ(S_OK, before->IsEqual(document.As<IClone>(), &equal));
  EXPECT_EQ(VARIANT_TRUE, equal);
}

TEST(SymbolJSON, AlternateSymbols) {
  auto renderer = FromJSON<ICIMSimpleRenderer>(std::string(R"({"type":"CIMSimpleRenderer","alternateSymbols":[)") +
                                               R"({"type":"CIMSymbolReference","symbol":)" + kPolygon + "}]}");
  ASSERT_TRUE(renderer);
  ComPtr<IArrayOfCIMSymbolReference> list;
  renderer->get_AlternateSymbols(list.GetAddressOf());
  ASSERT_TRUE(list);
  JSONSerializerRendix serializer;
  // Refusal is a null array rather than an empty one. A null list, CIM output turned off and a
  // scene request each lead to it.
  EXPECT_FALSE(serializer.QueryJSONAlternateSymbols(nullptr, 4, true, false, false));
  EXPECT_FALSE(serializer.QueryJSONAlternateSymbols(list, 4, false, false, false));  // CIM symbols off
  EXPECT_FALSE(serializer.QueryJSONAlternateSymbols(list, 4, true, true, false));    // scene symbols
  ComPtr<IJSONArray> written = serializer.QueryJSONAlternateSymbols(list, 4, true, false, false);
  ASSERT_TRUE(written);
  LONG count = 0;
  written->GetCount(&count);
  EXPECT_EQ(1, count);
  EXPECT_TRUE(StrictJSON(ToText(written)));
  // The write-CIM-symbols switch alone asks for them too.
  ComPtr<IPropertySet> options = CreateAs<IPropertySet>(CLSID_PropertySet);
  Variant on;
  on.vt = VT_BOOL;
  on.boolVal = VARIANT_TRUE;
  options->SetProperty(BString(L"WriteCIMSybolsToWebmaps"), on);
  // A second serializer carries the option. The first one has none, which is what makes its
  // refusal with the third argument false meaningful.
  JSONSerializerRendix switched;
  switched.SetOptions(options);
  // These are the same arguments that gave null above; the option is the one difference, and now
  // the array is written.
  written = switched.QueryJSONAlternateSymbols(list, 4, false, false, false);
  ASSERT_TRUE(written);
  ComPtr<IJSONObject> first;
  VARIANT_BOOL found = VARIANT_FALSE;
  written->GetObject(0, first.GetAddressOf(), &found);
  ASSERT_TRUE(first);
  EXPECT_EQ("CIMSymbolReference", TypeOf(first));
}

}  // namespace
}  // namespace ovra
