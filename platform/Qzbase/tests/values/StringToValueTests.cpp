/*
 * Checks that text becomes a number only if the whole of it, apart from blanks around it, is a
 * finite number written with the given decimal sign.
 */
#include <gtest/gtest.h>

#include <Qzbase/StringToValue.h>

TEST(StringToValue, ReadsWholeFiniteNumbersOnly) {
  struct Case {
    const wchar_t* text;
    bool ok;
    double value;
  } cases[] = {{L"12.5", true, 12.5}, {L" -3 ", true, -3.0}, {L"1e3", true, 1000.0}, {L"", false, 0},
               {L"abc", false, 0},    {L"1,5", false, 0},    {L"nan", false, 0},    {L"inf", false, 0},
               {L"1e999", false, 0},  {L"2x", false, 0}};
  for (const Case& c : cases) {
    // A refused text must leave the output untouched, so -99 has to survive.
    double value = -99.0;
    EXPECT_EQ(c.ok, Qz::StringToValue(c.text, L'.', L'-', &value)) << c.text;
    EXPECT_DOUBLE_EQ(c.ok ? c.value : -99.0, value) << c.text;
  }
  double value = 0;
  EXPECT_TRUE(Qz::StringToValue(L"1,5", L',', L'-', &value));
  EXPECT_DOUBLE_EQ(1.5, value);
}
