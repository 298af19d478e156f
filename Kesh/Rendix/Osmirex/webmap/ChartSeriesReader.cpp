/*
 * Turns the series array of a web map chart into a collection of CIM series. ReadChartSeries walks
 * the array and hands each element to ReadOneSeries, which creates the object its "type" asks for,
 * resolves the names in its statistics query into lists of fields, statistics and sort orders, and
 * leaves the members of its own kind to ReadOwnProperties. The object-id field name is looked up
 * at most once per call and shared by the series through a pointer. The result is all or nothing:
 * one element that gives no series discards the whole collection.
 */
#include "webmap/ChartSeriesReader.h"

#include <cmath>
#include <cwctype>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Modelra/TimeUnits.h>

#include "frame/TypedCreators.h"
#include "json/TableSchema.h"
#include "webmap/ChartSymbolReaders.h"

namespace ovra {
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace {

std::wstring Uppered(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return text;
}

// Both sides go through ChartLowered, so the comparison works character by character and does not
// ignore spaces.
bool EqualsNoCase(const std::wstring& a, const std::wstring& b) { return ChartLowered(a) == ChartLowered(b); }

// The strings of an array in order; other elements are left out.
std::vector<std::wstring> StringsOf(const JSONArr& array) {
  // A null string is kept as an empty one, so it still takes its place in the list; an element
  // that is not a string takes none, and the later ones move up.
  std::vector<std::wstring> out;
  for (LONG i = 0, n = array.GetCount(); i < n; ++i) {
    const Variant value = array.GetValue(i);
    if (value.vt == VT_BSTR) out.push_back(value.bstrVal ? value.bstrVal : L"");
  }
  return out;
}

// What one output statistic stands for: the source field and the statistic name already translated
// by StatisticType, so users of the table never see the web name.
struct OutputStatistic {
  std::wstring field;
  std::wstring type;
};
// Output statistic names, compared exactly, to the field and statistic they stand for.
typedef std::map<std::wstring, OutputStatistic> OutputStatistics;

// Both percentile forms become MEDIAN whatever percentile they ask for, and "avg" becomes MEAN.
// Any other name is only put in upper case: "sum" gives "SUM", and an empty name stays empty.
std::wstring StatisticType(const std::wstring& type) {
  const std::wstring lowered = ChartLowered(type);
  if (lowered == L"percentile_cont" || lowered == L"percentile_disc") return L"MEDIAN";
  if (lowered == L"avg") return L"MEAN";
  return Uppered(type);
}

// When two entries carry the same output name the later one replaces the earlier. An entry without
// an output name is stored under the empty string.
OutputStatistics ReadOutputStatistics(const JSONArr& statistics) {
  OutputStatistics table;
  statistics.ForEachObject([&](const JSONObj& entry) {
    table[ChartString(entry.GetString(L"outStatisticFieldName"))] =
        OutputStatistic{ChartString(entry.GetString(L"onStatisticField")), StatisticType(ChartString(entry.GetString(L"statisticType")))};
  });
  return table;
}

// Pieces of an order-by entry split at every space; consecutive spaces give empty pieces.
std::vector<std::wstring> SplitAtSpaces(const std::wstring& entry) {
  // Starting with one empty piece means the result has at least one element even for an empty
  // entry, which is what lets ReadOneSeries read pieces[0] unchecked. "POP DESC" gives "POP" and
  // "DESC".
  std::vector<std::wstring> pieces(1);
  for (wchar_t c : entry) {
    if (c == L' ')
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  return pieces;
}

// The caller owns the array and must destroy it. An empty list gives an array of length zero; null
// means that the array could not be created or filled.
SAFEARRAY* NewDoublesArray(const std::vector<double>& values) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  for (LONG i = 0; array && i < static_cast<LONG>(values.size()); ++i) {
    double value = values[static_cast<size_t>(i)];
    // A partly filled array is destroyed here, so the caller sees either every value or null.
    if (FAILED(SafeArrayPutElement(array, &i, &value))) {
      SafeArrayDestroy(array);
      return nullptr;
    }
  }
  return array;
}

// Hands a temporary text array to a setter given as a member pointer. The array is destroyed as
// soon as the setter returns, so the setter must not hold on to it. When no array can be made the
// property keeps its value, and the setter's result is not looked at.
template <class Setter>
void PutTexts(ICIMChartSeries* series, Setter set, const std::vector<std::wstring>& texts) {
  if (SAFEARRAY* array = Kesh::NewTextsArray(texts)) {
    (series->*set)(array);
    SafeArrayDestroy(array);
  }
}

// The same hand-over as PutTexts for numbers. The object type is a parameter because both the
// common series interface and the histogram interface take such lists.
template <class T, class Setter>
void PutDoubles(T* object, Setter set, const std::vector<double>& values) {
  if (SAFEARRAY* array = NewDoublesArray(values)) {
    (object->*set)(array);
    SafeArrayDestroy(array);
  }
}

// The fallback also replaces NaN and infinite values, so the result is finite as long as the
// fallback is.
double NumberOr(const JSONObj& json, const wchar_t* key, double fallback) {
  const std::optional<double> value = json.GetDouble(key);
  return value && std::isfinite(*value) ? *value : fallback;
}

// The series kinds handled here. A new one needs a line in KindOf and a case in ReadOwnProperties,
// and ReadOneSeries must know whether it has "y" fields.
enum class Kind { Scatter, Bar, Histogram, Line };

// The type is matched exactly, case included. On false neither out value is written, and
// ReadOneSeries passes uninitialised variables, so they may be used only after true.
bool KindOf(const std::wstring& type, Kind* kind, CLSID* clsid) {
  if (type == L"scatterSeries") *kind = Kind::Scatter, *clsid = CLSID_CIMChartScatterSeries;
  else if (type == L"barSeries") *kind = Kind::Bar, *clsid = CLSID_CIMChartBarSeries;
  else if (type == L"histogramSeries") *kind = Kind::Histogram, *clsid = CLSID_CIMChartHistogramSeries;
  else if (type == L"lineSeries") *kind = Kind::Line, *clsid = CLSID_CIMChartLineSeries;
  else return false;
  return true;
}

// The overlay `key` of a "chartOverlays" object onto a flag and a line symbol.
template <class T, class FlagSetter, class SymbolSetter>
void ReadOverlayInto(const JSONObj& overlays, const wchar_t* key, T* series, FlagSetter flag, SymbolSetter symbol) {
  VARIANT_BOOL created = VARIANT_FALSE;
  VARIANT_BOOL visible = VARIANT_FALSE;
  JSONObj symbolJSON;
  // An element that is not a "chartOverlay" leaves both the flag and the symbol of the series as
  // created.
  if (!ReadChartOverlay(overlays.GetChild(key), &created, &visible, &symbolJSON)) return;
  (series->*flag)(created != VARIANT_FALSE && visible != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);
  // A symbol that is not "ovraSLS" gives null here, and that null is still put, which clears the
  // line symbol.
  ComPtr<ICIMChartLineSymbol> line = ReadChartLineSymbol(symbolJSON);
  (series->*symbol)(line.get());
}

bool TypeIs(const JSONObj& json, const wchar_t* type) { return ChartString(json.GetString(L"type")) == type; }

// `kind` must be the one the series was created for. Each case asks for the matching interface and
// returns without setting anything when the object does not answer it. The numbers put for
// enumerated members are fixed codes, with one of them as the default for a missing or unknown
// name.
void ReadOwnProperties(const JSONObj& json, Kind kind, ICIMChartSeries* series) {
  switch (kind) {
    case Kind::Scatter: {
      ComPtr<ICIMChartScatterSeries> scatter = Kesh::As<ICIMChartScatterSeries>(series);
      if (!scatter) return;
      ComPtr<ICIMChartMarkerSymbol> marker = ReadChartMarkerSymbol(json.GetChild(L"markerSymbol"));
      scatter->putref_MarkerSymbol(marker.get());
      const JSONObj overlays = json.GetChild(L"overlays");
      if (TypeIs(overlays, L"chartOverlays"))
        ReadOverlayInto(overlays, L"trendLine", scatter.get(), &ICIMChartScatterSeries::put_ShowTrendLine,
                        &ICIMChartScatterSeries::putref_TrendLineSymbol);
      return;
    }
    case Kind::Bar: {
      ComPtr<ICIMChartBarSeries> bar = Kesh::As<ICIMChartBarSeries>(series);
      if (!bar) return;
      // "stackedType" counts only when "multipleBarType" is missing or empty.
      std::wstring type = ChartString(json.GetString(L"multipleBarType"));
      if (type.empty()) type = ChartString(json.GetString(L"stackedType"));
      // Any name other than these three, or none at all, gives 1. With no "multipleBarType" and a
      // "stackedType" of "stacked100" the result is 3.
      bar->put_MultipleBarType(type == L"none" ? 0 : type == L"stacked" ? 2 : type == L"stacked100" ? 3 : 1);
      ComPtr<ICIMChartFillSymbol> fill = ReadChartFillSymbol(json.GetChild(L"fillSymbol"));
      bar->putref_FillSymbol(fill.get());
      const std::optional<VARIANT_BOOL> rotated = json.GetBool(L"rotated");
      // Vertical only for an explicit false; a missing "rotated" is treated like true.
      bar->put_Vertical(rotated && *rotated == VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);
      return;
    }
    case Kind::Line: {
      ComPtr<ICIMChartLineSeries> line = Kesh::As<ICIMChartLineSeries>(series);
      if (!line) return;
      const std::wstring aggregation = ChartString(json.GetString(L"timeAggregationType"));
      line->put_TimeAggregationType(aggregation == L"equalIntervalsFromStartTime" ? 1
                                    : aggregation == L"equalIntervalsFromEndTime" ? 2
                                    : aggregation == L"calendarIntervals"         ? 3
                                                                                  : 0);
      line->put_TimeIntervalUnits(StringTo_ovraTimeUnits(ChartString(json.GetString(L"timeIntervalUnits")).c_str()));
      line->put_TimeIntervalSize(NumberOr(json, L"timeIntervalSize", 1.0));
      // A missing flag counts as true, unlike most flags of the series, which default to false.
      line->put_TrimIncompleteTimeInterval(json.GetBool(L"trimIncompleteTimeInterval").value_or(VARIANT_TRUE));
      const std::wstring policy = ChartString(json.GetString(L"nullPolicy"));
      // A missing policy means the same as "interpolate" and gives 2; "null" gives 0 and every
      // other name gives 1.
      line->put_NullPolicy(policy == L"null" ? 0 : (policy == L"interpolate" || policy.empty()) ? 2 : 1);
      ComPtr<ICIMChartMarkerSymbol> marker = ReadChartMarkerSymbol(json.GetChild(L"markerSymbol"));
      line->putref_MarkerSymbol(marker.get());
      ComPtr<ICIMChartLineSymbol> lineSymbol = ReadChartLineSymbol(json.GetChild(L"lineSymbol"));
      line->putref_LineSymbol(lineSymbol.get());
      return;
    }
    case Kind::Histogram: {
      ComPtr<ICIMChartHistogramSeries> histogram = Kesh::As<ICIMChartHistogramSeries>(series);
      if (!histogram) return;
      histogram->put_BinCount(json.GetLong(L"binCount").value_or(8));
      const JSONArr parameters = json.GetArray(L"dataTransformationParameters");
      // An empty or missing list leaves the parameters as created instead of putting an empty
      // array.
      if (!parameters.IsEmpty()) {
        std::vector<double> values;
        for (LONG i = 0, n = parameters.GetCount(); i < n; ++i)
          values.push_back(parameters.GetDouble(i).value_or(std::numeric_limits<double>::quiet_NaN()));
        // A value that is no number is kept as NaN (a missing number of the list).
        PutDoubles(histogram.get(), &ICIMChartHistogramSeries::put_DataTransformationParameters, values);
      }
      const std::wstring transformation = ChartString(json.GetString(L"dataTransformationType"));
      histogram->put_DataTransformationType(transformation == L"logarithmic"  ? 1
                                            : transformation == L"squareRoot" ? 2
                                            : transformation == L"inverse"    ? 3
                                            : transformation == L"boxCox"     ? 4
                                                                              : 0);
      ComPtr<ICIMChartFillSymbol> fill = ReadChartFillSymbol(json.GetChild(L"fillSymbol"));
      histogram->putref_FillSymbol(fill.get());
      const JSONObj overlays = json.GetChild(L"overlays");
      // Another or missing overlay type ends the reading here, so the four flags and symbols below
      // keep their created values.
      if (!TypeIs(overlays, L"chartOverlays")) return;
      ICIMChartHistogramSeries* h = histogram.get();
      ReadOverlayInto(overlays, L"mean", h, &ICIMChartHistogramSeries::put_ShowMean,
                      &ICIMChartHistogramSeries::putref_MeanSymbol);
      ReadOverlayInto(overlays, L"median", h, &ICIMChartHistogramSeries::put_ShowMedian,
                      &ICIMChartHistogramSeries::putref_MedianSymbol);
      ReadOverlayInto(overlays, L"standardDeviation", h, &ICIMChartHistogramSeries::put_ShowStandardDeviation,
                      &ICIMChartHistogramSeries::putref_StandardDeviationSymbol);
      ReadOverlayInto(overlays, L"comparisonDistribution", h, &ICIMChartHistogramSeries::put_ShowComparisonDistribution,
                      &ICIMChartHistogramSeries::putref_DistributionSymbol);
      return;
    }
  }
}

// One series; null for a kind no reader handles.
ComPtr<ICIMChartSeries> ReadOneSeries(const JSONObj& json, LONG index, ICIMDefinition* layerDefinition,
                                      std::wstring* objectIdField) {
  Kind kind;
  CLSID clsid;
  // An unknown type ends the whole conversion: the null returned here makes ReadChartSeries give
  // up its collection.
  if (!KindOf(ChartString(json.GetString(L"type")), &kind, &clsid)) return nullptr;
  ComPtr<ICIMChartSeries> series = CreateAs<ICIMChartSeries>(clsid);
  if (!series) return nullptr;

  series->put_Name(ChartString(json.GetString(L"name")).c_str());
  std::wstring uniqueName = ChartString(json.GetString(L"id"));
  // The fallback comes from the position in the array, so it differs for each series of a chart:
  // the third one without an "id" becomes "series2".
  if (uniqueName.empty()) uniqueName = L"series" + std::to_wstring(index);
  series->put_UniqueName(uniqueName.c_str());

  // The lists are matched by position: statistics[i] belongs to fields[i] and descending[i] to
  // orderBy[i]. Whoever adds to one must keep its partner in step.
  std::vector<std::wstring> fields, statistics, groupBy, orderBy;
  std::vector<double> descending;
  const JSONObj query = json.GetChild(L"query");
  const std::wstring where = ChartString(query.GetString(L"where"));
  // A condition that selects every row is left out, as is an empty one; anything else is put
  // unchanged.
  if (!where.empty() && !EqualsNoCase(where, L"1=1")) series->put_WhereClause(where.c_str());
  groupBy = StringsOf(query.GetArray(L"groupByFieldsForStatistics"));
  // Must be read before the order-by entries and the "y" names, since both are resolved through
  // this table.
  const OutputStatistics outputs = ReadOutputStatistics(query.GetArray(L"outStatistics"));
  for (const std::wstring& entry : StringsOf(query.GetArray(L"orderByFields"))) {
    const std::vector<std::wstring> pieces = SplitAtSpaces(entry);
    std::wstring field = pieces[0];
    // An output name is replaced by its expression: when "total" stands for the sum of POP, the
    // entry "total DESC" becomes "SUM(POP)". A name not in the table is taken as a plain field.
    if (auto found = outputs.find(field); found != outputs.end())
      field = found->second.type + L"(" + found->second.field + L")";
    orderBy.push_back(field);
    // Only an exact "DESC" as the second piece gives 1.0; a missing direction or any other gives
    // 0.0.
    descending.push_back(pieces.size() >= 2 && pieces[1] == L"DESC" ? 1.0 : 0.0);
  }

  // The "x" field takes position 0 even when it is empty, with an empty statistic beside it, so
  // the "y" fields start at position 1.
  fields.push_back(ChartString(json.GetString(L"x")));
  statistics.emplace_back();
  // A histogram uses its "x" field alone, so it neither reads "y" nor causes the object-id lookup.
  if (kind != Kind::Histogram) {
    // The lookup gives at least "OBJECTID", so the name is non-empty afterwards and later series
    // of the chart reuse it.
    if (objectIdField->empty()) *objectIdField = ChartObjectIdFieldName(layerDefinition);
    std::vector<std::wstring> ys;
    const JSONArr yArray = json.GetArray(L"y");
    if (!yArray.IsEmpty()) {
      ys = StringsOf(yArray);
    } else if (std::wstring y = ChartString(json.GetString(L"y")); !y.empty()) {
      ys.push_back(y);
    }
    // Copied by value because the name is replaced by its source field. With "total" as the sum of
    // POP, a "y" of "total" adds the field "POP" with the statistic "SUM"; a name without an
    // output statistic is added with an empty one.
    for (std::wstring field : ys) {
      std::wstring statistic;
      if (auto found = outputs.find(field); found != outputs.end()) {
        field = found->second.field;
        statistic = found->second.type;
        // Counting the object-id field means counting rows, so the field is emptied and COUNT
        // stands alone.
        if (EqualsNoCase(statistic, L"COUNT") && EqualsNoCase(field, *objectIdField)) field.clear();
      }
      fields.push_back(field);
      statistics.push_back(statistic);
    }
  }
  if (kind == Kind::Scatter) {
    const JSONObj sizePolicy = json.GetChild(L"sizePolicy");
    const std::wstring sizeField = ChartString(sizePolicy.GetString(L"field"));
    // The size field goes last, after "x" and all "y" fields, and the size limits are set only
    // together with it.
    if (TypeIs(sizePolicy, L"sizeScale") && !sizeField.empty()) {
      fields.push_back(sizeField);
      if (ComPtr<ICIMChartScatterSeries> scatter = Kesh::As<ICIMChartScatterSeries>(series.get())) {
        scatter->put_MinSize(NumberOr(sizePolicy, L"minSize", 5.0));
        scatter->put_MaxSize(NumberOr(sizePolicy, L"maxSize", 30.0));
      }
    }
  }

  PutTexts(series.get(), &ICIMChartSeries::put_Fields, fields);
  PutTexts(series.get(), &ICIMChartSeries::put_FieldAggregations, statistics);
  PutTexts(series.get(), &ICIMChartSeries::put_GroupFields, groupBy);
  PutTexts(series.get(), &ICIMChartSeries::put_OrderFields, orderBy);
  PutDoubles(series.get(), &ICIMChartSeries::put_SortOrders, descending);

  // Data labels without a "chartText" element are hidden.
  VARIANT_BOOL labelsVisible = VARIANT_FALSE;
  // ReadChartText defaults to visible for an element of the right type, so the initial false
  // survives only when the type differs. The label text itself is not wanted, hence the null
  // argument.
  ComPtr<ICIMChartTextSymbol> labels = ReadChartText(json.GetChild(L"dataLabels"), nullptr, &labelsVisible);
  series->putref_DataLabelText(labels.get());
  series->put_ShowLabels(labelsVisible);
  // Only "singleColor" in any case gives 0; a missing colour type gives 1.
  series->put_ColorType(EqualsNoCase(ChartString(json.GetString(L"colorType")), L"singleColor") ? 0 : 1);

  ReadOwnProperties(json, kind, series.get());
  return series;
}

}  // namespace

// Finds the table behind the definition in one of two ways, by feature layer or by standalone
// table, then asks it for its object-id field. Every step that fails ends in the default name, so
// the result is not empty.
std::wstring ChartObjectIdFieldName(ICIMDefinition* layerDefinition) {
  ComPtr<ITable> table;
  if (Kesh::As<ICIMGeoFeatureLayerDefinition>(layerDefinition)) {
    // The layer's table: the data its feature table is bound to.
    ComPtr<ICIMFeatureLayerDefinition> feature = Kesh::As<ICIMFeatureLayerDefinition>(layerDefinition);
    ComPtr<ICIMDisplayTableDefinition> featureTable;
    if (feature && feature->get_FeatureTable(featureTable.GetAddressOf()) == S_OK && featureTable)
      table = schema::DataTableOf(featureTable.get());
    // Without a table from the bound feature table, the layer definition itself is tried.
    if (!table) table = schema::DataTableOf(layerDefinition);
  } else if (ComPtr<ICIMStandaloneTableDefinition> standalone =
                 Kesh::As<ICIMStandaloneTableDefinition>(layerDefinition)) {
    ComPtr<ICIMDataConnection> connection;
    if (standalone->get_DataConnection(connection.GetAddressOf()) == S_OK && connection &&
        FAILED(Kesh::GetTableFromDataConnection(connection.get(), table.GetAddressOf())))
      table = nullptr;
  }
  BString name;
  if (table && SUCCEEDED(table->get_OIDFieldName(name.Out())) && !name.IsEmpty()) return name.c_str();
  return L"OBJECTID";
}

// Each out pointer may be null when the caller does not want that value. Visibility depends on
// creation: "created" false with "visible" true gives false.
bool ReadChartOverlay(const JSONObj& overlay, VARIANT_BOOL* created, VARIANT_BOOL* visible, JSONObj* symbol) {
  if (!TypeIs(overlay, L"chartOverlay")) return false;
  const VARIANT_BOOL isCreated = overlay.GetBool(L"created").value_or(VARIANT_FALSE);
  if (created) *created = isCreated;
  if (visible)
    *visible = isCreated != VARIANT_FALSE ? overlay.GetBool(L"visible").value_or(VARIANT_FALSE) : VARIANT_FALSE;
  if (symbol) *symbol = overlay.GetChild(L"symbol");
  return true;
}

ComPtr<IArrayOfCIMChartSeries> ReadChartSeries(const JSONArr& seriesArray, ICIMDefinition* layerDefinition) {
  ComPtr<IArrayOfCIMChartSeries> collection = CreateAs<IArrayOfCIMChartSeries>(CLSID_ArrayOfCIMChartSeries);
  if (!collection) return nullptr;
  std::wstring objectIdField;  // found once, on the first series that needs it
  // An empty array gives an empty collection, not null. The index is passed on for the names of
  // series without an "id".
  for (LONG i = 0, n = seriesArray.GetCount(); i < n; ++i) {
    ComPtr<ICIMChartSeries> series = ReadOneSeries(seriesArray.GetObj(i), i, layerDefinition, &objectIdField);
    if (!series || FAILED(collection->Add(series.get()))) return nullptr;
  }
  return collection;
}

}  // namespace ovra
