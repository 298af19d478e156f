// IPersist, IPersistStream and IPersistStreamInit: objects that save themselves into a stream and load
// themselves from one.
#pragma once

#include "ole/stream.h"
#include "ole/unknown.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;

 protected:
  ~IPersist() = default;
};
OLE_DECLARE_IID(IPersist, "{0000010C-0000-0000-C000-000000000046}");

struct IPersistStream : IPersist {
  // S_OK when changed since the last save that cleared the flag, else S_FALSE.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;

 protected:
  ~IPersistStream() = default;
};
OLE_DECLARE_IID(IPersistStream, "{00000109-0000-0000-C000-000000000046}");

struct IPersistStreamInit : IPersist {
  // S_OK when changed since the last save that cleared the flag, else S_FALSE.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
  // Starts as a new, empty object.
  virtual HRESULT InitNew() = 0;

 protected:
  ~IPersistStreamInit() = default;
};
OLE_DECLARE_IID(IPersistStreamInit, "{7FD52380-4E07-101B-AE2D-08002B2EC713}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
