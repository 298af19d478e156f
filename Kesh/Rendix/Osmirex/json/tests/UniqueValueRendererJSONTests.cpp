// The unique value renderer, its field delimiter and its relationship authoring info.
#include <gtest/gtest.h>

#include "JSONWriterTestSupport.h"
#include "RendererTestTables.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::StrictJSON;
using json_test::ToText;

// The fourth CIM colour value is a percentage: 100 here comes back as 255 in the alpha slot of
// kFillJSON, while red, green and blue keep their numbers. The two constants belong together, so a
// change to one needs the same change in the other.
const char kFill[] = R"({"type":"CIMSymbolReference","symbol":{"type":"CIMPolygonSymbol","symbolLayers":[
    {"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[1,2,3,100]}}]}})";
const char kFillJSON[] = R"({"type":"ovraSFS","style":"ovraSFSSolid","color":[1,2,3,255],"outline":null})";

// Value({"1", "2"}) gives "fieldValues":["1","2"]. The strings go in unescaped, so a quote or a
// backslash in a field value would make the JSON malformed.
std::string Value(const std::vector<std::string>& fieldValues) {
  std::string json = R"({"type":"CIMUniqueValue","fieldValues":[)";
  for (size_t i = 0; i < fieldValues.size(); ++i) json += (i ? ",\"" : "\"") + fieldValues[i] + "\"";
  return json + "]}";
}

// An empty `values` leaves the "values" member out altogether instead of writing an empty array,
// which is how EntriesPerValue gets a class without values. The caller joins several values with
// commas, and `extra` must bring its own leading comma.
std::string Class(const std::string& values, const std::string& extra = "") {
  return std::string(R"({"type":"CIMUniqueValueClass","label":"L","symbol":)") + kFill +
         (values.empty() ? "" : R"(,"values":[)" + values + "]") + extra + "}";
}

// `members` is spliced in straight after the type, so it is either empty or starts with a comma.
ComPtr<ICIMUniqueValueRenderer> Renderer(const std::string& members) {
  return FromJSON<ICIMUniqueValueRenderer>(R"({"type":"CIMUniqueValueRenderer")" + members + "}");
}

// Passes no layer, so the field names in the result are the ones the renderer spells out. The text
// is returned even when a check fails, so the caller's own comparison still runs.
std::string Write(IUnknown* renderer, HRESULT expected = S_OK) {
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> out = CreateJSONObject();
  unsigned char unsupported = 0;
  EXPECT_EQ(expected, serializer.QueryJSONUniqueValueRenderer(4, nullptr, nullptr, renderer, out, &unsupported, false,
                                                              false, false, false, false));
  const std::string text = ToText(out);
  EXPECT_TRUE(StrictJSON(text));
  return text;
}

// The delimiter has to be a character that occurs in none of the values, or the joined value could
// not be split again. For "a,;" and "b:" the comma, the semicolon and the colon are all taken, the
// last by the second value, so the bar is used and the value reads "a,;|b:".
TEST(UniqueValueRendererJSON, FieldDelimiter) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"a", "b"}, ","},
      {{"a,1", "b"}, ";"},
      {{"a,;", "b:"}, "|"},
      {{",;:|.~`!@#$%^&", "*"}, ","},  // every candidate occurs: the comma stays
  };
  for (const auto& [fieldValues, delimiter] : cases) {
    auto renderer = Renderer(R"(,"fields":["f","g"],"groups":[{"type":"CIMUniqueValueGroup","classes":[)" +
                             Class(Value(fieldValues)) + "]}]");
    ASSERT_TRUE(renderer);
    std::string joined = fieldValues[0] + delimiter + fieldValues[1];
    const std::string text = Write(renderer);
    EXPECT_NE(std::string::npos, text.find(R"("value":")" + joined + "\"")) << text;
    EXPECT_NE(std::string::npos, text.find(R"("fieldDelimiter":")" + std::string(delimiter) + "\"")) << text;
  }
  // Starting from "x" shows that the call writes its output: a null renderer still yields the
  // comma and a true result.
  BString chosen(L"x");
  EXPECT_TRUE(JSONSerializerRendix::ChooseFieldDelimiter(nullptr, std::addressof(chosen)));
  EXPECT_EQ(L",", chosen.str());
}

