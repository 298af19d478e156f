/*
 * Turns the text of a time parameter into a start and an end time. ValidateTime splits the text at
 * "/" and decides which end is widened, and ParseTimeValue reads one value, brings it to UTC and
 * shifts it by one unit of the precision it was written in. The small readers advance the caller's
 * position and store their results only on success, so a failed optional part leaves the defaults
 * in place.
 */
#include "wms/WMSTimeValue.h"

#include <cmath>
#include <cwctype>
#include <vector>

#include <Qzbase/TimeDuration.h>

#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "wms/DelimitedList.h"

namespace ovra {
namespace {

size_t SkipBlanks(const std::wstring& text, size_t at) {
  while (at < text.size() && std::iswspace(text[at])) ++at;
  return at;
}

// A decimal integer with an optional sign after blanks at `text[*at]`, at most nine digits.
bool ReadInt(const std::wstring& text, size_t* at, long* value) {
  size_t i = SkipBlanks(text, *at);
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  const size_t first = i;
  long number = 0;
  while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
    // Nine digits, at most 999999999, fit a 32-bit long; a tenth fails the read instead of
    // overflowing.
    if (i - first >= 9) return false;
    number = number * 10 + (text[i++] - L'0');
  }
  // A sign alone is not a number.
  if (i == first) return false;
  *value = negative ? -number : number;
  *at = i;
  return true;
}

// Seconds as written, "ss" or "ss.ffff...": whole seconds and the first six decimals.
bool ReadSeconds(const std::wstring& text, size_t* at, long* seconds, long* microseconds) {
  size_t i = SkipBlanks(text, *at);
  const size_t first = i;
  long whole = 0;
  while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
    if (i - first >= 9) return false;
    whole = whole * 10 + (text[i++] - L'0');
  }
  bool digits = i > first;
  long fraction = 0;
  int places = 0;
  if (i < text.size() && text[i] == L'.') {
    ++i;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
      // Decimals beyond the sixth are consumed but dropped, so the position still ends after the
      // whole number.
      if (places < 6) {
        fraction = fraction * 10 + (text[i] - L'0');
        ++places;
      }
      digits = true;
      ++i;
    }
  }
  // A digit on either side of the point is enough: "5." and ".5" pass, "." does not. The scaling
  // below turns ".25" from 25 into 250000 microseconds.
  if (!digits) return false;
  while (places++ < 6) fraction *= 10;
  *seconds = whole;
  *microseconds = fraction;
  *at = i;
  return true;
}

// "%d:%d" at `at`; both numbers required.
bool ReadOffset(const std::wstring& text, size_t at, long* hours, long* minutes) {
  if (!ReadInt(text, &at, hours)) return false;
  if (at >= text.size() || text[at] != L':') return false;
  ++at;
  return ReadInt(text, &at, minutes);
}

// Moves the time by a span of the duration class: forward or back.
bool Move(ITime* time, double count, HRESULT (ITimeDuration::*set)(double)) {
  ComPtr<ITimeDuration> duration = CreateTimeDuration();
  // The duration is set from the magnitude, and the sign of count chooses between adding and
  // subtracting.
  if (!duration || FAILED((duration.get()->*set)(std::fabs(count)))) return false;
  return SUCCEEDED(count < 0 ? duration->SubtractFrom(time) : duration->AddTo(time));
}

// Precision runs from 1 for a year to 6 for a second. A month forward is a calendar month, but a
// month back is four weeks: 2021-05-01 becomes 2021-04-03.
bool Shift(ITime* time, int precision, int shift) {
  if (shift == 0) return true;
  const double step = shift > 0 ? 1 : -1;
  switch (precision) {
    case 1:
      return SUCCEEDED(time->AddYears(static_cast<LONG>(step)));
    case 2:
      return shift > 0 ? SUCCEEDED(time->AddMonths(1)) : Move(time, -4, &ITimeDuration::SetFromWeeks);
    case 3:
      return Move(time, step, &ITimeDuration::SetFromDays);
    case 4:
      return Move(time, step, &ITimeDuration::SetFromHours);
    case 5:
      return Move(time, step, &ITimeDuration::SetFromMinutes);
    default:
      return Move(time, step, &ITimeDuration::SetFromSeconds);
  }
}

}  // namespace

