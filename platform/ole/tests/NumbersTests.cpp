/*
 * Compares the number formatting and parsing of the ole namespace with printf and strtod, which
 * serve as the reference while the process stays in the C locale. Chosen edge values are crossed
 * with conversions and precisions, and a seeded random run adds arbitrary bit patterns. Parsing is
 * compared by value, end position and errno, and once more through the wide overload.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <random>
#include <string>

#include "ole/numbers.h"

namespace {

using Limits = std::numeric_limits<double>;

// The longest text asked for here is the negated largest double with 25 decimals, some 336
// characters, so n stays below the buffer size and can serve as the length.
std::string Printf(double value, char conversion, int precision) {
  const char format[] = {'%', '.', '*', conversion, '\0'};
  char buffer[512];
  int n = std::snprintf(buffer, sizeof buffer, format, precision, value);
  return std::string(buffer, static_cast<size_t>(n));
}

// The process runs in the "C" locale here, so printf is the reference.
TEST(Numbers, FormatDoubleIsPrintfOfTheCLocale) {
  // Another locale could print a decimal comma and make the reference itself wrong.
  ASSERT_STREQ("C", std::setlocale(LC_NUMERIC, nullptr));
  const double values[] = {0.0, -0.0, 0.5, 1.5, 2.5, 0.1, 1.0 / 3, -2.0 / 3, 1e6, 123456.0, 1234567.0,
                           1e-4, 1e-5, 9.9999999, 99999.95, 1e15, 1e16, 1e21, 1e-300, 6.02214076e23,
                           Limits::max(), Limits::min(), Limits::denorm_min(), -Limits::max(),
                           Limits::infinity(), -Limits::infinity(), Limits::quiet_NaN(), -Limits::quiet_NaN()};
  const int precisions[] = {0, 1, 3, 6, 15, 16, 17, 25};
  for (char conversion : {'e', 'E', 'f', 'F', 'g', 'G'})
    for (int precision : precisions)
      for (double value : values)
        EXPECT_EQ(Printf(value, conversion, precision), ole::FormatDouble(value, conversion, precision))
            << "%." << precision << conversion << " of " << Printf(value, 'g', 17);
  // A negative precision counts as none given, which for printf means 6.
  EXPECT_EQ(Printf(0.1, 'g', 6), ole::FormatDouble(0.1, 'g', -1));
  EXPECT_EQ(L"-1.5E+300", ole::FormatDoubleW(-1.5e300, 'G', 4));
  // The fixed seed repeats the same sequence on every run, and a failure prints the bits of its
  // value.
  std::mt19937_64 random(17);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = random();
    double value;
    // Raw bits reach subnormals, infinities and NaNs, which a uniform distribution would hardly
    // produce.
    std::memcpy(&value, &bits, sizeof value);
    int precision = 15 + i % 3;
    ASSERT_EQ(Printf(value, 'g', precision), ole::FormatDouble(value, 'g', precision)) << bits;
  }
}

TEST(Numbers, FormatDoubleRefusesATooSmallBuffer) {
  char buffer[4];
  // "12345.0" needs seven characters and the buffer holds four, so the result is null. On success
  // the result points just past the last character written, hence the explicit length below.
  EXPECT_EQ(nullptr, ole::FormatDouble(buffer, buffer + sizeof buffer, 12345.0, 'f', 1));
  EXPECT_EQ(buffer + 3, ole::FormatDouble(buffer, buffer + sizeof buffer, 1.5, 'g', 6));
  EXPECT_EQ("1.5", std::string(buffer, 3));
}

TEST(Numbers, ParseDoubleIsStrtodOfTheCLocale) {
  ASSERT_STREQ("C", std::setlocale(LC_NUMERIC, nullptr));
  const char* inputs[] = {"1.5",  " \t+2.25x", "-0",   "1e400", "-1e400", "1e-400", "0x1p3", "0x", "inf",
                          "-Infinity", "nan",  "nan(1)", "1,5", ".5",     "5.",     "abc",    "",      "1e", "  "};
  for (const char* input : inputs) {
    char* expectedEnd = nullptr;
    char* end = nullptr;
    // strtod sets errno only on failure, so it is cleared before each of the two calls and saved
    // in between.
    errno = 0;
    double expected = std::strtod(input, &expectedEnd);
    int expectedErrno = errno;
    errno = 0;
    double value = ole::ParseDouble(input, &end);
    EXPECT_EQ(expectedErrno, errno) << input;
    EXPECT_EQ(expectedEnd - input, end - input) << input;
    // Comparing bytes tells -0 from 0, which == would not. NaNs may differ in their bits.
    EXPECT_TRUE(std::memcmp(&expected, &value, sizeof value) == 0 || (std::isnan(expected) && std::isnan(value))) << input;
    std::wstring wide(input, input + std::strlen(input));
    wchar_t* wideEnd = nullptr;
    double wideValue = ole::ParseDouble(wide.c_str(), &wideEnd);
    EXPECT_EQ(expectedEnd - input, wideEnd - wide.c_str()) << input;
    EXPECT_TRUE(std::memcmp(&expected, &wideValue, sizeof value) == 0 || std::isnan(expected)) << input;
  }
}

}  // namespace
