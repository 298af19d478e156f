// Size, transparency and rotation variables and the pieces the dispatch shares.
#include <gtest/gtest.h>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::ToText;

// Brackets come off only where they enclose the whole name: both levels of "[[A]]" go, while
// "A[1]" does not open with one and keeps its own. "[]" and a null name both give an empty string.
TEST(VisualVariableJSON, UnbracketFieldName) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"[POP_2020]", L"POP_2020"}, {L"[[A]]", L"A"}, {L"A[1]", L"A[1]"}, {L"", L""}, {L"[]", L""}, {nullptr, L""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(std::wstring(out), JSONSerializerRendix::UnbracketFieldName(in).str());
}

struct SizeCase {
  const char* variable;  // members after "type"
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SizeCase. Without it a failing case would be reported as the raw bytes of the struct instead of
// the input JSON.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.variable; }

class SizeInfo : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeInfo, Writes) {
  auto variable = FromJSON<ICIMSizeVisualVariable>(std::string(R"({"type":"CIMSizeVisualVariable")") +
                                                   GetParam().variable + "}");
  ASSERT_TRUE(variable);
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> out = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONSizeInfo(variable, out));
  EXPECT_EQ(GetParam().expected, ToText(out));
}

// A maxSize of -1 drops the upper size and its data value, and a maxSize of 0 drops the whole
// range. Stops need equally many sizes and values, so two against three writes none. An axis of 7
// falls back to "height". An unset unit is left out where a field is written and is an empty
// string where none is. An expression takes the place of the field, but the normalization field
// stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeInfo,
    ::testing::Values(
        SizeCase{R"(,"field":"pop","minSize":4,"maxSize":24,"minValue":0,"maxValue":1000,"axis":0)",
                 R"({"type":"sizeInfo","field":"pop","minSize":4.0,"maxSize":24.0,"minDataValue":0.0,)"
                 R"("maxDataValue":1000.0,"axis":"height"})"},
        SizeCase{R"(,"field":"pop","minSize":4,"maxSize":-1,"minValue":0,"maxValue":1000)",
                 R"({"type":"sizeInfo","field":"pop","minSize":4.0,"minDataValue":0.0,"axis":"height"})"},
        SizeCase{R"(,"field":"[pop]","minSize":1,"maxSize":0,"minValue":1,"valueUnit":9,"axis":3)",
                 R"({"type":"sizeInfo","field":"pop","axis":"widthAndDepth","valueUnit":"meters"})"},
        SizeCase{R"(,"minSize":8,"axis":7)", R"({"type":"sizeInfo","minSize":8.0,"axis":"height","valueUnit":""})"},
        SizeCase{R"(,"field":"a","stopSizes":[2,4,8],"stopValues":[1,2,3],"valueUnit":2)",
                 R"({"type":"sizeInfo","field":"a","stops":[{"size":2.0,"value":1.0},{"size":4.0,"value":2.0},)"
                 R"({"size":8.0,"value":3.0}],"axis":"height","valueUnit":"unknown"})"},
        SizeCase{R"(,"field":"a","stopSizes":[2,4],"stopValues":[1,2,3],"valueUnit":12)",
                 R"({"type":"sizeInfo","field":"a","axis":"height","valueUnit":"decimeters"})"},
        SizeCase{R"(,"field":"a","minSize":2,"maxSize":6,"valueExpressionInfo":{"type":"CIMExpressionInfo",)"
                 R"("expression":"$feature.b"},"target":"outline","normalizationField":"area")",
                 R"({"type":"sizeInfo","valueExpressionTitle":"","valueExpression":"$feature.b",)"
                 R"("normalizationField":"area","minSize":2.0,"maxSize":6.0,"target":"outline","axis":"height",)"
                 R"("valueUnit":""})"}));

// The data values decide how many stops there are: five values against three transparencies give
// five stops, the last two with transparency 0. The field keeps its brackets here, unlike in the
// size and rotation variables.
TEST(VisualVariableJSON, TransparencyStops) {
  JSONSerializerRendix serializer;
  auto five = FromJSON<ICIMTransparencyVisualVariable>(R"({"type":"CIMTransparencyVisualVariable","field":"[t]",
      "dataValues":[1,2,3,4,5],"transparencyValues":[10,20,30]})");
  ComPtr<IJSONObject> out = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONTransparencyInfo(five, out));
  EXPECT_EQ(R"({"type":"transparencyInfo","field":"[t]","stops":[{"value":1.0,"transparency":10.0},)"
            R"({"value":2.0,"transparency":20.0},{"value":3.0,"transparency":30.0},{"value":4.0,"transparency":0.0},)"
            R"({"value":5.0,"transparency":0.0}]})",
            ToText(out));
  // With nothing set, "field" is still written, as an empty string, and "stops" is left out.
  auto bare = FromJSON<ICIMTransparencyVisualVariable>(R"({"type":"CIMTransparencyVisualVariable"})");
  out = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONTransparencyInfo(bare, out));
  EXPECT_EQ(R"({"type":"transparencyInfo","field":""})", ToText(out));
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONTransparencyInfo(nullptr, out));
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONSizeInfo(nullptr, out));
}

