/*
 * Checks how JSON read from clients turns into time values, text symbols and renderers. Each test
 * parses a JSON text into an IJSONArray or IJSONObject, passes it to a static method of
 * JSONDeserializerCarto and reads the resulting object back through its COM interfaces. Accepted
 * input is compared value by value. Malformed input must give E_INVALIDARG and leave the output
 * empty, and a null output pointer gives E_POINTER.
 */
#include <gtest/gtest.h>

#include <Carto/ClassicRenderers.h>
#include <Carto/ClassicSymbols.h>
#include <Carto/Colors.h>
#include <Plandra/JSONDeserializerCarto.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/TimeConversion.h>
#include <ole/olefont.h>

namespace {

// A JSON array or object read from its text.
template <class I>
ComPtr<I> Parsed(REFCLSID clsid, const wchar_t* text) {
  ComPtr<I> parsed;
  // These are EXPECT checks because ASSERT returns without a value and so cannot be used in a
  // function that returns one.
  EXPECT_EQ(S_OK, QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), parsed.OutVoid()));
  EXPECT_EQ(S_OK, parsed->FromJSONString(BString(text)));
  return parsed;
}

ComPtr<IJSONArray> Array(const wchar_t* text) { return Parsed<IJSONArray>(CLSID_JSONArray, text); }
ComPtr<IJSONObject> Object(const wchar_t* text) { return Parsed<IJSONObject>(CLSID_JSONObject, text); }

// Milliseconds since 1970 of a time, -1 when there is none.
double Milliseconds(ITime* time) {
  DATE value = 0;
  // A missing time and a failed read both give -1, the value the tables use for an open end.
  if (!time || FAILED(time->get_Value(&value))) return -1;
  return ConvertToJStime(value);
}

TEST(JSONDeserializerCarto, TimeValuesOfOneOrTwoEntries) {
  // One entry makes an instant, two make an extent, where null leaves that side open. For an
  // instant, end is not looked at.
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
    // The value is returned as a plain ITimeValue; which of the two kinds it is shows only in the
    // interface it supports.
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
      // The comparison is exact, so the milliseconds must survive the way through a DATE, which
      // counts in days, without a rounding error.
      EXPECT_EQ(c.start, Milliseconds(start));
      EXPECT_EQ(c.end, Milliseconds(end));
    }
  }
}

TEST(JSONDeserializerCarto, MalformedTimesGiveNoValue) {
  // Covers the wrong number of entries, no bound on either side, entries that are not numbers, an
  // end before its start, and numbers too large for a time.
  for (const wchar_t* json : {L"[]", L"[null]", L"[null, null]", L"[1, 2, 3]", L"[\"2000-01-01\"]", L"[true]",
                              L"[[1]]", L"[978307200000, 946684800000]", L"[1e300]", L"[-1e300, 0]"}) {
    SCOPED_TRACE(ole::ToUtf8(json));
    ComPtr<ITimeValue> value;
    EXPECT_EQ(E_INVALIDARG, plandra::JSONDeserializerCarto::GetTimeValue(Array(json), &value));
    EXPECT_FALSE(value);
  }
  ComPtr<ITimeValue> value;
  // A null array counts as bad input, while a null output pointer has its own code.
  EXPECT_EQ(E_INVALIDARG, plandra::JSONDeserializerCarto::GetTimeValue(nullptr, &value));
  EXPECT_EQ(E_POINTER, plandra::JSONDeserializerCarto::GetTimeValue(Array(L"[0]"), nullptr));
}

}  // namespace

