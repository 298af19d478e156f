// Server object interfaces beyond the host's: validation, reconfiguration, and the
// configuration manager with the service start, stop and removal hooks.
#pragma once

#include <ole/oleauto.h>

// The interfaces below use it only through pointers, so a forward declaration is enough.
struct IPropertySet;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IObjectValidate : IUnknown {
  virtual HRESULT ValidateMap(IPropertySet* properties) = 0;

 protected:
  // Protected, so nobody can delete through the interface pointer; lifetime goes through Release.
  // Not virtual, because a virtual destructor would add entries to the vtable and shift the layout
  // COM callers rely on.
  ~IObjectValidate() = default;
};
OLE_DECLARE_IID(IObjectValidate, "{55446BEB-10CA-40A4-9F40-261CA4A7F35A}");

struct IObjectUpdate : IUnknown {
  virtual HRESULT Update(IPropertySet* properties) = 0;

 protected:
  ~IObjectUpdate() = default;
};
OLE_DECLARE_IID(IObjectUpdate, "{D641F414-1004-4E73-9386-F6EA543E2D95}");

// Declaration order is the binary contract: moving or inserting a method changes the slots that
// callers use.
struct IServerObjectConfigurationManager : IUnknown {
  virtual HRESULT CopyConfiguration(IUnknown* input, IUnknown** output) = 0;
  virtual HRESULT PrepareConfiguration() = 0;
  virtual HRESULT OnStart(IUnknown* host, IPropertySet* configuration) = 0;
  virtual HRESULT OnStop(IUnknown* host, IPropertySet* configuration) = 0;
  virtual HRESULT OnRemoveEx(IUnknown* host, IPropertySet* configuration) = 0;

 protected:
  ~IServerObjectConfigurationManager() = default;
};
OLE_DECLARE_IID(IServerObjectConfigurationManager, "{181F5A7E-25C9-4FBF-9166-75D638ACC930}");

// Extends by inheritance and keeps the base slots: after three from IUnknown and five from the
// base, OnConfigurationChanged has index 8.
struct IServerObjectConfigurationManager2 : IServerObjectConfigurationManager {
  virtual HRESULT OnConfigurationChanged() = 0;
  virtual HRESULT OnConfigurationDeleted() = 0;

 protected:
  ~IServerObjectConfigurationManager2() = default;
};
OLE_DECLARE_IID(IServerObjectConfigurationManager2, "{3130F209-598D-4269-B404-DF6B13804742}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
