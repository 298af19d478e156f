// Layer chart documents: texts, series kinds and their x and y fields, legend, axes with
// their value formats, bounds, guides and grid; chart texts and guides alone; and a chart
// over the sample countries whose series query gives the sums of the data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Servimo/TableDataSource.h>

#include "ChartTestSupport.h"
#include "FakeEngineLayer.h"
#include "JSONWriterTestSupport.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::ToText;

// This constant and its expected counterpart pin the line conversion: lineStyle 2 is written as
// ovraSLSDash, a symbol without a color gets an explicit null, and the width passes through
// unchanged.
const std::string kLine = R"({"type":"CIMChartLineSymbol","visible":true,"lineStyle":2,"width":1.5})";
const std::string kLineJSON = R"({"type":"ovraSLS","style":"ovraSLSDash","color":null,"width":1.5})";
// The outline is kLine itself. Constants of one source file are initialized in the order of their
// definition, so kLine has to stay above this one, and likewise kLineJSON above kFillJSON, or an
// empty text would be joined in.
const std::string kFill =
    R"({"type":"CIMChartFillSymbol","color":{"type":"CIMRGBColor","values":[200,0,0,100]},"outline":)" + kLine + "}";
// The alpha in a CIM color runs to 100 while the written one runs to 255, so [200,0,0,100] becomes
// [200,0,0,255]. The outline goes through the same conversion as a line symbol used alone.
const std::string kFillJSON = R"({"type":"ovraSFS","style":"ovraSFSSolid","color":[200,0,0,255],"outline":)" + kLineJSON + "}";

// The font family is the only part that varies, so a case can tell which of several symbols
// reached a given text by looking at the family alone. The family goes into the JSON unescaped and
// must hold no quotes or backslashes.
std::string TextSymbol(const std::string& family) {
  return R"({"type":"CIMChartTextSymbol","fontSize":9,"fontFamilyName":")" + family + R"("})";
}
// The members follow the name directly, so a non-empty text has to start with a comma, and several
// such texts can simply be added together. Chart("") gives {"type":"CIMChart","name":"C"}.
std::string Chart(const std::string& members) { return R"({"type":"CIMChart","name":"C")" + members + "}"; }
// The result starts with a comma and can be handed to Chart as it is. The members passed in follow
// the same rule: empty, or starting with a comma, as the text from Fields does.
std::string OneSeries(const std::string& type, const std::string& members) {
  return R"(,"series":[{"type":")" + type + R"(","name":"S","uniqueName":"s1")" + members + "}]";
}
std::string Fields(const std::string& list) { return R"(,"fields":[)" + list + "]"; }
// Each element holds the extra members of one axis, and "" stands for an axis with nothing but its
// type. The position in the list matters, as the serializer treats the second axis differently
// from the others: Axes({"", "", ""}) gives three bare axes.
std::string Axes(const std::vector<std::string>& axes) {
  std::string out = R"(,"axes":[)";
  // The std::string around the raw literal is needed because the separator is a plain character
  // pointer, and two pointers cannot be added.
  for (size_t i = 0; i < axes.size(); ++i) out += (i ? "," : "") + std::string(R"({"type":"CIMChartAxis")") + axes[i] + "}";
  return out + "]";
}

// The text of the value at `pointer` ("" for the document), "<missing>" when there is none
// and "<no chart>" when no document was written.
std::string At(const std::string& document, const char* pointer) {
  // This test comes before parsing because an empty text is a parse error too; a dropped chart
  // would otherwise read as "<not JSON>". The marker texts hold no valid JSON value, so none of
  // them can be mistaken for a written member.
  if (document.empty()) return "<no chart>";
  rapidjson::Document doc;
  if (doc.Parse(document.c_str()).HasParseError()) return "<not JSON>";
  const rapidjson::Value* value = rapidjson::Pointer(pointer).Get(doc);
  if (!value) return "<missing>";
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // The value is written again in compact form, with its members in document order, so the
  // expected texts of the cases also fix the order of members. Number kinds survive as well: a
  // double 9 comes out as 9.0 and an integer 50 as 50, and the two do not compare equal.
  value->Accept(writer);
  return buffer.GetString();
}