namespace {

// Holds what TextOf could read from a symbol. The defaults of -1 differ from the values the tests
// expect, so a property that could not be read shows up as a mismatch.
struct ReadText {
  std::wstring font;
  double size = -1;
  LONG red = -1, green = -1, blue = -1;
  BYTE alpha = 0;
  bool bold = false;
  LONG horizontal = -1;
};

// Flattens a text symbol into plain values. It reports no errors: null, or a symbol of another
// kind, gives the defaults, and a font or colour that cannot be read leaves just its own fields
// unset.
ReadText TextOf(IUnknown* symbol) {
  ReadText read;
  ComPtr<ITextSymbol> text;
  if (!symbol || FAILED(symbol->QueryInterface(IID_ITextSymbol, text.OutVoid()))) return read;
  ComPtr<IUnknown> fontObject;
  ComPtr<IFont> font;
  BString name;
  BOOL bold = FALSE;
  // The font arrives as IUnknown and has to be asked for IFont. The && chain stops at the first
  // failure, so font is used only when it is set.
  if (SUCCEEDED(text->get_Font(fontObject.GetAddressOf())) && fontObject &&
      SUCCEEDED(fontObject->QueryInterface(IID_IFont, font.OutVoid())) && SUCCEEDED(font->get_Name(name.Out()))) {
    read.font = name.str();
    font->get_Bold(&bold);
    read.bold = bold;
  }
  text->get_Size(&read.size);
  text->get_HorizontalAlignment(&read.horizontal);
  ComPtr<IColor> color;
  ComPtr<IRgbColor> rgb;
  // Red, green and blue exist only on IRgbColor; a colour of another model leaves them at -1.
  if (SUCCEEDED(text->get_Color(color.GetAddressOf())) && color &&
      SUCCEEDED(color->QueryInterface(IID_IRgbColor, rgb.OutVoid()))) {
    rgb->get_Red(&read.red);
    rgb->get_Green(&read.green);
    rgb->get_Blue(&read.blue);
    // The alpha value is read from the general colour interface, not from the RGB one.
    color->get_Transparency(&read.alpha);
  }
  return read;
}

}  // namespace

// Web text symbols become classic text symbols with their font, size, colour and alignment; other kinds
// and values out of range are refused with a reason.
TEST(JSONDeserializerCarto, TextSymbols) {
  ComPtr<IUnknown> symbol;
  // The fourth colour number, 128, must arrive as the transparency value, the weight "bold" as the
  // font's flag, and "left" as alignment 0.
  ASSERT_EQ(S_OK, plandra::JSONDeserializerCarto::ToISymbol(
                      Object(LR"({"type":"ovraTS","color":[10,20,30,128],"horizontalAlignment":"left",
                                  "font":{"family":"Serif","size":14,"weight":"bold"}})"),
                      symbol.GetAddressOf()));
  const ReadText read = TextOf(symbol.get());
  EXPECT_EQ(read.font, L"Serif");
  EXPECT_DOUBLE_EQ(read.size, 14);
  EXPECT_TRUE(read.bold);
  EXPECT_EQ(read.horizontal, 0);
  EXPECT_EQ(read.red, 10);
  EXPECT_EQ(read.green, 20);
  EXPECT_EQ(read.blue, 30);
  EXPECT_EQ(read.alpha, 128);

  // In turn: a symbol of another kind, a colour with two parts, a part above 255, a font size of
  // zero, one that is far too large, and an angle that is not a number.
  for (const wchar_t* refused : {LR"({"type":"ovraSMS"})", LR"({"type":"ovraTS","color":[1,2]})",
                                 LR"({"type":"ovraTS","color":[1,2,300]})", LR"({"type":"ovraTS","font":{"size":0}})",
                                 LR"({"type":"ovraTS","font":{"size":5000}})", LR"({"type":"ovraTS","angle":"x"})"}) {
    SCOPED_TRACE(ole::ToUtf8(refused));
    ComPtr<IUnknown> none;
    EXPECT_EQ(E_INVALIDARG, plandra::JSONDeserializerCarto::ToISymbol(Object(refused), none.GetAddressOf()));
    EXPECT_FALSE(none);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo gives S_OK only if an error object is set, and S_FALSE otherwise. It also takes
    // that object off the thread, so each pass needs a reason of its own.
    EXPECT_EQ(S_OK, GetErrorInfo(0, info.GetAddressOf()));
  }
  EXPECT_EQ(E_POINTER, plandra::JSONDeserializerCarto::ToISymbol(Object(L"{}"), nullptr));
}

