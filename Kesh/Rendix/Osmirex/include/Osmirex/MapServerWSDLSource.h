// What a host asks a map service object for to publish its SOAP interface: the WSDL with
// the endpoint address the host serves it under.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IMapServerWSDLSource : IUnknown {
  // `address`: the SOAP endpoint URL; out the WSDL document (UTF-16 text of UTF-8 XML).
  // E_INVALIDARG for an empty address or one that cannot stand in XML.
  virtual HRESULT GetWSDL(BSTR address, BSTR* wsdl) = 0;

 protected:
  ~IMapServerWSDLSource() = default;
};
OLE_DECLARE_IID(IMapServerWSDLSource, "{251836C7-3BD7-4D38-AAC6-141A22D5CF42}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