// One class with three values becomes three entries that repeat its symbol, label and description.
// The class without values still gets one entry, but it holds the symbol alone: neither a value
// nor the label "L" is written.
TEST(UniqueValueRendererJSON, EntriesPerValue) {
  auto renderer = Renderer(R"(,"fields":["f"],"groups":[{"type":"CIMUniqueValueGroup","classes":[)" +
                           Class(Value({"1"}) + "," + Value({"2"}) + "," + Value({"3"}), R"(,"description":"D")") +
                           "," + Class("") + "]}]");
  const std::string entry = std::string(R"({"symbol":)") + kFillJSON;
  EXPECT_EQ(std::string(R"({"type":"uniqueValue","field1":"f","uniqueValueInfos":[)") + entry +
                R"(,"value":"1","label":"L","description":"D"},)" + entry +
                R"(,"value":"2","label":"L","description":"D"},)" + entry +
                R"(,"value":"3","label":"L","description":"D"},)" + entry + R"(}],"fieldDelimiter":","})",
            Write(renderer));
}

TEST(UniqueValueRendererJSON, OptionalMembers) {
  // Of four fields the first three are written, and an expression takes the place of "field1".
  // With the default symbol switched off, its label and symbol are both dropped; switched on
  // without a label, the label is an empty string. A style reference that is a URL goes to
  // "styleUrl", the plain name "Shapes" to "styleName". Missing groups give an empty
  // "uniqueValueInfos", while the empty group list in the two style cases gives no such member.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"({"type":"uniqueValue","uniqueValueInfos":[]})"},
      {R"(,"fields":["a","b","c","d"])",
       R"({"type":"uniqueValue","field1":"a","field2":"b","field3":"c","uniqueValueInfos":[]})"},
      {R"(,"fields":["a"],"valueExpressionInfo":{"type":"CIMExpressionInfo","expression":"$feature.x"})",
       R"({"type":"uniqueValue","valueExpression":"$feature.x","valueExpressionTitle":"","uniqueValueInfos":[]})"},
      {std::string(R"(,"useDefaultSymbol":false,"defaultLabel":"Other","defaultSymbol":)") + kFill,
       R"({"type":"uniqueValue","uniqueValueInfos":[]})"},
      {R"(,"useDefaultSymbol":true)", R"({"type":"uniqueValue","defaultLabel":"","uniqueValueInfos":[]})"},
      {R"(,"fields":["a","b"],"styleReference":"https://styles.example/s","useDefaultSymbol":true,"defaultLabel":"O",)"
       R"("groups":[])",
       R"({"type":"uniqueValue","styleUrl":"https://styles.example/s","field1":"a","defaultLabel":"O"})"},
      {R"(,"fields":["a","b"],"styleReference":"Shapes","groups":[])",
       R"({"type":"uniqueValue","styleName":"Shapes","field1":"a"})"},
  };
  for (const auto& [members, expected] : cases) EXPECT_EQ(expected, Write(Renderer(members))) << members;
  // A missing renderer is no error: the call answers S_FALSE. A missing output object is one,
  // E_POINTER below. Both calls also pass null for the unsupported flag, so that pointer is
  // optional on these paths.
  EXPECT_EQ(S_FALSE, JSONSerializerRendix().QueryJSONUniqueValueRenderer(4, nullptr, nullptr, nullptr,
                                                                          CreateJSONObject(), nullptr, false, false,
                                                                          false, false, false));
  EXPECT_EQ(E_POINTER, JSONSerializerRendix().QueryJSONUniqueValueRenderer(4, nullptr, nullptr, Renderer(""), nullptr,
                                                                            nullptr, false, false, false, false, false));
}

