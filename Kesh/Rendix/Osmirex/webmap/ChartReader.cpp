/*
 * Turns the JSON of web charts into CIM charts. ReadChartList converts each entry of a list
 * through ConvertChart, which fills one chart in turn: name, general properties with texts and
 * background, legend, axes with their guides, series, and a finishing step at the end. Most
 * readers first check the "type" member and give up on a mismatch. Optional parts that cannot be
 * read become null or keep a default, while a missing name, a failed axis or failed series
 * discards the whole chart.
 */
#include "webmap/ChartReader.h"

#include <cmath>
#include <cwctype>
#include <memory>
#include <limits>
#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/ColorRampColors.h>
#include <Modelra/CIMChartFinishing.h>

#include "frame/TypedCreators.h"
#include "webmap/ChartSeriesReader.h"
#include "webmap/ChartSymbolReaders.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace {

// The comparison is exact, so a different letter case does not match.
bool TypeIs(const JSONObj& json, const wchar_t* type) { return ChartString(json.GetString(L"type")) == type; }

// A chart text onto a text, a flag and a text symbol. Without a "chartText" element the text
// is empty, the symbol null and the element hidden.
template <class T, class TextSetter, class FlagSetter, class SymbolSetter>
void PutChartText(T* target, const JSONObj& json, TextSetter text, FlagSetter visible, SymbolSetter symbol) {
  // The setters are member pointers, which lets one template serve the titles, subtitle and footer
  // of the chart, its axes and its legend. All three are called every time, so earlier values on
  // the target are overwritten.
  BString read;
  VARIANT_BOOL shown = VARIANT_FALSE;
  ComPtr<ICIMChartTextSymbol> properties = ReadChartText(json, std::addressof(read), &shown);
  (target->*symbol)(properties.get());
  (target->*text)(read.IsEmpty() ? L"" : read.c_str());
  (target->*visible)(shown);
}

// An axis bound as the web gives it (a number or a text); a key that is missing or JSON null
// leaves the axis to find the bound itself.
template <class FlagSetter, class ValueSetter>
void PutBound(ICIMChartAxis* axis, const JSONObj& json, const wchar_t* key, FlagSetter automatic, ValueSetter value) {
  Variant bound = json.GetValue(key);
  // Only absence counts as none. A bound of 0 is a real value: "minimum": 0 turns the automatic
  // minimum off and stores 0.
  const bool none = bound.vt == VT_EMPTY || bound.vt == VT_NULL;
  (axis->*automatic)(none ? VARIANT_TRUE : VARIANT_FALSE);
  if (!none) (axis->*value)(bound);
}

ComPtr<ICIMTimeInstant> TimeInstantOf(double oleDate) {
  ComPtr<ICIMTimeInstant> instant = CreateAs<ICIMTimeInstant>(CLSID_CIMTimeInstant);
  // An instant that refuses the date is dropped, so that the guide gets null instead of an instant
  // without its time.
  if (instant && FAILED(instant->put_Time(oleDate))) return nullptr;
  return instant;
}