// The time object is written before the zone is read, so it may already have changed when this
// returns false.
bool ParseTimeValue(const std::wstring& text, ITime* time, int shift) {
  if (!time) return false;
  // Month and day default to 1, so "2020" means 2020-01-01.
  long fields[3] = {1, 1, 1};
  int precision = 0;
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != L'-') break;
      size_t next = at + 1;
      // Only the year is required; a later part that cannot be read ends the date at the precision
      // reached so far.
      if (!ReadInt(text, &next, &fields[i])) break;
      at = next;
    } else if (!ReadInt(text, &at, &fields[i])) {
      return false;
    }
    precision = i + 1;
  }
  long hour = 0, minute = 0, second = 0, microsecond = 0;
  const size_t t = text.find(L'T');
  if (t != std::wstring::npos) {
    size_t p = t + 1;
    if (!ReadInt(text, &p, &hour)) return false;
    precision = 4;
    if (p < text.size() && text[p] == L':') {
      size_t q = p + 1;
      if (ReadInt(text, &q, &minute)) {
        precision = 5;
        p = q;
        if (p < text.size() && text[p] == L':') {
          q = p + 1;
          if (ReadSeconds(text, &q, &second, &microsecond)) precision = 6;
        }
      }
    }
  }
  if (FAILED(time->SetDateTime(fields[0], fields[1], fields[2], hour, minute, second, microsecond))) return false;
  if (t != std::wstring::npos) {
    // Searching from the "T" on keeps the hyphens of the date from being taken for a negative
    // offset.
    const std::wstring zone = text.substr(t);
    const size_t z = zone.find(L'Z');
    if (z == std::wstring::npos || z != zone.size() - 1) {
      // A blank counts as plus because URL decoding turns "+" into a space. The offset is
      // subtracted to reach UTC: 10:00+05:30 moves back 330 minutes to 04:30.
      const size_t plus = zone.find_first_of(L"+ ");
      if (plus != std::wstring::npos) {
        long hours = 0, minutes = 0;
        if (!ReadOffset(zone, plus + 1, &hours, &minutes)) return false;
        if (!Move(time, -(hours * 60.0 + minutes), &ITimeDuration::SetFromMinutes)) return false;
      }
      const size_t minus = zone.find(L'-');
      if (minus != std::wstring::npos) {
        long hours = 0, minutes = 0;
        if (!ReadOffset(zone, minus + 1, &hours, &minutes)) return false;
        // West of UTC the offset is added: 10:00-03:00 becomes 13:00.
        if (!Move(time, hours * 60.0 + minutes, &ITimeDuration::SetFromMinutes)) return false;
      }
    }
  }
  return Shift(time, precision, shift);
}

// Empty text returns false without adding an error. For "current" the result is true but start and
// end stay untouched, so callers must look at the flag before using them.
bool ValidateTime(const std::wstring& text, ComPtr<ITime>& start, ComPtr<ITime>& end, bool* current,
                  WMSErrorList& errors) {
  if (current) *current = false;
  if (text.empty()) return false;
  if (String(text).EqualsNoCase(L"current")) {
    if (current) *current = true;
    return true;
  }
  const std::wstring kMessage = L"Parameter 'time' has no valid format: ";
  const std::vector<std::wstring> values = SplitAt(text, L'/');
  ComPtr<ITime> first = CreateAs<ITime>(CLSID_Time), last = CreateAs<ITime>(CLSID_Time);
  if (!first || !last) {
    errors.Add(L"InvalidFormat", kMessage + text);
    return false;
  }
  int firstShift = 0, lastShift = 0;
  std::wstring a, b;
  if (values.size() == 1) {
    a = b = values[0];
    // A single value spans its own unit: "2020-05" runs from 2020-05-01 to 2020-06-01.
    lastShift = 1;
  } else if (values.size() == 2 || values.size() == 3) {
    a = values[0];
    b = values[1];
    // With two values the start moves back one unit: "2020-05-10/2020-05-12" starts on 2020-05-09.
    // With three, neither end is shifted and the third value is not read.
    if (values.size() == 2) firstShift = -1;
  } else {
    errors.Add(L"InvalidFormat", kMessage + values[0]);
    return false;
  }
  if (!ParseTimeValue(a, first.get(), firstShift)) {
    errors.Add(L"InvalidFormat", kMessage + a);
    return false;
  }
  if (!ParseTimeValue(b, last.get(), lastShift)) {
    errors.Add(L"InvalidFormat", kMessage + b);
    return false;
  }
  LONG order = 0;
  // Equal or reversed ends are rejected, compared after shifting and conversion to UTC.
  if (FAILED(first->Compare(last.get(), &order)) || order >= 0) {
    errors.Add(L"InvalidFormat", kMessage + text);
    return false;
  }
  // Assigned only after every check has passed, so a failure leaves the caller's pointers as they
  // were.
  start = first;
  end = last;
  return true;
}

}  // namespace ovra
