// What a caller of a long run (a tile cache generation, a drawing) hands in to stop it and
// to hear of its progress: the cancel tracker and the progress object it gives out.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ICancelTracker : IUnknown {
  // Asks the run to stop at its next check.
  virtual HRESULT Cancel() = 0;
  // The object handed to every supertile export (may be null).
  virtual HRESULT get_DrawTracker(IUnknown** tracker) = 0;
  // VARIANT_FALSE once the run must stop.
  virtual HRESULT Continue(VARIANT_BOOL* goOn) = 0;
  // The progress object (IProgressMessages), or null.
  virtual HRESULT get_Progress(IUnknown** progress) = 0;

 protected:
  ~ICancelTracker() = default;
};
OLE_DECLARE_IID(ICancelTracker, "{2D5F0CB5-2334-43F5-876F-45D4FE820ECF}");

struct IProgressMessages : IUnknown {
  // One progress line of the run.
  virtual HRESULT put_Message(BSTR message) = 0;

 protected:
  ~IProgressMessages() = default;
};
OLE_DECLARE_IID(IProgressMessages, "{CCDAD2C7-8EBC-11D1-8732-0000F8751720}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
