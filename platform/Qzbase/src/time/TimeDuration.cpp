#include "Qzbase/TimeDuration.h"

#include <cmath>

#include "Qzbase/QzObject.h"

namespace {

constexpr double kMicrosecondsPerSecond = 1e6;
// 10,000 years of 366 days, in microseconds: past any span two valid times can have.
constexpr double kLimit = 10000.0 * 366 * 86400 * kMicrosecondsPerSecond;

class TimeDuration final : public QzObject<ITimeDuration> {
 public:
  HRESULT SetFromWeeks(double weeks) override { return Set(weeks, 7 * 86400); }
  HRESULT SetFromDays(double days) override { return Set(days, 86400); }
  HRESULT SetFromHours(double hours) override { return Set(hours, 3600); }
  HRESULT SetFromMinutes(double minutes) override { return Set(minutes, 60); }
  HRESULT SetFromSeconds(double seconds) override { return Set(seconds, 1); }
  HRESULT get_Microseconds(LONGLONG* microseconds) override {
    if (!microseconds) return E_POINTER;
    *microseconds = value_;
    return S_OK;
  }
  HRESULT AddTo(ITime* time) override { return time ? time->AddMicroseconds(value_) : E_POINTER; }
  HRESULT SubtractFrom(ITime* time) override { return time ? time->AddMicroseconds(-value_) : E_POINTER; }

 private:
  HRESULT Set(double count, double secondsPerUnit) {
    const double microseconds = count * secondsPerUnit * kMicrosecondsPerSecond;
    if (!std::isfinite(microseconds) || std::fabs(microseconds) > kLimit) return E_INVALIDARG;
    value_ = std::llround(microseconds);
    return S_OK;
  }

  LONGLONG value_ = 0;
};

}  // namespace

QZ_REGISTER_CLASS(TimeDuration, "{09692C1C-21FA-4FE2-8EFA-6C4ACB59A323}");