// Runs the whole path of a case: chart text to CIM object, through the serializer, and back to
// text. Without a definition the serializer has no data to check the fields against, which is how
// the document cases run. The checks are EXPECT and not ASSERT because fatal gtest assertions can
// only be used in functions returning void.
std::string Written(const std::string& chart, ICIMDefinition* definition = nullptr) {
  ComPtr<ICIMChart> cim = FromJSON<ICIMChart>(chart);
  EXPECT_TRUE(cim) << chart;
  const std::string text = ToText(JSONSerializerRendix::QueryJSONCharts(definition, cim.get()).get());
  // An empty text is a regular result here, the one of a dropped chart, so strictness is asked
  // only of a document that was written. The caller decides whether an empty text was expected.
  if (!text.empty()) {
    EXPECT_TRUE(json_test::StrictJSON(text)) << text;
  }
  return text;
}

// One row of the document table: the chart is serialized, the value at the pointer is taken out
// and compared as text. The chart and the expected text are strings because most rows join them
// from the helpers above.
struct ChartCase {
  const char* name;
  std::string chart;
  // A JSON pointer into the written document, such as "/axes/1/grid" for the grid of the second
  // axis; "" takes the whole document and is also used by the rows that expect no chart at all.
  const char* pointer;
  std::string expected;
};

// The full value format for "N0": no fraction digits at either bound, and grouping on. It is
// shared by an axis under a line series and an axis of a chart without series, which have to give
// the same text.
const std::string kDefaultN0 =
    R"({"type":"number","intlOptions":{"style":"decimal","notation":"standard","minimumFractionDigits":0,)"
    R"("maximumFractionDigits":0,"useGrouping":true}})";
// One chart serves all the text cases. The three families Serif, Sans and Mono show that each text
// takes its own symbol, and the three bare axes show where the single grid line goes. Of the show
// flags just showTitle is set, so the title is visible while the subtitle is written with visible
// false.
const std::string kTexts = Chart(
    R"(,"generalProperties":{"type":"CIMChartGeneralProperties","title":"T","showTitle":true,"titleText":)" +
    TextSymbol("Serif") + R"(,"subtitle":"S","subtitleText":)" + TextSymbol("Sans") + R"(,"footer":"F","footerText":)" +
    TextSymbol("Mono") + R"(,"theme":"dark","backgroundSymbol":)" + kFill + R"(,"gridLineSymbol":)" + kLine + "}" +
    Axes({"", "", ""}));
// This chart start and the bar one below differ in nothing but the kind of the series, so a
// difference in the axis formats can come from the kind alone. Under a line series an axis with
// "N0" becomes a number axis.
const std::string kLineFirst = OneSeries("CIMChartLineSeries", Fields(R"("X","Y")"));
// With a bar series first, the same "N0" on the first axis is passed over and a category format
// with the character limit is written. The third axis follows the first into category, while the
// second stays a number axis.
const std::string kBarFirst = OneSeries("CIMChartBarSeries", Fields(R"("X","Y")"));