// Over a join the fields must be the innermost source table's; they are written unqualified.
TEST(UniqueValueRendererJSON, JoinedLayerFields) {
  auto layer = json_test::Layer(json_test::Join(json_test::Table(L"countries", {L"continent", L"name"}),
                                                json_test::Table(L"facts", {L"gdp"})));
  JSONSerializerRendix serializer;
  unsigned char unsupported = 0;
  ComPtr<IJSONObject> out = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONUniqueValueRenderer(4, layer, nullptr,
                                                          Renderer(R"(,"fields":["countries.continent","name"])"), out,
                                                          &unsupported, false, false, true, false, false));
  EXPECT_EQ(R"({"type":"uniqueValue","field1":"continent","field2":"name","uniqueValueInfos":[]})", ToText(out));
  out = CreateJSONObject();
  // "countries.name" is accepted and written before "facts.gdp" is refused, so the failed call
  // leaves "field1" behind. A caller has to go by the result and the unsupported flag, since the
  // output object is not rolled back.
  EXPECT_EQ(E_FAIL, serializer.QueryJSONUniqueValueRenderer(4, layer, nullptr,
                                                            Renderer(R"(,"fields":["countries.name","facts.gdp"])"), out,
                                                            &unsupported, false, false, true, false, false));
  EXPECT_EQ(1, unsupported);
  EXPECT_EQ(R"({"type":"uniqueValue","field1":"name"})", ToText(out));
}

TEST(UniqueValueRendererJSON, ColorRampInAuthoringInfo) {
  // A colour list comes back as one single-colour part per colour.
  auto renderer = Renderer(R"(,"fields":["f"],"colorRamp":{"type":"CIMFixedColorRamp","colors":[
      {"type":"CIMRGBColor","values":[255,0,0,100]},{"type":"CIMRGBColor","values":[0,0,255,100]}]},
      "groups":[{"type":"CIMUniqueValueGroup","classes":[)" + Class(Value({"1"})) + "]}]");
  const std::string text = Write(renderer);
  // Each colour is both start and end of its part, so nothing blends between red and blue. The
  // search text begins at "fieldDelimiter" and runs to the last brace, which pins "authoringInfo"
  // as the member after it.
  EXPECT_NE(std::string::npos,
            text.find(R"("fieldDelimiter":",","authoringInfo":{"colorRamp":{"type":"multipart","colorRamps":[)"
                      R"({"type":"algorithmic","algorithm":"ovraCIELabAlgorithm","fromColor":[255,0,0,255],)"
                      R"("toColor":[255,0,0,255]},{"type":"algorithmic","algorithm":"ovraCIELabAlgorithm",)"
                      R"("fromColor":[0,0,255,255],"toColor":[0,0,255,255]}]}}})"))
      << text;
  // An empty colour list gives no ramp.
  auto empty = FromJSON<ICIMColorRamp>(R"({"type":"CIMFixedColorRamp","colors":[]})");
  ComPtr<IJSONObject> ramp;
  EXPECT_EQ(E_INVALIDARG, JSONSerializerRendix().QueryJSONColorRamp(empty, 3, ramp.GetAddressOf()));
  EXPECT_FALSE(ramp);
  EXPECT_EQ(E_INVALIDARG, JSONSerializerRendix().QueryJSONColorRamp(nullptr, 3, ramp.GetAddressOf()));
}