// Type 1 is written as "arithmetic" and 0 as "geographic". The axis is added when text is given
// and left out for null. An expression takes precedence over the field: "f" does not appear in the
// second result.
TEST(VisualVariableJSON, Rotation) {
  JSONSerializerRendix serializer;
  auto info = FromJSON<ICIMVisualVariableInfo>(R"({"type":"CIMVisualVariableInfo","field":"[ANGLE]"})");
  ComPtr<IJSONObject> out = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONRotationInfo(info, 1, L"tilt", out));
  EXPECT_EQ(R"({"type":"rotationInfo","field":"ANGLE","rotationType":"arithmetic","axis":"tilt"})", ToText(out));
  auto expression = FromJSON<ICIMVisualVariableInfo>(R"({"type":"CIMVisualVariableInfo","field":"f",
      "valueExpressionInfo":{"type":"CIMExpressionInfo","title":"Turn","expression":"$feature.a"}})");
  out = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer.QueryJSONRotationInfo(expression, 0, nullptr, out));
  EXPECT_EQ(R"({"type":"rotationInfo","valueExpressionTitle":"Turn","valueExpression":"$feature.a",)"
            R"("rotationType":"geographic"})",
            ToText(out));
  auto empty = FromJSON<ICIMVisualVariableInfo>(R"({"type":"CIMVisualVariableInfo"})");
  out = CreateJSONObject();
  // Without a field or an expression there is nothing to rotate by, so the call fails. The type is
  // written before that and stays in the object, so the result code has to be checked before the
  // object is used.
  EXPECT_EQ(E_FAIL, serializer.QueryJSONRotationInfo(empty, 0, L"", out));
  EXPECT_EQ(R"({"type":"rotationInfo"})", ToText(out));
}

// The returned object is the child itself, not a copy: what is written to it later appears under
// "legendOptions" of `object`.
ComPtr<IJSONObject> MemberOf(IJSONObject* object) {
  ComPtr<IJSONObject> legend;
  object->CreateMemberObject(BString(L"legendOptions"), legend.GetAddressOf());
  return legend;
}

TEST(VisualVariableJSON, SharedPieces) {
  auto info = FromJSON<ICIMVisualVariableAuthoringInfo>(R"({"type":"CIMVisualVariableAuthoringInfo",
      "minSliderValue":2,"maxSliderValue":9,"showLegend":false,"heading":"Size"})");
  ComPtr<IJSONObject> legend = CreateJSONObject();
  // "showLegend" comes out true from the last argument, although `info` says false.
  EXPECT_EQ(S_OK, JSONSerializerRendix::WriteVisualVariableLegendOptions(info, legend, true));
  EXPECT_EQ(R"({"title":"Size","showLegend":true})", ToText(legend));
  EXPECT_EQ(E_POINTER, JSONSerializerRendix::WriteVisualVariableLegendOptions(nullptr, legend, false));
  EXPECT_EQ(E_FAIL, JSONSerializerRendix::WriteVisualVariableSliderInfo(info, nullptr, L"sizeInfo"));
  EXPECT_EQ(E_FAIL, JSONSerializerRendix::AddVisualVariableAuthoringInfo(nullptr, legend));

  // Entries gather in one "authoringInfo"."visualVariables", after what it held.
  ComPtr<IJSONObject> renderer = CreateJSONObject();
  // The first round creates the array and the second finds it and appends, so the order of the
  // calls is the order of the entries.
  for (const wchar_t* type : {L"sizeInfo", L"colorInfo"}) {
    ComPtr<IJSONObject> entry = CreateJSONObject();
    EXPECT_EQ(S_OK, JSONSerializerRendix::WriteVisualVariableSliderInfo(info, entry, type));
    EXPECT_EQ(S_OK, JSONSerializerRendix::AddVisualVariableAuthoringInfo(renderer, entry));
  }
  EXPECT_EQ(R"({"authoringInfo":{"visualVariables":[{"type":"sizeInfo","minSliderValue":2.0,"maxSliderValue":9.0},)"
            R"({"type":"colorInfo","minSliderValue":2.0,"maxSliderValue":9.0}]}})",
            ToText(renderer));

  // The legend order joins an existing "legendOptions"; any true flag is ascending.
  JSONSerializerRendix::WriteLegendOrder(legend, -1);
  // -1 is VARIANT_TRUE, so a COM flag can be passed on unchanged. `legend` had no member
  // "legendOptions", so one is made inside it.
  EXPECT_EQ(R"({"title":"Size","showLegend":true,"legendOptions":{"order":"ascendingValues"}})", ToText(legend));
  ComPtr<IJSONObject> withLegend = CreateJSONObject();
  JSONSerializerRendix::WriteVisualVariableLegendOptions(info, MemberOf(withLegend), false);
  JSONSerializerRendix::WriteLegendOrder(withLegend, 1);
  EXPECT_EQ(R"({"legendOptions":{"title":"Size","showLegend":false,"order":"ascendingValues"}})", ToText(withLegend));
  // A second call replaces the order already there instead of adding another member.
  JSONSerializerRendix::WriteLegendOrder(withLegend, 0);
  EXPECT_EQ(R"({"legendOptions":{"title":"Size","showLegend":false,"order":"descendingValues"}})", ToText(withLegend));
  // A null object has to be tolerated: the check is that the test gets past this call.
  JSONSerializerRendix::WriteLegendOrder(nullptr, 1);
}

}  // namespace
}  // namespace ovra
