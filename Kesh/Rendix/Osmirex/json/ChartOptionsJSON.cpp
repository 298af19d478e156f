// Layer chart helpers: number format options for clients' number formatting,
// overlays, size scales and the names of the chart enumerations.
#include <algorithm>
#include <cmath>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

// Clients' number formatting takes 0 to 20 fraction digits and 1 to 21 significant ones
// and throws on anything else.
LONG FractionDigits(LONG value) { return std::clamp<LONG>(value, 0, 20); }
LONG SignificantDigits(LONG value) { return std::clamp<LONG>(value, 1, 21); }

}  // namespace

ComPtr<IJSONObject> JSONSerializerRendix::QueryJSONChartIntlOptions(IUnknown* numberFormat) {
  if (!numberFormat) return nullptr;
  ComPtr<ICIMNumericFormat> numeric = Kesh::As<ICIMNumericFormat>(numberFormat);
  ComPtr<ICIMRoundedNumberFormat> rounded = Kesh::As<ICIMRoundedNumberFormat>(numberFormat);
  ComPtr<ICIMScientificFormat> scientific = Kesh::As<ICIMScientificFormat>(numberFormat);
  ComPtr<ICIMFixedNumberFormat> fixed = Kesh::As<ICIMFixedNumberFormat>(numberFormat);
  ComPtr<IJSONObject> options;
  if (FAILED(TryCreateJSONObject(options)) || !options) return nullptr;
  PutText(options.get(), L"style", L"decimal");
  if (numeric || rounded) {
    PutText(options.get(), L"notation", L"standard");
    // A format of the second kind alone has no rounding settings to read.
    if (numeric) {
      const LONG value = Long(numeric.get(), &ICIMNumericFormat::get_RoundingValue);
      if (Long(numeric.get(), &ICIMNumericFormat::get_RoundingOption) == 0) {
        PutLong(options.get(), L"minimumFractionDigits", 0);
        PutLong(options.get(), L"maximumFractionDigits", FractionDigits(value));
      } else {
        PutLong(options.get(), L"minimumSignificantDigits", 1);
        PutLong(options.get(), L"maximumSignificantDigits", SignificantDigits(value));
      }
      PutBool(options.get(), L"useGrouping", Flag(numeric.get(), &ICIMNumericFormat::get_UseSeparator));
    }
  } else if (scientific) {
    PutText(options.get(), L"notation", L"scientific");
    PutLong(options.get(), L"minimumFractionDigits", 0);
    PutLong(options.get(), L"maximumFractionDigits",
            FractionDigits(Long(scientific.get(), &ICIMScientificFormat::get_DecimalPlaces)));
  } else if (fixed) {
    PutText(options.get(), L"notation", L"standard");
    PutLong(options.get(), L"minimumFractionDigits", 0);
    PutLong(options.get(), L"maximumFractionDigits", 2);
  }
  return options;
}

ComPtr<IJSONObject> JSONSerializerRendix::QueryJSONChartOverlay(VARIANT_BOOL created, VARIANT_BOOL visible,
                                                                IJSONObject* symbol) {
  ComPtr<IJSONObject> overlay = CreateJSONObject();
  if (!overlay) return nullptr;
  PutText(overlay.get(), L"type", L"chartOverlay");
  PutBool(overlay.get(), L"created", created != VARIANT_FALSE);
  PutBool(overlay.get(), L"visible", visible != VARIANT_FALSE);
  // Without a symbol the member is still written, as null.
  overlay->AddObject(BString(L"symbol"), symbol);
  return overlay;
}

ComPtr<IJSONObject> JSONSerializerRendix::QueryJSONChartSizeScale(const wchar_t* field, double minimumSize,
                                                                  double maximumSize) {
  ComPtr<IJSONObject> scale = CreateJSONObject();
  if (!scale) return nullptr;
  PutText(scale.get(), L"type", L"sizeScale");
  if (std::isfinite(minimumSize)) PutNumber(scale.get(), L"minSize", minimumSize);
  if (std::isfinite(maximumSize)) PutNumber(scale.get(), L"maxSize", maximumSize);
  PutText(scale.get(), L"field", field);
  return scale;
}

const wchar_t* JSONSerializerRendix::ChartLegendPositionName(LONG value) {
  switch (value) {
    case 0: return L"left";
    case 2: return L"top";
    case 3: return L"bottom";
    default: return L"right";
  }
}

const wchar_t* JSONSerializerRendix::ChartNullPolicyName(LONG value) {
  switch (value) {
    case 0: return L"null";
    case 1: return L"zero";
    case 2: return L"interpolate";
    default: return L"";
  }
}

const wchar_t* JSONSerializerRendix::ChartStackedTypeName(LONG value) {
  switch (value) {
    case 0: return L"none";
    case 1: return L"sideBySide";
    case 2: return L"stacked";
    case 3: return L"stacked100";
    default: return L"";
  }
}

const wchar_t* JSONSerializerRendix::ChartTimeAggregationName(LONG value) {
  switch (value) {
    case 0: return L"none";
    case 1: return L"equalIntervalsFromStartTime";
    case 2: return L"equalIntervalsFromEndTime";
    case 3: return L"calendarIntervals";
    default: return L"";
  }
}

const wchar_t* JSONSerializerRendix::ChartTransformationName(LONG value) {
  switch (value) {
    case 0: return L"none";
    case 1: return L"logarithmic";
    case 2: return L"squareRoot";
    case 3: return L"inverse";
    case 4: return L"boxCox";
    default: return L"";
  }
}

}  // namespace ovra