// Rows join texts defined above them, so a new shared constant has to be placed before this table.
// The field rows show how position gives meaning: in a line series with X, A, B, C the first is x
// and the rest form the y array, while a single y is written as plain text. In a scatter series
// with X, A, B the third field goes into the size policy instead. Format digits are capped: "N12"
// gives 12 and "N99" gives 20, while "F3" falls back to the 2 digits of an empty format.
const ChartCase kCases[] = {
    {"empty chart", Chart(""), "",
     R"({"type":"chart","id":"C","series":[],"legend":{"type":"chartLegend","visible":false,"body":null,)"
     R"("position":"left"},"axes":[]})"},
    // Texts, each with its own symbol; background, theme, grid on the second axis only.
    {"title", kTexts, "/title",
     R"({"type":"chartText","visible":true,"content":{"type":"ovraTS","color":null,"borderLineColor":null,"font":{"family":"Serif","size":9.0,"style":"normal",)"
     R"("weight":"lighter"},"text":"T"}})"},
    {"subtitle symbol", kTexts, "/subTitle/content/font/family", R"("Sans")"},
    {"subtitle hidden", kTexts, "/subTitle/visible", "false"},
    {"footer", kTexts, "/footer/content/text", R"("F")"},
    {"background", kTexts, "/background", "[200,0,0,255]"},
    {"theme", kTexts, "/theme", R"("dark")"},
    {"no grid on the first axis", kTexts, "/axes/0/grid", "<missing>"},
    {"grid on the second axis", kTexts, "/axes/1/grid", kLineJSON},
    {"no grid on the third axis", kTexts, "/axes/2/grid", "<missing>"},
    {"title without symbol", Chart(R"(,"generalProperties":{"type":"CIMChartGeneralProperties","title":"T"})"),
     "/title", "null"},
    {"empty footer left out", Chart(R"(,"generalProperties":{"type":"CIMChartGeneralProperties","footerText":)" +
                                    TextSymbol("Mono") + "}"),
     "/footer", "<missing>"},
    // A series of no known kind drops the chart, series already written included.
    {"kindless series",
     Chart(R"(,"series":[{"type":"CIMChartLineSeries","name":"L"},{"type":"CIMChartSeries","name":"N"}])"), "", "<no chart>"},
    // Box plots are read from the document but written by no series kind: their chart is left out.
    {"box plot series", Chart(OneSeries("CIMChartBoxPlotSeries", Fields(R"("Category","Sales")") + R"(,"showOutliers":true)")),
     "", "<no chart>"},
    {"box plot after a bar series",
     Chart(R"(,"series":[{"type":"CIMChartBarSeries","name":"B"},{"type":"CIMChartBoxPlotSeries","name":"P"}])"), "",
     "<no chart>"},
    // x and y by kind.
    {"bar y without statistic", Chart(OneSeries("CIMChartBarSeries", Fields(R"("Category","Sales")"))), "/series/0/y",
     R"("Sales")"},
    {"bar members",
     Chart(OneSeries("CIMChartBarSeries", R"(,"multipleBarType":2,"vertical":true,"colorType":2,"fillSymbol":)" + kFill)),
     "/series/0",
     R"({"type":"barSeries","name":"S","id":"s1","dataLabels":null,"colorType":"colorMatch","stackedType":"stacked",)"
     R"("fillSymbol":)" + kFillJSON + R"(,"rotated":false})"},
    {"line, four fields", Chart(OneSeries("CIMChartLineSeries", Fields(R"("X","A","B","C")"))), "/series/0/y",
     R"(["A","B","C"])"},
    {"line, two fields", Chart(OneSeries("CIMChartLineSeries", Fields(R"("X","A")"))), "/series/0/y", R"("A")"},
    {"line, one field", Chart(OneSeries("CIMChartLineSeries", Fields(R"("X")"))), "/series/0/y", "<missing>"},
    {"line members",
     Chart(OneSeries("CIMChartLineSeries", R"(,"timeAggregationType":3,"timeIntervalUnits":5,"timeIntervalSize":2,)"
                                           R"("trimIncompleteTimeInterval":true,"nullPolicy":2,"lineSymbol":)" +
                                               kLine)),
     "/series/0",
     R"({"type":"lineSeries","name":"S","id":"s1","dataLabels":null,"colorType":"singleColor",)"
     R"("timeAggregationType":"calendarIntervals","timeIntervalUnits":"ovraTimeUnitsDays","timeIntervalSize":2.0,)"
     R"("trimIncompleteTimeInterval":true,"nullPolicy":"interpolate","markerSymbol":null,"lineSymbol":)" + kLineJSON + "}"},
    {"scatter, three fields: y", Chart(OneSeries("CIMChartScatterSeries", Fields(R"("X","A","B")"))), "/series/0/y",
     R"("A")"},
    {"scatter, three fields: size",
     Chart(OneSeries("CIMChartScatterSeries", Fields(R"("X","A","B")") + R"(,"minSize":4,"maxSize":20)")),
     "/series/0/sizePolicy", R"({"type":"sizeScale","minSize":4.0,"maxSize":20.0,"field":"B"})"},
    {"scatter, two fields", Chart(OneSeries("CIMChartScatterSeries", Fields(R"("X","A")"))), "/series/0/sizePolicy",
     "<missing>"},
    {"scatter trend line", Chart(OneSeries("CIMChartScatterSeries", R"(,"showTrendLine":true,"trendLineSymbol":)" + kLine)),
     "/series/0/overlays",
     R"({"type":"chartOverlays","trendLine":{"type":"chartOverlay","created":true,"visible":true,"symbol":)" + kLineJSON +
         "}}"},
    {"histogram has no y", Chart(OneSeries("CIMChartHistogramSeries", Fields(R"("X","A","B")"))), "/series/0/y",
     "<missing>"},
    {"histogram members",
     Chart(OneSeries("CIMChartHistogramSeries", R"(,"binCount":8,"showMedian":true,"medianSymbol":)" + kLine +
                                                    R"(,"dataTransformationType":4,"dataTransformationParameters":[0.5])")),
     "/series/0",
     R"({"type":"histogramSeries","name":"S","id":"s1","dataLabels":null,"colorType":"singleColor","binCount":8,)"
     R"("dataTransformationType":"boxCox","dataTransformationParameters":[0.5],"fillSymbol":null,"overlays":)"
     R"({"type":"chartOverlays","mean":{"type":"chartOverlay","created":false,"visible":false,"symbol":null},)"
     R"("median":{"type":"chartOverlay","created":true,"visible":true,"symbol":)" + kLineJSON + R"(},)"
     R"("standardDeviation":{"type":"chartOverlay","created":false,"visible":false,"symbol":null},)"
     R"("comparisonDistribution":{"type":"chartOverlay","created":false,"visible":false,"symbol":null}}})"},
    {"histogram, empty parameters",
     Chart(OneSeries("CIMChartHistogramSeries", R"(,"dataTransformationParameters":[])")),
     "/series/0/dataTransformationParameters", "<missing>"},
    // Without category fields there are no output statistics: y keeps its field name.
    {"statistic without categories",
     Chart(OneSeries("CIMChartBarSeries", Fields(R"("X","POP")") + R"(,"fieldAggregations":["","SUM"])")), "/series/0/y",
     R"("POP")"},
    {"count of an empty field without categories",
     Chart(OneSeries("CIMChartBarSeries", Fields(R"("X","")") + R"(,"fieldAggregations":["","Count"])")), "/series/0/y",
     R"("")"},
    {"where clause as query", Chart(OneSeries("CIMChartBarSeries", R"(,"whereClause":"POP > 5")")), "/series/0/query",
     R"({"where":"POP > 5"})"},
    {"data labels", Chart(OneSeries("CIMChartBarSeries", R"(,"showLabels":true,"dataLabelText":)" + TextSymbol("Serif"))),
     "/series/0/dataLabels/visible", "true"},
    // Legend.
    {"legend",
     Chart(R"(,"legend":{"type":"CIMChartLegend","visible":true,"title":"L","showTitle":true,"titleText":)" +
           TextSymbol("Serif") + R"(,"legendText":)" + TextSymbol("Sans") + R"(,"position":3})"),
     "/legend",
     R"({"type":"chartLegend","visible":true,"title":{"type":"chartText","visible":true,"content":{"type":"ovraTS",)"
     R"("color":null,"borderLineColor":null,)"
     R"("font":{"family":"Serif","size":9.0,"style":"normal","weight":"lighter"},"text":"L"}},"body":{"type":"ovraTS",)"
     R"("color":null,"borderLineColor":null,)"
     R"("font":{"family":"Sans","size":9.0,"style":"normal","weight":"lighter"},"text":""},"position":"bottom"})"},
    // Value formats: the second axis is always a number axis; the others follow the first
    // axis and the first series.
    {"N0 on the first axis", Chart(kLineFirst + Axes({R"(,"formatString":"N0")", "", ""})), "/axes/0/valueFormat",
     kDefaultN0},
    {"empty text on the second axis", Chart(kLineFirst + Axes({R"(,"formatString":"N0")", "", ""})),
     "/axes/1/valueFormat/intlOptions/maximumFractionDigits", "2"},
    {"third axis follows the first", Chart(kLineFirst + Axes({R"(,"formatString":"N0")", "", ""})),
     "/axes/2/valueFormat/type", R"("number")"},
    {"F3 reads as N2", Chart(kLineFirst + Axes({R"(,"formatString":"F3")"})),
     "/axes/0/valueFormat/intlOptions/maximumFractionDigits", "2"},
    {"N12", Chart(kLineFirst + Axes({R"(,"formatString":"n12")"})),
     "/axes/0/valueFormat/intlOptions/maximumFractionDigits", "12"},
    {"N99 within clients' digits", Chart(kLineFirst + Axes({R"(,"formatString":"N99")"})),
     "/axes/0/valueFormat/intlOptions/maximumFractionDigits", "20"},
    {"number format of the axis",
     Chart(kLineFirst + Axes({R"(,"numberFormat":{"type":"CIMScientificFormat","decimalPlaces":4})"})),
     "/axes/0/valueFormat/intlOptions",
     R"({"style":"decimal","notation":"scientific","minimumFractionDigits":0,"maximumFractionDigits":4})"},
    {"no series: number axes", Chart(Axes({R"(,"formatString":"N0")"})), "/axes/0/valueFormat", kDefaultN0},
    {"bar first: category", Chart(kBarFirst + Axes({R"(,"formatString":"N0","characterLimit":12)", "", ""})),
     "/axes/0/valueFormat", R"({"type":"category","characterLimit":12})"},
    {"bar first: second axis number", Chart(kBarFirst + Axes({R"(,"formatString":"N0")", "", ""})),
     "/axes/1/valueFormat/type", R"("number")"},
    {"bar first: third axis category", Chart(kBarFirst + Axes({R"(,"formatString":"N0")", "", ""})),
     "/axes/2/valueFormat/type", R"("category")"},
    {"date axis", Chart(kLineFirst + Axes({R"(,"dateFormatString":"yyyy")", ""})), "/axes/0/valueFormat",
     R"({"type":"date","intlOptions":{"year":"numeric","month":"numeric","day":"numeric","hour":"numeric","minute":"numeric"}})"},
    {"date chart, second axis", Chart(kLineFirst + Axes({R"(,"dateFormatString":"yyyy")", ""})),
     "/axes/1/valueFormat/type", R"("number")"},
    {"no formats: category", Chart(kLineFirst + Axes({""})), "/axes/0/valueFormat/type", R"("category")"},
    // Bounds: an automatic bound is empty whatever is stored.
    {"automatic minimum", Chart(Axes({R"(,"useAutomaticMinimum":true,"minimum":10,"maximum":50)"})), "/axes/0/minimum",
     "null"},
    // A stored bound is written as it is kept: an integer stays an integer.
    {"stored maximum", Chart(Axes({R"(,"useAutomaticMinimum":true,"minimum":10,"maximum":50)"})), "/axes/0/maximum",
     "50"},
    {"plain axis",
     Chart(Axes({R"(,"visible":true,"title":"A","titleText":)" + TextSymbol("Serif") + R"(,"lineSymbol":)" + kLine})),
     "/axes/0",
     R"({"type":"chartAxis","visible":true,"isLogarithmic":false,"title":{"type":"chartText","visible":false,)"
     R"("content":{"type":"ovraTS","color":null,"borderLineColor":null,"font":{"family":"Serif","size":9.0,"style":"normal","weight":"lighter"},"text":"A"}},)"
     R"("labels":null,"valueFormat":{"type":"category","characterLimit":0},"minimum":null,"maximum":null,"lineSymbol":)" +
         kLineJSON + R"(,"guides":[]})"},
};

