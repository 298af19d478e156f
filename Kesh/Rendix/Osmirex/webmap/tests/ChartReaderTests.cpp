// Charts: the chart object and its name, general properties, legend, axes with their value
// formats, bounds, guides and grid; the finishing step; bad input; the charts of a web map's
// layer and of a table's portal item against their golden text; a written chart read back.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Modelra/CIMChartFinishing.h>
#include <Qzbase/IClone.h>

#include "ChartReaderTestSupport.h"
#include "PortalTestSupport.h"
#include "TestSupport.h"
#include "json/JSONSerializerRendix.h"
#include "webmap/ChartReader.h"
#include "webmap/PortalItemLayerReader.h"

namespace {

using charttest::CIMText;
using charttest::JSONText;

// Looks up one JSON pointer in the CIM text and gives the value back as compact JSON, so an
// expected string keeps its quotes, as in "T" with its quotes. The results "<no chart>",
// "<missing>" and "<not JSON: ...>" start with a character that no JSON value starts with, so they
// can't be mistaken for a value.
std::string At(const std::string& text, const char* pointer) {
  // CIMText gives "null" for no object, and that is valid JSON. Without this test a rejected chart
  // would read as "<missing>" for most pointers and could not be told from a chart that lacks one
  // member.
  if (text == "null") return "<no chart>";
  rapidjson::Document doc;
  if (doc.Parse(text.c_str()).HasParseError()) return "<not JSON: " + text + ">";
  // An empty pointer resolves to the whole document, which is how a row compares a complete chart.
  // The value points into doc, so doc has to stay alive until it is written out below.
  const rapidjson::Value* value = rapidjson::Pointer(pointer).Get(doc);
  if (!value) return "<missing>";
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // The writer keeps integers and doubles apart: a legend position comes out as 0, a guide's start
  // as 5.0. Expected strings therefore also fix the kind of number.
  value->Accept(writer);
  return buffer.GetString();
}

// Each call makes its own converter, so no state passes from one row to the next. No table
// definition is given. The chart returned by ConvertChart is a temporary that lives until CIMText
// has finished with it.
std::string ChartText(const std::string& chart) {
  webmaptest::Converter converter;
  JSONText json(chart);
  return CIMText(ovra::ConvertChart(*converter.object, nullptr, json.json).get());
}

// The members are appended right after the id, so they must begin with a comma: `,"theme":"dark"`
// gives {"type":"chart","id":"c","theme":"dark"}. An empty string gives the smallest chart that is
// accepted, since the id is enough to name it.
std::string Chart(const std::string& members) { return R"({"type":"chart","id":"c")" + members + "}"; }
// Takes the whole array text with its brackets and adds the leading comma that Chart needs, so
// "[{}]" becomes a chart with one empty axis.
std::string Axes(const std::string& axes) { return Chart(R"(,"axes":)" + axes); }

// One row: the input text, the place to look at and the text expected there. The name serves only
// to tell which row failed.
struct Case {
  const char* name;
  std::string chart;
  const char* pointer;
  std::string expected;
};

// Rows in which the input differs from the output in a way worth knowing: background alpha runs
// from 0 to 255 in the input and from 0 to 100 in CIM, so [10,20,30,255] becomes
// [10.0,20.0,30.0,100.0]. Legend positions left, right, top and bottom become 0, 1, 2 and 3; the
// match is case-sensitive, and "Left" or a missing position gives 1. The grid line symbol comes
// from the axis at index 1, so of the widths 3 and 9 at indexes 1 and 2 the first is taken.
TEST(ChartReader, Cases) {
  // Guides on an axis without a value format hold dates. Milliseconds since 1970 become days since
  // 1899-12-30: 86400000 is one day, and 25569 + 1 = 25570.0. With a "number" or "date" format the
  // start stays a plain number. A numeric end makes guideType 1, while a date given as text leaves
  // it 0. A guide of another type stays in the list as null, so the guides after it keep their
  // indexes. A number guide without a start gets the lowest double.
  const Case cases[] = {
      {"capital C", R"({"type":"Chart","id":"c"})", "", "<no chart>"},
      {"neither id nor name", R"({"type":"chart","name":""})", "", "<no chart>"},
      {"id before name", R"({"type":"chart","id":"i","name":"n"})", "/name", R"("i")"},
      {"name without id", R"({"type":"chart","name":"n"})", "/name", R"("n")"},
      {"an empty chart has every part", Chart(""), "",
       R"({"type":"CIMChart","name":"c","series":[],"axes":[],"legend":{"type":"CIMChartLegend"},)"
       R"("generalProperties":{"type":"CIMChartGeneralProperties","title":"","showTitle":false,"subtitle":"",)"
       R"("showSubtitle":false,"footer":"","showFooter":false,"theme":""}})"},
      {"title", Chart(R"(,"title":{"type":"chartText","content":{"type":"ovraTS","text":"T"}})"),
       "/generalProperties/title", R"("T")"},
      {"title shown by default", Chart(R"(,"title":{"type":"chartText","content":{"type":"ovraTS","text":"T"}})"),
       "/generalProperties/showTitle", "true"},
      {"subtitle hidden", Chart(R"(,"subTitle":{"type":"chartText","visible":false,"content":{"type":"ovraTS"}})"),
       "/generalProperties/showSubtitle", "false"},
      {"footer symbol", Chart(R"(,"footer":{"type":"chartText","content":{"type":"ovraTS","font":{"family":"Mono"}}})"),
       "/generalProperties/footerText/fontFamilyName", R"("Mono")"},
      {"background", Chart(R"(,"background":[10,20,30,255])"),
       "/generalProperties/backgroundSymbol/color/values", "[10.0,20.0,30.0,100.0]"},
      {"background not a colour", Chart(R"(,"background":["a"])"), "/generalProperties/backgroundSymbol", "<missing>"},
      {"theme", Chart(R"(,"theme":"dark")"), "/generalProperties/theme", R"("dark")"},
      {"legend of another type", Chart(R"(,"legend":{"type":"legend","visible":false})"), "/legend",
       R"({"type":"CIMChartLegend"})"},
      {"legend left", Chart(R"(,"legend":{"type":"chartLegend","position":"left"})"), "/legend/position", "0"},
      {"legend top", Chart(R"(,"legend":{"type":"chartLegend","position":"top"})"), "/legend/position", "2"},
      {"legend bottom", Chart(R"(,"legend":{"type":"chartLegend","position":"bottom"})"), "/legend/position", "3"},
      {"legend right", Chart(R"(,"legend":{"type":"chartLegend","position":"right"})"), "/legend/position", "1"},
      {"legend Left", Chart(R"(,"legend":{"type":"chartLegend","position":"Left"})"), "/legend/position", "1"},
      {"legend without position", Chart(R"(,"legend":{"type":"chartLegend"})"), "/legend/position", "1"},
      {"legend visible", Chart(R"(,"legend":{"type":"chartLegend"})"), "/legend/visible", "true"},
      {"legend body", Chart(R"(,"legend":{"type":"chartLegend","body":{"type":"ovraTS","font":{"size":7}}})"),
       "/legend/legendText/fontSize", "7.0"},
      {"one axis, no grid", Axes(R"([{}])"), "/generalProperties/gridLineSymbol", "<missing>"},
      {"second axis without grid is grey", Axes(R"([{},{}])"), "/generalProperties/gridLineSymbol",
       R"({"type":"CIMChartLineSymbol","color":{"type":"CIMRGBColor","values":[119.0,119.0,119.0,0.0]}})"},
      {"second axis grid", Axes(R"([{},{"grid":{"type":"ovraSLS","width":3}},{"grid":{"type":"ovraSLS","width":9}}])"),
       "/generalProperties/gridLineSymbol/width", "3.0"},
      {"axes without type test", Axes(R"([{"type":"nothing"},7])"), "/axes/1/visible", "true"},
      {"empty axes", Axes("[]"), "/axes", "[]"},
      {"Number passes, number format does not", Axes(R"([{"valueFormat":{"type":"Number"}}])"),
       "/axes/0/numberFormat", "<missing>"},
      {"other notation", Axes(R"([{"valueFormat":{"type":"number","intlOptions":{"notation":"compact"}}}])"),
       "/axes/0/numberFormat", "<missing>"},
      {"scientific in capitals", Axes(R"([{"valueFormat":{"type":"number","intlOptions":{"notation":"SCIENTIFIC"}}}])"),
       "/axes/0/numberFormat", R"({"type":"CIMScientificFormat","decimalPlaces":2})"},
      {"significant digits win",
       Axes(R"([{"valueFormat":{"type":"number","intlOptions":{"maximumSignificantDigits":3,"maximumFractionDigits":1}}}])"),
       "/axes/0/numberFormat", R"({"type":"CIMNumericFormat","roundingOption":1,"roundingValue":3,"useSeparator":false})"},
      {"fraction digits default", Axes(R"([{"valueFormat":{"type":"number"}}])"), "/axes/0/numberFormat",
       R"({"type":"CIMNumericFormat","roundingOption":0,"roundingValue":2,"useSeparator":false})"},
      {"digits past 32 bits take the default",
       Axes(R"([{"valueFormat":{"type":"number","intlOptions":{"maximumFractionDigits":1e12}}}])"),
       "/axes/0/numberFormat/roundingValue", "2"},
      {"category limit", Axes(R"([{"valueFormat":{"type":"category"}}])"), "/axes/0/characterLimit", "11"},
      {"minimum 0", Axes(R"([{"minimum":0}])"), "/axes/0/minimum", "0"},
      {"minimum 0 is not automatic", Axes(R"([{"minimum":0}])"), "/axes/0/useAutomaticMinimum", "false"},
      {"missing minimum is automatic", Axes(R"([{}])"), "/axes/0/useAutomaticMinimum", "true"},
      {"null maximum is automatic", Axes(R"([{"maximum":null}])"), "/axes/0/useAutomaticMaximum", "true"},
      {"text bound is kept as text", Axes(R"([{"maximum":"soon"}])"), "/axes/0/maximum", R"("soon")"},
      {"date text bound is kept as text", Axes(R"([{"minimum":"2021-03-04T00:00:00Z"}])"), "/axes/0/minimum",
       R"("2021-03-04T00:00:00Z")"},
      {"fractional bound", Axes(R"([{"maximum":12.5}])"), "/axes/0/maximum", "12.5"},
      {"guide on a date axis is numeric",
       Axes(R"([{"valueFormat":{"type":"date"},"guides":[{"type":"chartGuide","start":5}]}])"),
       "/axes/0/guides/0/startValue", "5.0"},
      {"guide without value format has dates", Axes(R"([{"guides":[{"type":"chartGuide","start":86400000}]}])"),
       "/axes/0/guides/0/startTime/time", "25570.0"},
      {"date guide kind", Axes(R"([{"guides":[{"type":"chartGuide","start":0}]}])"),
       "/axes/0/guides/0/valueType", "1"},
      {"single-value guide",
       Axes(R"([{"valueFormat":{"type":"number"},"guides":[{"type":"chartGuide","start":1,"style":{"type":"ovraSLS","width":2}}]}])"),
       "/axes/0/guides/0",
       R"({"type":"CIMChartGuide","visible":false,"name":"","label":"","valueType":0,"guideType":0,"startValue":1.0,)"
       R"("symbol":{"type":"CIMChartFillSymbol","outline":{"type":"CIMChartLineSymbol","visible":true,"lineStyle":0,)"
       R"("color":{"type":"CIMRGBColor","values":[]},"width":2.0}}})"},
      {"range guide",
       Axes(R"([{"valueFormat":{"type":"number"},"guides":[{"type":"chartGuide","visible":true,"start":1,"end":2,"style":{"type":"ovraSFS"}}]}])"),
       "/axes/0/guides/0",
       R"({"type":"CIMChartGuide","visible":true,"name":"","label":"","valueType":0,"guideType":1,"startValue":1.0,)"
       R"("endValue":2.0,"symbol":{"type":"CIMChartFillSymbol","color":{"type":"CIMRGBColor","values":[]}}})"},
      {"guide without start",
       Axes(R"([{"valueFormat":{"type":"number"},"guides":[{"type":"chartGuide"}]}])"),
       "/axes/0/guides/0/startValue", "-1.7976931348623157e308"},
      {"date given as text", Axes(R"([{"guides":[{"type":"chartGuide","start":"1990-01-01","end":"2000"}]}])"),
       "/axes/0/guides/0/guideType", "0"},
      {"guide of another type keeps its place as null",
       Axes(R"([{"guides":[{"type":"guide"},{"type":"chartGuide","name":"g"}]}])"),
       "/axes/0/guides/0", "null"},
      {"the guide after it is the second",
       Axes(R"([{"guides":[{"type":"guide"},{"type":"chartGuide","name":"g"}]}])"),
       "/axes/0/guides/1/name", R"("g")"},
      {"unknown series kind", Chart(R"(,"series":[{"type":"barSeries"},{"type":"donutSeries"}])"), "", "<no chart>"},
  };
  // EXPECT_EQ lets the remaining rows run after a failure, and c.name in the message identifies
  // the row, since the line number is the same for all of them.
  for (const Case& c : cases) EXPECT_EQ(c.expected, At(ChartText(c.chart), c.pointer)) << c.name;
}

// Axes and guides by the thousand are all read.
TEST(ChartReader, ManyAxesAndGuides) {
  // The array is left open here; its closing bracket is added where the text is placed into the
  // first axis.
  std::string guides = "[";
  // The separator goes before each element except the first. The starts run from 0 to 2999, so no
  // two guides are alike.
  for (int i = 0; i < 3000; ++i) guides += std::string(i ? "," : "") + R"({"type":"chartGuide","start":)" + std::to_string(i) + "}";
  std::string axes = "[";
  // Axis 0 is an object that holds all the guides; "]}" closes first the guide array and then the
  // axis. The other 2999 elements are empty arrays rather than objects, and they must still count
  // as axes, because an element's type is not tested.
  for (int i = 0; i < 3000; ++i) axes += std::string(i ? "," : "") + (i == 0 ? R"({"guides":)" + guides + "]}" : "[]");
  webmaptest::Converter converter;
  JSONText json(Axes(axes + "]"));
  ComPtr<ICIMChart> chart = ovra::ConvertChart(*converter.object, nullptr, json.json);
  // The lines below call through this pointer, so a missing chart has to end the test here.
  ASSERT_TRUE(chart);
  ComPtr<IArrayOfCIMChartAxis> list;
  ASSERT_EQ(S_OK, chart->get_Axes(list.GetAddressOf()));
  // Starts at 0 so that a get_Count that writes nothing shows up as a wrong count and not as a
  // stray value.
  LONG count = 0;
  list->get_Count(&count);
  EXPECT_EQ(3000, count);
  ComPtr<ICIMChartAxis> first;
  // Only the axis at index 0 was given guides, so this also requires the reader to keep the order
  // of the axes.
  ASSERT_EQ(S_OK, list->get_Item(0, first.GetAddressOf()));
  ComPtr<IArrayOfCIMChartGuide> guideList;
  ASSERT_EQ(S_OK, first->get_Guides(guideList.GetAddressOf()));
  guideList->get_Count(&count);
  EXPECT_EQ(3000, count);
}

// The finishing step fills what a chart lacks and leaves a whole chart as it is.
TEST(ChartReader, FinishingStep) {
  // Created directly, without the reader, so it begins without the parts that ConvertChart would
  // have added.
  ComPtr<ICIMChart> chart = ovra::CreateAs<ICIMChart>(CLSID_CIMChart);
  ASSERT_TRUE(chart);
  // The finishing interface is asked of the chart object itself, so what Finish adds is visible
  // through the chart pointer.
  ComPtr<ICIMChartFinishing> finishing = Kesh::As<ICIMChartFinishing>(chart.get());
  ASSERT_TRUE(finishing);
  EXPECT_EQ(S_OK, finishing->Finish());
  // The step creates the missing parts but sets no values in them: general properties hold only
  // their type here, whereas a chart that comes from the reader also has its empty titles and
  // false flags. No name is made up either.
  EXPECT_EQ(R"({"type":"CIMChart","series":[],"axes":[],"legend":{"type":"CIMChartLegend"},)"
            R"("generalProperties":{"type":"CIMChartGeneralProperties"}})",
            CIMText(chart.get()));
  // S_FALSE reports that nothing had to be added. It is a success code as well, so a SUCCEEDED
  // test could not tell the second call from the first.
  EXPECT_EQ(S_FALSE, finishing->Finish());
  // An axis does not offer the interface, so the query gives null.
  EXPECT_FALSE(Kesh::As<ICIMChartFinishing>(ovra::CreateAs<ICIMChartAxis>(CLSID_CIMChartAxis).get()));
}

// Widens byte by byte without decoding UTF-8, so the text passed in has to be ASCII.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The charts of a web map's layer and of its table's portal item, one of each series kind.
class ChartFixtures : public webmaptest::PortalTest {};

// Takes charts along two routes, a full web map conversion for the layer and
// ReadPortalItemTableCharts for the table, and compares both with a single golden file. The
// fixture supplies the converter, the portal items and the messages collected on the way.
TEST_F(ChartFixtures, LayerAndTableChartsMatchTheirGoldenText) {
  const auto folder = ovra::test::SourceDir() / "Kesh/Rendix/Osmirex/webmap/tests/golden";
  const std::string webmap = ovra::test::ReadText(folder / "charts-webmap.json");
  // An empty input ends the test here, where the cause is plain, and not later in the conversion.
  ASSERT_FALSE(webmap.empty());
  ComPtr<ICIMMapDocument> document;
  ASSERT_EQ(S_OK, converter_.converter->ConvertWebMapToCIM(webmaptest::ParseObject(Wide(webmap).c_str()).get(),
                                                           nullptr, document.GetAddressOf()));
  ComPtr<IArrayOfCIMDefinition> layers;
  ASSERT_EQ(S_OK, document->get_LayerDefinitions(layers.GetAddressOf()));
  ComPtr<IArrayOfCIMChart> layerCharts;
  LONG count = 0;
  layers->get_Count(&count);
  // Stops at the first layer that has a chart list, so a web map with several charted layers would
  // have only the first of them compared.
  for (LONG i = 0; i < count && !layerCharts; ++i) {
    ComPtr<ICIMDefinition> layer;
    layers->get_Item(i, layer.GetAddressOf());
    // A definition that is no layer definition gives null here and is passed over.
    if (auto drawn = Kesh::As<ICIMLayerDefinition>(layer.get())) drawn->get_Charts(layerCharts.GetAddressOf());
  }
  ASSERT_TRUE(layerCharts);

  // The table's charts come from its service item's "tables" entry.
  WriteItem(Item("svc1"), R"({"tables":[{"id":1,"charts":[{"type":"chart","id":"facts","series":[)"
                          R"({"type":"barSeries","x":"continent","y":"n","query":{"groupByFieldsForStatistics":["continent"],)"
                          R"("outStatistics":[{"outStatisticFieldName":"n","onStatisticField":"OBJECTID","statisticType":"count"}]}}]},)"
                          R"({"type":"chart"}]}]})");
  // The table starts without charts that this test put there; those compared below come from the
  // portal item.
  ComPtr<ICIMStandaloneTableDefinition> table = ovra::CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
  ASSERT_TRUE(table);
  // The item entry has the number 1 as its id and the call passes the text "1"; the two have to
  // match. The next test uses a text id, "t".
  ovra::ReadPortalItemTableCharts(*converter_.object, L"svc1", L"1", table.get());
  ComPtr<IArrayOfCIMChart> tableCharts;
  ASSERT_EQ(S_OK, table->get_Charts(tableCharts.GetAddressOf()));
  // The item's second chart has neither id nor name and so reads as no chart. That must not leave
  // a message.
  EXPECT_TRUE(MessageTexts().empty());

  // The layer's charts come first and the table's second, each ended by a newline. The comparison
  // is exact, so the golden file needs the same order and the final newline.
  const std::string actual = CIMText(layerCharts.get()) + "\n" + CIMText(tableCharts.get()) + "\n";
  EXPECT_EQ(ovra::test::ReadText(folder / "charts-cim.json"), actual);
}

// A table without charts in its item entry keeps its charts; an empty array changes nothing.
TEST_F(ChartFixtures, EmptyChartsKeepTheTablesCharts) {
  WriteItem(Item("svc2"), R"({"tables":[{"id":"t","charts":[]}]})");
  ComPtr<ICIMStandaloneTableDefinition> table = ovra::CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
  // This pointer is kept after the list is handed to the table, and the counts below are read
  // through it. The test thus also requires the reader to refill the list the table already has:
  // had a new list been put in its place, this one would still hold one chart.
  ComPtr<IArrayOfCIMChart> charts = ovra::CreateAs<IArrayOfCIMChart>(CLSID_ArrayOfCIMChart);
  ComPtr<ICIMChart> chart = ovra::CreateAs<ICIMChart>(CLSID_CIMChart);
  // The three objects are used without further checks below, so all of them must exist.
  ASSERT_TRUE(table && charts && chart);
  charts->Add(chart.get());
  table->putref_Charts(charts.get());
  ovra::ReadPortalItemTableCharts(*converter_.object, L"svc2", L"t", table.get());
  LONG count = 0;
  charts->get_Count(&count);
  // The one chart added above is still there, because an empty array is not taken as an order to
  // clear the list.
  EXPECT_EQ(1, count);

  // A non-empty array replaces every chart the table had.
  WriteItem(Item("svc3"), R"({"tables":[{"id":"t","charts":[{"type":"chart","id":"new"},{"type":"chart","id":"two"}]}]})");
  ovra::ReadPortalItemTableCharts(*converter_.object, L"svc3", L"t", table.get());
  charts->get_Count(&count);
  // Two and not three: the chart from before is removed, not added to.
  ASSERT_EQ(2, count);
  ComPtr<ICIMChart> first;
  ASSERT_EQ(S_OK, charts->get_Item(0, first.GetAddressOf()));
  BString name;
  first->get_Name(name.Out());
  // The entry has no name, so its id "new" serves as one. Finding it at index 0 shows that the old
  // chart is gone and the input order is kept.
  EXPECT_EQ(L"new", name.str());
}

// The chart the writer makes of the sample countries (sum of population by continent) reads back
// equal to the document's chart.
TEST(ChartRoundTrip, SampleCountriesChartReadsBackEqual) {
  const std::string database = (ovra::test::SamplesDir() / "naturalearth.gpkg").string();
  ComPtr<ICIMSerializer> serializer = ovra::CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
  ASSERT_TRUE(serializer);
  // Turns CIM JSON into an object. EXPECT is used because a fatal ASSERT returns without a value,
  // which a lambda that returns an object can't do. A failed read is caught by the ASSERT_TRUE on
  // each result.
  auto read = [&](const std::string& text) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(S_OK, serializer->FromJSON(BString(Wide(text)).c_str(), object.GetAddressOf())) << text;
    return object;
  };
  // The writer and the reader are both given this table, so they work from the same fields. As
  // takes a reference of its own before the temporary from read is released.
  ComPtr<ICIMDefinition> table = Kesh::As<ICIMDefinition>(
      read(R"({"type":"CIMStandaloneTable","name":"Countries","dataConnection":{"type":"CIMStandardDataConnection",)"
           R"("workspaceFactory":4,"workspaceConnectionString":"DATABASE=)" + database + R"(","dataset":"countries"}})").get());
  ASSERT_TRUE(table);
  // One text symbol shared by the legend and the title, so both must survive the round trip.
  const std::string text = R"({"type":"CIMChartTextSymbol","color":{"type":"CIMRGBColor","values":[0,0,0,100]},)"
                           R"("borderLineColor":{"type":"CIMRGBColor","values":[255,255,255,0]})"
                           R"(,"fontFamilyName":"Sans","fontSize":10,"fontItalic":false,"fontWeight":1})";
  // Values such as the empty subtitle, footer and theme and the false flags are spelled out
  // because the reader sets them even when the input has none, so both sides carry them. The lists
  // in the series are parallel: "" belongs to continent and "SUM" to pop_est.
  ComPtr<ICIMChart> chart = Kesh::As<ICIMChart>(read(
      R"({"type":"CIMChart","name":"population","series":[)"
      R"({"type":"CIMChartBarSeries","name":"Population","uniqueName":"pop","fields":["continent","pop_est"],)"
      R"("orderFields":["continent"],"groupFields":["continent"],"showLabels":false,"colorType":0,)"
      R"("fieldAggregations":["","SUM"],"sortOrders":[0],"multipleBarType":1,"vertical":true,)"
      R"("fillSymbol":{"type":"CIMChartFillSymbol","color":{"type":"CIMRGBColor","values":[70,130,180,100]}}}],)"
      R"("axes":[],)"
      R"("legend":{"type":"CIMChartLegend","visible":true,"title":"","showTitle":false,"legendText":)" + text +
      R"(,"position":3},)"
      R"("generalProperties":{"type":"CIMChartGeneralProperties","title":"Population","showTitle":true,"titleText":)" +
      text + R"(,"subtitle":"","showSubtitle":false,"footer":"","showFooter":false,"theme":""}})").get());
  ASSERT_TRUE(chart);
  // First half of the trip, from CIM to web map JSON. The written object must outlive the
  // conversion below, which reads from it.
  ComPtr<IJSONObject> written = ovra::JSONSerializerRendix::QueryJSONCharts(table.get(), chart.get());
  ASSERT_TRUE(written);
  webmaptest::Converter converter;
  ComPtr<ICIMChart> back = ovra::ConvertChart(*converter.object, table.get(), Kesh::JSONWrapper::JSONObj(written.get()));
  ASSERT_TRUE(back);
  // Starts as false so that the test can't pass on a value IsEqual never wrote.
  VARIANT_BOOL equal = VARIANT_FALSE;
  ASSERT_EQ(S_OK, Kesh::As<IClone>(chart.get())->IsEqual(Kesh::As<IClone>(back.get()).get(), &equal));
  // Both texts go into the message, since the flag alone does not say which member differs.
  EXPECT_EQ(VARIANT_TRUE, equal) << CIMText(chart.get()) << "\n" << CIMText(back.get());
}

}  // namespace
