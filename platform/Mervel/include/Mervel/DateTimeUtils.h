// The date formats of popup fields: a date pattern to its format type and the web name of the type.
#pragma once

#include <string>

namespace DateTimeUtils {

// The date and time layouts a web popup can name.
enum class DateFormatType {
  Unknown,
  ShortDate,                // M/d/yyyy
  ShortDateLE,              // d/M/yyyy
  LongMonthDayYear,         // MMMM d, yyyy
  DayShortMonthYear,        // d MMM yyyy
  LongDate,                 // dddd, MMMM d, yyyy
  ShortDateShortTime,       // M/d/yyyy h:mm tt
  ShortDateLEShortTime,     // d/M/yyyy h:mm tt
  ShortDateShortTime24,     // M/d/yyyy H:mm
  ShortDateLEShortTime24,   // d/M/yyyy H:mm
  ShortDateLongTime,        // M/d/yyyy h:mm:ss tt
  ShortDateLELongTime,      // d/M/yyyy h:mm:ss tt
  ShortDateLongTime24,      // M/d/yyyy H:mm:ss
  ShortDateLELongTime24,    // d/M/yyyy H:mm:ss
  LongMonthYear,            // MMMM yyyy
  ShortMonthYear,           // MMM yyyy
  Year,                     // yyyy
};

// The type of a date pattern: the patterns above exactly, with leading zeros allowed in the day, month
// and hour fields ("MM/dd/yyyy" is a short date). Any other text is Unknown.
DateFormatType FormatStringToFormatType(const std::wstring& pattern);
// The web name of a type ("shortDate", "longMonthDayYear" ...); empty for Unknown.
std::wstring FormatTypeToFormatTypeName(DateFormatType type);

}  // namespace DateTimeUtils
