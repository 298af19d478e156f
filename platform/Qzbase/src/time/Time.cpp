// The point in time: whole microseconds since 1970-01-01, shown as calendar fields and as
// an OLE date.
#include <chrono>
#include <cstdio>

#include "Qzbase/IClone.h"
#include "Qzbase/QzObject.h"
#include "time/TimeMath.h"

namespace qztime {
namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;
using Micros = std::chrono::microseconds;

struct Fields {
  year_month_day date;
  std::chrono::hh_mm_ss<Micros> time;
};

Fields FieldsOf(int64_t microseconds) {
  auto point = std::chrono::sys_time<Micros>(Micros(microseconds));
  auto day = std::chrono::floor<std::chrono::days>(point);
  return {year_month_day(day), std::chrono::hh_mm_ss<Micros>(point - day)};
}

int64_t MicrosecondsOf(year_month_day date, Micros timeOfDay) {
  return (std::chrono::duration_cast<Micros>(sys_days(date).time_since_epoch()) + timeOfDay).count();
}

}  // namespace

class Time final : public QzObject<ITime, IClone> {
 public:
  Time() = default;
  explicit Time(int64_t microseconds) : value_(microseconds) {}

  HRESULT get_Value(DATE* value) override {
    if (!value) return E_POINTER;
    *value = DateOfMicroseconds(value_);
    return S_OK;
  }
  HRESULT put_Value(DATE value) override {
    int64_t microseconds;
    if (!MicrosecondsOfDate(value, &microseconds)) return E_INVALIDARG;
    value_ = microseconds;
    return S_OK;
  }
  HRESULT GetDateTime(LONG* year, LONG* month, LONG* day, LONG* hour, LONG* minute, LONG* second,
                      LONG* microsecond) override {
    if (!year || !month || !day || !hour || !minute || !second || !microsecond) return E_POINTER;
    Fields f = FieldsOf(value_);
    *year = static_cast<int>(f.date.year());
    *month = static_cast<LONG>(static_cast<unsigned>(f.date.month()));
    *day = static_cast<LONG>(static_cast<unsigned>(f.date.day()));
    *hour = static_cast<LONG>(f.time.hours().count());
    *minute = static_cast<LONG>(f.time.minutes().count());
    *second = static_cast<LONG>(f.time.seconds().count());
    *microsecond = static_cast<LONG>(f.time.subseconds().count());
    return S_OK;
  }
  HRESULT SetDateTime(LONG year, LONG month, LONG day, LONG hour, LONG minute, LONG second,
                      LONG microsecond) override {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59 || microsecond < 0 || microsecond > 999999)
      return E_INVALIDARG;
    year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok()) return E_INVALIDARG;
    value_ = MicrosecondsOf(date, std::chrono::hours(hour) + std::chrono::minutes(minute) +
                                      std::chrono::seconds(second) + Micros(microsecond));
    return S_OK;
  }
  HRESULT AddYears(LONG years) override { return AddCalendarMonths(static_cast<int64_t>(years) * 12); }
  HRESULT AddMonths(LONG months) override { return AddCalendarMonths(months); }
  HRESULT AddMicroseconds(LONGLONG microseconds) override {
    if (microseconds > kMaxMicroseconds - kMinMicroseconds || microseconds < kMinMicroseconds - kMaxMicroseconds)
      return E_INVALIDARG;
    return Store(value_ + microseconds);
  }
  HRESULT SetToCurrentTime() override {
    auto now = std::chrono::time_point_cast<Micros>(std::chrono::system_clock::now());
    value_ = now.time_since_epoch().count();
    return S_OK;
  }
  HRESULT Compare(ITime* other, LONG* order) override {
    if (!order) return E_POINTER;
    int64_t theirs;
    HRESULT hr = MicrosecondsOfTime(other, &theirs);
    if (FAILED(hr)) return hr;
    *order = value_ < theirs ? -1 : value_ > theirs ? 1 : 0;
    return S_OK;
  }
  HRESULT get_Text(BSTR* text) override {
    if (!text) return E_POINTER;
    Fields f = FieldsOf(value_);
    char buffer[40];
    int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(f.date.year()),
                          static_cast<unsigned>(f.date.month()), static_cast<unsigned>(f.date.day()),
                          static_cast<int>(f.time.hours().count()), static_cast<int>(f.time.minutes().count()),
                          static_cast<int>(f.time.seconds().count()));
    if (auto micro = f.time.subseconds().count())
      std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), ".%06d", static_cast<int>(micro));
    std::wstring wide(buffer, buffer + std::char_traits<char>::length(buffer));
    *text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *text ? S_OK : E_OUTOFMEMORY;
  }

  // IClone
  HRESULT Clone(IClone** copy) override {
    if (!copy) return E_POINTER;
    *copy = QzMakeObject<Time, IClone>(value_).Detach();
    return *copy ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Assign(IClone* source) override {
    ComPtr<ITime> time;
    if (!source || FAILED(source->QueryInterface(ole::iid_of<ITime>(), time.OutVoid()))) return E_INVALIDARG;
    return MicrosecondsOfTime(time.get(), &value_);
  }
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    ComPtr<ITime> time;
    int64_t theirs;
    if (other && SUCCEEDED(other->QueryInterface(ole::iid_of<ITime>(), time.OutVoid())) &&
        SUCCEEDED(MicrosecondsOfTime(time.get(), &theirs)) && theirs == value_)
      *equal = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
    if (!identical) return E_POINTER;
    *identical = other == static_cast<IClone*>(this) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  HRESULT Store(int64_t microseconds) {
    if (!InRange(microseconds)) return E_INVALIDARG;
    value_ = microseconds;
    return S_OK;
  }
  HRESULT AddCalendarMonths(int64_t months) {
    if (months > 120000 || months < -120000) return E_INVALIDARG;
    Fields f = FieldsOf(value_);
    year_month_day moved = f.date + std::chrono::months(months);
    if (!moved.ok()) moved = year_month_day(moved.year() / moved.month() / std::chrono::last);
    if (static_cast<int>(moved.year()) < 1 || static_cast<int>(moved.year()) > 9999) return E_INVALIDARG;
    return Store(MicrosecondsOf(moved, f.time.to_duration()));
  }

  int64_t value_ = -2209161600000000;  // 1899-12-30, the date 0
};

QZ_REGISTER_CLASS(Time, "{E1721810-8210-45B1-8590-FC4C911FBA20}");

ComPtr<ITime> MakeTime(int64_t microseconds) { return QzMakeObject<Time, ITime>(microseconds); }

}  // namespace qztime