TEST(LayerChartsJSON, DocumentCases) {
  // A failing row does not stop the loop, so one run shows every row that broke, each with its
  // name. Each row is serialized anew, even where several share a chart, so no row depends on
  // another.
  for (const ChartCase& c : kCases) EXPECT_EQ(c.expected, At(Written(c.chart), c.pointer)) << c.name;
  // Without a chart the result is a null object and not an empty one, which callers can test
  // before adding it to a document.
  EXPECT_FALSE(JSONSerializerRendix::QueryJSONCharts(nullptr, nullptr));
}

// The members come after the name and start with a comma unless they are empty. The name can be
// chosen so that several guides on one axis can be told apart.
std::string Guide(const std::string& members, const std::string& name = "G") {
  return R"({"type":"CIMChartGuide","name":")" + name + "\"" + members + "}";
}
// The date is an OLE automation date: days since 30 December 1899, with the time of day as the
// fraction. std::to_string writes six decimals, so 43831.5 becomes 43831.500000 and half days stay
// exact.
std::string Instant(double date) { return R"({"type":"CIMTimeInstant","time":)" + std::to_string(date) + "}"; }

// Here the whole guide text is compared and not a single member, so a row also proves which
// members are absent.
struct GuideCase {
  const char* name;
  std::string guide;
  std::string json;
};

