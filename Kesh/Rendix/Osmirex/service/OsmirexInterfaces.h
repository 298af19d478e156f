// The map service object's own interfaces, through which other components of the module
// reach into a running service.
#pragma once

#include <Osmirex/OsmirexImplInterface.h>
#include <ole/oleauto.h>

// Declares the COM interface that turns map, layer and table ids into objects and back. Methods
// that take a map name work on the map so named, while the default-table pair and the provider
// registration take none.
struct ITable;
struct IPropertySet;
struct IDynamicLayerProvider;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IOsmirexObjects : IUnknown {
  // The order of these methods is the vtable layout: callers built against the interface break
  // when one is moved or inserted.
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
  // Protected, so nobody can delete through this interface; lifetime goes through Release.
  ~IOsmirexObjects() = default;
};
OLE_DECLARE_IID(IOsmirexObjects, "{E20EE461-3231-4F54-BFFF-595863F5C98D}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
