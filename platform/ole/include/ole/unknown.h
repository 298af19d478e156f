// Core COM interfaces. IUnknown has no virtual destructor, so its vtable is the three
// IUnknown slots exactly, as other COM libraries on this platform expect.
#pragma once

#include "ole/guid.h"
#include "ole/hresult.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IUnknown {
  // A successful call stores a pointer that carries its own reference, which the caller gives back
  // with Release. Asking for IUnknown must yield the same pointer whichever interface of the
  // object is asked, since callers compare those pointers to tell objects apart.
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Protected, so that `delete` on an interface pointer does not compile: an object's life ends
  // through Release, and the implementing class brings the destructor that runs then.
  ~IUnknown() = default;
};
OLE_DECLARE_IID(IUnknown, "{00000000-0000-0000-C000-000000000046}");

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};
OLE_DECLARE_IID(IClassFactory, "{00000001-0000-0000-C000-000000000046}");

struct ISupportErrorInfo : IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};
OLE_DECLARE_IID(ISupportErrorInfo, "{DF0B3D60-548F-101B-8E65-08002B2BD119}");

// The reading side of an error record; ICreateErrorInfo is the writing side, reached on the same
// object through QueryInterface. Strings returned here belong to the caller, who frees them with
// SysFreeString.
struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

 protected:
  ~IErrorInfo() = default;
};
OLE_DECLARE_IID(IErrorInfo, "{1CF2B120-547D-101B-8E65-08002B2BD119}");

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPOLESTR source) = 0;
  virtual HRESULT SetDescription(LPOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD helpContext) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};
OLE_DECLARE_IID(ICreateErrorInfo, "{22F03340-547D-101B-8E65-08002B2BD119}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Class contexts of object creation.
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
// The four contexts above combined: 0x1 + 0x2 + 0x4 + 0x10 = 23.
#define CLSCTX_ALL 23
