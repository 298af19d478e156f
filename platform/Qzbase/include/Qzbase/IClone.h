// The platform's clone interface: objects that can copy themselves.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Lets callers copy and compare objects through an interface pointer, with answers returned
// through out parameters beside the HRESULT.
struct IClone : IUnknown {
  virtual HRESULT Clone(IClone** copy) = 0;
  virtual HRESULT Assign(IClone* source) = 0;
  virtual HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) = 0;
  virtual HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) = 0;

 protected:
  // Protected, so outside code cannot delete through an IClone pointer and must use Release.
  ~IClone() = default;
};
OLE_DECLARE_IID(IClone, "{9BFF8AEB-E415-11D0-943C-080009EEBECB}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
