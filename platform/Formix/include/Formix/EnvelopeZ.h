// The height range of an envelope ("zmin" and "zmax" in geometry JSON).
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Answered by envelopes. An envelope without heights answers NaN for both; projection keeps the
// range as it is.
struct IEnvelopeZ : IUnknown {
  virtual HRESULT get_ZMin(double* z) = 0;
  virtual HRESULT get_ZMax(double* z) = 0;
  // Both finite (ordered), or both NaN to clear the range.
  virtual HRESULT PutZCoords(double zmin, double zmax) = 0;

 protected:
  ~IEnvelopeZ() = default;
};
OLE_DECLARE_IID(IEnvelopeZ, "{5C2E8A47-91D3-4B6F-A0E2-7D3B1F46C9A8}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
