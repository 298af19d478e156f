// Chart helpers: number format options (checked against node's Intl.NumberFormat when it
// is installed), overlays, size scales and the enumeration names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "ChartTestSupport.h"
#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

// Checks the chart helpers that turn number formats, overlays and size scales into JSON, and those
// that name enumeration values. One table of number formats serves two tests: the first compares
// the options text exactly, member order included, and the second hands the same objects to node's
// Intl.NumberFormat. The second is skipped where node is not installed, so the exact texts are the
// check that always runs.
struct IntlCase {
  const char* name;
  std::string format;
  std::string options;
};

// Built once, on first use, and shared by both tests. The odd rows pin the limits: -3 decimal
// places become 0, 0 significant digits become 1, and 40 become 21. A numeric format without
// "useSeparator" writes "useGrouping" as false, while the other kinds leave that member out.
const std::vector<IntlCase>& IntlCases() {
  static const std::vector<IntlCase> cases = {
      {"decimal places", R"({"type":"CIMNumericFormat","roundingOption":0,"roundingValue":2,"useSeparator":true})",
       R"({"style":"decimal","notation":"standard","minimumFractionDigits":0,"maximumFractionDigits":2,"useGrouping":true})"},
      {"significant digits", R"({"type":"CIMNumericFormat","roundingOption":1,"roundingValue":3,"useSeparator":true})",
       R"({"style":"decimal","notation":"standard","minimumSignificantDigits":1,"maximumSignificantDigits":3,"useGrouping":true})"},
      {"zero significant digits", R"({"type":"CIMNumericFormat","roundingOption":1,"roundingValue":0})",
       R"({"style":"decimal","notation":"standard","minimumSignificantDigits":1,"maximumSignificantDigits":1,"useGrouping":false})"},
      {"negative decimal places", R"({"type":"CIMNumericFormat","roundingValue":-3})",
       R"({"style":"decimal","notation":"standard","minimumFractionDigits":0,"maximumFractionDigits":0,"useGrouping":false})"},
      {"too many significant digits", R"({"type":"CIMNumericFormat","roundingOption":1,"roundingValue":40})",
       R"({"style":"decimal","notation":"standard","minimumSignificantDigits":1,"maximumSignificantDigits":21,"useGrouping":false})"},
      {"scientific", R"({"type":"CIMScientificFormat","decimalPlaces":4})",
       R"({"style":"decimal","notation":"scientific","minimumFractionDigits":0,"maximumFractionDigits":4})"},
      {"second kind", R"({"type":"CIMRoundedNumberFormat"})", R"({"style":"decimal","notation":"standard"})"},
      {"fourth kind", R"({"type":"CIMFixedNumberFormat"})",
       R"({"style":"decimal","notation":"standard","minimumFractionDigits":0,"maximumFractionDigits":2})"},
      {"no number format", R"({"type":"CIMRGBColor","values":[1,2,3]})", R"({"style":"decimal"})"},
  };
  return cases;
}

TEST(ChartOptionsJSON, IntlOptions) {
  for (const IntlCase& c : IntlCases()) {
    // Read as plain IUnknown because the table also holds an object that is no number format, a
    // colour, which must give the decimal style alone.
    ComPtr<IUnknown> format = json_test::FromJSON<IUnknown>(c.format);
    ComPtr<IJSONObject> options = JSONSerializerRendix::QueryJSONChartIntlOptions(format.get());
    EXPECT_EQ(c.options, json_test::ToText(options.get())) << c.name;
  }
  // No format at all gives no object, in contrast to an unsuitable one, which gives the default
  // style.
  EXPECT_FALSE(JSONSerializerRendix::QueryJSONChartIntlOptions(nullptr));
}

// Every options object written is accepted by Intl.NumberFormat.
TEST(ChartOptionsJSON, IntlOptionsAcceptedByNode) {
  if (!chart_test::HasNode()) GTEST_SKIP() << "/usr/bin/node is not installed";
  std::vector<std::string> written;
  for (const IntlCase& c : IntlCases()) {
    ComPtr<IUnknown> format = json_test::FromJSON<IUnknown>(c.format);
    // The temporary options object lives until the end of the full expression, so the raw pointer
    // is valid while its text is made.
    written.push_back(json_test::ToText(JSONSerializerRendix::QueryJSONChartIntlOptions(format.get()).get()));
  }
  // The texts are collected first and checked in a single call.
  chart_test::ExpectAcceptedByIntlNumberFormat(written);
}

TEST(ChartOptionsJSON, OverlayAndSizeScale) {
  ComPtr<IJSONObject> symbol = CreateJSONObject();
  symbol->AddString(BString(L"type"), BString(L"ovraSLS"));
  // A false "visible" is written out rather than omitted, and the symbol is nested as it was
  // given.
  EXPECT_EQ(R"({"type":"chartOverlay","created":true,"visible":false,"symbol":{"type":"ovraSLS"}})",
            json_test::ToText(JSONSerializerRendix::QueryJSONChartOverlay(VARIANT_TRUE, VARIANT_FALSE, symbol.get()).get()));
  EXPECT_EQ(R"({"type":"sizeScale","minSize":2.0,"maxSize":8.5,"field":"POP"})",
            json_test::ToText(JSONSerializerRendix::QueryJSONChartSizeScale(L"POP", 2, 8.5).get()));
  // Not-a-number stands for an unset size: "minSize" disappears while "maxSize" is still written.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(R"({"type":"sizeScale","maxSize":4.0,"field":"POP"})",
            json_test::ToText(JSONSerializerRendix::QueryJSONChartSizeScale(L"POP", nan, 4).get()));
}

TEST(ChartOptionsJSON, EnumerationNames) {
  using Name = const wchar_t* (*)(LONG);
  // One naming function with its names by value and the text expected for values outside the list.
  // Legend positions fall back to "right", the others to empty text.
  struct Row {
    Name name;
    std::vector<std::wstring> names;  // by value from 0
    const wchar_t* outside;
  };
  const Row rows[] = {
      {&JSONSerializerRendix::ChartLegendPositionName, {L"left", L"right", L"top", L"bottom"}, L"right"},
      {&JSONSerializerRendix::ChartNullPolicyName, {L"null", L"zero", L"interpolate"}, L""},
      {&JSONSerializerRendix::ChartStackedTypeName, {L"none", L"sideBySide", L"stacked", L"stacked100"}, L""},
      {&JSONSerializerRendix::ChartTimeAggregationName,
       {L"none", L"equalIntervalsFromStartTime", L"equalIntervalsFromEndTime", L"calendarIntervals"}, L""},
      {&JSONSerializerRendix::ChartTransformationName,
       {L"none", L"logarithmic", L"squareRoot", L"inverse", L"boxCox"}, L""},
  };
  for (const Row& row : rows) {
    for (size_t i = 0; i < row.names.size(); ++i) EXPECT_EQ(row.names[i], row.name(static_cast<LONG>(i)));
    // Wrapped in a string so that the texts are compared, not the addresses of two literals. The
    // first value past the end, -1 and 7 are tried; 7 lies outside every list, as the longest has
    // five names.
    EXPECT_EQ(std::wstring(row.outside), row.name(static_cast<LONG>(row.names.size())));
    EXPECT_EQ(std::wstring(row.outside), row.name(-1));
    EXPECT_EQ(std::wstring(row.outside), row.name(7));
  }
}

}  // namespace
}  // namespace ovra
