// Chart colours, lines, fills, markers, text symbols and chart texts: keyword tables, defaults
// and elements of the wrong type.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ChartReaderTestSupport.h"
#include "webmap/ChartSymbolReaders.h"

namespace {

using charttest::CIMText;
using charttest::JSONText;

// Wraps the array in an object under "color", because the reader takes what GetArray returns for a
// key. "[255,0,0]" is parsed as {"color":[255,0,0]} and comes back as the JSON text of the colour
// object.
std::string Color(const std::string& array) {
  JSONText json(R"({"color":)" + array + "}");
  return CIMText(ovra::ReadChartColor(json.json.GetArray(L"color")).get());
}

TEST(ChartSymbolReaders, Colors) {
  // Only the fourth value is scaled, from 0..255 to 0..100: 4 gives 4 / 255 * 100 =
  // 1.5686274509803924, while a fifth value stays 5. Clamping comes first, so 510 becomes 255 and
  // then 100. A boolean counts as 0 just as a text does, and a short array isn't filled up to four
  // values.
  struct Case {
    const char* array;
    const char* values;
  } cases[] = {
      {"[255,0,0,255]", "[255.0,0.0,0.0,100.0]"},
      {"[255,0,0]", "[255.0,0.0,0.0]"},
      {"[1,2,3,4,5]", "[1.0,2.0,3.0,1.5686274509803924,5.0]"},
      {"[]", "[]"},
      // Texts count as 0; values outside 0..255 are clamped before alpha becomes 0..100.
      {R"(["red",300,-5,510])", "[0.0,255.0,0.0,100.0]"},
      {"[-0.5,1000.5,true,1e300]", "[0.0,255.0,0.0,100.0]"},
  };
  // The array text is streamed into the failure message, since the cases have no names of their
  // own.
  for (const Case& c : cases)
    EXPECT_EQ(R"({"type":"CIMRGBColor","values":)" + std::string(c.values) + "}", Color(c.array)) << c.array;
  // A missing array gives a colour without values.
  JSONText none("{}");
  EXPECT_EQ(R"({"type":"CIMRGBColor","values":[]})", CIMText(ovra::ReadChartColor(none.json.GetArray(L"color")).get()));
}

TEST(ChartSymbolReaders, HugeColourArrayIsRead) {
  std::string array = "[";
  // The comma goes before every element but the first, which keeps the array valid JSON.
  for (int i = 0; i < 100000; ++i) array += (i ? ",7" : "7");
  JSONText json(R"({"color":)" + array + "]}");
  ComPtr<ICIMColor> color = ovra::ReadChartColor(json.json.GetArray(L"color"));
  // Stops the test on an empty pointer, which the next call would go through.
  ASSERT_TRUE(color);
  SAFEARRAY* values = nullptr;
  ASSERT_EQ(S_OK, color->get_Values(&values));
  // No array read here has this upper bound, so a failed SafeArrayGetUBound can't pass for
  // success.
  LONG upper = -1;
  SafeArrayGetUBound(values, 1, &upper);
  // The caller owns the array that get_Values hands out. The bound is read before the array is
  // destroyed; with a lower bound of 0, 100000 elements end at 99999.
  SafeArrayDestroy(values);
  EXPECT_EQ(99999, upper);
}

// One row for any of the symbol readers. They return different interfaces, so `read` brings them
// all to IUnknown and a single table and loop can serve them.
struct SymbolCase {
  const char* name;
  std::function<ComPtr<IUnknown>(const Kesh::JSONWrapper::JSONObj&)> read;
  std::string json;
  std::string expected;
};

// An empty result has to stay empty through As, because the rows for a wrong type expect the text
// "null".
ComPtr<IUnknown> Line(const Kesh::JSONWrapper::JSONObj& j) { return ovra::ReadChartLineSymbol(j).As<IUnknown>(); }
ComPtr<IUnknown> Fill(const Kesh::JSONWrapper::JSONObj& j) { return ovra::ReadChartFillSymbol(j).As<IUnknown>(); }
ComPtr<IUnknown> Marker(const Kesh::JSONWrapper::JSONObj& j) { return ovra::ReadChartMarkerSymbol(j).As<IUnknown>(); }
// Passes no place for the text, so these rows also cover a caller that wants the symbol alone. The
// text itself is checked in TextsAndChartTexts.
ComPtr<IUnknown> TextSymbol(const Kesh::JSONWrapper::JSONObj& j) {
  return ovra::ReadChartTextSymbol(j, nullptr).As<IUnknown>();
}

// Three values and no alpha, because the rows that use it give "color" as three numbers.
const std::string kRed = R"({"type":"CIMRGBColor","values":[255.0,0.0,0.0]})";
// A symbol without "color" still carries a colour object, one with an empty list of values, so the
// key is expected in the output.
const std::string kNoColor = R"({"type":"CIMRGBColor","values":[]})";

TEST(ChartSymbolReaders, Symbols) {
  // Line styles are matched with their case: "ovraSLSdash" falls back to solid, 0. Font words are
  // matched in any case: "NORMAL" gives italic false and weight 1, "Lighter" gives weight 0. A
  // missing font style means italic and a missing weight means 2, so an empty "font" isn't the
  // same as a normal one. Missing sizes become width 1, marker size 4 and font size 10.
  const SymbolCase cases[] = {
      {"dash line", Line, R"({"type":"ovraSLS","style":"ovraSLSDash","color":[255,0,0],"width":2})",
       R"({"type":"CIMChartLineSymbol","visible":true,"lineStyle":2,"color":)" + kRed + R"(,"width":2.0})"},
      {"null line is made, invisible", Line, R"({"type":"ovraSLS","style":"ovraSLSNull"})",
       R"({"type":"CIMChartLineSymbol","visible":false,"lineStyle":0,"color":)" + kNoColor + R"(,"width":1.0})"},
      {"style in another case is solid", Line, R"({"type":"ovraSLS","style":"ovraSLSdash"})",
       R"({"type":"CIMChartLineSymbol","visible":true,"lineStyle":0,"color":)" + kNoColor + R"(,"width":1.0})"},
      {"long dash dot", Line, R"({"type":"ovraSLS","style":"ovraSLSLongDashDot"})",
       R"({"type":"CIMChartLineSymbol","visible":true,"lineStyle":5,"color":)" + kNoColor + R"(,"width":1.0})"},
      {"fill to the line reader", Line, R"({"type":"ovraSFS"})", "null"},
      {"type in another case", Line, R"({"type":"OVRASLS"})", "null"},
      {"fill with a marker outline", Fill, R"({"type":"ovraSFS","style":"ovraSFSCross","outline":{"type":"ovraSMS"}})",
       R"({"type":"CIMChartFillSymbol","color":)" + kNoColor + "}"},
      {"fill with a line outline", Fill, R"({"type":"ovraSFS","color":[255,0,0],"outline":{"type":"ovraSLS"}})",
       R"({"type":"CIMChartFillSymbol","color":)" + kRed +
           R"(,"outline":{"type":"CIMChartLineSymbol","visible":true,"lineStyle":0,"color":)" + kNoColor +
           R"(,"width":1.0}})"},
      {"marker size", Marker, R"({"type":"ovraSMS","style":"ovraSMSDiamond","size":12})",
       R"({"type":"CIMChartMarkerSymbol","visible":true,"shape":2,"color":)" + kNoColor + R"(,"size":12.0,"height":12.0})"},
      {"marker default size", Marker, R"({"type":"ovraSMS","style":"ovraSMSNull"})",
       R"({"type":"CIMChartMarkerSymbol","visible":false,"shape":0,"color":)" + kNoColor + R"(,"size":4.0,"height":4.0})"},
      {"text without style and weight", TextSymbol, R"({"type":"ovraTS","font":{}})",
       R"({"type":"CIMChartTextSymbol","color":)" + kNoColor + R"(,"borderLineColor":)" + kNoColor +
           R"(,"fontFamilyName":"","fontSize":10.0,"fontItalic":true,"fontWeight":2})"},
      {"normal in capitals", TextSymbol,
       R"({"type":"ovraTS","font":{"family":"Serif","size":9,"style":"NORMAL","weight":"NORMAL","decoration":"none"}})",
       R"({"type":"CIMChartTextSymbol","color":)" + kNoColor + R"(,"borderLineColor":)" + kNoColor +
           R"(,"fontFamilyName":"Serif","fontSize":9.0,"fontItalic":false,"fontWeight":1})"},
      {"lighter, struck through", TextSymbol,
       R"({"type":"ovraTS","font":{"weight":"Lighter","decoration":"Line-Through"}})",
       R"({"type":"CIMChartTextSymbol","color":)" + kNoColor + R"(,"borderLineColor":)" + kNoColor +
           R"(,"fontFamilyName":"","fontSize":10.0,"fontItalic":true,"fontWeight":0,"fontStrikethrough":true})"},
      {"underlined", TextSymbol, R"({"type":"ovraTS","font":{"decoration":"underline"}})",
       R"({"type":"CIMChartTextSymbol","color":)" + kNoColor + R"(,"borderLineColor":)" + kNoColor +
           R"(,"fontFamilyName":"","fontSize":10.0,"fontItalic":true,"fontWeight":2,"fontUnderline":true})"},
      {"text symbol not an object", TextSymbol, R"({"type":["ovraTS"]})", "null"},
  };
  for (const SymbolCase& c : cases) {
    JSONText json(c.json);
    // Compares the whole text, so the order of members counts and so does their absence. A fill
    // whose outline is a marker must have no "outline" key at all, not an empty one.
    EXPECT_EQ(c.expected, CIMText(c.read(json.json).get())) << c.name;
  }
}

TEST(ChartSymbolReaders, TextsAndChartTexts) {
  // Starts with a known text to tell "left alone" from "cleared". The "T" of an object with the
  // wrong type must not replace it.
  BString text(L"kept");
  JSONText other(R"({"type":"ovraSLS","text":"T"})");
  EXPECT_FALSE(ovra::ReadChartTextSymbol(other.json, std::addressof(text)));
  EXPECT_EQ(L"kept", text.str());
  JSONText symbol(R"({"type":"ovraTS","text":"Title"})");
  EXPECT_TRUE(ovra::ReadChartTextSymbol(symbol.json, std::addressof(text)));
  EXPECT_EQ(L"Title", text.str());

  // The content decides symbol and text together: with a line symbol as content there is no
  // symbol, and its "text":"A" is dropped too. "visible" is read on its own, and anything but a
  // boolean, such as "no", counts as visible.
  struct Case {
    const char* json;
    bool hasSymbol;
    const wchar_t* text;
    VARIANT_BOOL visible;
  } cases[] = {
      {R"({"type":"chartText","content":{"type":"ovraTS","text":"A"}})", true, L"A", VARIANT_TRUE},
      {R"({"type":"chartText","visible":false,"content":{"type":"ovraSLS","text":"A"}})", false, L"", VARIANT_FALSE},
      {R"({"type":"chartText","visible":"no","content":{"type":"ovraTS"}})", true, L"", VARIANT_TRUE},
  };
  for (const Case& c : cases) {
    JSONText json(c.json);
    // For the type chartText both out values are written on every path, so neither "x" nor 7 may
    // survive, even when no symbol is returned. 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE
    // (0).
    BString read(L"x");
    VARIANT_BOOL visible = 7;
    ComPtr<ICIMChartTextSymbol> result = ovra::ReadChartText(json.json, std::addressof(read), &visible);
    EXPECT_EQ(c.hasSymbol, static_cast<bool>(result)) << c.json;
    EXPECT_EQ(c.text, read.str()) << c.json;
    EXPECT_EQ(c.visible, visible) << c.json;
  }
  // Another type writes neither out value.
  JSONText wrong(R"({"type":"ovraTS","visible":false})");
  // The same starting values now have to survive, because the type is checked before anything is
  // written.
  BString read(L"x");
  VARIANT_BOOL visible = 7;
  EXPECT_FALSE(ovra::ReadChartText(wrong.json, std::addressof(read), &visible));
  EXPECT_EQ(L"x", read.str());
  EXPECT_EQ(7, visible);
}

}  // namespace
