// Chart series of the four kinds: names, where clauses, the statistics translation into
// parallel field and statistic lists, order-by entries, object-id fields, sizes, bar types,
// overlays, the null policy; unknown kinds drop the chart.
#include <string>

#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "ChartReaderTestSupport.h"
#include "TestSupport.h"
#include "webmap/ChartSeriesReader.h"

namespace {

using charttest::CIMText;
using charttest::JSONText;

// The CIM JSON of the series read from `series` (a JSON array text).
std::string SeriesText(const std::string& series, ICIMDefinition* definition = nullptr) {
  // JSONText parses an object, so the array is wrapped in one and taken out again by its key. The
  // wrapper has to live until the series have been read.
  JSONText json(R"({"series":)" + series + "}");
  // Without a definition the reader has no table to ask for its object-id field. A list that was
  // dropped comes back as null and CIMText turns it into "null", while an empty list gives "[]".
  ComPtr<IArrayOfCIMChartSeries> read = ovra::ReadChartSeries(json.json.GetArray(L"series"), definition);
  return CIMText(read.get());
}

// The value at `pointer` of a JSON text, "<missing>" when absent.
std::string At(const std::string& text, const char* pointer) {
  // There is no special case for "null" here: a dropped list parses as JSON, and a non-empty
  // pointer into it gives "<missing>", the same as an absent member.
  rapidjson::Document doc;
  if (doc.Parse(text.c_str()).HasParseError()) return "<not JSON: " + text + ">";
  // The text is an array of series, so the first part of a pointer is the index of the series:
  // "/0/fields" is the field list of the first one.
  const rapidjson::Value* value = rapidjson::Pointer(pointer).Get(doc);
  if (!value) return "<missing>";
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // Integers and doubles are written differently, so an expected "8" and an expected "5.0" also
  // fix the kind of number.
  value->Accept(writer);
  return buffer.GetString();
}

// A fragment with no comma at either end; the rows add their own. It declares the output name
// sum_POP as the sum of POP, so a y of "sum_POP" is translated to the field "POP" with the
// statistic "SUM".
const std::string kSumPop =
    R"("query":{"outStatistics":[{"outStatisticFieldName":"sum_POP","onStatisticField":"POP","statisticType":"sum"}]})";

// One row: the series array as text, the place to look at and the compact JSON expected there. The
// name is used only in the failure message.
struct Case {
  const char* name;
  std::string series;
  const char* pointer;
  std::string expected;
};

// Fields and fieldAggregations are parallel lists, with x at index 0 and the y entries after it.
// Each y is looked up among the output names: with sum_a declared as the sum of a, ["sum_a","b"]
// gives the statistics ["","SUM",""], because b is no output name and stays a plain field. The
// lookup is case-sensitive, so "SUM_POP" is kept as a field name. A count of the object ids gives
// an empty field but keeps "COUNT".
TEST(ChartSeriesReader, Cases) {
  // Missing values are not always read like false or empty ones. A bar series is vertical only
  // when rotated is present and false; without the member it is not. A null policy gives 2 when
  // missing, 0 for "null" and 1 for other text. In order-by entries "sum_POP DESC" becomes
  // SUM(POP) with the flag 1, while "POP desc" and "POP  DESC" with two blanks both lose the
  // suffix but get the flag 0.
  const Case cases[] = {
      {"kind", R"([{"type":"lineSeries"}])", "/0/type", R"("CIMChartLineSeries")"},
      {"unique name of index 2", R"([{"type":"barSeries","id":"a"},{"type":"barSeries","id":"b"},{"type":"barSeries"}])",
       "/2/uniqueName", R"("series2")"},
      {"id as unique name", R"([{"type":"barSeries","id":"a","name":"A"}])", "/0/uniqueName", R"("a")"},
      {"1=1 sets no where clause", R"([{"type":"barSeries","query":{"where":"1=1"}}])", "/0/whereClause",
       "<missing>"},
      {"blanks around 1=1 kept", R"([{"type":"barSeries","query":{"where":" 1=1 "}}])", "/0/whereClause",
       R"(" 1=1 ")"},
      {"where stays text", R"([{"type":"barSeries","query":{"where":"POP > 5; DROP TABLE x"}}])",
       "/0/whereClause", R"("POP > 5; DROP TABLE x")"},
      {"statistic y fields", R"([{"type":"barSeries","x":"",)" + kSumPop + R"(,"y":"sum_POP"}])", "/0/fields",
       R"(["","POP"])"},
      {"statistic y types", R"([{"type":"barSeries","x":"",)" + kSumPop + R"(,"y":"sum_POP"}])",
       "/0/fieldAggregations", R"(["","SUM"])"},
      {"avg is MEAN",
       R"([{"type":"lineSeries","query":{"outStatistics":[{"outStatisticFieldName":"a","onStatisticField":"P","statisticType":"AVG"}]},"y":"a"}])",
       "/0/fieldAggregations", R"(["","MEAN"])"},
      {"percentiles are MEDIAN",
       R"([{"type":"lineSeries","query":{"outStatistics":[{"outStatisticFieldName":"a","onStatisticField":"P","statisticType":"percentile_cont"},)"
       R"({"outStatisticFieldName":"b","onStatisticField":"Q","statisticType":"percentile_disc"}]},"y":["a","b"]}])",
       "/0/fieldAggregations", R"(["","MEDIAN","MEDIAN"])"},
      {"count of the object ids has no field",
       R"([{"type":"barSeries","x":"c","query":{"outStatistics":[{"outStatisticFieldName":"n","onStatisticField":"objectid","statisticType":"count"}]},"y":"n"}])",
       "/0/fields", R"(["c",""])"},
      {"count keeps its type",
       R"([{"type":"barSeries","x":"c","query":{"outStatistics":[{"outStatisticFieldName":"n","onStatisticField":"objectid","statisticType":"count"}]},"y":"n"}])",
       "/0/fieldAggregations", R"(["","COUNT"])"},
      {"output names are case-sensitive", R"([{"type":"barSeries","x":"",)" + kSumPop + R"(,"y":"SUM_POP"}])",
       "/0/fields", R"(["","SUM_POP"])"},
      {"y array with one statistic",
       R"([{"type":"barSeries","query":{"outStatistics":[{"outStatisticFieldName":"sum_a","onStatisticField":"a","statisticType":"sum"}]},"y":["sum_a","b"]}])",
       "/0/fieldAggregations", R"(["","SUM",""])"},
      {"order by a statistic, descending",
       R"([{"type":"barSeries","query":{"outStatistics":[{"outStatisticFieldName":"sum_POP","onStatisticField":"POP","statisticType":"sum"}],"orderByFields":["sum_POP DESC","POP desc","POP  DESC","NAME"]}}])",
       "/0/orderFields", R"x(["SUM(POP)","POP","POP","NAME"])x"},
      {"descending flags",
       R"([{"type":"barSeries","query":{"outStatistics":[{"outStatisticFieldName":"sum_POP","onStatisticField":"POP","statisticType":"sum"}],"orderByFields":["sum_POP DESC","POP desc","POP  DESC","NAME"]}}])",
       "/0/sortOrders", "[1.0,0.0,0.0,0.0]"},
      {"group-by fields", R"([{"type":"barSeries","query":{"groupByFieldsForStatistics":["continent",3,"region"]}}])",
       "/0/groupFields", R"(["continent","region"])"},
      {"missing query gives empty lists", R"([{"type":"barSeries"}])", "/0/orderFields", "[]"},
      {"histogram reads x only", R"([{"type":"histogramSeries","x":"POP","y":"AREA"}])", "/0/fields",
       R"(["POP"])"},
      {"histogram statistic types", R"([{"type":"histogramSeries","x":"POP","y":"AREA"}])",
       "/0/fieldAggregations", R"([""])"},
      {"scatter size field", R"([{"type":"scatterSeries","x":"a","y":"b","sizePolicy":{"type":"sizeScale","field":"c"}}])",
       "/0/fields", R"(["a","b","c"])"},
      {"scatter default sizes", R"([{"type":"scatterSeries","sizePolicy":{"type":"sizeScale","field":"c"}}])",
       "/0/minSize", "5.0"},
      {"scatter default maximum", R"([{"type":"scatterSeries","sizePolicy":{"type":"sizeScale","field":"c"}}])",
       "/0/maxSize", "30.0"},
      {"size scale without field", R"([{"type":"scatterSeries","sizePolicy":{"type":"sizeScale","minSize":2}}])",
       "/0/minSize", "<missing>"},
      {"bar without rotated", R"([{"type":"barSeries"}])", "/0/vertical", "false"},
      {"bar rotated false", R"([{"type":"barSeries","rotated":false}])", "/0/vertical", "true"},
      {"bar rotated true", R"([{"type":"barSeries","rotated":true}])", "/0/vertical", "false"},
      {"bar type stacked100", R"([{"type":"barSeries","multipleBarType":"stacked100"}])", "/0/multipleBarType",
       "3"},
      {"bar type from stackedType", R"([{"type":"barSeries","stackedType":"none"}])", "/0/multipleBarType", "0"},
      {"other bar type", R"([{"type":"barSeries","multipleBarType":"Stacked"}])", "/0/multipleBarType", "1"},
      {"empty bar type", R"([{"type":"barSeries"}])", "/0/multipleBarType", "1"},
      {"trend line not created",
       R"([{"type":"scatterSeries","overlays":{"type":"chartOverlays","trendLine":{"type":"chartOverlay","created":false,"visible":true,"symbol":{"type":"ovraSLS"}}}}])",
       "/0/showTrendLine", "false"},
      {"trend line symbol",
       R"([{"type":"scatterSeries","overlays":{"type":"chartOverlays","trendLine":{"type":"chartOverlay","created":true,"visible":true,"symbol":{"type":"ovraSLS","width":3}}}}])",
       "/0/trendLineSymbol/width", "3.0"},
      {"overlays of the wrong type",
       R"([{"type":"scatterSeries","overlays":{"type":"overlays","trendLine":{"type":"chartOverlay","created":true,"visible":true}}}])",
       "/0/showTrendLine", "<missing>"},
      {"histogram bins", R"([{"type":"histogramSeries"}])", "/0/binCount", "8"},
      {"histogram transformation", R"([{"type":"histogramSeries","dataTransformationType":"boxCox","dataTransformationParameters":[0.5,2]}])",
       "/0/dataTransformationParameters", "[0.5,2.0]"},
      {"histogram mean overlay",
       R"([{"type":"histogramSeries","overlays":{"type":"chartOverlays","mean":{"type":"chartOverlay","created":true,"visible":true}}}])",
       "/0/showMean", "true"},
      {"null policy missing", R"([{"type":"lineSeries"}])", "/0/nullPolicy", "2"},
      {"null policy null", R"([{"type":"lineSeries","nullPolicy":"null"}])", "/0/nullPolicy", "0"},
      {"null policy other", R"([{"type":"lineSeries","nullPolicy":"zero"}])", "/0/nullPolicy", "1"},
      {"time units", R"([{"type":"lineSeries","timeIntervalUnits":"ovraTimeUnitsDays"}])", "/0/timeIntervalUnits",
       "5"},
      {"unknown time units", R"([{"type":"lineSeries","timeIntervalUnits":"fortnights"}])",
       "/0/timeIntervalUnits", "0"},
      {"time aggregation", R"([{"type":"lineSeries","timeAggregationType":"calendarIntervals"}])",
       "/0/timeAggregationType", "3"},
      {"line defaults", R"([{"type":"lineSeries"}])", "/0/trimIncompleteTimeInterval", "true"},
      {"colour type", R"([{"type":"lineSeries","colorType":"SingleColor"}])", "/0/colorType", "0"},
      {"colour type missing", R"([{"type":"lineSeries"}])", "/0/colorType", "1"},
      {"data labels", R"([{"type":"lineSeries","dataLabels":{"type":"chartText","visible":true,"content":{"type":"ovraTS"}}}])",
       "/0/showLabels", "true"},
      {"data labels missing", R"([{"type":"lineSeries"}])", "/0/showLabels", "false"},
  };
  // The rows run without a table, so the object-id field is "OBJECTID"; the count rows write it in
  // small letters and still match. A failing row does not stop the others.
  for (const Case& c : cases) EXPECT_EQ(c.expected, At(SeriesText(c.series), c.pointer)) << c.name;
}

// A series of an unknown or missing kind, or one that is no object, drops the whole list.
TEST(ChartSeriesReader, UnknownKindsGiveNoSeries) {
  // The first two texts begin with a good bar series, which must be lost along with the bad one: a
  // partial list is never returned for them. "BarSeries" shows that the kind is case-sensitive,
  // and the last text has a string where an object belongs.
  for (const char* series : {R"([{"type":"barSeries"},{"type":"pieSeries"}])", R"([{"type":"barSeries"},{}])",
                             R"([{"type":"BarSeries"}])", R"([{"type":"barSeries"},"lineSeries"])"})
    EXPECT_EQ("null", SeriesText(series)) << series;
  // No series at all is valid and gives an empty list, not null, so a caller can tell it from a
  // list that was dropped.
  EXPECT_EQ("[]", SeriesText("[]"));
}

// A transformation parameter that is no number keeps its place as NaN, written as null: the numbers
// around it stay.
TEST(ChartSeriesReader, NonNumericTransformationParameter) {
  // Had the text entry been left out, 2.5 would move from index 2 to index 1 and be taken for a
  // different parameter. JSON has no NaN, hence the null.
  EXPECT_EQ("[1.0,null,2.5]",
            At(SeriesText(R"([{"type":"histogramSeries","dataTransformationParameters":[1,"x",2.5]}])"),
               "/0/dataTransformationParameters"));
}

// Calls ReadChartOverlay directly to check both its result and what it does to its outputs, which
// the rows above see only through a finished series.
TEST(ChartSeriesReader, Overlay) {
  struct OverlayCase {
    const char* json;
    bool read;
    // Expected values after the call. The 7 in the last row is the starting value set in the loop
    // and means that the output was not touched.
    VARIANT_BOOL created, visible;
  } cases[] = {
      {R"({"type":"chartOverlay","created":true,"visible":true})", true, VARIANT_TRUE, VARIANT_TRUE},
      {R"({"type":"chartOverlay","created":false,"visible":true})", true, VARIANT_FALSE, VARIANT_FALSE},
      {R"({"type":"chartOverlay","created":true})", true, VARIANT_TRUE, VARIANT_FALSE},
      {R"({"type":"chartOverlays","created":true,"visible":true})", false, 7, 7},
  };
  // An overlay is visible only if it was also created: created false with visible true gives false
  // for both. A missing visible counts as false. An object of another type makes the call return
  // false.
  for (const OverlayCase& c : cases) {
    JSONText json(c.json);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a value the reader wrote can be
    // told from one it left alone. It is set anew for each case so that no result carries over.
    VARIANT_BOOL created = 7, visible = 7;
    Kesh::JSONWrapper::JSONObj symbol;
    // This line makes the call, so it has to come before the two checks of created and visible.
    EXPECT_EQ(c.read, ovra::ReadChartOverlay(json.json, &created, &visible, &symbol)) << c.json;
    EXPECT_EQ(c.created, created) << c.json;
    EXPECT_EQ(c.visible, visible) << c.json;
  }
}

// The object-id field: "OBJECTID" without a table, the table's own name with one.
TEST(ChartSeriesReader, ObjectIdFieldOfTheTable) {
  // With no table to ask, the fixed name is used.
  EXPECT_EQ(L"OBJECTID", ovra::ChartObjectIdFieldName(nullptr));
  ComPtr<ICIMDefinition> standalone;
  // Describes a table in the sample GeoPackage. The text does not name the object-id field, so the
  // name found below has to come from the data itself.
  JSONText table(R"({"type":"CIMStandaloneTable","name":"Facts","dataConnection":{"type":"CIMStandardDataConnection",)"
                 R"("workspaceFactory":4,"workspaceConnectionString":"DATABASE=)" +
                 (ovra::test::SamplesDir() / "naturalearth.gpkg").string() + R"(","dataset":"countries"}})");
  ComPtr<ICIMSerializer> serializer = ovra::CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
  ASSERT_TRUE(serializer);
  ComPtr<IUnknown> object;
  BString text;
  // JSONText holds a parsed object while the serializer takes text, so the object is written out
  // again as a BString.
  ASSERT_EQ(S_OK, table.object->ToJSONString(text.Out()));
  ASSERT_EQ(S_OK, serializer->FromJSON(text.c_str(), object.GetAddressOf()));
  standalone = Kesh::As<ICIMDefinition>(object.get());
  ASSERT_TRUE(standalone);
  // "fid" is the key column of the countries table in the sample database, and it replaces the
  // fixed "OBJECTID".
  EXPECT_EQ(L"fid", ovra::ChartObjectIdFieldName(standalone.get()));
  // The statistic names the field "FID" in capitals although the table calls it "fid", so a match
  // also shows that case is ignored.
  const std::string count =
      R"([{"type":"barSeries","x":"c","query":{"outStatistics":[{"outStatisticFieldName":"n","onStatisticField":"FID","statisticType":"count"}]},"y":"n"}])";
  // With the table, FID is recognised as the object-id field, so the count is one of rows and its
  // field is empty.
  EXPECT_EQ(R"(["c",""])", At(SeriesText(count, standalone.get()), "/0/fields"));
  // The same text without the table: the object-id field is now "OBJECTID", so FID is a field like
  // any other and keeps its name.
  EXPECT_EQ(R"(["c","FID"])", At(SeriesText(count), "/0/fields"));
}

}  // namespace
