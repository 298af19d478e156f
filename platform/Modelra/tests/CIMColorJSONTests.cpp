/*
 * Checks the conversion between web colour arrays and CIM colours in both directions. Each table
 * row is read into a colour, compared through the colour's JSON, and written back to an array. A
 * second test covers null arguments, another colour model and a colour without values.
 */
#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>

#include "Modelra/CIMColorJSON.h"
#include "Modelra/CIMObject.h"

namespace {

// Null text gives a new, empty array, which the tests use as the target for writing.
ComPtr<IJSONArray> Array(const wchar_t* text) {
  ComPtr<IJSONArray> array;
  EXPECT_EQ(QzCreateInstance(CLSID_JSONArray, nullptr, CLSCTX_ALL, IID_IJSONArray, array.OutVoid()), S_OK);
  if (array && text) {
    EXPECT_EQ(array->FromJSONString(BString(text)), S_OK);
  }
  return array;
}

std::string Text(IJSONArray* array) {
  BString text;
  array->ToJSONString(text.Out());
  return text.ToUtf8();
}

TEST(CIMColorJSON, WebColoursReadAndWrittenBack) {
  // Alpha runs from 0 to 255 on the web and from 0 to 100 in the CIM colour: 51 * 100 / 255 = 20,
  // and 20 * 255 / 100 = 51 on the way back. Three components read as fully opaque, so [255,128,0]
  // is written back with a fourth value of 255.
  struct Case {
    const wchar_t* json;
    HRESULT expected;
    const char* cim;      // the CIM colour's JSON
    const char* written;  // the colour written back
  } cases[] = {
      {L"[255,128,0]", S_OK, "{\"type\":\"CIMRGBColor\",\"values\":[255.0,128.0,0.0,100.0]}", "[255,128,0,255]"},
      {L"[10,20,30,51]", S_OK, "{\"type\":\"CIMRGBColor\",\"values\":[10.0,20.0,30.0,20.0]}", "[10,20,30,51]"},
      {L"[0,0,0,0]", S_OK, "{\"type\":\"CIMRGBColor\",\"values\":[0.0,0.0,0.0,0.0]}", "[0,0,0,0]"},
      {L"[1,2]", E_INVALIDARG, nullptr, nullptr},
      {L"[1,2,3,4,5]", E_INVALIDARG, nullptr, nullptr},
      {L"[256,0,0]", E_INVALIDARG, nullptr, nullptr},
      {L"[-1,0,0]", E_INVALIDARG, nullptr, nullptr},
      {L"[\"red\",0,0]", E_INVALIDARG, nullptr, nullptr},
      {L"[null,0,0]", E_INVALIDARG, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.json));
    ComPtr<ICIMColor> color;
    ASSERT_EQ(CIM::JSONDeserializeCIMColor(Array(c.json).get(), color.GetAddressOf()), c.expected);
    // A null `cim` marks a refused row: no colour may come out, and there is nothing to write
    // back.
    if (!c.cim) {
      EXPECT_FALSE(color);
      continue;
    }
    BString json;
    ASSERT_EQ(color.As<ICIMObject>()->ToJSON(json.Out()), S_OK);
    EXPECT_EQ(json.ToUtf8(), c.cim);
    ComPtr<IJSONArray> back = Array(nullptr);
    ASSERT_EQ(CIM::JSONSerializeCIMColorToJSONArray(color.get(), back.get()), S_OK);
    EXPECT_EQ(Text(back.get()), c.written);
  }
}

TEST(CIMColorJSON, NullArgumentsAndOtherColourModels) {
  ComPtr<ICIMColor> color;
  EXPECT_EQ(CIM::JSONDeserializeCIMColor(nullptr, color.GetAddressOf()), E_POINTER);
  EXPECT_EQ(CIM::JSONDeserializeCIMColor(Array(L"[1,2,3]").get(), nullptr), E_POINTER);
  EXPECT_EQ(CIM::JSONSerializeCIMColorToJSONArray(nullptr, Array(nullptr).get()), E_POINTER);

  // An HSV colour is a valid object but has no web form here, so it gives E_INVALIDARG where a
  // null one gives E_POINTER.
  ComPtr<ICIMColor> hsv;
  ASSERT_EQ(QzCreateInstance(CLSID_CIMHSVColor, nullptr, CLSCTX_ALL, IID_ICIMColor, hsv.OutVoid()), S_OK);
  EXPECT_EQ(CIM::JSONSerializeCIMColorToJSONArray(hsv.get(), Array(nullptr).get()), E_INVALIDARG);
  // A new RGB colour has no values yet. Writing it must fail and leave the target array empty
  // rather than partly filled.
  ComPtr<ICIMColor> empty;
  ASSERT_EQ(QzCreateInstance(CLSID_CIMRGBColor, nullptr, CLSCTX_ALL, IID_ICIMColor, empty.OutVoid()), S_OK);
  ComPtr<IJSONArray> out = Array(nullptr);
  EXPECT_EQ(CIM::JSONSerializeCIMColorToJSONArray(empty.get(), out.get()), E_INVALIDARG);
  EXPECT_EQ(Text(out.get()), "[]");
}

}  // namespace