// The index and the general properties serve only the grid lines, which the chart holds once for
// all its axes. Null means that the axis or its guide array could not be created, and ConvertChart
// then gives up the chart.
ComPtr<ICIMChartAxis> ReadAxis(const JSONObj& json, LONG index, ICIMChartGeneralProperties* general) {
  ComPtr<ICIMChartAxis> axis = CreateAs<ICIMChartAxis>(CLSID_CIMChartAxis);
  if (!axis) return nullptr;
  // Axes are shown unless the JSON says otherwise; guides, in contrast, are hidden by default.
  axis->put_Visible(json.GetBool(L"visible").value_or(VARIANT_TRUE));
  PutChartText(axis.get(), json.GetChild(L"title"), &ICIMChartAxis::put_Title, &ICIMChartAxis::put_ShowTitle,
               &ICIMChartAxis::putref_TitleText);
  // Only the text symbol is wanted here, so null is passed for the text and the flag.
  ComPtr<ICIMChartTextSymbol> labels = ReadChartText(json.GetChild(L"labels"), nullptr, nullptr);
  axis->putref_LabelText(labels.get());
  axis->put_IsLogarithmic(json.GetBool(L"isLogarithmic").value_or(VARIANT_FALSE));

  const JSONObj valueFormat = json.GetChild(L"valueFormat");
  const std::wstring formatType = ChartLowered(ChartString(valueFormat.GetString(L"type")));
  // With any other type, or none, the axis keeps the number format and character limit it was
  // created with.
  if (formatType == L"number") {
    ComPtr<ICIMNumberFormat> format = ReadChartNumberFormat(valueFormat);
    axis->putref_NumberFormat(format.get());
  } else if (formatType == L"category") {
    axis->put_CharacterLimit(valueFormat.GetLong(L"characterLimit").value_or(11));
  }
  PutBound(axis.get(), json, L"minimum", &ICIMChartAxis::put_UseAutomaticMinimum, &ICIMChartAxis::put_Minimum);
  PutBound(axis.get(), json, L"maximum", &ICIMChartAxis::put_UseAutomaticMaximum, &ICIMChartAxis::put_Maximum);
  ComPtr<ICIMChartLineSymbol> line = ReadChartLineSymbol(json.GetChild(L"lineSymbol"));
  axis->putref_LineSymbol(line.get());

  ComPtr<IArrayOfCIMChartGuide> guides = CreateAs<IArrayOfCIMChartGuide>(CLSID_ArrayOfCIMChartGuide);
  if (!guides) return nullptr;
  // An axis without a value format is treated as a date axis. This decides how all of its guides
  // are read: as time instants when true, as plain numbers when false.
  const bool isDate = valueFormat.IsEmpty();
  const JSONArr guideArray = json.GetArray(L"guides");
  for (LONG i = 0, n = guideArray.GetCount(); i < n; ++i) {
    // A guide that is not read keeps its place as null.
    ComPtr<ICIMChartGuide> guide = ReadChartGuide(guideArray.GetObj(i), isDate);
    guides->Add(guide.get());
  }
  axis->putref_Guides(guides.get());

  // The index counts from 0, so the grid lines come from the second axis; a "grid" on another axis
  // is not read.
  if (index == 1 && general) {
    ComPtr<ICIMChartLineSymbol> grid = ReadChartLineSymbol(json.GetChild(L"grid"));
    // Without a readable grid symbol the chart still gets one, in mid grey (119, 119, 119).
    if (!grid) {
      grid = CreateAs<ICIMChartLineSymbol>(CLSID_CIMChartLineSymbol);
      ComPtr<ICIMColor> grey = Kesh::CreateRGBColor(119, 119, 119, 0);
      if (grid && grey) grid->putref_Color(grey.get());
    }
    general->putref_GridLineSymbol(grid.get());
  }
  return axis;
}

void ReadLegend(const JSONObj& json, ICIMChartLegend* legend) {
  // On a mismatch, which includes a missing legend, the legend stays as it was created;
  // ConvertChart attaches it all the same.
  if (!TypeIs(json, L"chartLegend")) return;
  legend->put_Visible(json.GetBool(L"visible").value_or(VARIANT_TRUE));
  PutChartText(legend, json.GetChild(L"title"), &ICIMChartLegend::put_Title, &ICIMChartLegend::put_ShowTitle,
               &ICIMChartLegend::putref_TitleText);
  ComPtr<ICIMChartTextSymbol> body = ReadChartTextSymbol(json.GetChild(L"body"), nullptr);
  legend->putref_LegendText(body.get());
  const std::wstring position = ChartString(json.GetString(L"position"));
  // Left is 0, right 1, top 2 and bottom 3. Right has no test of its own, so a missing or unknown
  // position also ends up as 1.
  legend->put_Position(position == L"left" ? 0 : position == L"bottom" ? 3 : position == L"top" ? 2 : 1);
}

}  // namespace

// Null for anything but a number format with standard or scientific notation; ReadAxis puts that
// null on the axis.
ComPtr<ICIMNumberFormat> ReadChartNumberFormat(const JSONObj& valueFormatJSON) {
  if (!TypeIs(valueFormatJSON, L"number")) return nullptr;
  const JSONObj options = valueFormatJSON.GetChild(L"intlOptions");
  const std::wstring notation = ChartLowered(ChartString(options.GetString(L"notation")));
  // Two decimals when the JSON gives none; used by the standard notation and by the scientific
  // one.
  const LONG fractionDigits = options.GetLong(L"maximumFractionDigits").value_or(2);
  // A missing notation means the standard one.
  if (notation.empty() || notation == L"standard") {
    ComPtr<ICIMNumericFormat> numeric = CreateAs<ICIMNumericFormat>(CLSID_CIMNumericFormat);
    if (!numeric) return nullptr;
    // Significant digits take precedence over decimals. With "maximumSignificantDigits" 3 the
    // format gets option 1 and value 3, whatever the fraction digits say; with neither key it gets
    // option 0 and value 2.
    if (const std::optional<LONG> significant = options.GetLong(L"maximumSignificantDigits")) {
      numeric->put_RoundingOption(1);
      numeric->put_RoundingValue(*significant);
    } else {
      numeric->put_RoundingOption(0);
      numeric->put_RoundingValue(fractionDigits);
    }
    numeric->put_UseSeparator(options.GetBool(L"useGrouping").value_or(VARIANT_FALSE));
    return Kesh::As<ICIMNumberFormat>(numeric.get());
  }
  // Only the decimals are used here; significant digits and grouping have no effect on this
  // notation.
  if (notation == L"scientific") {
    ComPtr<ICIMScientificFormat> scientific = CreateAs<ICIMScientificFormat>(CLSID_CIMScientificFormat);
    if (!scientific) return nullptr;
    scientific->put_DecimalPlaces(fractionDigits);
    return Kesh::As<ICIMNumberFormat>(scientific.get());
  }
  // Any other notation, such as "compact", has no counterpart here.
  return nullptr;
}

