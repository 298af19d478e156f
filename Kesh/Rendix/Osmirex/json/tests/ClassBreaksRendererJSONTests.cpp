// Class breaks and proportional symbol renderers, the renderer field check and the
// proportional size variable.
#include <gtest/gtest.h>

#include "JSONWriterTestSupport.h"
#include "RendererTestTables.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::Join;
using json_test::Layer;
using json_test::StrictJSON;
using json_test::Table;
using json_test::ToText;

// Only the red value varies, so a symbol found in the output can be traced back to the break it
// came from.
std::string Fill(int red) {
  return R"({"type":"CIMSymbolReference","symbol":{"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill",)"
         R"("enable":true,"color":{"type":"CIMRGBColor","values":[)" + std::to_string(red) + R"(,0,0,100]}}]}})";
}
// The web form of Fill(red). Unlike the chart fills, a polygon symbol without a stroke has its
// outline written as null.
std::string FillJSON(int red) {
  return R"({"type":"ovraSFS","style":"ovraSFSSolid","color":[)" + std::to_string(red) + R"(,0,0,255],"outline":null})";
}
// `std::to_string` writes six decimals, so 10 goes in as 10.000000 and is expected back as 10.0.
// The label is pasted in without escaping and must not contain quotes or backslashes.
std::string Break(int red, double upper, const char* label) {
  return R"({"type":"CIMClassBreak","upperBound":)" + std::to_string(upper) + R"(,"label":")" + label +
         R"(","symbol":)" + Fill(red) + "}";
}

// A layer over a single table with no join, so field names need no treatment.
ComPtr<IUnknown> PlainLayer() { return Layer(Table(L"cities", {L"pop", L"area"})); }

// What one run of the writer leaves behind. `unsupported` starts at 0, so a 1 in it can only have
// been set by the writer.
struct Result {
  HRESULT hr;
  unsigned char unsupported = 0;
  std::string text;
};

// Runs the class breaks writer with a new serializer and a new output object, so no state carries
// over between cases. `members` begins with a comma, as it follows the type. A null `data` is
// replaced by PlainLayer(), so this helper cannot pass a null layer on; the Refusals test calls
// the writer directly for that.
Result ClassBreaks(const std::string& members, LONG geometry = 4, IUnknown* data = nullptr, bool unqualify = false) {
  auto renderer = FromJSON<ICIMRenderer>(R"({"type":"CIMClassBreaksRenderer")" + members + "}");
  ComPtr<IUnknown> layer = data ? ComPtr<IUnknown>(data) : PlainLayer();
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> out = CreateJSONObject();
  Result r;
  r.hr = serializer.QueryJSONClassBreaksRenderer(geometry, layer, nullptr, renderer, out, &r.unsupported, false, false,
                                                 unqualify, false, false);
  r.text = ToText(out);
  // Checked on each run, also after a refusal, so a renderer given up halfway must not leave
  // broken JSON either.
  EXPECT_TRUE(StrictJSON(r.text));
  return r;
}

// With classBreakType 2 the break's own bound of 100 and its label are dropped, and one class
// spans the whole signed 64-bit range, from -2^63 to 2^63 - 1. The classification method is not
// written either, although the renderer has one.
TEST(ClassBreaksRendererJSON, UnclassedColorUsesOpenBounds) {
  Result r = ClassBreaks(R"(,"field":"pop","classBreakType":2,"classificationMethod":4,"showInAscendingOrder":true,)"
                         R"("breaks":[)" + Break(9, 100, "all") + "]");
  EXPECT_EQ(S_OK, r.hr);
  EXPECT_EQ(R"({"type":"classBreaks","field":"pop","minValue":-9223372036854775808,"classBreakInfos":[{"symbol":)" +
                FillJSON(9) + R"(,"classMaxValue":9223372036854775807}],"legendOptions":{"order":"ascendingValues"}})",
            r.text);
}

