// Interfaces of the WMS server extension and its drawing description. Methods are listed in slot order; an interface
// without methods gets them with the class that implements it.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IWMSServer : IUnknown {
  virtual HRESULT GetToPost(BSTR queryString, BSTR* xmlRequest) = 0;
  virtual HRESULT get_Data(BSTR allowedRequests, BSTR xmlRequest, BSTR* contentType, SAFEARRAY** response) = 0;
  virtual HRESULT SetProperty(BSTR name, BSTR value) = 0;

 protected:
  ~IWMSServer() = default;
};
OLE_DECLARE_IID(IWMSServer, "{155C04DB-D9B2-4F31-9254-6D43CAA54BBA}");

struct IMEFeatureLayerDrawingDescription : IUnknown {
 protected:
  ~IMEFeatureLayerDrawingDescription() = default;
};
OLE_DECLARE_IID(IMEFeatureLayerDrawingDescription, "{02C1AE22-7F38-4346-8C47-BF8EDB55FB5D}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
