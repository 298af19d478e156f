// A span of time in whole microseconds, set from weeks, days, hours, minutes or seconds and
// added to or subtracted from a point in time.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

#include "Qzbase/TimeObjects.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A new one is zero. The setters replace the span (rounded to whole microseconds);
// E_INVALIDARG for a value that is not finite or lies beyond 10,000 years either way.
struct ITimeDuration : IUnknown {
  virtual HRESULT SetFromWeeks(double weeks) = 0;
  virtual HRESULT SetFromDays(double days) = 0;
  virtual HRESULT SetFromHours(double hours) = 0;
  virtual HRESULT SetFromMinutes(double minutes) = 0;
  virtual HRESULT SetFromSeconds(double seconds) = 0;
  virtual HRESULT get_Microseconds(LONGLONG* microseconds) = 0;
  // The time moved later (AddTo) or earlier (SubtractFrom) by the span; the time's own
  // failure (out of its range) is returned and the time is left as it was.
  virtual HRESULT AddTo(ITime* time) = 0;
  virtual HRESULT SubtractFrom(ITime* time) = 0;

 protected:
  ~ITimeDuration() = default;
};
OLE_DECLARE_IID(ITimeDuration, "{953DC994-AA0D-4193-9C1F-469B60D61711}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_TimeDurationObject = OLE_GUID("{09692C1C-21FA-4FE2-8EFA-6C4ACB59A323}");