// Guides: numbers or times, lines or ranges; a time, label or symbol that cannot be read is
// left out.
TEST(LayerChartsJSON, Guides) {
  // Dates are written as milliseconds since 1970, which is day 25569: 43831 gives 18262 days, or
  // 1577836800000, and the extra half day of the range's end adds 43200000. Day 0 lies before 1970
  // and comes out negative. A number guide without a start value is written with 0.0, whereas a
  // date guide without a time gets no start at all, so a lost date cannot turn into a real one. A
  // line guide drops a stored end value and takes the outline of its fill symbol as its style.
  const GuideCase cases[] = {
      {"numeric range", Guide(R"(,"visible":true,"guideType":1,"startValue":10,"endValue":20,"symbol":)" + kFill),
       R"({"type":"chartGuide","visible":true,"name":"G","start":10.0,"end":20.0,"style":)" + kFillJSON + "}"},
      {"numeric line", Guide(R"(,"startValue":10,"endValue":20,"symbol":)" + kFill),
       R"({"type":"chartGuide","visible":false,"name":"G","start":10.0,"style":)" + kLineJSON + "}"},
      {"label", Guide(R"(,"label":"Mean","labelText":)" + TextSymbol("Serif")),
       R"({"type":"chartGuide","visible":false,"name":"G","label":{"type":"ovraTS","color":null,"borderLineColor":null,"font":{"family":"Serif",)"
       R"("size":9.0,"style":"normal","weight":"lighter"},"text":"Mean"},"start":0.0})"},
      {"empty label", Guide(R"(,"labelText":)" + TextSymbol("Serif")),
       R"({"type":"chartGuide","visible":false,"name":"G","start":0.0})"},
      {"label without symbol", Guide(R"(,"label":"Mean")"), R"({"type":"chartGuide","visible":false,"name":"G","start":0.0})"},
      {"date range", Guide(R"(,"valueType":1,"guideType":1,"startTime":)" + Instant(43831) + R"(,"endTime":)" + Instant(43831.5)),
       R"({"type":"chartGuide","visible":false,"name":"G","start":1577836800000,"end":1577880000000})"},
      {"date line without time", Guide(R"(,"valueType":1)"), R"({"type":"chartGuide","visible":false,"name":"G"})"},
      {"date range without end", Guide(R"(,"valueType":1,"guideType":1,"startTime":)" + Instant(0)),
       R"({"type":"chartGuide","visible":false,"name":"G","start":-2209161600000})"},
      {"time without value", Guide(R"(,"valueType":1,"startTime":{"type":"CIMTimeInstant"})"),
       R"({"type":"chartGuide","visible":false,"name":"G"})"},
      {"line without symbol", Guide(R"(,"startValue":1)"), R"({"type":"chartGuide","visible":false,"name":"G","start":1.0})"},
      {"line of a fill without outline", Guide(R"(,"symbol":{"type":"CIMChartFillSymbol"})"),
       R"({"type":"chartGuide","visible":false,"name":"G","start":0.0})"},
  };
  for (const GuideCase& c : cases) {
    ComPtr<ICIMChartGuide> guide = FromJSON<ICIMChartGuide>(c.guide);
    // The guide has to exist before the serializer is called, since a null guide gives a null
    // object and the row would then compare against the wrong cause. A text that fails to load
    // ends the test here with the name of its row.
    ASSERT_TRUE(guide) << c.name;
    EXPECT_EQ(c.json, ToText(JSONSerializerRendix::QueryJSONChartGuide(guide.get()).get())) << c.name;
  }
  // A null guide gives no object, the same answer the chart writer gives for a null chart.
  EXPECT_FALSE(JSONSerializerRendix::QueryJSONChartGuide(nullptr));
  // Guides sit in their axis in list order.
  const std::string text =
      Written(Chart(Axes({R"(,"guides":[)" + Guide("", "A") + "," + Guide("", "B") + "]"})));
  // Reading the names by index shows the order: the guide put first in the axis's list is at 0.
  EXPECT_EQ(R"("A")", At(text, "/axes/0/guides/0/name"));
  EXPECT_EQ(R"("B")", At(text, "/axes/0/guides/1/name"));
}

