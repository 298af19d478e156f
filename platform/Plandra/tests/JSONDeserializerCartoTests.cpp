#include <gtest/gtest.h>

#include <Plandra/JSONDeserializerCarto.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/TimeConversion.h>

namespace {

ComPtr<IJSONArray> Array(const wchar_t* text) {
  ComPtr<IJSONArray> array;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_JSONArray, nullptr, CLSCTX_ALL, IID_IJSONArray, array.OutVoid()));
  EXPECT_EQ(S_OK, array->FromJSONString(BString(text)));
  return array;
}

// Milliseconds since 1970 of a time, -1 when there is none.
double Milliseconds(ITime* time) {
  DATE value = 0;
  if (!time || FAILED(time->get_Value(&value))) return -1;
  return ConvertToJStime(value);
}

TEST(JSONDeserializerCarto, TimeValuesOfOneOrTwoEntries) {
  struct Case {
    const wchar_t* json;
    bool instant;
    double start, end;  // -1: open
  };
  const Case cases[] = {
      {L"[946684800000]", true, 946684800000.0, -1},
      {L"[946684800000, 978307200000]", false, 946684800000.0, 978307200000.0},
      {L"[null, 978307200000]", false, -1, 978307200000.0},
      {L"[946684800000.0, null]", false, 946684800000.0, -1},
      {L"[0, 0]", false, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.json));
    ComPtr<ITimeValue> value;
    ASSERT_EQ(S_OK, plandra::JSONDeserializerCarto::GetTimeValue(Array(c.json), &value));
    ASSERT_TRUE(value);
    if (c.instant) {
      ComPtr<ITimeInstant> instant = value.As<ITimeInstant>();
      ASSERT_TRUE(instant);
      ComPtr<ITime> time;
      instant->get_Time(&time);
      EXPECT_EQ(c.start, Milliseconds(time));
    } else {
      ComPtr<ITimeExtent> extent = value.As<ITimeExtent>();
      ASSERT_TRUE(extent);
      ComPtr<ITime> start, end;
      extent->get_StartTime(&start);
      extent->get_EndTime(&end);
      EXPECT_EQ(c.start, Milliseconds(start));
      EXPECT_EQ(c.end, Milliseconds(end));
    }
  }
}

TEST(JSONDeserializerCarto, MalformedTimesGiveNoValue) {
  for (const wchar_t* json : {L"[]", L"[null]", L"[null, null]", L"[1, 2, 3]", L"[\"2000-01-01\"]", L"[true]",
                              L"[[1]]", L"[978307200000, 946684800000]", L"[1e300]", L"[-1e300, 0]"}) {
    SCOPED_TRACE(ole::ToUtf8(json));
    ComPtr<ITimeValue> value;
    EXPECT_EQ(E_INVALIDARG, plandra::JSONDeserializerCarto::GetTimeValue(Array(json), &value));
    EXPECT_FALSE(value);
  }
  ComPtr<ITimeValue> value;
  EXPECT_EQ(E_INVALIDARG, plandra::JSONDeserializerCarto::GetTimeValue(nullptr, &value));
  EXPECT_EQ(E_POINTER, plandra::JSONDeserializerCarto::GetTimeValue(Array(L"[0]"), nullptr));
}

}  // namespace
