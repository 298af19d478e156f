#include "time/TimeMath.h"

#include <chrono>
#include <cmath>

#include "Qzbase/IClone.h"

namespace qztime {
namespace {

constexpr double kMicrosecondsPerDay = 86400e6;
constexpr int64_t kWholeMicrosecondsPerDay = 86400000000;
constexpr double kUnixEpochOleDate = 25569.0;  // 1970-01-01

}  // namespace

bool MicrosecondsOfDate(DATE date, int64_t* microseconds) {
  if (!std::isfinite(date)) return false;
  // Before the OLE epoch the whole part counts back while the fraction still counts forward.
  double days = date;
  if (date < 0) {
    double whole = std::trunc(date);
    days = whole + (whole - date);
  }
  double value = std::round((days - kUnixEpochOleDate) * kMicrosecondsPerDay);
  if (!(value >= static_cast<double>(kMinMicroseconds) && value <= static_cast<double>(kMaxMicroseconds)))
    return false;
  *microseconds = static_cast<int64_t>(value);
  return true;
}

DATE DateOfMicroseconds(int64_t microseconds) {
  int64_t day = microseconds / kWholeMicrosecondsPerDay;
  int64_t rest = microseconds % kWholeMicrosecondsPerDay;
  if (rest < 0) {
    rest += kWholeMicrosecondsPerDay;
    --day;
  }
  double whole = static_cast<double>(day) + kUnixEpochOleDate;
  double fraction = static_cast<double>(rest) / kMicrosecondsPerDay;
  return whole >= 0 || fraction == 0 ? whole + fraction : whole - fraction;
}

HRESULT MicrosecondsOfTime(ITime* time, int64_t* microseconds) {
  if (!time) return E_POINTER;
  LONG year, month, day, hour, minute, second, micro;
  HRESULT hr = time->GetDateTime(&year, &month, &day, &hour, &minute, &second, &micro);
  if (FAILED(hr)) return hr;
  using namespace std::chrono;
  year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return E_INVALIDARG;
  auto total = duration_cast<std::chrono::microseconds>(sys_days(date).time_since_epoch()) + hours(hour) +
               minutes(minute) + seconds(second) + std::chrono::microseconds(micro);
  *microseconds = total.count();
  return InRange(*microseconds) ? S_OK : E_INVALIDARG;
}

HRESULT ShiftToUTC(ITimeReference* reference, int64_t* microseconds) {
  DATE utc;
  HRESULT hr = reference->ToUTC(DateOfMicroseconds(*microseconds), &utc);
  if (FAILED(hr)) return hr;
  int64_t converted;
  if (!MicrosecondsOfDate(utc, &converted)) return E_INVALIDARG;
  // Zone offsets are whole seconds.
  int64_t delta = converted - *microseconds;
  int64_t shift = (delta + (delta >= 0 ? 500000 : -500000)) / 1000000 * 1000000;
  if (!InRange(*microseconds + shift)) return E_INVALIDARG;
  *microseconds += shift;
  return S_OK;
}

bool SameReference(ITimeReference* a, ITimeReference* b) {
  if (!a || !b) return a == b;
  ComPtr<IClone> mine, theirs;
  VARIANT_BOOL equal = VARIANT_FALSE;
  return SUCCEEDED(a->QueryInterface(ole::iid_of<IClone>(), mine.OutVoid())) &&
         SUCCEEDED(b->QueryInterface(ole::iid_of<IClone>(), theirs.OutVoid())) &&
         SUCCEEDED(mine->IsEqual(theirs.get(), &equal)) && equal != VARIANT_FALSE;
}

}  // namespace qztime
