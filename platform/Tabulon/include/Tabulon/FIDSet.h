// A set of object ids.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IFIDSet : IUnknown {
  virtual HRESULT Add(LONGLONG id) = 0;  // S_FALSE when already present
  virtual HRESULT Remove(LONGLONG id) = 0;
  virtual HRESULT Find(LONGLONG id, VARIANT_BOOL* present) = 0;
  virtual HRESULT Count(LONG* count) = 0;
  virtual HRESULT Reset() = 0;
  // Ids in ascending order; -1 and S_FALSE after the last.
  virtual HRESULT Next(LONGLONG* id) = 0;
  virtual HRESULT SetEmpty() = 0;

 protected:
  ~IFIDSet() = default;
};
OLE_DECLARE_IID(IFIDSet, "{D79BDAF1-CAA8-11D2-B2BE-0000F878229E}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
