// Providers of dynamic layers: a named source that hands out a layer's CIM definition by
// layer name, and the settings of a provider that reads layer files from a folder.
#pragma once

#include <ole/oleauto.h>

// IDynamicLayerProvider is the map engine's: it asks the providers for their layers.
#include <Servimo/DynamicLayerProvider.h>

struct ICIMLayerDefinition;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IFolderDynamicLayerProvider : IUnknown {
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT put_FolderPath(BSTR path) = 0;

 protected:
  ~IFolderDynamicLayerProvider() = default;
};
OLE_DECLARE_IID(IFolderDynamicLayerProvider, "{7B897424-F507-4A0E-9007-23DAF52D1736}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
