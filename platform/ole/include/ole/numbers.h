#pragma once

// Numbers as text in the "C" locale's form ('.' decimal point, no grouping), whatever
// the process or thread locale.

#include <locale.h>

#include <cmath>

#include <string>

namespace ole {

// printf's "%.<precision><conversion>" for conversion 'e', 'E', 'f', 'F', 'g' or 'G'
// (a negative precision is printf's default, 6). Writes no terminator; returns the end,
// or nullptr when [first, last) is too small.
char* FormatDouble(char* first, char* last, double value, char conversion, int precision);
std::string FormatDouble(double value, char conversion, int precision);
std::wstring FormatDoubleW(double value, char conversion, int precision);

// strtod / wcstod of the "C" locale: same syntax, `end` and errno.
double ParseDouble(const char* text, char** end);
double ParseDouble(const wchar_t* text, wchar_t** end);

// An OLE date (days since 1899-12-30) as whole milliseconds since 1970-01-01.
inline long long EpochMillisOfDate(double date) { return std::llround((date - 25569.0) * 86400000.0); }

// For its lifetime this thread's printf family formats numbers as in the "C" locale
// (for conversions with flags and widths that FormatDouble does not take).
class ClassicNumbersScope {
 public:
  ClassicNumbersScope();
  ~ClassicNumbersScope();
  ClassicNumbersScope(const ClassicNumbersScope&) = delete;
  ClassicNumbersScope& operator=(const ClassicNumbersScope&) = delete;

 private:
  locale_t previous_;
};

}  // namespace ole
