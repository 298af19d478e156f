/*
 * Checks that a value in a unit of fixed length is added to a time duration as microseconds, and
 * that other units, unusable numbers and a null duration are refused.
 */
#include <gtest/gtest.h>

#include <limits>

#include <Mervel/RendixTimeHelpers.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/TimeDuration.h>
#include <ole/comptr.h>

namespace {

using Kesh::RendixTimeHelpers::AddTimeDuration;

ComPtr<ITimeDuration> NewDuration() {
  ComPtr<ITimeDuration> duration;
  QzCreateInstance(CLSID_TimeDurationObject, nullptr, CLSCTX_ALL, ole::iid_of<ITimeDuration>(), duration.OutVoid());
  return duration;
}

TEST(RendixTimeHelpers, AddTimeDurationAddsFixedUnitsAndRefusesOthers) {
  // 1.5 minutes is 1.5 * 60 * 1000000 = 90000000. A month has no fixed length, NaN is no amount,
  // and 1e300 days does not fit a 64-bit count. The refused rows expect 0, so the new duration
  // must be left untouched.
  struct Case {
    double value;
    int units;
    HRESULT hr;
    LONGLONG microseconds;
  } cases[] = {
      {250, ovraTimeUnitsMilliseconds, S_OK, 250000},
      {1.5, ovraTimeUnitsMinutes, S_OK, 90000000},
      {2, ovraTimeUnitsHours, S_OK, 7200000000LL},
      {1, ovraTimeUnitsWeeks, S_OK, 604800000000LL},
      {1, ovraTimeUnitsMonths, E_INVALIDARG, 0},
      {1, ovraTimeUnitsUnknown, E_INVALIDARG, 0},
      {std::numeric_limits<double>::quiet_NaN(), ovraTimeUnitsSeconds, E_INVALIDARG, 0},
      {1e300, ovraTimeUnitsDays, E_INVALIDARG, 0},
  };
  for (const Case& c : cases) {
    ComPtr<ITimeDuration> duration = NewDuration();
    ASSERT_TRUE(duration);
    EXPECT_EQ(AddTimeDuration(duration.get(), c.value, c.units), c.hr) << c.value << " " << c.units;
    // Starting at -1 keeps a getter that writes nothing from passing for the 0 of a refused case.
    LONGLONG microseconds = -1;
    ASSERT_EQ(duration->get_Microseconds(&microseconds), S_OK);
    EXPECT_EQ(microseconds, c.microseconds) << c.value << " " << c.units;
  }
  EXPECT_EQ(AddTimeDuration(nullptr, 1, ovraTimeUnitsSeconds), E_POINTER);
}

TEST(RendixTimeHelpers, AddTimeDurationAddsToWhatTheDurationHolds) {
  ComPtr<ITimeDuration> duration = NewDuration();
  ASSERT_TRUE(duration);
  ASSERT_EQ(duration->SetFromSeconds(30), S_OK);
  ASSERT_EQ(AddTimeDuration(duration.get(), 2, ovraTimeUnitsMinutes), S_OK);
  LONGLONG microseconds = 0;
  duration->get_Microseconds(&microseconds);
  // 30 seconds plus 2 * 60 seconds is 150 seconds, so the earlier content is kept and not
  // replaced.
  EXPECT_EQ(microseconds, 150000000);
}

}  // namespace
