// Interfaces of a service object that hosts dynamic map services: the hosting process
// selects the service of a request, releases it and refreshes it through them.
#pragma once

#include <ole/oleauto.h>

struct IPropertySet;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IDynamicServiceHost : IUnknown {
  virtual HRESULT get_IsDynamicServiceHost(VARIANT_BOOL* isHost) = 0;
  virtual HRESULT get_CurrentServiceName(BSTR* name) = 0;
  virtual HRESULT SelectService(BSTR serviceName, BSTR* entryKey) = 0;
  virtual HRESULT ReleaseSelectedService(BSTR entryKey) = 0;
  virtual HRESULT RefreshCurrentService() = 0;
  virtual HRESULT RefreshService(BSTR serviceName) = 0;
  virtual HRESULT RefreshCurrentService2() = 0;
  virtual HRESULT RefreshService2(BSTR serviceName) = 0;

 protected:
  ~IDynamicServiceHost() = default;
};
OLE_DECLARE_IID(IDynamicServiceHost, "{7EC50A58-DE72-40DD-9990-87DD45F3E2F0}");

struct IDynamicServiceHostCache : IUnknown {
  virtual HRESULT GetServiceObject(BSTR key, IUnknown** object) = 0;
  virtual HRESULT PutServiceObject(BSTR key, IUnknown* object) = 0;

 protected:
  ~IDynamicServiceHostCache() = default;
};
OLE_DECLARE_IID(IDynamicServiceHostCache, "{3F76257E-52F3-4B01-986E-F5D9B3376726}");

struct IDynamicServiceConfigAccess : IUnknown {
  virtual HRESULT GetServiceConfigurationProperties(IUnknown** properties) = 0;
  virtual HRESULT GetExtensionProperties(BSTR extensionName, IUnknown** properties) = 0;
  virtual HRESULT GetServiceExtensions(IPropertySet** extensions) = 0;

 protected:
  ~IDynamicServiceConfigAccess() = default;
};
OLE_DECLARE_IID(IDynamicServiceConfigAccess, "{B657D41C-0291-4E14-BEAB-DB978099CC8C}");

struct IDynamicServiceHostStats : IUnknown {
  virtual HRESULT GetCacheStats(LONG* entryCount, LONG* capacity) = 0;

 protected:
  ~IDynamicServiceHostStats() = default;
};
// Reached only through the dynamic-hosting operations; answered by no interface id.

struct IDynamicServiceHostImpl : IUnknown {
  virtual HRESULT get_PreloadServiceNames(BSTR* names) = 0;

 protected:
  ~IDynamicServiceHostImpl() = default;
};
OLE_DECLARE_IID(IDynamicServiceHostImpl, "{516175F0-F33B-4074-B7C3-C5B3248DCEBD}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
