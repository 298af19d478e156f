/*
 * Formats and parses doubles in the "C" locale whatever locale the program has set, so the decimal
 * separator is a point. Formatting goes through std::to_chars into a character range, with string
 * versions that size the buffer themselves. Parsing passes a shared "C" locale object to the C
 * library, and the scope class installs the same object for code that calls locale-dependent
 * functions directly.
 */
#include "ole/numbers.h"

#include <charconv>
#include <cstdlib>
#include <cwchar>

namespace {

// Created on first use and kept for the life of the process, since a scope may have it installed
// at any time.
locale_t ClassicLocale() {
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return classic;
}

// Longest printf output: 309 integer digits of %f, sign, point and the fraction.
size_t Capacity(int precision) { return 320 + static_cast<size_t>(precision < 0 ? 6 : precision); }

}  // namespace

// Returns the end of the text and writes no terminator; null means the range was too small.
char* ole::FormatDouble(char* first, char* last, double value, char conversion, int precision) {
  std::chars_format format = std::chars_format::general;
  bool upper = false;
  switch (conversion) {
    case 'E': upper = true; [[fallthrough]];
    case 'e': format = std::chars_format::scientific; break;
    case 'F': upper = true; [[fallthrough]];
    case 'f': format = std::chars_format::fixed; break;
    case 'G': upper = true; [[fallthrough]];
    // An unknown conversion is formatted like 'g'.
    default: break;
  }
  // to_chars with a precision is printf's form in the "C" locale ("1e+06", "inf", "-nan").
  std::to_chars_result r = std::to_chars(first, last, value, format, precision < 0 ? 6 : precision);
  if (r.ec != std::errc()) return nullptr;
  // to_chars writes lower case only: "1e+06" becomes "1E+06" and "inf" becomes "INF".
  if (upper)
    for (char* p = first; p != r.ptr; ++p)
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return r.ptr;
}

std::string ole::FormatDouble(double value, char conversion, int precision) {
  // For precision 2 this is 322 characters, enough for a sign, 309 digits, the point and 2
  // decimals.
  std::string text(Capacity(precision), '\0');
  char* end = FormatDouble(text.data(), text.data() + text.size(), value, conversion, precision);
  text.resize(end ? static_cast<size_t>(end - text.data()) : 0);
  return text;
}

std::wstring ole::FormatDoubleW(double value, char conversion, int precision) {
  std::string text = FormatDouble(value, conversion, precision);
  return std::wstring(text.begin(), text.end());
}

double ole::ParseDouble(const char* text, char** end) { return strtod_l(text, end, ClassicLocale()); }

double ole::ParseDouble(const wchar_t* text, wchar_t** end) { return wcstod_l(text, end, ClassicLocale()); }

// uselocale changes the calling thread only, so a scope must end on the thread that began it, and
// nested scopes in reverse order.
ole::ClassicNumbersScope::ClassicNumbersScope() : previous_(uselocale(ClassicLocale())) {}

ole::ClassicNumbersScope::~ClassicNumbersScope() { uselocale(previous_); }