// Each CIM ramp kind keeps its colours in the classic form; what has none falls back to its ends.
TEST(UniqueValueRendererJSON, ColorRampKinds) {
  struct Case {
    const char* ramp;
    const char* expected;
  };
  // Alpha is converted from percent to a byte and rounded: 50 becomes 127.5 and is written as 128.
  // Linear parts map to ovraCIELabAlgorithm and the polar one to ovraHSVAlgorithm, with the order
  // of the parts kept. A single continuous ramp is written directly, without a multipart object
  // around it.
  const Case cases[] = {
      {R"({"type":"CIMMultipartColorRamp","colorRamps":[
          {"type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[255,0,0,100]},
           "toColor":{"type":"CIMRGBColor","values":[0,255,0,100]}},
          {"type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[0,255,0,100]},
           "toColor":{"type":"CIMRGBColor","values":[0,0,255,50]}},
          {"type":"CIMPolarContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[0,0,255,100]},
           "toColor":{"type":"CIMRGBColor","values":[255,255,0,100]}}]})",
       R"({"type":"multipart","colorRamps":[)"
       R"({"type":"algorithmic","algorithm":"ovraCIELabAlgorithm","fromColor":[255,0,0,255],"toColor":[0,255,0,255]},)"
       R"({"type":"algorithmic","algorithm":"ovraCIELabAlgorithm","fromColor":[0,255,0,255],"toColor":[0,0,255,128]},)"
       R"({"type":"algorithmic","algorithm":"ovraHSVAlgorithm","fromColor":[0,0,255,255],"toColor":[255,255,0,255]}]})"},
      {R"({"type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[10,20,30,100]},
          "toColor":{"type":"CIMRGBColor","values":[40,50,60,100]}})",
       R"({"type":"algorithmic","algorithm":"ovraCIELabAlgorithm","fromColor":[10,20,30,255],"toColor":[40,50,60,255]})"},
  };
  for (const Case& c : cases) {
    auto ramp = FromJSON<ICIMColorRamp>(c.ramp);
    ASSERT_TRUE(ramp) << c.ramp;
    ComPtr<IJSONObject> json;
    ASSERT_EQ(S_OK, JSONSerializerRendix().QueryJSONColorRamp(ramp, 3, json.GetAddressOf())) << c.ramp;
    EXPECT_EQ(c.expected, ToText(json)) << c.ramp;
  }
}

// A sampled ramp gives 13 single-colour parts below 13 classes and one per class above; a
// seed gives the same colours every time, another seed others.
TEST(UniqueValueRendererJSON, SampledRampsTakeOnePartPerSample) {
  auto ramp = [](int seed) {
    return FromJSON<ICIMColorRamp>(R"({"type":"CIMRandomHSVColorRamp","seed":)" + std::to_string(seed) +
                                   R"(,"minH":{"type":"CIMHSVColor","values":[0,40,40,100]},)"
                                   R"("maxH":{"type":"CIMHSVColor","values":[360,80,80,100]}})");
  };
  auto write = [](ICIMColorRamp* sampled, LONG classes) {
    ComPtr<IJSONObject> json;
    EXPECT_EQ(S_OK, JSONSerializerRendix().QueryJSONColorRamp(sampled, classes, json.GetAddressOf()));
    return ToText(json);
  };
  // Counts the parts by their type member. The outer object is of type multipart and does not
  // match. Restarting at `at` + 1 steps past the match just counted; without it the loop would not
  // end.
  auto parts = [](const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find(R"("type":"algorithmic")"); at != std::string::npos;
         at = text.find(R"("type":"algorithmic")", at + 1))
      ++count;
    return count;
  };
  ComPtr<ICIMColorRamp> seven = ramp(7);
  ASSERT_TRUE(seven);
  const std::string few = write(seven, 5);
  // rfind with position 0 can match only at the very start, so 0 means that the text has this
  // prefix.
  EXPECT_EQ(0u, few.rfind(R"({"type":"multipart","colorRamps":[)", 0)) << few;
  EXPECT_EQ(13u, parts(few)) << few;
  EXPECT_EQ(20u, parts(write(seven, 20)));
  // A second object with seed 7 must reproduce the text, which shows that the colours depend on
  // the seed and not on state kept from the earlier writes.
  EXPECT_EQ(few, write(ramp(7), 5));
  EXPECT_NE(few, write(ramp(8), 5));
}

// `extra` follows directly after "classificationMethod":, so it has to begin with the number of
// the method and may go on with further members, as in 5,"normalizationType":0. With the lower
// bound fixed at 0, `breaks` alone decides the classes.
std::string Variable(const char* field, const char* breaks, const char* extra = "") {
  return std::string(R"({"type":"CIMRelationshipVariable","field":")") + field +
         R"(","label":"","minValue":0,"classificationMethod":)" + extra + R"(,"breakValues":)" + breaks + "}";
}

