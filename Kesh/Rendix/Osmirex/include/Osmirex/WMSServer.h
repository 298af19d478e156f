// The WMS server extension as a host reaches it: a key-value query string becomes the XML
// request (GetToPost), which get_Data answers with the response bytes and their content
// type; SetProperty sets one of the extension's properties.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IWMSServer : IUnknown {
  virtual HRESULT GetToPost(BSTR queryString, BSTR* xmlRequest) = 0;
  // `allowedRequests`: the operations the host allows, comma-separated (empty: all).
  virtual HRESULT get_Data(BSTR allowedRequests, BSTR xmlRequest, BSTR* contentType, SAFEARRAY** response) = 0;
  virtual HRESULT SetProperty(BSTR name, BSTR value) = 0;

 protected:
  ~IWMSServer() = default;
};
OLE_DECLARE_IID(IWMSServer, "{155C04DB-D9B2-4F31-9254-6D43CAA54BBA}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
