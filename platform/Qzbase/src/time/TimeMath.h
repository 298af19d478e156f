// Points in time as whole microseconds since 1970-01-01 00:00, and their OLE dates.
#pragma once

#include <cstdint>

#include <ole/comptr.h>

#include "Qzbase/TimeObjects.h"

namespace qztime {

// 0001-01-01 00:00 and 9999-12-31 23:59:59.999999.
inline constexpr int64_t kMinMicroseconds = -62135596800000000;
inline constexpr int64_t kMaxMicroseconds = 253402300799999999;

inline bool InRange(int64_t microseconds) {
  return microseconds >= kMinMicroseconds && microseconds <= kMaxMicroseconds;
}

// false for a date outside 0001-01-01 .. 9999-12-31 or not a number.
bool MicrosecondsOfDate(DATE date, int64_t* microseconds);
DATE DateOfMicroseconds(int64_t microseconds);

// The exact value of any ITime (through its calendar fields).
HRESULT MicrosecondsOfTime(ITime* time, int64_t* microseconds);
// A new time object holding the value.
ComPtr<ITime> MakeTime(int64_t microseconds);

// Moves a time given in the reference's zone to UTC, keeping its microseconds exact.
HRESULT ShiftToUTC(ITimeReference* reference, int64_t* microseconds);
// Equal references: both none, or equal through IClone.
bool SameReference(ITimeReference* a, ITimeReference* b);

}  // namespace qztime
