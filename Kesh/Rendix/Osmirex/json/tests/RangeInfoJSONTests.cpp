/*
 * Checks how range settings are written as JSON at three levels: a plain extent, the entry for one
 * layer range, and the summary for a whole map. CIM objects are parsed from literals, passed to
 * static serializer functions, and the returned objects are compared as text. Null input yields a
 * null result at each level, which differs from the empty object a map without range settings
 * gives.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace {

using ovra::JSONSerializerRendix;

TEST(RangeInfoJSON, ExtentsWriteNaNAsNull) {
  const double nan = std::nan("");
  struct Case {
    double lower, upper;
    const char* json;
  } cases[] = {{1.5, 2.5, "[1.5,2.5]"}, {1.5, nan, "[1.5,null]"}, {nan, nan, "[null,null]"}};
  // The NaN is replaced end by end: a missing upper bound leaves the lower one in place, as in
  // [1.5,null].
  for (const Case& c : cases)
    EXPECT_EQ(c.json, json_test::ToText(JSONSerializerRendix::QueryJSONRangeExtent(c.lower, c.upper)));
  EXPECT_FALSE(JSONSerializerRendix::QueryJSONRangeExtent(nullptr));
}

TEST(RangeInfoJSON, EntryOfARangeDefinition) {
  auto range = json_test::FromJSON<ICIMLayerRange>(
      R"({"type":"CIMLayerRange","name":"Depth \"m\"","fieldName":"depth","minimum":0,"maximum":100,)"
      R"("range":{"type":"CIMValueRange","min":10,"max":20},"isExclusion":true})");
  ASSERT_TRUE(range);
  ComPtr<IJSONObject> entry = JSONSerializerRendix::QueryJSONRangeInfos(range);
  const std::string text = json_test::ToText(entry);
  // The name fills both "name" and "title", and its quotes must come out escaped. The alias
  // members are written as empty strings although the input has none.
  EXPECT_EQ(R"({"name":"Depth \"m\"","title":"Depth \"m\"","field":"depth","currentRangeExtent":[10.0,20.0],)"
            R"("fullRangeExtent":[0.0,100.0],"isExclusion":true,"aliasExpressionTitle":"","aliasExpression":""})",
            text);
  EXPECT_TRUE(json_test::StrictJSON(text));
  EXPECT_FALSE(JSONSerializerRendix::QueryJSONRangeInfos(nullptr));
}

// A null name leaves out layerRanges altogether. The name is inserted without escaping, so it must
// not contain quotes or backslashes.
ComPtr<ICIMDefinition> LayerWithRange(const char* rangeName) {
  std::string json = R"({"type":"CIMFeatureLayer","name":"l")";
  if (rangeName) json += std::string(R"(,"layerRanges":[{"type":"CIMLayerRange","name":")") + rangeName + R"("}])";
  return json_test::FromJSON<ICIMDefinition>(json + "}");
}

TEST(RangeInfoJSON, MapRangeInfoTakesTheFirstMemberWithAnActiveRange) {
  auto map = json_test::FromJSON<ICIMMapDefinition>(
      R"({"type":"CIMMap","name":"m","rangeVariables":[{"type":"CIMRangeVariable","name":"v","minimum":1,)"
      R"("maximum":9,"current":4}]})");
  auto bare = json_test::FromJSON<ICIMMapDefinition>(R"({"type":"CIMMap","name":"m"})");
  ASSERT_TRUE(map && bare);
  auto members = ovra::CreateAs<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
  ASSERT_TRUE(members);
  members->Add(LayerWithRange(nullptr));
  EXPECT_FALSE(JSONSerializerRendix::QueryJSONMapRangeInfo(map, members));  // no member has one
  // Added after the null check above, so the same array now has its first range at the second
  // position.
  members->Add(LayerWithRange("second"));
  members->Add(LayerWithRange("third"));
  // Only the name comes from the layer; the numbers come from the map's variable, whose single
  // current value 4 is written as both ends, [4.0,4.0].
  EXPECT_EQ(R"({"activeRangeName":"second","fullRangeExtent":[1.0,9.0],"currentRangeExtent":[4.0,4.0]})",
            json_test::ToText(JSONSerializerRendix::QueryJSONMapRangeInfo(map, members)));
  // Without range settings of the map: an empty object, not null.
  EXPECT_EQ("{}", json_test::ToText(JSONSerializerRendix::QueryJSONMapRangeInfo(bare, members)));
  EXPECT_FALSE(JSONSerializerRendix::QueryJSONMapRangeInfo(nullptr, members));
}

}  // namespace
