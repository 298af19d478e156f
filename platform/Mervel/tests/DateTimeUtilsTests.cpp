#include <gtest/gtest.h>

#include <ole/oleauto.h>

#include "Mervel/DateTimeUtils.h"

namespace {

using DateTimeUtils::DateFormatType;

TEST(DateTimeUtils, PatternsToWebNames) {
  const struct {
    const wchar_t* pattern;
    const wchar_t* name;
  } cases[] = {
      {L"M/d/yyyy", L"shortDate"},
      {L"MM/dd/yyyy", L"shortDate"},
      {L"dd/MM/yyyy", L"shortDateLE"},
      {L"MMMM d, yyyy", L"longMonthDayYear"},
      {L"dddd, MMMM dd, yyyy", L"longDate"},
      {L"d MMM yyyy", L"dayShortMonthYear"},
      {L"M/d/yyyy hh:mm tt", L"shortDateShortTime"},
      {L"d/M/yyyy HH:mm:ss", L"shortDateLELongTime24"},
      {L"MMM yyyy", L"shortMonthYear"},
      {L"yyyy", L"year"},
      // No web layout: a week pattern, a two-digit year, a three-letter day, letter case, nothing.
      {L"yyyy-ww", L""},
      {L"M/d/yy", L""},
      {L"ddd, MMMM d, yyyy", L""},
      {L"m/D/YYYY", L""},
      {L"", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DateTimeUtils::FormatTypeToFormatTypeName(DateTimeUtils::FormatStringToFormatType(c.pattern)), c.name)
        << ole::ToUtf8(c.pattern);
  EXPECT_EQ(DateTimeUtils::FormatStringToFormatType(L"yyyy-ww"), DateFormatType::Unknown);
}

}  // namespace
