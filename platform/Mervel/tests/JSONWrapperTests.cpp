/*
 * Checks the JSON wrapper's typed getters, its array walks and its edits, and then the conversion
 * between JavaScript times and OLE dates. Documents are parsed from literal text into a wrapped
 * object, and children taken from it work on the same document. A getter answers with an empty or
 * absent value when the key is missing or holds another kind, so the tests look at absence as
 * closely as at values.
 */
#include <gtest/gtest.h>

#include <vector>

#include <Mervel/JSONWrapper.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/TimeConversion.h>

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// The local pointer is released on return, so from then on the document lives through the wrapper.
JSONObj ParseObj(const wchar_t* text) {
  ComPtr<IJSONObject> object;
  QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, object.OutVoid());
  EXPECT_EQ(object->FromJSONString(BString(text)), S_OK);
  return JSONObj(object.get());
}

TEST(JSONWrapper, GettersYieldEmptyOrAbsentFormsForMissingKeysAndOtherKinds) {
  JSONObj map = ParseObj(
      LR"({"title":"T","opacity":0.5,"visibility":true,"id":7,"big":8589934592,"when":86400000,"n":null,)"
      LR"("layerDefinition":{"drawingInfo":{"renderer":{"type":"simple"}},"minScale":100},)"
      LR"("baseMapLayers":[{"id":"a"},3,{"id":"b"},4294967296]})");
  // The second object wraps no document at all, and it must answer each of these lookups just as a
  // document without the key does.
  for (JSONObj o : {map, JSONObj()}) {
    EXPECT_TRUE(o.GetString(L"missing").IsEmpty());
    EXPECT_TRUE(o.GetString(L"id").IsEmpty());  // a number, not a string
    EXPECT_FALSE(o.GetLong(L"title"));
    EXPECT_FALSE(o.GetBool(L"id"));
    EXPECT_FALSE(o.GetDouble(L"title"));
    EXPECT_FALSE(o.GetDate(L"missing"));
    EXPECT_TRUE(o.GetChild(L"title").IsEmpty());
    EXPECT_TRUE(o.GetArray(L"missing").IsEmpty());
    EXPECT_TRUE(o.GetNestedChild(L"layerDefinition.missing.renderer").IsEmpty());
    EXPECT_TRUE(o.GetNestedString(L"missing.type").IsEmpty());
    EXPECT_FALSE(o.GetNestedLong(L"layerDefinition.drawingInfo"));
    EXPECT_EQ(o.GetValue(L"missing").vt, VT_EMPTY);
  }
  EXPECT_EQ(map.GetValue(L"n").vt, VT_NULL);
  EXPECT_EQ(*map.GetBool(L"visibility"), VARIANT_TRUE);
  EXPECT_EQ(*map.GetLong(L"id"), 7);
  // 8589934592 is 2 to the 33rd and does not fit a 32-bit LONG, so the value is absent rather than
  // cut off; GetInt64 gives it whole.
  EXPECT_FALSE(map.GetLong(L"big"));
  EXPECT_EQ(*map.GetInt64(L"big"), 8589934592LL);
  EXPECT_DOUBLE_EQ(*map.GetDouble(L"opacity"), 0.5);
  // 86400000 ms is one day after 1970-01-01, which is OLE date 25569, hence 25570.
  EXPECT_DOUBLE_EQ(*map.GetDate(L"when"), 25570.0);
  EXPECT_EQ(map.GetNestedString(L"layerDefinition.drawingInfo.renderer.type").str(), L"simple");
  EXPECT_EQ(*map.GetNestedLong(L"layerDefinition.minScale"), 100);

  JSONArr layers = map.GetArray(L"baseMapLayers");
  EXPECT_EQ(layers.GetCount(), 4);
  EXPECT_FALSE(layers.GetObj(1));
  std::vector<std::wstring> ids;
  // The walk passes over the elements that are not objects, here 3 and 4294967296.
  layers.ForEachObject([&](const JSONObj& layer) {
    ids.push_back(layer.GetString(L"id").str());
    EXPECT_EQ(layer.GetParent().Get(), map.Get());  // the object holding the array
  });
  EXPECT_EQ(ids, (std::vector<std::wstring>{L"a", L"b"}));
  std::vector<LONGLONG> numbers;
  layers.ForEachInt64([&](LONGLONG v) { numbers.push_back(v); });
  EXPECT_EQ(numbers, (std::vector<LONGLONG>{3, 4294967296LL}));
  std::vector<LONG> longs;
  // 4294967296 is one more than 32 bits can hold, so this walk skips it where the 64-bit walk did
  // not.
  layers.ForEachLong([&](LONG v) { longs.push_back(v); });
  EXPECT_EQ(longs, (std::vector<LONG>{3}));
}

TEST(JSONWrapper, ChangesThroughChildrenChangeTheDocument) {
  JSONObj map = ParseObj(LR"({"layer":{"a":1}})");
  JSONObj layer = map.GetChild(L"layer");
  EXPECT_TRUE(layer.AddProperty(L"title", L"x"));
  // Setting a key that exists replaces its value where it stands, so a stays ahead of the new
  // title.
  EXPECT_TRUE(layer.AddProperty(L"a", Variant(2.5)));
  EXPECT_TRUE(map.RemoveProperty(L"missing") == false);
  EXPECT_EQ(map.ToJSONString().str(), L"{\"layer\":{\"a\":2.5,\"title\":\"x\"}}");
  BString name;
  Variant first = map.GetMemberAt(0, &name);
  EXPECT_EQ(name.str(), L"layer");
  EXPECT_EQ(first.vt, VT_UNKNOWN);
  EXPECT_TRUE(map.RemoveProperty(L"layer"));
  EXPECT_TRUE(map.IsEmpty());
}

// Before day 0 an OLE date has a negative whole part, but its fraction still counts forward from
// midnight. So 0.75 days before day 0 is 6:00 on day -1, written -1.25 and not -0.75.
TEST(TimeConversion, JavaScriptTimesAndOleDates) {
  struct Case {
    double js, ole;
  } cases[] = {{0, 25569.0}, {86400000.0 * 1.5, 25570.5}, {-25569.0 * 86400000.0, 0.0},
               {-25569.75 * 86400000.0, -1.25}, {-25571.0 * 86400000.0, -2.0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ConvertFromJStime(c.js), c.ole) << c.js;
    EXPECT_DOUBLE_EQ(ConvertToJStime(c.ole), c.js) << c.ole;
  }
  // Compared exactly: a day fraction seldom has an exact binary form, yet the whole millisecond
  // must come back.
  EXPECT_EQ(ConvertToJStime(ConvertFromJStime(1699999999999.0)), 1699999999999.0);
}

}  // namespace