// A unique value renderer keeps its fields, values, labels and text symbols in order; a simple one its
// symbol; other kinds, and symbols the symbol reader refuses, fail.
TEST(JSONDeserializerCarto, Renderers) {
  ComPtr<IFeatureRenderer> renderer;
  // The second value is the number 2 and must come back as the text "2", because the renderer
  // keeps its values as strings.
  ASSERT_EQ(S_OK, plandra::JSONDeserializerCarto::ToIFeatureRendererEx(
                      Object(LR"({"type":"uniqueValue","field1":"KIND","field2":"SIZE","fieldDelimiter":";",
                                  "uniqueValueInfos":[
                                    {"value":"a","label":"A","symbol":{"type":"ovraTS","font":{"size":8}}},
                                    {"value":2,"label":"Two","symbol":{"type":"ovraTS","font":{"size":20}}}]})"),
                      nullptr, renderer.GetAddressOf()));
  ComPtr<IUniqueValueRenderer> unique;
  ASSERT_EQ(S_OK, renderer->QueryInterface(IID_IUniqueValueRenderer, unique.OutVoid()));
  BString fields;
  unique->get_Fields(fields.Out());
  // The field names come back as one string, joined by the delimiter given in the JSON.
  EXPECT_EQ(fields.str(), L"KIND;SIZE");
  ComPtr<IUniqueValueInfos> values;
  ASSERT_EQ(S_OK, unique->get_Values(values.GetAddressOf()));
  LONG count = 0;
  values->get_Count(&count);
  ASSERT_EQ(count, 2);
  // The font sizes serve as marks: 8 and 20 show that each value kept its own symbol as well as
  // its place.
  const std::pair<const wchar_t*, double> expected[] = {{L"a", 8}, {L"2", 20}};
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUniqueValueInfo> info;
    ComPtr<IUnknown> symbol;
    BString value;
    ASSERT_EQ(S_OK, values->get_Element(i, info.GetAddressOf()));
    info->get_Value(value.Out());
    info->get_Symbol(symbol.GetAddressOf());
    EXPECT_EQ(value.str(), expected[i].first);
    EXPECT_DOUBLE_EQ(TextOf(symbol.get()).size, expected[i].second);
  }

  // Emptied before the second call, so that the renderer found afterwards must come from that
  // call.
  renderer = nullptr;
  ASSERT_EQ(S_OK, plandra::JSONDeserializerCarto::ToIFeatureRendererEx(
                      Object(LR"({"type":"simple","label":"All","symbol":{"type":"ovraTS"}})"), nullptr,
                      renderer.GetAddressOf()));
  ComPtr<ISimpleRenderer> simple;
  ASSERT_EQ(S_OK, renderer->QueryInterface(IID_ISimpleRenderer, simple.OutVoid()));
  ComPtr<IUnknown> symbol;
  simple->get_Symbol(symbol.GetAddressOf());
  // This symbol names no font, so its size is the default of 10.
  EXPECT_DOUBLE_EQ(TextOf(symbol.get()).size, 10);

  // The second renderer is of a known kind, but its symbol has a colour given as text. One refused
  // symbol fails the whole renderer, so no entry is dropped silently.
  for (const wchar_t* refused : {LR"({"type":"classBreaks"})",
                                 LR"({"type":"uniqueValue","uniqueValueInfos":[{"value":"a","symbol":{"type":"ovraTS","color":"red"}}]})"}) {
    SCOPED_TRACE(ole::ToUtf8(refused));
    ComPtr<IFeatureRenderer> none;
    EXPECT_EQ(E_INVALIDARG,
              plandra::JSONDeserializerCarto::ToIFeatureRendererEx(Object(refused), nullptr, none.GetAddressOf()));
    EXPECT_FALSE(none);
  }
}
