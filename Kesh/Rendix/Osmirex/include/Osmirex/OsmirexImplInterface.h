// The map service object's interface for its host: the export object its map images are
// encoded with, the access control that the host sets for every map, and what the host
// asks of the request's map.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IOsmirexImpl : IUnknown {
  // An image export object (of the platform's export classes): the encoder of its format
  // takes its quality for the service's exported map images. Null: none.
  virtual HRESULT SetExportObject(IUnknown* exportObject) = 0;
  virtual HRESULT SetOwnershipBasedAccessControl(VARIANT_BOOL enabled) = 0;
  virtual HRESULT Reconnect(const wchar_t* documentPath) = 0;
  virtual HRESULT GetDateFieldTimeReference(IUnknown** timeReference) = 0;
  virtual HRESULT GetLayerTimeReference(LONG layerId, IUnknown** timeReference) = 0;
  virtual HRESULT GetDatesInUnknownTimezone(VARIANT_BOOL* value) = 0;
  virtual HRESULT GetServerInfo(BSTR mapName, IUnknown** serverInfo) = 0;
  virtual HRESULT SetHalvaneService(VARIANT_BOOL value) = 0;
  virtual HRESULT GetHalvaneService(VARIANT_BOOL* value) = 0;

 protected:
  ~IOsmirexImpl() = default;
};
OLE_DECLARE_IID(IOsmirexImpl, "{04D4FDDD-737F-4FC8-A918-B5ADAD738D88}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
