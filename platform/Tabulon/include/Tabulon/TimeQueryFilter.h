// The time part of a query filter: the time (an instant or an extent) the rows must meet,
// and the time reference the filter's times are given in. The query filter class answers
// it beside its other filter interfaces; the map layer that runs the query turns the time
// into conditions on its own time fields.
#pragma once

#include <ole/oleauto.h>

#include <Qzbase/TimeObjects.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ITimeQueryFilter : IUnknown {
  virtual HRESULT get_TimeValue(ITimeValue** value) = 0;  // S_FALSE and null when none
  virtual HRESULT putref_TimeValue(ITimeValue* value) = 0;
  virtual HRESULT get_OutputTimeReference(ITimeReference** reference) = 0;  // S_FALSE and null when none
  virtual HRESULT putref_OutputTimeReference(ITimeReference* reference) = 0;

 protected:
  ~ITimeQueryFilter() = default;
};
OLE_DECLARE_IID(ITimeQueryFilter, "{20E1C9A6-FF1E-489F-BB59-B03BED3A8660}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
