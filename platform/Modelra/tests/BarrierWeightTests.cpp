/*
 * Checks that barrier weight names are read in any letter case, that unreadable text leaves the
 * target untouched, and that written names read back to the same value. One table drives the
 * reading; null and out-of-range arguments follow after it.
 */
#include <gtest/gtest.h>

#include <Modelra/BarrierWeight.h>

namespace {

// Names in any letter case read; other texts leave the value as it was.
TEST(BarrierWeight, NamesReadBackAndOthersLeaveTheValue) {
  // The refused rows include near misses: "Hig" is a mere prefix, "Highest" runs on past a name,
  // and "3" is a digit.
  const struct {
    const wchar_t* text;
    bool read;
    ovraCIMBarrierWeight value;
  } cases[] = {
      {L"None", true, ovraCIMBarrierWeightNone},    {L"low", true, ovraCIMBarrierWeightLow},
      {L"MEDIUM", true, ovraCIMBarrierWeightMedium}, {L"High", true, ovraCIMBarrierWeightHigh},
      {L"", false, ovraCIMBarrierWeightLow},         {L"Highest", false, ovraCIMBarrierWeightLow},
      {L"Hig", false, ovraCIMBarrierWeightLow},      {L"3", false, ovraCIMBarrierWeightLow},
      {nullptr, false, ovraCIMBarrierWeightLow},
  };
  for (const auto& c : cases) {
    // Preset to Low, the value the refused rows expect, so a failed read that wrote something else
    // would show.
    ovraCIMBarrierWeight value = ovraCIMBarrierWeightLow;
    EXPECT_EQ(StringTo_BarrierWeight(c.text, &value), c.read) << (c.text ? c.text : L"(null)");
    EXPECT_EQ(value, c.value);
    if (c.read) {
      ovraCIMBarrierWeight again = ovraCIMBarrierWeightLow;
      EXPECT_TRUE(StringTo_BarrierWeight(BarrierWeight_ToString(value), &again));
      EXPECT_EQ(again, value);
    }
  }
  EXPECT_FALSE(StringTo_BarrierWeight(L"High", nullptr));
  // Values outside the range on either side are written as "High".
  EXPECT_STREQ(BarrierWeight_ToString(-1), L"High");
  EXPECT_STREQ(BarrierWeight_ToString(4), L"High");
}

}  // namespace