TEST(LayerChartsJSON, ChartText) {
  ComPtr<ICIMChartTextSymbol> symbol = FromJSON<ICIMChartTextSymbol>(TextSymbol("Serif"));
  // The visible flag only sets the member of that name. A hidden text still carries its symbol and
  // content, so a client can show it later without another request.
  EXPECT_EQ(R"({"type":"chartText","visible":false,"content":{"type":"ovraTS","color":null,"borderLineColor":null,"font":{"family":"Serif","size":9.0,"style":"normal",)"
            R"("weight":"lighter"},"text":"x"}})",
            ToText(JSONSerializerRendix::QueryJSONChartText(symbol.get(), L"x", VARIANT_FALSE).get()));
  // The symbol decides whether there is a text object at all: with none, nothing is returned even
  // though the text is not empty and visible is true. That is why the title without a symbol in
  // the table above is written as null.
  EXPECT_FALSE(JSONSerializerRendix::QueryJSONChartText(nullptr, L"x", VARIANT_TRUE));
}

// A bar chart of the sum of population by continent over the sample countries.
class SampleCountriesChart : public ::testing::Test {
 protected:
  // Builds a layer whose feature table reads the sample countries, so that the serializer can
  // check fields and build statistics. The steps depend on one another, and a fatal failure in
  // SetUp keeps the test body from running with half of them done.
  void SetUp() override {
    countries_ = drawing_test::SampleTable(L"countries");
    ASSERT_TRUE(countries_);
    // The feature table is given no data connection. Its data comes solely from the source
    // attached below, which keeps the tests independent of any path.
    layer_ = FromJSON<ICIMDefinition>(
        R"({"type":"CIMFeatureLayer","name":"Countries","featureTable":{"type":"CIMFeatureTable"}})");
    ASSERT_TRUE(layer_);
    ComPtr<ICIMDisplayTableDefinition> table;
    ASSERT_EQ(S_OK, layer_.As<ICIMFeatureLayerDefinition>()->get_FeatureTable(&table));
    // From here on the layer's definition leads to the countries table. Without this step the
    // charts would be written unchecked, and the tests that expect a dropped chart would fail.
    ASSERT_EQ(S_OK, servimo::AttachTableDataSource(table.get(), countries_.get()));
  }
  // The fields and the statistics are lists that match by position: "continent","pop_est" with
  // "","SUM" leaves the first plain and sums the second. The group field is what makes the
  // serializer write output statistics; without one, as in the table above, y keeps its plain
  // field name.
  static std::string Series(const std::string& type, const std::string& fields, const std::string& statistics) {
    return R"(,"series":[{"type":")" + type + R"(","name":"Population","uniqueName":"pop","fields":[)" + fields +
           R"(],"fieldAggregations":[)" + statistics +
           R"(],"groupFields":["continent"],"orderFields":["continent"],"sortOrders":[0]}])";
  }
  ComPtr<ITable> countries_;
  ComPtr<ICIMDefinition> layer_;
};

