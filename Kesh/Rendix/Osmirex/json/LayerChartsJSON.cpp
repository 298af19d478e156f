// The chart document of a layer's or table's chart: its texts, series with their
// statistics queries, legend and axes.
#include <Mervel/ChartsUtil.h>
#include <Mervel/DataConnectionData.h>
#include <Modelra/TimeUnits.h>
#include <Qzbase/Variant.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"
#include "json/TableSchema.h"

namespace ovra {

using namespace renderjson;

namespace {

// Builds the JSON document of one chart from its definition objects and gives up with null when a
// required part cannot be made. QueryJSONCharts finds the data table behind the owning layer or
// standalone table, has the chart's fields validated against it, then writes texts, series, legend
// and axes in that order. Each series is sorted into a SeriesKind, which picks its type name, how
// many y values it gets and the members that follow the common ones. The value format is worked
// out once, from the first axis and first series, and handed to AxisJSON with each axis's
// position. The helpers share no state: they write into the object they are given or return a new
// one, and report failure as null or false.
enum class SeriesKind { None, Scatter, Bar, Histogram, Line };

// The first interface the series answers to decides its kind, so the order of the tests matters
// for an object that offers more than one of them. A series that answers to none of them becomes
// None, which SeriesJSON refuses.
SeriesKind KindOf(ICIMChartSeries* series) {
  if (Kesh::As<ICIMChartScatterSeries>(series)) return SeriesKind::Scatter;
  if (Kesh::As<ICIMChartBarSeries>(series)) return SeriesKind::Bar;
  if (Kesh::As<ICIMChartHistogramSeries>(series)) return SeriesKind::Histogram;
  if (Kesh::As<ICIMChartLineSeries>(series)) return SeriesKind::Line;
  return SeriesKind::None;
}

// The default branch serves Line, and would give None the same name; SeriesJSON returns before
// this call for None. A new kind needs its own case here as well as in KindOf and PutKindMembers.
const wchar_t* KindName(SeriesKind kind) {
  switch (kind) {
    case SeriesKind::Scatter: return L"scatterSeries";
    case SeriesKind::Bar: return L"barSeries";
    case SeriesKind::Histogram: return L"histogramSeries";
    default: return L"lineSeries";
  }
}

// An index past the end gives an empty text, so a statistics list shorter than the field list
// reads as "no statistic" for the remaining fields.
std::wstring ItemOf(const std::vector<std::wstring>& list, size_t i) { return i < list.size() ? list[i] : std::wstring(); }

// Compares without regard to case: "Count" and "COUNT" both match, an empty statistic does not.
bool IsCount(const std::wstring& statistic) {
  std::wstring lowered = statistic;
  for (wchar_t& c : lowered) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return lowered == L"count";
}

// A member that a member writer may leave without an object (a missing symbol) is still
// written, as null.
void PutMember(IJSONObject* o, const wchar_t* key, const ComPtr<IJSONObject>& part) {
  o->AddObject(BString(key), part.get());
}

// VARIANT_TRUE is -1, not 1, so a bool has to be mapped here and not just cast.
VARIANT_BOOL AsVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// The table of the layer or standalone table that owns the chart, or null.
ComPtr<ITable> DataTableOfDefinition(ICIMDefinition* definition) {
  // A chart may come without a definition; the null table is then what ValidateChartFields and the
  // series queries receive.
  if (!definition) return nullptr;
  if (Kesh::As<ICIMGeoFeatureLayerDefinition>(definition)) {
    ComPtr<ICIMFeatureLayerDefinition> feature = Kesh::As<ICIMFeatureLayerDefinition>(definition);
    ComPtr<ICIMDisplayTableDefinition> featureTable =
        Object<ICIMDisplayTableDefinition>(feature.get(), &ICIMFeatureLayerDefinition::get_FeatureTable);
    // The layer's own display table is tried first. When it is missing or gives no data table, the
    // layer definition itself is asked.
    ComPtr<ITable> table = featureTable ? schema::DataTableOf(featureTable.get()) : nullptr;
    return table ? table : schema::DataTableOf(definition);
  }
  ComPtr<ICIMStandaloneTableDefinition> standalone = Kesh::As<ICIMStandaloneTableDefinition>(definition);
  // A definition that is neither a geo feature layer nor a standalone table has no data table
  // here.
  if (!standalone) return nullptr;
  ComPtr<ICIMDataConnection> connection =
      Object<ICIMDataConnection>(standalone.get(), &ICIMStandaloneTableDefinition::get_DataConnection);
  ComPtr<ITable> table;
  if (connection) Kesh::GetTableFromDataConnection(connection.get(), table.GetAddressOf());
  return table;
}

// A text element of the chart, written only when its text is not empty.
template <class T, class TextGetter, class FlagGetter, class SymbolGetter>
void PutChartText(IJSONObject* o, const wchar_t* key, T* owner, TextGetter text, FlagGetter visible,
                  SymbolGetter symbol) {
  const BString value = Text(owner, text);
  if (value.IsEmpty()) return;
  // A hidden text is still written, with its flag false, so hiding a title does not remove it from
  // the document.
  const bool shown = Flag(owner, visible);
  PutMember(o, key,
           JSONSerializerRendix::QueryJSONChartText(Object<ICIMChartTextSymbol>(owner, symbol).get(), value.c_str(),
                                                    AsVariantBool(shown)));
}

// "overlays" of a scatter or histogram series: a container of chart overlays.
ComPtr<IJSONObject> NewOverlays() {
  // The object is created through its Int64 interface and then asked for the plain one. Either
  // step can fail, so callers test the result before they add overlays to it.
  ComPtr<IJSONObjectInt64> created = CreateExtendedJSONObject();
  ComPtr<IJSONObject> overlays = created ? created.As<IJSONObject>() : nullptr;
  if (overlays) PutText(overlays.get(), L"type", L"chartOverlays");
  return overlays;
}

// An overlay that is switched off is still added, with its symbol and both flags false. The return
// value tells whether the overlay object could be made, not whether it is visible; false makes the
// caller reject the series.
bool PutOverlay(IJSONObject* overlays, const wchar_t* key, bool visible, ICIMChartLineSymbol* symbol) {
  ComPtr<IJSONObject> overlay = JSONSerializerRendix::QueryJSONChartOverlay(
      AsVariantBool(visible), AsVariantBool(visible), JSONSerializerRendix::QueryJSONChartLineSymbol(symbol).get());
  if (!overlay) return false;
  overlays->AddObject(BString(key), overlay.get());
  return true;
}

// The kind members after "colorType"; false when a container cannot be made.
bool PutKindMembers(IJSONObject* json, ICIMChartSeries* series, SeriesKind kind, const std::vector<std::wstring>& fields) {
  // Each case converts the series to the interface of its kind again. KindOf chose the kind by
  // that same conversion, so the result is used without a null test; kind must therefore come from
  // KindOf for this very series.
  switch (kind) {
    case SeriesKind::Scatter: {
      ComPtr<ICIMChartScatterSeries> scatter = Kesh::As<ICIMChartScatterSeries>(series);
      ICIMChartScatterSeries* s = scatter.get();
      PutMember(json, L"markerSymbol",
               JSONSerializerRendix::QueryJSONChartMarkerSymbol(
                   Object<ICIMChartMarkerSymbol>(s, &ICIMChartScatterSeries::get_MarkerSymbol).get()));
      ComPtr<IJSONObject> overlays = NewOverlays();
      if (!overlays ||
          !PutOverlay(overlays.get(), L"trendLine", Flag(s, &ICIMChartScatterSeries::get_ShowTrendLine),
                      Object<ICIMChartLineSymbol>(s, &ICIMChartScatterSeries::get_TrendLineSymbol).get()))
        return false;
      json->AddObject(BString(L"overlays"), overlays.get());
      // A third field controls marker size: fields {"POP", "AREA", "INCOME"} give a size scale
      // over "INCOME", while {"POP", "AREA"} write no "sizePolicy". SeriesJSON leaves that third
      // field out of "y" for the same reason.
      if (fields.size() > 2) {
        ComPtr<IJSONObject> scale = JSONSerializerRendix::QueryJSONChartSizeScale(
            fields[2].c_str(), Number(s, &ICIMChartScatterSeries::get_MinSize),
            Number(s, &ICIMChartScatterSeries::get_MaxSize));
        if (!scale) return false;
        json->AddObject(BString(L"sizePolicy"), scale.get());
      }
      return true;
    }
    case SeriesKind::Bar: {
      ComPtr<ICIMChartBarSeries> bar = Kesh::As<ICIMChartBarSeries>(series);
      ICIMChartBarSeries* b = bar.get();
      PutText(json, L"stackedType",
              JSONSerializerRendix::ChartStackedTypeName(Long(b, &ICIMChartBarSeries::get_MultipleBarType)));
      PutMember(json, L"fillSymbol",
               JSONSerializerRendix::QueryJSONChartFillSymbol(
                   Object<ICIMChartFillSymbol>(b, &ICIMChartBarSeries::get_FillSymbol).get()));
      // The definition stores whether bars stand upright and the document stores the opposite:
      // Vertical true becomes "rotated" false.
      PutBool(json, L"rotated", !Flag(b, &ICIMChartBarSeries::get_Vertical));
      return true;
    }
    case SeriesKind::Histogram: {
      ComPtr<ICIMChartHistogramSeries> histogram = Kesh::As<ICIMChartHistogramSeries>(series);
      ICIMChartHistogramSeries* h = histogram.get();
      PutLong(json, L"binCount", Long(h, &ICIMChartHistogramSeries::get_BinCount));
      const bool mean = Flag(h, &ICIMChartHistogramSeries::get_ShowMean);
      const bool median = Flag(h, &ICIMChartHistogramSeries::get_ShowMedian);
      const bool deviation = Flag(h, &ICIMChartHistogramSeries::get_ShowStandardDeviation);
      ComPtr<ICIMChartFillSymbol> fill = Object<ICIMChartFillSymbol>(h, &ICIMChartHistogramSeries::get_FillSymbol);
      ComPtr<ICIMChartLineSymbol> meanSymbol = Object<ICIMChartLineSymbol>(h, &ICIMChartHistogramSeries::get_MeanSymbol);
      ComPtr<ICIMChartLineSymbol> medianSymbol =
          Object<ICIMChartLineSymbol>(h, &ICIMChartHistogramSeries::get_MedianSymbol);
      ComPtr<ICIMChartLineSymbol> deviationSymbol =
          Object<ICIMChartLineSymbol>(h, &ICIMChartHistogramSeries::get_StandardDeviationSymbol);
      const bool comparison = Flag(h, &ICIMChartHistogramSeries::get_ShowComparisonDistribution);
      PutText(json, L"dataTransformationType",
              JSONSerializerRendix::ChartTransformationName(Long(h, &ICIMChartHistogramSeries::get_DataTransformationType)));
      bool present = false;
      const std::vector<double> parameters =
          Doubles(h, &ICIMChartHistogramSeries::get_DataTransformationParameters, &present);
      // A list that is absent and one that is empty both leave the member out. The test has to
      // come first, because CreateMemberArray adds the member to json at once.
      if (present && !parameters.empty()) {
        ComPtr<IJSONArray> array;
        if (FAILED(json->CreateMemberArray(BString(L"dataTransformationParameters"), array.GetAddressOf())) || !array)
          return false;
        for (double value : parameters) array->AddDouble(value);
      }
      PutMember(json, L"fillSymbol", JSONSerializerRendix::QueryJSONChartFillSymbol(fill.get()));
      ComPtr<IJSONObject> overlays = NewOverlays();
      // The overlays are written whether shown or not, in this order, and the chain stops at the
      // first one that cannot be made. Nothing is added to json in that case, and the series is
      // rejected.
      if (!overlays || !PutOverlay(overlays.get(), L"mean", mean, meanSymbol.get()) ||
          !PutOverlay(overlays.get(), L"median", median, medianSymbol.get()) ||
          !PutOverlay(overlays.get(), L"standardDeviation", deviation, deviationSymbol.get()) ||
          !PutOverlay(overlays.get(), L"comparisonDistribution", comparison,
                      Object<ICIMChartLineSymbol>(h, &ICIMChartHistogramSeries::get_DistributionSymbol).get()))
        return false;
      json->AddObject(BString(L"overlays"), overlays.get());
      return true;
    }
    case SeriesKind::Line: {
      ComPtr<ICIMChartLineSeries> line = Kesh::As<ICIMChartLineSeries>(series);
      ICIMChartLineSeries* l = line.get();
      ComPtr<ICIMChartLineSymbol> lineSymbol = Object<ICIMChartLineSymbol>(l, &ICIMChartLineSeries::get_LineSymbol);
      ComPtr<ICIMChartMarkerSymbol> marker = Object<ICIMChartMarkerSymbol>(l, &ICIMChartLineSeries::get_MarkerSymbol);
      PutText(json, L"timeAggregationType",
              JSONSerializerRendix::ChartTimeAggregationName(Long(l, &ICIMChartLineSeries::get_TimeAggregationType)));
      PutText(json, L"timeIntervalUnits", ovraTimeUnits_ToString(Long(l, &ICIMChartLineSeries::get_TimeIntervalUnits)));
      PutNumber(json, L"timeIntervalSize", Number(l, &ICIMChartLineSeries::get_TimeIntervalSize));
      PutBool(json, L"trimIncompleteTimeInterval", Flag(l, &ICIMChartLineSeries::get_TrimIncompleteTimeInterval));
      PutText(json, L"nullPolicy", JSONSerializerRendix::ChartNullPolicyName(Long(l, &ICIMChartLineSeries::get_NullPolicy)));
      PutMember(json, L"markerSymbol", JSONSerializerRendix::QueryJSONChartMarkerSymbol(marker.get()));
      PutMember(json, L"lineSymbol", JSONSerializerRendix::QueryJSONChartLineSymbol(lineSymbol.get()));
      return true;
    }
    // Reached for None, which SeriesJSON filters out beforehand, or for a kind added to the enum
    // without a case here; the series is then rejected.
    default: return false;
  }
}

// One series object; null when the series is of no known kind or cannot be written.
ComPtr<IJSONObject> SeriesJSON(ICIMChartSeries* series, ITable* table) {
  const SeriesKind kind = KindOf(series);
  // Ends here before KindName and PutKindMembers, which both rely on a real kind.
  if (kind == SeriesKind::None) return nullptr;
  ComPtr<IJSONObject> json;
  if (FAILED(TryCreateJSONObject(json)) || !json) return nullptr;
  PutText(json.get(), L"type", KindName(kind));
  PutText(json.get(), L"name", Text(series, &ICIMChartSeries::get_Name).c_str());
  PutText(json.get(), L"id", Text(series, &ICIMChartSeries::get_UniqueName).c_str());

  // The query has to be built before the y values, since its objectIdFieldName and YText are used
  // for them below. A failed call or a missing query object rejects the series.
  JSONSerializerRendix::ChartSeriesQuery query;
  if (FAILED(JSONSerializerRendix::QueryJSONChartSeriesQuery(series, table, &query)) || !query.query) return nullptr;
  // A query object without members is left out of the document; a member count that cannot be read
  // is treated the same way.
  LONG members = 0;
  if (SUCCEEDED(query.query->GetMemberCount(&members)) && members > 0)
    json->AddObject(BString(L"query"), query.query.get());

  // The two lists run in parallel: fields[0] is x, and each later fields[i] is a y field whose
  // statistic is statistics[i]. Entry 0 of statistics is not read here.
  const std::vector<std::wstring> fields = Texts(series, &ICIMChartSeries::get_Fields);
  const std::vector<std::wstring> statistics = Texts(series, &ICIMChartSeries::get_FieldAggregations);
  if (!fields.empty()) PutText(json.get(), L"x", fields[0].c_str());
  if (fields.size() >= 2) {
    // n is the number of y values. A bar series with fields {x, a, b, c} has n = 3 and writes an
    // array; a scatter series with three fields is cut to n = 1, because its third field is the
    // marker size; a histogram has n = 0 and gets no "y" at all.
    size_t n = fields.size() - 1;
    if (kind == SeriesKind::Scatter && fields.size() > 2) n = 1;
    if (kind == SeriesKind::Histogram) n = 0;
    std::vector<std::wstring> ys;
    for (size_t i = 1; i <= n; ++i) {
      std::wstring field = fields[i];
      const std::wstring statistic = ItemOf(statistics, i);
      // A count needs no field of its own, so an empty field is replaced by the object ID field
      // before YText builds the expression. An empty field with any other statistic is passed on
      // as it is.
      if (field.empty() && IsCount(statistic)) field = query.objectIdFieldName;
      ys.push_back(query.YText(field, statistic));
    }
    // A single y is a plain text and two or more form an array, so a reader of the document must
    // accept both shapes. ys holds exactly n entries, which makes ys[0] valid here.
    if (n == 1) {
      PutText(json.get(), L"y", ys[0].c_str());
    } else if (n >= 2) {
      ComPtr<IJSONArray> array;
      if (FAILED(json->CreateMemberArray(BString(L"y"), array.GetAddressOf())) || !array) return nullptr;
      for (const std::wstring& y : ys) array->AddString(BString(y.c_str()));
    }
  }

  // Hidden labels keep their entry: the flag goes into "dataLabels" and does not decide whether
  // the member is written.
  const bool labelsShown = Flag(series, &ICIMChartSeries::get_ShowLabels);
  PutMember(json.get(), L"dataLabels",
           JSONSerializerRendix::QueryJSONChartText(
               Object<ICIMChartTextSymbol>(series, &ICIMChartSeries::get_DataLabelText).get(), L"",
               AsVariantBool(labelsShown)));
  // Color type 0 is the single color; every other code is written as "colorMatch".
  PutText(json.get(), L"colorType", Long(series, &ICIMChartSeries::get_ColorType) == 0 ? L"singleColor" : L"colorMatch");
  // The full field list is passed on because a scatter series still needs its third field for the
  // size scale.
  if (!PutKindMembers(json.get(), series, kind, fields)) return nullptr;
  return json;
}

// Null makes QueryJSONCharts drop the whole chart, so the legend object is a required part even
// when "visible" is false.
ComPtr<IJSONObject> LegendJSON(ICIMChartLegend* legend) {
  ComPtr<IJSONObject> json;
  if (FAILED(TryCreateJSONObject(json)) || !json) return nullptr;
  PutText(json.get(), L"type", L"chartLegend");
  PutBool(json.get(), L"visible", Flag(legend, &ICIMChartLegend::get_Visible));
  PutChartText(json.get(), L"title", legend, &ICIMChartLegend::get_Title, &ICIMChartLegend::get_ShowTitle,
               &ICIMChartLegend::get_TitleText);
  PutMember(json.get(), L"body",
           JSONSerializerRendix::QueryJSONChartTextSymbol(
               Object<ICIMChartTextSymbol>(legend, &ICIMChartLegend::get_LegendText).get(), L""));
  PutText(json.get(), L"position", JSONSerializerRendix::ChartLegendPositionName(Long(legend, &ICIMChartLegend::get_Position)));
  return json;
}

// Fraction digits of a format text such as "N2": "N2" stands in for an empty text or one of
// another kind; clients take 0 to 20 fraction digits.
LONG DigitsOfFormatText(const BString& text) {
  const wchar_t* format = text.IsEmpty() ? L"" : text.c_str();
  if (format[0] != L'N' && format[0] != L'n') format = L"N2";
  // Parsing starts after the letter: "N0" gives 0, "n4" gives 4 and "N25" is cut to 20. A lone "N"
  // has no digits, for which wcstol returns 0, and a text such as "0.00" has been replaced by "N2"
  // and gives 2.
  const long digits = std::wcstol(format + 1, nullptr, 10);
  return static_cast<LONG>(std::clamp<long>(digits, 0, 20));
}

// Stands in when the axis has no number format object. The minimum is 0, so digits is an upper
// limit and not a fixed width: with digits = 2 a client shows 1.5 as 1.5, not as 1.50.
ComPtr<IJSONObject> DefaultNumberOptions(LONG digits) {
  ComPtr<IJSONObject> options;
  if (FAILED(TryCreateJSONObject(options)) || !options) return nullptr;
  PutText(options.get(), L"style", L"decimal");
  PutText(options.get(), L"notation", L"standard");
  PutLong(options.get(), L"minimumFractionDigits", 0);
  PutLong(options.get(), L"maximumFractionDigits", digits);
  PutBool(options.get(), L"useGrouping", true);
  return options;
}

// QueryJSONCharts chooses one value for the whole chart, and PutValueFormat turns it into the
// "type" and options of each axis.
enum class AxisFormat { Number, Category, Date };

bool PutValueFormat(IJSONObject* axisJSON, ICIMChartAxis* axis, AxisFormat format) {
  ComPtr<IJSONObject> json;
  // The member hangs on axisJSON before it is filled, so a later false leaves it half written
  // there. That is harmless as long as the caller discards the axis, as AxisJSON does.
  if (FAILED(axisJSON->CreateMemberObject(BString(L"valueFormat"), json.GetAddressOf())) || !json) return false;
  if (format == AxisFormat::Number) {
    PutText(json.get(), L"type", L"number");
    ComPtr<ICIMNumberFormat> numberFormat = Object<ICIMNumberFormat>(axis, &ICIMChartAxis::get_NumberFormat);
    // A number format object wins over the axis's format text, which is read only when there is no
    // such object.
    ComPtr<IJSONObject> options =
        numberFormat ? JSONSerializerRendix::QueryJSONChartIntlOptions(numberFormat.get())
                     : DefaultNumberOptions(DigitsOfFormatText(Text(axis, &ICIMChartAxis::get_FormatString)));
    if (!options) return false;
    json->AddObject(BString(L"intlOptions"), options.get());
  } else if (format == AxisFormat::Category) {
    PutText(json.get(), L"type", L"category");
    PutLong(json.get(), L"characterLimit", Long(axis, &ICIMChartAxis::get_CharacterLimit));
  } else {
    PutText(json.get(), L"type", L"date");
    ComPtr<IJSONObject> options;
    if (FAILED(json->CreateMemberObject(BString(L"intlOptions"), options.GetAddressOf())) || !options) return false;
    // The date parts are fixed. The axis's date format text serves in QueryJSONCharts to choose
    // Date and does not shape these options.
    for (const wchar_t* key : {L"year", L"month", L"day", L"hour", L"minute"}) PutText(options.get(), key, L"numeric");
  }
  return true;
}

// An axis bound: the stored value unless the axis finds it itself; empty otherwise.
template <class AutoGetter, class ValueGetter>
void PutBound(IJSONObject* json, const wchar_t* key, ICIMChartAxis* axis, AutoGetter automatic, ValueGetter value) {
  Variant bound;
  // The stored value is not even read when the axis finds the bound itself. S_FALSE counts as "no
  // value" too, since the test is against S_OK. Clearing leaves an empty variant, and the member
  // is then added with that, so the key is present either way.
  if (Flag(axis, automatic) || (axis->*value)(&bound) != S_OK) VariantClear(&bound);
  json->AddVariant(BString(key), bound);
}

// index is the axis's position in the chart's list. Position 1 is special: it takes number values
// whatever format says, and it alone carries the grid lines.
ComPtr<IJSONObject> AxisJSON(ICIMChartAxis* axis, LONG index, AxisFormat format, ICIMChartLineSymbol* grid) {
  ComPtr<IJSONObject> json;
  // ItemsOf can hand over a null axis for an entry it could not read; the null result then drops
  // the chart.
  if (!axis || FAILED(TryCreateJSONObject(json)) || !json) return nullptr;
  PutText(json.get(), L"type", L"chartAxis");
  PutBool(json.get(), L"visible", Flag(axis, &ICIMChartAxis::get_Visible));
  PutBool(json.get(), L"isLogarithmic", Flag(axis, &ICIMChartAxis::get_IsLogarithmic));
  PutChartText(json.get(), L"title", axis, &ICIMChartAxis::get_Title, &ICIMChartAxis::get_ShowTitle,
               &ICIMChartAxis::get_TitleText);
  PutMember(json.get(), L"labels",
           JSONSerializerRendix::QueryJSONChartText(Object<ICIMChartTextSymbol>(axis, &ICIMChartAxis::get_LabelText).get(),
                                                    L"", VARIANT_TRUE));
  // For a bar chart with format Category, axis 0 is written as category, axis 1 as number and an
  // axis 2 as category again.
  if (!PutValueFormat(json.get(), axis, index == 1 ? AxisFormat::Number : format)) return nullptr;
  PutBound(json.get(), L"minimum", axis, &ICIMChartAxis::get_UseAutomaticMinimum, &ICIMChartAxis::get_Minimum);
  PutBound(json.get(), L"maximum", axis, &ICIMChartAxis::get_UseAutomaticMaximum, &ICIMChartAxis::get_Maximum);
  PutMember(json.get(), L"lineSymbol",
           JSONSerializerRendix::QueryJSONChartLineSymbol(
               Object<ICIMChartLineSymbol>(axis, &ICIMChartAxis::get_LineSymbol).get()));
  // The array is made before the guides are looked up, so an axis without guides has an empty
  // "guides" list. A guide that cannot be read or written is skipped, while a failure to make the
  // array rejects the axis.
  ComPtr<IJSONArray> guides;
  if (FAILED(json->CreateMemberArray(BString(L"guides"), guides.GetAddressOf())) || !guides) return nullptr;
  ComPtr<IArrayOfCIMChartGuide> list = Object<IArrayOfCIMChartGuide>(axis, &ICIMChartAxis::get_Guides);
  LONG count = 0;
  if (list && SUCCEEDED(list->get_Count(&count))) {
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMChartGuide> guide;
      if (FAILED(list->get_Item(i, guide.GetAddressOf())) || !guide) continue;
      ComPtr<IJSONObject> guideJSON = JSONSerializerRendix::QueryJSONChartGuide(guide.get());
      if (guideJSON) guides->AddObject(guideJSON.get());
    }
  }
  // The grid symbol belongs to the chart's general properties, not to the axis. Without one the
  // member is left out instead of being written as null.
  if (index == 1 && grid) PutMember(json.get(), L"grid", JSONSerializerRendix::QueryJSONChartLineSymbol(grid));
  return json;
}

// An item that cannot be read stays in the result as a null entry, so positions still match the
// list; AxisJSON depends on this, as it goes by index. Callers must therefore test the entries. A
// null list or an unreadable count gives an empty vector.
template <class List, class Item>
std::vector<ComPtr<Item>> ItemsOf(List* list) {
  std::vector<ComPtr<Item>> items;
  LONG count = 0;
  if (!list || FAILED(list->get_Count(&count))) return items;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<Item> item;
    list->get_Item(i, item.GetAddressOf());
    items.push_back(item);
  }
  return items;
}

}  // namespace

