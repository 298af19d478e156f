// Chart symbols as simple web symbols.
#include <gtest/gtest.h>

#include <string>

#include "JSONWriterTestSupport.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::RGB;

// The fourth value is opacity on a scale of 0 to 100, while the web colours expected below count
// alpha to 255, so 100 here comes out as 255 there.
const std::string kRed = RGB("255,0,0,100");

// `members` is pasted straight after the colour, so it has to begin with a comma.
std::string Line(const std::string& members) {
  return R"({"type":"CIMChartLineSymbol","color":)" + kRed + members + "}";
}

// Each case is checked twice: once through the function that only names a style, and once through
// a whole symbol parsed from JSON, so both have to agree on the same table.
TEST(ChartSymbolJSON, LineStyles) {
  const struct {
    bool visible;
    // Styles 0 to 5 have names. 6 and -1 lie just outside that range and give an empty name, not
    // an error. Visibility is decided first: style 2 alone is a dash, but with `visible` false it
    // becomes ovraSLSNull.
    int style;
    const char* name;
  } cases[] = {{true, 0, "ovraSLSSolid"},     {true, 1, "ovraSLSDot"},        {true, 2, "ovraSLSDash"},
               {true, 3, "ovraSLSDashDot"},   {true, 4, "ovraSLSLongDash"},   {true, 5, "ovraSLSLongDashDot"},
               {true, 6, ""},                 {true, -1, ""},                 {false, 2, "ovraSLSNull"}};
  for (const auto& c : cases) {
    EXPECT_EQ(std::wstring(ole::FromUtf8(c.name)), JSONSerializerRendix::ChartLineStyleName(c.style, c.visible));
    auto symbol = json_test::FromJSON<ICIMChartLineSymbol>(
        Line(std::string(R"(,"visible":)") + (c.visible ? "true" : "false") + R"(,"lineStyle":)" +
             std::to_string(c.style) + R"(,"width":1.5)"));
    // A style without a name still gives a complete symbol, with `style` written as an empty
    // string. A hidden line also keeps its colour and width.
    EXPECT_EQ(std::string(R"({"type":"ovraSLS","style":")") + c.name + R"(","color":[255,0,0,255],"width":1.5})",
              json_test::ToText(JSONSerializerRendix::QueryJSONChartLineSymbol(symbol.get()).get()))
        << c.style;
  }
  EXPECT_FALSE(JSONSerializerRendix::QueryJSONChartLineSymbol(nullptr));
}

// The outline is optional for fills and markers alike: without one the member is left out, not
// written as null. The hidden marker has shape 3, yet its style is ovraSMSNull, and it keeps
// colour, size and outline.
TEST(ChartSymbolJSON, FillsAndMarkers) {
  const std::string outline = Line(R"(,"visible":true,"lineStyle":0,"width":1)");
  const struct {
    const char* name;
    std::string cim;
    std::string json;
  } cases[] = {
      {"fill", R"({"type":"CIMChartFillSymbol","color":)" + kRed + "}",
       R"({"type":"ovraSFS","style":"ovraSFSSolid","color":[255,0,0,255]})"},
      {"fill with outline", R"({"type":"CIMChartFillSymbol","color":)" + kRed + R"(,"outline":)" + outline + "}",
       R"({"type":"ovraSFS","style":"ovraSFSSolid","color":[255,0,0,255],)"
       R"("outline":{"type":"ovraSLS","style":"ovraSLSSolid","color":[255,0,0,255],"width":1.0}})"},
      {"square", R"({"type":"CIMChartMarkerSymbol","visible":true,"shape":1,"size":6,"color":)" + kRed + "}",
       R"({"type":"ovraSMS","style":"ovraSMSSquare","color":[255,0,0,255],"size":6.0})"},
      {"diamond", R"({"type":"CIMChartMarkerSymbol","visible":true,"shape":2,"size":6,"color":)" + kRed + "}",
       R"({"type":"ovraSMS","style":"ovraSMSDiamond","color":[255,0,0,255],"size":6.0})"},
      {"hidden", R"({"type":"CIMChartMarkerSymbol","visible":false,"shape":3,"size":6,"color":)" + kRed +
                     R"(,"outline":)" + outline + "}",
       R"({"type":"ovraSMS","style":"ovraSMSNull","color":[255,0,0,255],"size":6.0,)"
       R"("outline":{"type":"ovraSLS","style":"ovraSLSSolid","color":[255,0,0,255],"width":1.0}})"},
  };
  for (const auto& c : cases) {
    ComPtr<IUnknown> symbol = json_test::FromJSON<IUnknown>(c.cim);
    // The symbol is parsed as plain IUnknown so that one loop serves both kinds. The fill writer
    // goes first, and the marker writer runs only if that gave no object, so the marker cases also
    // need the fill writer to return nothing for a symbol that is not a fill.
    ComPtr<IJSONObject> json = JSONSerializerRendix::QueryJSONChartFillSymbol(symbol.As<ICIMChartFillSymbol>().get());
    if (!json) json = JSONSerializerRendix::QueryJSONChartMarkerSymbol(symbol.As<ICIMChartMarkerSymbol>().get());
    EXPECT_EQ(c.json, json_test::ToText(json.get())) << c.name;
  }
}

// The font members each show a rule. With strikethrough and underline both set, only line-through
// is written, and with neither the `decoration` member is missing. Weight 2 gives bold and 0 gives
// lighter, while 3 has no name and gives an empty string.
TEST(ChartSymbolJSON, TextSymbols) {
  const struct {
    std::string font;
    std::string json;
  } cases[] = {
      {R"("fontFamilyName":"DejaVu Sans","fontSize":9,"fontWeight":2,"fontStrikethrough":true,"fontUnderline":true)",
       R"({"family":"DejaVu Sans","size":9.0,"style":"normal","weight":"bold","decoration":"line-through"})"},
      {R"("fontFamilyName":"Serif","fontSize":12,"fontItalic":true,"fontWeight":0,"fontUnderline":true)",
       R"({"family":"Serif","size":12.0,"style":"italic","weight":"lighter","decoration":"underline"})"},
      {R"("fontFamilyName":"Serif","fontSize":10,"fontWeight":3)",
       R"({"family":"Serif","size":10.0,"style":"normal","weight":""})"},
  };
  for (const auto& c : cases) {
    auto symbol = json_test::FromJSON<ICIMChartTextSymbol>(R"({"type":"CIMChartTextSymbol","color":)" + kRed +
                                                            R"(,"borderLineColor":)" + RGB("0,0,0,100") + "," +
                                                            c.font + "}");
    EXPECT_EQ(R"({"type":"ovraTS","color":[255,0,0,255],"borderLineColor":[0,0,0,255],"font":)" + c.json +
                  R"(,"text":""})",
              json_test::ToText(JSONSerializerRendix::QueryJSONChartTextSymbol(symbol.get(), L"").get()));
  }
  // A text alone is not enough: without a symbol there is no object, even though a title is
  // passed.
  EXPECT_FALSE(JSONSerializerRendix::QueryJSONChartTextSymbol(nullptr, L"Title"));
  // Absent colours are written null, in their places.
  auto bare = json_test::FromJSON<ICIMChartTextSymbol>(R"({"type":"CIMChartTextSymbol","fontFamilyName":"Serif"})");
  // `rfind` with position 0 can match only at the very start, so this checks the prefix and the
  // order of its members and leaves the rest of the font open.
  EXPECT_EQ(0u, json_test::ToText(JSONSerializerRendix::QueryJSONChartTextSymbol(bare.get(), L"").get())
                    .rfind(R"({"type":"ovraTS","color":null,"borderLineColor":null,"font":)", 0));
  // A fill without a colour still has its solid style, and the missing outline is left out
  // although the missing colour is written as null.
  auto fill = json_test::FromJSON<ICIMChartFillSymbol>(R"({"type":"CIMChartFillSymbol"})");
  EXPECT_EQ(R"({"type":"ovraSFS","style":"ovraSFSSolid","color":null})",
            json_test::ToText(JSONSerializerRendix::QueryJSONChartFillSymbol(fill.get()).get()));
}

}  // namespace
}  // namespace ovra