// A guide is either a line at "start" or a band from "start" to "end", and the presence of a
// usable "end" alone decides which. The caller supplies isDate from the axis, since it governs how
// both values are parsed and which properties receive them.
ComPtr<ICIMChartGuide> ReadChartGuide(const JSONObj& guideJSON, bool isDate) {
  if (!TypeIs(guideJSON, L"chartGuide")) return nullptr;
  ComPtr<ICIMChartGuide> guide = CreateAs<ICIMChartGuide>(CLSID_CIMChartGuide);
  if (!guide) return nullptr;
  guide->put_Visible(guideJSON.GetBool(L"visible").value_or(VARIANT_FALSE));
  guide->put_Name(ChartString(guideJSON.GetString(L"name")).c_str());
  BString label;
  ComPtr<ICIMChartTextSymbol> labelText = ReadChartTextSymbol(guideJSON.GetChild(L"label"), std::addressof(label));
  guide->put_Label(label.IsEmpty() ? L"" : label.c_str());
  guide->putref_LabelText(labelText.get());
  guide->put_ValueType(isDate ? 1 : 0);

  // The lowest double stands for "no value". It cannot be mistaken for a bound such as 0 or -1,
  // which zero as a marker would allow.
  constexpr double kLowest = std::numeric_limits<double>::lowest();
  const auto read = [&](const wchar_t* key) {
    const std::optional<double> value = isDate ? guideJSON.GetDate(key) : guideJSON.GetDouble(key);
    // Infinity and NaN are treated like a missing value, so an infinite "end" gives a line and not
    // a band.
    return value && std::isfinite(*value) ? *value : kLowest;
  };
  const double start = read(L"start");
  const double end = read(L"end");
  const bool range = end != kLowest;
  // For example, start 10 and end 20 give type 1 with both values stored; start 10 alone gives
  // type 0 and the end value is left untouched.
  guide->put_GuideType(range ? 1 : 0);
  if (!isDate) {
    guide->put_StartValue(start);
    if (range) guide->put_EndValue(end);
  } else {
    // Dates go to the time properties instead of the numeric ones, matching the value type set
    // above.
    ComPtr<ICIMTimeInstant> startTime = TimeInstantOf(start);
    guide->putref_StartTime(startTime.get());
    if (range) {
      ComPtr<ICIMTimeInstant> endTime = TimeInstantOf(end);
      guide->putref_EndTime(endTime.get());
    }
  }

  const JSONObj style = guideJSON.GetChild(L"style");
  ComPtr<ICIMChartFillSymbol> symbol;
  // The guide has a single fill symbol for both kinds. A band reads "style" as that fill.
  if (range) {
    symbol = ReadChartFillSymbol(style);
  } else if ((symbol = CreateChartFillSymbolProperties())) {
    // A line guide reads "style" as a line symbol and stores it as the outline of an otherwise
    // default fill symbol.
    ComPtr<ICIMChartLineSymbol> outline = ReadChartLineSymbol(style);
    symbol->putref_Outline(outline.get());
  }
  guide->putref_Symbol(symbol.get());
  return guide;
}

