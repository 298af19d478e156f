// Chart texts (a text symbol with its text and visibility) and the guides of chart axes.
#include <cmath>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

constexpr double kOleDateOf1970 = 25569.0;
constexpr double kMillisecondsPerDay = 86400000.0;
// Dates of clients lie within 100 000 000 days of 1970.
constexpr double kLargestDateMilliseconds = 8.64e15;

// A date member: milliseconds since 1970 (UTC). False when the time cannot be read or
// lies outside the dates clients can hold.
bool PutDate(IJSONObject* o, const wchar_t* key, ICIMTimeInstant* time) {
  double date = 0.0;
  if (!time || time->get_Time(&date) != S_OK || !std::isfinite(date)) return false;
  const double milliseconds = std::round((date - kOleDateOf1970) * kMillisecondsPerDay);
  if (!(std::fabs(milliseconds) <= kLargestDateMilliseconds)) return false;
  ComPtr<IJSONObjectInt64> wide = ComPtr<IJSONObject>(o).As<IJSONObjectInt64>();
  return wide && SUCCEEDED(wide->AddInt64(BString(key), static_cast<LONGLONG>(milliseconds)));
}

void PutObject(IJSONObject* o, const wchar_t* key, const ComPtr<IJSONObject>& value) {
  if (value) o->AddObject(BString(key), value.get());
}

}  // namespace

ComPtr<IJSONObject> JSONSerializerRendix::QueryJSONChartText(ICIMChartTextSymbol* symbol, const wchar_t* text,
                                                             VARIANT_BOOL visible) {
  if (!symbol) return nullptr;
  ComPtr<IJSONObject> json;
  if (FAILED(TryCreateJSONObject(json)) || !json) return nullptr;
  ComPtr<IJSONObject> content = QueryJSONChartTextSymbol(symbol, text);
  if (!content) return nullptr;
  PutText(json.get(), L"type", L"chartText");
  PutBool(json.get(), L"visible", visible != VARIANT_FALSE);
  json->AddObject(BString(L"content"), content.get());
  return json;
}

ComPtr<IJSONObject> JSONSerializerRendix::QueryJSONChartGuide(ICIMChartGuide* guide) {
  if (!guide) return nullptr;
  ComPtr<IJSONObject> json;
  if (FAILED(TryCreateJSONObject(json)) || !json) return nullptr;
  PutText(json.get(), L"type", L"chartGuide");
  PutBool(json.get(), L"visible", Flag(guide, &ICIMChartGuide::get_Visible));
  PutText(json.get(), L"name", Text(guide, &ICIMChartGuide::get_Name).c_str());
  const BString label = Text(guide, &ICIMChartGuide::get_Label);
  if (!label.IsEmpty())
    PutObject(json.get(), L"label",
              QueryJSONChartTextSymbol(Object<ICIMChartTextSymbol>(guide, &ICIMChartGuide::get_LabelText).get(),
                                       label.c_str()));
  const bool dateTime = Long(guide, &ICIMChartGuide::get_ValueType) == 1;
  const bool range = Long(guide, &ICIMChartGuide::get_GuideType) == 1;
  if (dateTime) {
    PutDate(json.get(), L"start", Object<ICIMTimeInstant>(guide, &ICIMChartGuide::get_StartTime).get());
    if (range) PutDate(json.get(), L"end", Object<ICIMTimeInstant>(guide, &ICIMChartGuide::get_EndTime).get());
  } else {
    PutNumber(json.get(), L"start", Number(guide, &ICIMChartGuide::get_StartValue));
    if (range) PutNumber(json.get(), L"end", Number(guide, &ICIMChartGuide::get_EndValue));
  }
  ComPtr<ICIMChartFillSymbol> symbol = Object<ICIMChartFillSymbol>(guide, &ICIMChartGuide::get_Symbol);
  if (range)
    PutObject(json.get(), L"style", QueryJSONChartFillSymbol(symbol.get()));
  else
    PutObject(json.get(), L"style",
              QueryJSONChartLineSymbol(Object<ICIMChartLineSymbol>(symbol.get(), &ICIMChartFillSymbol::get_Outline).get()));
  return json;
}

}  // namespace ovra
