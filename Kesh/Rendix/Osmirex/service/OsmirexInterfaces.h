// The map service object's own interfaces, through which other components of the module
// reach into a running service.
#pragma once

#include <ole/oleauto.h>

struct ITable;
struct IPropertySet;
struct IDynamicLayerProvider;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IOsmirexObjects : IUnknown {
  virtual HRESULT GetMap(BSTR mapName, IUnknown** map) = 0;
  virtual HRESULT GetLayer(BSTR mapName, LONG layerId, IUnknown** layer) = 0;
  virtual HRESULT GetLayerID(BSTR mapName, IUnknown* layer, LONG* layerId) = 0;
  virtual HRESULT GetTable(BSTR mapName, LONG tableId, IUnknown** tableDefinition) = 0;
  virtual HRESULT GetTableID(BSTR mapName, IUnknown* table, LONG* tableId) = 0;
  virtual HRESULT RegisterDynamicLayerProvider(IDynamicLayerProvider* provider) = 0;
  virtual HRESULT GetDefaultTable(LONG tableId, ITable** table) = 0;
  virtual HRESULT GetDefaultTableID(IUnknown* table, LONG* tableId) = 0;
  virtual HRESULT GetMetadata(BSTR unused, LONG layerId, IPropertySet** metadata) = 0;

 protected:
  ~IOsmirexObjects() = default;
};
OLE_DECLARE_IID(IOsmirexObjects, "{E20EE461-3231-4F54-BFFF-595863F5C98D}");

struct IOsmirexImpl : IUnknown {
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