// The method is written at the top level for all four cases, but methods 2 and 0 must stay out of
// the authoring info, while 4 and 9 appear in both places.
TEST(ClassBreaksRendererJSON, ClassificationMethods) {
  const std::tuple<int, const char*, bool> cases[] = {
      {2, "ovraClassifyGeometricalInterval", false}, {0, "ovraClassifyDefinedInterval", false},
      {4, "ovraClassifyNaturalBreaks", true},        {9, "ovraClassifyManual", true}};
  for (const auto& [method, text, inAuthoring] : cases) {
    Result r = ClassBreaks(R"(,"field":"pop","classBreakType":0,"classificationMethod":)" + std::to_string(method));
    // The search text starts at the `field` member, so the copy of the method inside the authoring
    // info, which follows a `type` member, cannot satisfy it.
    EXPECT_NE(std::string::npos, r.text.find(std::string(R"("field":"pop","classificationMethod":")") + text)) << r.text;
    EXPECT_EQ(inAuthoring, r.text.find(std::string(R"({"type":"classedColor","classificationMethod":")") + text) !=
                               std::string::npos)
        << r.text;
  }
}

// Without showInAscendingOrder the order is descending. Bounds and labels stay in rising order and
// only the symbols change places: the class up to 10, labelled a, gets the red 3 of the last
// break, the middle one keeps 2, and the class up to 30 gets 1. The renderer names no
// classification method, and ovraClassifyManual is written.
TEST(ClassBreaksRendererJSON, DescendingBreaksSwapSymbols) {
  Result r = ClassBreaks(R"(,"field":"pop","classBreakType":1,"minimumBreak":1,"breaks":[)" + Break(1, 10, "a") + "," +
                         Break(2, 20, "b") + "," + Break(3, 30, "c") + "]");
  EXPECT_EQ(R"({"type":"classBreaks","authoringInfo":{"type":"classedSize","classificationMethod":"ovraClassifyManual"},)"
            R"("field":"pop","classificationMethod":"ovraClassifyManual","minValue":1.0,"classBreakInfos":[{"symbol":)" +
                FillJSON(3) + R"(,"classMaxValue":10.0,"label":"a"},{"symbol":)" + FillJSON(2) +
                R"(,"classMaxValue":20.0,"label":"b"},{"symbol":)" + FillJSON(1) +
                R"(,"classMaxValue":30.0,"label":"c"}],"legendOptions":{"order":"descendingValues"}})",
            r.text);
}

// Each case looks for one text that must occur and one that must not, anywhere in the output. The
// background is dropped for classBreakType 0 with geometry 1, but kept with geometry 4, and for
// classBreakType 1 with geometry 3. A value expression takes the place of the field, and a
// renderer without breaks has an empty list and no legend options.
TEST(ClassBreaksRendererJSON, OptionalMembers) {
  const std::string background = R"(,"backgroundSymbol":)" + Fill(7);
  struct Case {
    std::string members;
    LONG geometry;
    const char* present;  // a member text expected, or null
    // A short text can rule out several members at once: `default` covers both the default label
    // and the default symbol.
    const char* absent;
  } cases[] = {
      {R"(,"field":"pop","classBreakType":0)" + background, 1, nullptr, "backgroundFillSymbol"},
      {R"(,"field":"pop","classBreakType":0)" + background, 4, "\"backgroundFillSymbol\":", nullptr},
      {R"(,"field":"pop","classBreakType":1)" + background, 3, "\"backgroundFillSymbol\":", nullptr},
      {R"(,"field":"pop","useDefaultSymbol":false,"defaultLabel":"x","defaultSymbol":)" + Fill(1), 4, nullptr,
       "default"},
      {R"(,"field":"pop","useDefaultSymbol":true,"defaultLabel":"Other","defaultSymbol":)" + Fill(1), 4,
       "\"defaultLabel\":\"Other\"", nullptr},
      {R"(,"field":"pop","normalizationType":3,"normalizationField":"area")", 4, "\"normalizationField\":\"area\"",
       "normalizationType"},
      {R"(,"field":"pop","normalizationType":2,"normalizationField":"area","normalizationTotal":50)", 4,
       R"("normalizationType":"ovraNormalizeByPercentOfTotal","normalizationTotal":50.0)", nullptr},
      {R"(,"valueExpressionInfo":{"type":"CIMExpressionInfo","expression":"$feature.pop"})", 4,
       R"("valueExpression":"$feature.pop","valueExpressionTitle":"")", "\"field\""},
      {R"(,"field":"pop")", 4, R"("classBreakInfos":[]})", "legendOptions"},
  };
  for (const auto& c : cases) {
    Result r = ClassBreaks(c.members, c.geometry);
    EXPECT_EQ(S_OK, r.hr) << c.members;
    // Null means there is nothing to check, and `std::string::find` must not be given a null
    // pointer.
    if (c.present) {
      EXPECT_NE(std::string::npos, r.text.find(c.present)) << r.text;
    }
    if (c.absent) {
      EXPECT_EQ(std::string::npos, r.text.find(c.absent)) << r.text;
    }
  }
}

// Three ways to end without output, told apart by the result: E_FAIL with the unsupported flag set
// when there is neither field nor expression, S_FALSE without a layer, and E_POINTER without an
// output object.
TEST(ClassBreaksRendererJSON, Refusals) {
  Result none = ClassBreaks(R"(,"classBreakType":0)");
  EXPECT_EQ(E_FAIL, none.hr);
  EXPECT_EQ(1, none.unsupported);
  EXPECT_EQ("{}", none.text);
  JSONSerializerRendix serializer;
  auto renderer = FromJSON<ICIMRenderer>(R"({"type":"CIMClassBreaksRenderer","field":"pop"})");
  ComPtr<IJSONObject> out = CreateJSONObject();
  // No layer table: nothing to write.
  EXPECT_EQ(S_FALSE, serializer.QueryJSONClassBreaksRenderer(4, nullptr, nullptr, renderer, out, nullptr, false, false,
                                                             false, false, false));
  EXPECT_EQ(E_POINTER, serializer.QueryJSONClassBreaksRenderer(4, PlainLayer(), nullptr, renderer, nullptr, nullptr,
                                                               false, false, false, false, false));
  // `out` is the object handed to the S_FALSE call above, so this shows that not even the type was
  // written before the writer gave up.
  EXPECT_EQ("{}", ToText(out));
}

// With `unqualify` set, a field of the join's first table loses its prefix, so cities.pop becomes
// pop. A normalization field from the other table is left out while its type is still written, but
// a main field from the other table makes the writer refuse the whole renderer.
TEST(ClassBreaksRendererJSON, JoinedLayerFields) {
  auto cities = Table(L"cities", {L"pop", L"area"});
  auto facts = Table(L"facts", {L"gdp"});
  auto joined = Layer(Join(cities, facts));
  Result own = ClassBreaks(R"(,"field":"cities.pop","normalizationField":"facts.gdp","normalizationType":0)", 4, joined,
                           true);
  EXPECT_EQ(S_OK, own.hr);
  EXPECT_NE(std::string::npos, own.text.find(R"("field":"pop","classificationMethod")")) << own.text;
  EXPECT_EQ(std::string::npos, own.text.find("normalizationField")) << own.text;
  EXPECT_NE(std::string::npos, own.text.find("\"normalizationType\":\"ovraNormalizeByField\"")) << own.text;
  Result other = ClassBreaks(R"(,"field":"facts.gdp")", 4, joined, true);
  EXPECT_EQ(E_FAIL, other.hr);
  EXPECT_EQ(1, other.unsupported);
  EXPECT_EQ("{}", other.text);
}

// The check changes the name only when the switch is on and the layer's table is a join; otherwise
// it accepts the name as it stands. In a nested join the innermost first table counts as the
// layer's own, so cities.pop passes and more.x does not. A join whose first table is missing
// refuses even the plain name pop.
TEST(RendererFieldCheck, JoinsAndSwitch) {
  auto cities = Table(L"cities", {L"pop"});
  auto facts = Table(L"facts", {L"gdp"});
  auto more = Table(L"more", {L"x"});
  struct Case {
    ComPtr<IUnknown> data;
    const wchar_t* field;
    bool unqualify;
    bool result;
    // The field text expected after the call. Where the result is false it equals the input, as a
    // refused name is not changed.
    const wchar_t* after;
  } cases[] = {
      {Layer(Join(cities, facts)), L"cities.pop", false, true, L"cities.pop"},
      {ComPtr<IUnknown>(cities), L"cities.pop", true, true, L"cities.pop"},  // no layer table
      {Layer(nullptr), L"cities.pop", true, true, L"cities.pop"},
      {Layer(cities), L"cities.pop", true, true, L"cities.pop"},  // not a join
      {Layer(Join(cities, facts)), L"cities.pop", true, true, L"pop"},
      {Layer(Join(cities, facts)), L"facts.gdp", true, false, L"facts.gdp"},
      {Layer(Join(Join(cities, facts), more)), L"cities.pop", true, true, L"pop"},
      {Layer(Join(Join(cities, facts), more)), L"more.x", true, false, L"more.x"},
      {Layer(Join(nullptr, facts)), L"pop", true, false, L"pop"},
      {nullptr, L"cities.pop", true, true, L"cities.pop"},
  };
  for (auto& c : cases) {
    BString field(c.field);
    // The name is rewritten in place, which is why it is read back below. `std::addressof` gives
    // the address of the string object itself, whatever its own & operator may do.
    EXPECT_EQ(c.result, JSONSerializerRendix::CheckRendererField(c.data, std::addressof(field), c.unqualify)) << c.field;
    EXPECT_EQ(std::wstring(c.after), field.str());
  }
}

// A point renderer with a marker of size 8, the size from which the expected ranges are worked
// out. `members` may be empty or must begin with a comma.
std::string Proportional(const std::string& members) {
  return R"({"type":"CIMProportionalRenderer","field":"pop","symbol":{"type":"CIMSymbolReference","symbol":)"
         R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker","enable":true,"size":8}]}})" +
         members + "}";
}
// The closing brace is missing on purpose: each case adds its own members and then the brace. The
// stroke width of 2 is the base size.
const char kLine[] = R"({"type":"CIMProportionalRenderer","field":"pop","symbol":{"type":"CIMSymbolReference",)"
                     R"("symbol":{"type":"CIMLineSymbol","symbolLayers":[{"type":"CIMSolidStroke","enable":true,)"
                     R"("width":2}]}})";

// For a web map the largest size follows from the data ratio, here 40 / 10 = 4. A marker grows by
// area, so by the square root: 8 * 2 = 16. A line grows by width, so by the ratio itself: 2 * 4 =
// 8. A scene gets the unit, representation and axis instead of a computed range.
TEST(ProportionalSizeInfoJSON, WebMapAndScene) {
  const char variable0[] = R"({"type":"CIMSizeVisualVariable"})";
  struct Case {
    std::string renderer;
    // JSON of the size variable handed to the writer, or null to pass none. With stop lists the
    // sizes and values are paired by position, and the stops replace the data range in the output.
    const char* variable;
    bool scene;
    // S_FALSE does not mean an empty object: the line in a scene returns it and still writes its
    // size info, so the output is compared in each case.
    HRESULT hr;
    const char* expected;
  } cases[] = {
      {Proportional(R"(,"minDataValue":10,"maxDataValue":40)"), variable0, false, S_OK,
       R"({"type":"sizeInfo","field":"pop","minDataValue":10.0,"maxDataValue":40.0,"minSize":8.0,"maxSize":16.0,)"
       R"("valueUnit":"unknown"})"},
      {std::string(kLine) + R"(,"minDataValue":10,"maxDataValue":40})", variable0, false, S_OK,
       R"({"type":"sizeInfo","field":"pop","minDataValue":10.0,"maxDataValue":40.0,"minSize":2.0,"maxSize":8.0,)"
       R"("valueUnit":"unknown"})"},
      {Proportional(R"(,"minDataValue":0,"maxDataValue":40)"), variable0, false, S_OK,
       R"({"type":"sizeInfo","field":"pop","minDataValue":0.0,"maxDataValue":40.0,"minSize":8.0,"maxSize":8.0,)"
       R"("valueUnit":"unknown"})"},
      // A range across zero has no ratio: the symbol keeps its size, as for a minimum of 0.
      {Proportional(R"(,"minDataValue":-10,"maxDataValue":40)"), nullptr, false, S_OK,
       R"({"type":"sizeInfo","field":"pop","minDataValue":-10.0,"maxDataValue":40.0,"minSize":8.0,"maxSize":8.0,)"
       R"("valueUnit":"unknown"})"},
      {Proportional(R"(,"minDataValue":1,"maxDataValue":4,"valueUnit":9)"), nullptr, false, S_OK,
       R"({"type":"sizeInfo","field":"pop","minDataValue":1.0,"maxDataValue":4.0,"minSize":4.0,"maxSize":90.0,)"
       R"("valueUnit":"unknown"})"},
      {Proportional(R"(,"minDataValue":1,"maxDataValue":4,"valueUnit":9,"valueRepresentation":0)"), nullptr, true,
       S_OK, R"({"type":"sizeInfo","field":"pop","valueUnit":"meters","valueRepresentation":"radius","axis":"width"})"},
      {Proportional(""), R"({"type":"CIMSizeVisualVariable","axis":0,"minSize":0,"maxSize":1,"minValue":0,"maxValue":1})",
       true, S_OK, R"({"type":"sizeInfo","field":"pop","useSymbolValue":true,"axis":"height"})"},
      {std::string(kLine) + R"(,"valueUnit":9,"valueRepresentation":2})", nullptr, true, S_FALSE,
       R"({"type":"sizeInfo","field":"pop","valueUnit":"meters","valueRepresentation":"distance","axis":"width"})"},
      {Proportional(""), R"({"type":"CIMSizeVisualVariable","axis":4,"stopSizes":[1,2,3],"stopValues":[4,5,6]})", false,
       S_OK, R"({"type":"sizeInfo","field":"pop","stops":[{"size":1.0,"value":4.0},{"size":2.0,"value":5.0},)"
             R"({"size":3.0,"value":6.0}]})"},
  };
  for (const auto& c : cases) {
    auto renderer = FromJSON<ICIMProportionalRenderer>(c.renderer);
    ASSERT_TRUE(renderer) << c.renderer;
    auto variable = c.variable ? FromJSON<ICIMSizeVisualVariable>(c.variable) : nullptr;
    JSONSerializerRendix serializer;
    ComPtr<IJSONObject> out = CreateJSONObject();
    EXPECT_EQ(c.hr, serializer.QueryJSONProportionalSizeInfo(renderer, nullptr, out, false, c.scene, variable));
    EXPECT_EQ(c.expected, ToText(out)) << c.renderer;
  }
}

// A proportional renderer is written as class breaks with a single class. Its minimum of 3 becomes
// `minValue`, and since no maximum is given the class ends at -1.0.
TEST(ClassBreaksRendererJSON, ProportionalAsOneBreak) {
  auto renderer = FromJSON<ICIMRenderer>(Proportional(R"(,"minDataValue":3)"));
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> out = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONProportionalRenderer(1, PlainLayer(), nullptr, renderer, out, nullptr, false,
                                                           false, false, false));
  const std::string text = ToText(out);
  // Only the start and the end are compared, which leaves the details of the marker symbol open.
  EXPECT_EQ(0u, text.find(R"({"type":"classBreaks","field":"pop","minValue":3.0,"classBreakInfos":[{"symbol":{)")) << text;
  const std::string tail = R"(,"classMaxValue":-1.0}]})";
  // The tail ends with the closing brace of the whole object, so it also shows that neither a
  // label nor legend options follow the one class.
  EXPECT_EQ(tail, text.substr(text.size() - tail.size())) << text;
}

}  // namespace
}  // namespace ovra