// Null stands for "no chart document": a null chart, fields that fail validation, or a series,
// legend or axis that cannot be written. The document is built in a local object and returned only
// when complete, so a caller does not see a partial chart.
ComPtr<IJSONObject> JSONSerializerRendix::QueryJSONCharts(ICIMDefinition* definition, ICIMChart* chart) {
  if (!chart) return nullptr;
  // The same table serves twice, for the validation just below and for the statistics query of
  // each series.
  ComPtr<ITable> table = DataTableOfDefinition(definition);
  if (!Kesh::ChartsUtil::ValidateChartFields(table.get(), chart, false)) return nullptr;
  ComPtr<IJSONObject> json;
  if (FAILED(TryCreateJSONObject(json)) || !json) return nullptr;
  PutText(json.get(), L"type", L"chart");
  PutText(json.get(), L"id", Text(chart, &ICIMChart::get_Name).c_str());

  ComPtr<ICIMChartGeneralProperties> general =
      Object<ICIMChartGeneralProperties>(chart, &ICIMChart::get_GeneralProperties);
  ICIMChartGeneralProperties* g = general.get();
  PutChartText(json.get(), L"title", g, &ICIMChartGeneralProperties::get_Title,
               &ICIMChartGeneralProperties::get_ShowTitle, &ICIMChartGeneralProperties::get_TitleText);
  PutChartText(json.get(), L"subTitle", g, &ICIMChartGeneralProperties::get_Subtitle,
               &ICIMChartGeneralProperties::get_ShowSubtitle, &ICIMChartGeneralProperties::get_SubtitleText);
  PutChartText(json.get(), L"footer", g, &ICIMChartGeneralProperties::get_Footer,
               &ICIMChartGeneralProperties::get_ShowFooter, &ICIMChartGeneralProperties::get_FooterText);
  ComPtr<ICIMChartFillSymbol> background =
      Object<ICIMChartFillSymbol>(g, &ICIMChartGeneralProperties::get_BackgroundSymbol);
  // Without a background symbol, or when its color cannot be written, the member is missing and
  // not null.
  if (background) {
    ComPtr<IJSONArray> color =
        QueryJSONColor(Object<ICIMColor>(background.get(), &ICIMChartFillSymbol::get_Color).get(), true);
    if (color) json->AddArray(BString(L"background"), color.get());
  }
  const BString theme = Text(g, &ICIMChartGeneralProperties::get_Theme);
  if (!theme.IsEmpty()) PutText(json.get(), L"theme", theme.c_str());

  ComPtr<IJSONArray> seriesArray;
  if (FAILED(TryCreateJSONArray(seriesArray)) || !seriesArray) return nullptr;
  // The list is kept beyond this loop because the choice of axis format below looks at the first
  // series.
  const std::vector<ComPtr<ICIMChartSeries>> series =
      ItemsOf<IArrayOfCIMChartSeries, ICIMChartSeries>(Object<IArrayOfCIMChartSeries>(chart, &ICIMChart::get_Series).get());
  for (const ComPtr<ICIMChartSeries>& item : series) {
    // A series of no known kind drops the whole chart.
    ComPtr<IJSONObject> seriesJSON = item ? SeriesJSON(item.get(), table.get()) : nullptr;
    if (!seriesJSON) return nullptr;
    seriesArray->AddObject(seriesJSON.get());
  }
  json->AddArray(BString(L"series"), seriesArray.get());

  ComPtr<IJSONObject> legend = LegendJSON(Object<ICIMChartLegend>(chart, &ICIMChart::get_Legend).get());
  if (!legend) return nullptr;
  json->AddObject(BString(L"legend"), legend.get());

  ComPtr<IJSONArray> axesArray;
  if (FAILED(TryCreateJSONArray(axesArray)) || !axesArray) return nullptr;
  const std::vector<ComPtr<ICIMChartAxis>> axes =
      ItemsOf<IArrayOfCIMChartAxis, ICIMChartAxis>(Object<IArrayOfCIMChartAxis>(chart, &ICIMChart::get_Axes).get());
  // Category is the fallback. It stands when the chart has no axes, and when the first axis has no
  // number format, no format text and no date format text.
  AxisFormat format = AxisFormat::Category;
  if (!axes.empty()) {
    ICIMChartAxis* first = axes[0].get();
    const bool hasNumberFormat = static_cast<bool>(Object<ICIMNumberFormat>(first, &ICIMChartAxis::get_NumberFormat));
    // The date format text counts only when nothing asks for numbers: a first axis with just a
    // date format gives Date, while one that also has the format text "N0" goes to the other
    // branch.
    if (!hasNumberFormat && Text(first, &ICIMChartAxis::get_FormatString).IsEmpty()) {
      if (!Text(first, &ICIMChartAxis::get_DateFormatString).IsEmpty()) format = AxisFormat::Date;
    } else {
      // A number format on the first axis does not by itself make x numeric. With format text
      // "N0", a line series first gives Number, whereas a bar series first keeps Category, because
      // its x values name the bars. Without any series the result is Number.
      ICIMChartSeries* firstSeries = series.empty() ? nullptr : series[0].get();
      // Bars and box plots have category x values.
      const bool categoryX =
          firstSeries && (Kesh::As<ICIMChartBarSeries>(firstSeries) || Kesh::As<ICIMChartBoxPlotSeries>(firstSeries));
      if (!categoryX) format = AxisFormat::Number;
    }
  }
  ComPtr<ICIMChartLineSymbol> grid = Object<ICIMChartLineSymbol>(g, &ICIMChartGeneralProperties::get_GridLineSymbol);
  for (size_t i = 0; i < axes.size(); ++i) {
    ComPtr<IJSONObject> axisJSON = AxisJSON(axes[i].get(), static_cast<LONG>(i), format, grid.get());
    if (!axisJSON) return nullptr;
    axesArray->AddObject(axisJSON.get());
  }
  json->AddArray(BString(L"axes"), axesArray.get());
  return json;
}

}  // namespace ovra
