/*
 * Tests how String reads numbers from text and searches without regard to case. Both number
 * readers give 0 for text that holds no number.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Qzbase/String.h"

namespace {

// Reading stops at the first character that does not fit, so "2,5" gives 2. Overflow gives
// infinity.
TEST(StringNumbers, AsDoubleReadsTheLeadingNumberInTheCLocaleForm) {
  struct Case {
    const wchar_t* text;
    double expected;
  } cases[] = {
      {L"2.31", 2.31}, {L"  -7.5", -7.5}, {L"3.0 beta", 3.0}, {L"1e3", 1000.0}, {L"abc", 0.0},
      {L"", 0.0},      {L"2,5", 2.0},     {L".5", 0.5},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(String(c.text).AsDouble(), c.expected) << ole::ToUtf8(c.text);
  EXPECT_TRUE(std::isinf(String(L"1e400").AsDouble()));
  EXPECT_TRUE(std::isnan(String(L"nan").AsDouble()));
}

// A comma counts as the decimal sign only if no point came before: "1.000,5" ends at the comma and
// gives 1.
TEST(StringNumbers, AsDBaseDoubleTakesBlanksAndADecimalComma) {
  struct Case {
    const wchar_t* text;
    double expected;
  } cases[] = {
      {L"   12.50 ", 12.5}, {L"2,5", 2.5}, {L"1.000,5", 1.0}, {L"2.31", 2.31}, {L"  ", 0.0}, {L"**", 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(String(c.text).AsDBaseDouble(), c.expected) << ole::ToUtf8(c.text);
}

TEST(StringNumbers, FindNoCase) {
  const String text(L"Services/MapServer/WMSServer");
  EXPECT_EQ(text.FindNoCase(L"mapserver"), 9);
  // Positions count from the start of the text, not from the start of the search.
  EXPECT_EQ(text.FindNoCase(L"SERVER", 10), 12);
  EXPECT_EQ(text.FindNoCase(L"wmsserver", 20), -1);
  EXPECT_EQ(text.FindNoCase(L"featureserver"), -1);
  EXPECT_EQ(text.FindNoCase(L""), 0);
  EXPECT_EQ(text.FindNoCase(nullptr, 3), 3);
  EXPECT_EQ(text.FindNoCase(L"s", 100), -1);
}

}  // namespace