TEST_F(SampleCountriesChart, SeriesQueryGivesTheSums) {
  const std::string text = Written(Chart(Series("CIMChartBarSeries", R"("continent","pop_est")", R"("","SUM")")), layer_.get());
  rapidjson::Document doc;
  // The text of a dropped chart is empty, which rapidjson reports as a parse error, so the member
  // lookups below run only on a real document. They need that, since looking up a missing member
  // is an assertion failure in rapidjson.
  ASSERT_FALSE(doc.Parse(text.c_str()).HasParseError()) << text;
  const rapidjson::Value& series = doc["series"][0];
  EXPECT_STREQ("continent", series["x"].GetString());
  // With a statistic, y has to name the column the query returns and not the source field, or a
  // client would look for a column that is not in the result. The two are compared with each other
  // so that the test does not fix the generated name.
  EXPECT_STREQ(series["query"]["outStatistics"][0]["outStatisticFieldName"].GetString(), series["y"].GetString());
  // The query is taken from the written document just as a client would read it, so the check
  // covers what is published and not a query put together by the test.
  chart_test::ExpectSumsMatchOgr(countries_.get(), "countries", series["query"]);
}

// COUNT of an empty field counts the table's object ids under its output name.
TEST_F(SampleCountriesChart, CountOfRows) {
  // The statistic is in lower case here and upper case in the sum test, so its letter case must
  // not matter. With a group field the empty name is replaced by the object id field, while the
  // ungrouped count in the table above keeps "" as y.
  const std::string text = Written(Chart(Series("CIMChartBarSeries", R"("continent","")", R"("","count")")), layer_.get());
  EXPECT_EQ(R"("fid")", At(text, "/series/0/query/outStatistics/0/onStatisticField"));
  EXPECT_EQ(At(text, "/series/0/query/outStatistics/0/outStatisticFieldName"), At(text, "/series/0/y"));
}

