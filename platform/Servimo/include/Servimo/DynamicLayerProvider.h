// A named source of dynamic layers: hands out a layer's CIM definition by layer name.
// The engine asks the provider registered under a workspace id for the layers a request
// names in that workspace.
#pragma once

#include <ole/oleauto.h>

struct ICIMLayerDefinition;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IDynamicLayerProvider : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT GetLayer(BSTR layerName, ICIMLayerDefinition** definition) = 0;

 protected:
  ~IDynamicLayerProvider() = default;
};
OLE_DECLARE_IID(IDynamicLayerProvider, "{DAFF3510-F1EB-4133-968F-C87CC62EFB52}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
