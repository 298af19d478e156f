/*
 * Checks that durations set in different units are stored as whole microseconds, and that a
 * duration can move a time object back and forth over the calendar. The table calls the setters
 * through member pointers, so one loop covers all units and the refused values.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/TimeDuration.h"

namespace {

template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid());
  return object;
}

TEST(TimeDuration, SpansMoveTimes) {
  using Setter = HRESULT (ITimeDuration::*)(double);
  // 1.5 days are 129600 seconds. 0.0000015 seconds are 1.5 microseconds and round to 2. 1e9 weeks
  // would be about 6e20 microseconds, beyond the roughly 9.2e18 that a LONGLONG holds, so they are
  // refused.
  const struct {
    Setter set;
    double count;
    HRESULT hr;
    LONGLONG microseconds;
  } cases[] = {
      {&ITimeDuration::SetFromWeeks, 4, S_OK, 4LL * 7 * 86400 * 1000000},
      {&ITimeDuration::SetFromDays, 1.5, S_OK, 129600LL * 1000000},
      {&ITimeDuration::SetFromHours, -2, S_OK, -7200LL * 1000000},
      {&ITimeDuration::SetFromMinutes, 90, S_OK, 5400LL * 1000000},
      {&ITimeDuration::SetFromSeconds, 0.0000015, S_OK, 2},
      {&ITimeDuration::SetFromSeconds, std::numeric_limits<double>::quiet_NaN(), E_INVALIDARG, 0},
      {&ITimeDuration::SetFromWeeks, 1e9, E_INVALIDARG, 0},
  };
  for (const auto& c : cases) {
    ComPtr<ITimeDuration> duration = Create<ITimeDuration>(CLSID_TimeDurationObject);
    ASSERT_TRUE(duration);
    EXPECT_EQ(c.hr, (duration.get()->*c.set)(c.count));
    // Starting at -1 shows that the getter really writes: after a refused setter a new duration
    // still reads 0.
    LONGLONG value = -1;
    EXPECT_EQ(S_OK, duration->get_Microseconds(&value));
    EXPECT_EQ(c.microseconds, value);
  }
  ComPtr<ITimeDuration> duration = Create<ITimeDuration>(CLSID_TimeDurationObject);
  ComPtr<ITime> time = Create<ITime>(CLSID_Time);
  ASSERT_TRUE(duration && time);
  ASSERT_EQ(S_OK, time->SetDateTime(2000, 3, 1, 0, 0, 0, 0));
  ASSERT_EQ(S_OK, duration->SetFromWeeks(4));
  EXPECT_EQ(S_OK, duration->SubtractFrom(time.get()));
  BString text;
  time->get_Text(&text);
  // 28 days before 1 March is 2 February only because 2000 is a leap year.
  EXPECT_EQ(std::wstring(L"2000-02-02T00:00:00"), text.c_str());
  EXPECT_EQ(S_OK, duration->AddTo(time.get()));
  time->get_Text(&text);
  EXPECT_EQ(std::wstring(L"2000-03-01T00:00:00"), text.c_str());
  // Past the calendar: the time's failure, the time unchanged.
  ASSERT_EQ(S_OK, time->SetDateTime(1, 1, 2, 0, 0, 0, 0));
  EXPECT_TRUE(FAILED(duration->SubtractFrom(time.get())));
  time->get_Text(&text);
  EXPECT_EQ(std::wstring(L"0001-01-02T00:00:00"), text.c_str());
  EXPECT_EQ(E_POINTER, duration->AddTo(nullptr));
}

}  // namespace