// A field the data does not have drops the chart; the same chart without data is written.
TEST_F(SampleCountriesChart, FieldsMustFitTheData) {
  // The same text is used with the layer, without data and with the standalone table, so the
  // different outcomes can come only from the data behind the definition.
  const std::string chart = Chart(Series("CIMChartBarSeries", R"("continent","no_such_field")", R"("","SUM")"));
  EXPECT_EQ("<no chart>", At(Written(chart, layer_.get()), ""));
  EXPECT_EQ(R"("continent")", At(Written(chart), "/series/0/x"));
  // The group fields are checked as well: the one entry in the field list exists, and the unknown
  // name among the group fields is enough to drop the chart.
  const std::string grouped = Chart(R"(,"series":[{"type":"CIMChartBarSeries","fields":["continent"],"groupFields":["nope"]}])");
  EXPECT_EQ("<no chart>", At(Written(grouped, layer_.get()), ""));

  // A standalone table opens its data from its connection.
  ComPtr<ICIMDefinition> standalone = FromJSON<ICIMDefinition>(
      R"({"type":"CIMStandaloneTable","name":"Facts","dataConnection":{"type":"CIMStandardDataConnection",)"
      R"("workspaceFactory":4,"workspaceConnectionString":"DATABASE=)" +
      (test::SamplesDir() / "naturalearth.gpkg").string() + R"(","dataset":"countries"}})");
  ASSERT_TRUE(standalone);
  // A chart is written unchecked when there is no data, so dropping it here proves that the table
  // behind the connection was opened and its fields were looked at.
  EXPECT_EQ("<no chart>", At(Written(chart, standalone.get()), ""));
  // The counterpart with fields the table has. It shows that the drop above was due to the field
  // name and not to the kind of definition.
  EXPECT_EQ(R"("continent")",
            At(Written(Chart(Series("CIMChartBarSeries", R"("continent","pop_est")", R"("","SUM")")), standalone.get()),
               "/series/0/x"));
}

// Every number format the chart writes is accepted by clients' Intl.NumberFormat.
TEST_F(SampleCountriesChart, IntlOptionsAcceptedByNode) {
  // The check needs a real JavaScript engine, so a machine without node skips the test instead of
  // failing it.
  if (!chart_test::HasNode()) GTEST_SKIP() << "/usr/bin/node is not installed";
  // The line series comes first so that axes with a number format become number axes. The second
  // axis has no format and is a number axis by its position alone. The rest are formats at or
  // beyond the limits, such as 99 or -4 digits, 30 decimal places and a missing digit count,
  // because Intl.NumberFormat throws a RangeError for digit counts it does not allow.
  const std::string chart = Chart(
      Series("CIMChartLineSeries", R"("continent","pop_est")", R"("","SUM")") +
      Axes({R"(,"numberFormat":{"type":"CIMNumericFormat","roundingOption":1,"roundingValue":0})", "",
            R"(,"formatString":"N99")", R"(,"formatString":"n")", R"(,"formatString":"N-4")",
            R"(,"numberFormat":{"type":"CIMScientificFormat","decimalPlaces":30})",
            R"(,"numberFormat":{"type":"CIMRoundedNumberFormat"})", R"(,"numberFormat":{"type":"CIMFixedNumberFormat"})",
            R"(,"numberFormat":{"type":"CIMNumericFormat","roundingValue":25,"useSeparator":true})"}));
  const std::string text = Written(chart, layer_.get());
  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(text.c_str()).HasParseError()) << text;
  std::vector<std::string> options;
  for (const auto& axis : doc["axes"].GetArray()) {
    // A category or date format would have no number options to hand over, so the test ends at the
    // first axis that is not a number axis.
    ASSERT_STREQ("number", axis["valueFormat"]["type"].GetString());
    rapidjson::StringBuffer buffer;
    // The buffer and writer are made anew for each axis, since a rapidjson writer produces one
    // complete root value and its buffer would otherwise still hold the previous options.
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    axis["valueFormat"]["intlOptions"].Accept(writer);
    options.push_back(buffer.GetString());
  }
  // One entry for each of the nine axes above. The count has to change with the list, and it
  // guards against a shorter list passing the last check unnoticed.
  ASSERT_EQ(9u, options.size());
  chart_test::ExpectAcceptedByIntlNumberFormat(options);
}

}  // namespace
}  // namespace ovra
