#include "Mervel/DateTimeUtils.h"

namespace DateTimeUtils {
namespace {

struct FormatEntry {
  const wchar_t* pattern;
  DateFormatType type;
  const wchar_t* name;
};

constexpr FormatEntry kFormats[] = {
    {L"M/d/yyyy", DateFormatType::ShortDate, L"shortDate"},
    {L"d/M/yyyy", DateFormatType::ShortDateLE, L"shortDateLE"},
    {L"MMMM d, yyyy", DateFormatType::LongMonthDayYear, L"longMonthDayYear"},
    {L"d MMM yyyy", DateFormatType::DayShortMonthYear, L"dayShortMonthYear"},
    {L"dddd, MMMM d, yyyy", DateFormatType::LongDate, L"longDate"},
    {L"M/d/yyyy h:mm tt", DateFormatType::ShortDateShortTime, L"shortDateShortTime"},
    {L"d/M/yyyy h:mm tt", DateFormatType::ShortDateLEShortTime, L"shortDateLEShortTime"},
    {L"M/d/yyyy H:mm", DateFormatType::ShortDateShortTime24, L"shortDateShortTime24"},
    {L"d/M/yyyy H:mm", DateFormatType::ShortDateLEShortTime24, L"shortDateLEShortTime24"},
    {L"M/d/yyyy h:mm:ss tt", DateFormatType::ShortDateLongTime, L"shortDateLongTime"},
    {L"d/M/yyyy h:mm:ss tt", DateFormatType::ShortDateLELongTime, L"shortDateLELongTime"},
    {L"M/d/yyyy H:mm:ss", DateFormatType::ShortDateLongTime24, L"shortDateLongTime24"},
    {L"d/M/yyyy H:mm:ss", DateFormatType::ShortDateLELongTime24, L"shortDateLELongTime24"},
    {L"MMMM yyyy", DateFormatType::LongMonthYear, L"longMonthYear"},
    {L"MMM yyyy", DateFormatType::ShortMonthYear, L"shortMonthYear"},
    {L"yyyy", DateFormatType::Year, L"year"},
};

// "dd", "MM" (before a "/"), "hh" and "HH" written as their one-letter forms: a leading zero changes
// the digits, not the layout.
std::wstring WithoutLeadingZeros(const std::wstring& pattern) {
  std::wstring result;
  for (size_t i = 0; i < pattern.size();) {
    const wchar_t c = pattern[i];
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    const bool numericMonth = c == L'M' && i + run < pattern.size() && pattern[i + run] == L'/';
    const bool zeroPadded = run == 2 && (c == L'd' || c == L'h' || c == L'H' || numericMonth);
    result.append(zeroPadded ? 1 : run, c);
    i += run;
  }
  return result;
}

}  // namespace

DateFormatType FormatStringToFormatType(const std::wstring& pattern) {
  const std::wstring plain = WithoutLeadingZeros(pattern);
  for (const FormatEntry& entry : kFormats)
    if (plain == entry.pattern) return entry.type;
  return DateFormatType::Unknown;
}

std::wstring FormatTypeToFormatTypeName(DateFormatType type) {
  for (const FormatEntry& entry : kFormats)
    if (entry.type == type) return entry.name;
  return {};
}

}  // namespace DateTimeUtils
