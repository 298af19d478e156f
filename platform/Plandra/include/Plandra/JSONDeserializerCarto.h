// Reading of the web JSON that the classic drawing objects come in.
#pragma once

#include <ole/comptr.h>

#include <Qzbase/IJSONObject.h>
#include <Qzbase/TimeObjects.h>

namespace plandra {

class JSONDeserializerCarto {
 public:
  // A time value of a request's "time" array, its entries milliseconds since 1970-01-01
  // UTC: [t] is the instant t; [start, end] the extent between them, a null entry
  // leaving that end open. E_POINTER without `value`; E_INVALIDARG, `*value` null, for
  // an empty or longer array, an entry that is no number, a time out of the calendar's
  // range, a start later than the end, or [null, null].
  static HRESULT GetTimeValue(IJSONArray* array, ITimeValue** value);
};

}  // namespace plandra
