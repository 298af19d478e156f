// The host's request statistics object: timers for the log scopes of requests. Timing can
// be suspended while a log message is written, so that logging is not counted.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The interface the object is created as; it carries no operations of its own.
struct IRequestStatistics : IUnknown {
 protected:
  ~IRequestStatistics() = default;
};
OLE_DECLARE_IID(IRequestStatistics, "{095AD80D-6326-4919-9C62-17E2025F48FC}");

struct IRequestTimers : IUnknown {
  // Starts a timer; ids are 0 or more.
  virtual HRESULT StartTimer(LONG* timerId) = 0;
  // Stops the timer and gives the seconds it ran, suspended time left out. E_INVALIDARG for
  // an id that names no running timer.
  virtual HRESULT StopTimer(LONG timerId, double* elapsedSeconds) = 0;
  // Suspend and Resume nest: timing stops at the first Suspend, goes on at the matching Resume.
  virtual HRESULT Suspend() = 0;
  virtual HRESULT Resume() = 0;

 protected:
  ~IRequestTimers() = default;
};
OLE_DECLARE_IID(IRequestTimers, "{CCB4375E-6C0D-408B-9CF1-C512F5512CC3}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_RequestStatistics = OLE_GUID("{43427EAC-5D96-4E19-9029-25DFD7D2D860}");