ComPtr<ICIMChart> ConvertChart(JSONWebConverter& converter, ICIMDefinition* layerDefinition, const JSONObj& chartJSON) {
  if (!TypeIs(chartJSON, L"chart")) return nullptr;
  ComPtr<ICIMChart> chart = CreateAs<ICIMChart>(CLSID_CIMChart);
  if (!chart) return nullptr;
  // The id is preferred to the name, and a chart with neither is refused because nothing would
  // identify it.
  std::wstring name = ChartString(chartJSON.GetString(L"id"));
  if (name.empty()) name = ChartString(chartJSON.GetString(L"name"));
  if (name.empty()) return nullptr;
  chart->put_Name(name.c_str());

  // The chart's general properties; a chart made without them gets its own.
  ComPtr<ICIMChartGeneralProperties> general;
  // When the chart hands out its own properties, the changes below go straight to that object;
  // only a newly made one has to be attached.
  if (chart->get_GeneralProperties(general.GetAddressOf()) != S_OK || !general) {
    general = CreateAs<ICIMChartGeneralProperties>(CLSID_CIMChartGeneralProperties);
    if (!general || FAILED(chart->putref_GeneralProperties(general.get()))) return nullptr;
  }
  ICIMChartGeneralProperties* g = general.get();
  PutChartText(g, chartJSON.GetChild(L"title"), &ICIMChartGeneralProperties::put_Title,
               &ICIMChartGeneralProperties::put_ShowTitle, &ICIMChartGeneralProperties::putref_TitleText);
  PutChartText(g, chartJSON.GetChild(L"subTitle"), &ICIMChartGeneralProperties::put_Subtitle,
               &ICIMChartGeneralProperties::put_ShowSubtitle, &ICIMChartGeneralProperties::putref_SubtitleText);
  PutChartText(g, chartJSON.GetChild(L"footer"), &ICIMChartGeneralProperties::put_Footer,
               &ICIMChartGeneralProperties::put_ShowFooter, &ICIMChartGeneralProperties::putref_FooterText);

  ComPtr<IJSONWebConverter> self;
  // The colour conversion is reached through the converter's COM interface; if the query fails,
  // only the background is lost.
  converter.QueryInterface(IID_IJSONWebConverter, self.OutVoid());
  const JSONArr background = chartJSON.GetArray(L"background");
  ComPtr<ICIMColor> backgroundColor;
  // A background that is missing or does not convert leaves the chart's background symbol as it
  // is.
  if (self && background && self->ConvertColorJSONToCIM(background.Get(), backgroundColor.GetAddressOf()) == S_OK &&
      backgroundColor) {
    ComPtr<ICIMChartFillSymbol> fill = CreateChartFillSymbolProperties();
    if (fill && SUCCEEDED(fill->putref_Color(backgroundColor.get()))) g->putref_BackgroundSymbol(fill.get());
  }
  g->put_Theme(ChartString(chartJSON.GetString(L"theme")).c_str());

  ComPtr<ICIMChartLegend> legend = CreateAs<ICIMChartLegend>(CLSID_CIMChartLegend);
  if (!legend) return nullptr;
  ReadLegend(chartJSON.GetChild(L"legend"), legend.get());
  chart->putref_Legend(legend.get());

  ComPtr<IArrayOfCIMChartAxis> axes = CreateAs<IArrayOfCIMChartAxis>(CLSID_ArrayOfCIMChartAxis);
  if (!axes) return nullptr;
  const JSONArr axisArray = chartJSON.GetArray(L"axes");
  // The position in the array is passed on because it has a meaning: the second axis supplies the
  // grid lines.
  for (LONG i = 0, n = axisArray.GetCount(); i < n; ++i) {
    ComPtr<ICIMChartAxis> axis = ReadAxis(axisArray.GetObj(i), i, g);
    // One axis that fails ends the conversion. Skipping it would shift the later axes to other
    // positions.
    if (!axis || FAILED(axes->Add(axis.get()))) return nullptr;
  }
  chart->putref_Axes(axes.get());

  // The series reader also gets the layer definition, as the series belong to that layer's data.
  ComPtr<IArrayOfCIMChartSeries> series = ReadChartSeries(chartJSON.GetArray(L"series"), layerDefinition);
  if (!series) return nullptr;
  chart->putref_Series(series.get());

  // Has to stay last, so that the step sees the chart with its legend, axes and series in place. A
  // chart without this interface is returned as it is.
  if (ComPtr<ICIMChartFinishing> finishing = Kesh::As<ICIMChartFinishing>(chart.get())) finishing->Finish();
  return chart;
}

// The caller's array is filled in place and created only when needed.
void ReadChartList(JSONWebConverter& converter, ICIMDefinition* owner, const JSONArr& chartsJSON,
                   ComPtr<IArrayOfCIMChart>& charts) {
  // An empty or missing list changes nothing, so charts already in the array stay.
  if (chartsJSON.IsEmpty()) return;
  if (!charts) charts = CreateAs<IArrayOfCIMChart>(CLSID_ArrayOfCIMChart);
  // The new list replaces the old one; without clearing, a second read would add the same charts
  // again.
  if (!charts || FAILED(charts->RemoveAll())) return;
  // Charts that do not convert are left out, so positions in the result can differ from those in
  // the JSON: if the second of three fails, the third becomes the second.
  for (LONG i = 0, n = chartsJSON.GetCount(); i < n; ++i)
    if (ComPtr<ICIMChart> chart = ConvertChart(converter, owner, chartsJSON.GetObj(i))) charts->Add(chart.get());
}

}  // namespace ovra
