// The `time` parameter: ISO 8601 dates and times of year to second precision, with a UTC
// offset, single values, ranges and the word "current".
#pragma once

#include <string>

#include <ole/comptr.h>

#include <Qzbase/TimeObjects.h>

#include "wms/WMSExceptionReport.h"

namespace ovra {

// Reads `text` into `time` (UTC). shift +1 moves it one unit of its precision later, -1 one
// unit earlier (four weeks for a month). False for a text that is no time or lies outside
// the calendar.
bool ParseTimeValue(const std::wstring& text, ITime* time, int shift);

// True when a time restriction was given: `current`, or the range from `start` to `end`.
bool ValidateTime(const std::wstring& text, ComPtr<ITime>& start, ComPtr<ITime>& end, bool* current,
                  WMSErrorList& errors);

}  // namespace ovra