// Upper breaks become ranges that start where the one before ended: minValue 0 with [10,20,30]
// gives 0 to 10, 10 to 20 and 20 to 30. Here code 1 gives three classes and focus 3 gives "HL".
// The two variables carry methods 4 and 5, yet one "classificationMethod" is written for both.
TEST(UniqueValueRendererJSON, RelationshipAuthoringInfo) {
  const std::string info = R"(,"authoringInfo":{"type":"CIMRelationshipRendererAuthoringInfo","classCountCode":1,
      "focus":3,"variables":[)" + Variable("a", "[10,20,30]", "4") + "," +
                           Variable("b", "[5]", R"(5,"normalizationType":0,"normalizationField":"area")") + "]}";
  auto renderer = Renderer(R"(,"fields":["a","b"],"colorRamp":{"type":"CIMLinearContinuousColorRamp",
      "fromColor":{"type":"CIMRGBColor","values":[0,0,0,100]},"toColor":{"type":"CIMRGBColor","values":[9,9,9,100]}},
      "groups":[{"type":"CIMUniqueValueGroup","classes":[)" + Class(Value({"1", "2"})) + "]}]" + info);
  ASSERT_TRUE(renderer);
  const std::string text = Write(renderer);
  EXPECT_NE(std::string::npos,
            text.find(R"("authoringInfo":{"field1":{"field":"a","label":"","classBreakInfos":[)"
                      R"({"minValue":0.0,"maxValue":10.0},{"minValue":10.0,"maxValue":20.0},)"
                      R"({"minValue":20.0,"maxValue":30.0}]},"field2":{"field":"b","label":"","classBreakInfos":[)"
                      R"({"minValue":0.0,"maxValue":5.0}],"normalizationField":"area"},)"
                      R"("classificationMethod":"ovraClassifyQuantile","type":"relationship","focus":"HL",)"
                      R"("numClasses":3}})"))
      << text;
  EXPECT_EQ(std::string::npos, text.find("colorRamp"));

  // One variable, or none: nothing is added and the ramp stays.
  auto one = Renderer(R"(,"authoringInfo":{"type":"CIMRelationshipRendererAuthoringInfo","variables":[)" +
                      Variable("a", "[1]", "1") + "]}");
  ComPtr<IJSONObject> out = CreateJSONObject(), authoring;
  out->CreateMemberObject(BString(L"authoringInfo"), authoring.GetAddressOf());
  authoring->AddString(BString(L"colorRamp"), BString(L"kept"));
  JSONSerializerRendix serializer;
  EXPECT_EQ(E_FAIL, serializer.QueryJSONRelationshipAuthoringInfo(one, out));
  EXPECT_EQ(E_FAIL, serializer.QueryJSONRelationshipAuthoringInfo(Renderer(""), out));
  EXPECT_EQ(R"({"authoringInfo":{"colorRamp":"kept"}})", ToText(out));
  // Pairs of class count code and classes written. Codes 0, 1 and 2 give two, three and four; 7,
  // outside that run, gives two like code 0.
  const std::pair<int, int> counts[] = {{0, 2}, {1, 3}, {2, 4}, {7, 2}};
  for (const auto& [code, classes] : counts) {
    auto renderer2 = Renderer(R"(,"authoringInfo":{"type":"CIMRelationshipRendererAuthoringInfo","focus":0,)"
                              R"("classCountCode":)" + std::to_string(code) + R"(,"variables":[)" +
                              Variable("a", "[1]", "1") + "," + Variable("b", "[1]", "9") + "]}");
    ComPtr<IJSONObject> json = CreateJSONObject();
    EXPECT_EQ(S_OK, serializer.QueryJSONRelationshipAuthoringInfo(renderer2, json));
    const std::string written = ToText(json);
    EXPECT_NE(std::string::npos, written.find(R"("classificationMethod":"ovraClassifyManual","type":"relationship",)"
                                              R"("numClasses":)" + std::to_string(classes) + "}"))
        << written;
    EXPECT_EQ(std::string::npos, written.find("focus"));
  }
}

}  // namespace
}  // namespace ovra
