// A SOAP message as a server object's operation hook sees it: the operation (method) name,
// its namespace and the list of its elements. The request handler base parses a SOAP
// envelope into one and writes the response message back as an envelope.
//
// Scalar elements (text, boolean, integer, double, bytes) are kept by the message itself;
// elements of XML types go through the XML type registry (Qzbase/XMLTypes.h): GetObject
// reads the element as the named type (or one of its registered kinds by xsi:type), AddObject
// writes an object of a registered class under its type name.
#pragma once

#include <string>

#include <ole/oleauto.h>

#include "Qzbase/XMLTypes.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ISoapParameters : IUnknown {
  // S_OK and the index when an element of that name is present, S_FALSE otherwise.
  virtual HRESULT FindElement(BSTR name, LONG* index) = 0;
  virtual HRESULT GetString(LONG index, BSTR* value) = 0;
  // "true"/"1" and "false"/"0"; other text gives E_INVALIDARG.
  virtual HRESULT GetBoolean(LONG index, VARIANT_BOOL* value) = 0;
  // A decimal 32-bit integer; other text gives E_INVALIDARG.
  virtual HRESULT GetInteger(LONG index, LONG* value) = 0;
  // A new object read from the element as the XML type typeName of typeNamespace (only
  // c_bstr_xml_ns_ovra is known). E_INVALIDARG with error info naming the element and type
  // for a foreign namespace, a wrong or disallowed xsi:type, or content the type refuses.
  virtual HRESULT GetObject(LONG index, BSTR typeNamespace, BSTR typeName, IUnknown** value) = 0;
  virtual HRESULT AddString(BSTR name, BSTR value) = 0;
  virtual HRESULT AddBoolean(BSTR name, VARIANT_BOOL value) = 0;
  virtual HRESULT AddInteger(BSTR name, LONG value) = 0;
  virtual HRESULT AddDouble(BSTR name, double value) = 0;
  // Writes the object as the XML type registered for its class; null gives an element
  // with xsi:nil. E_INVALIDARG with error info for an object of no registered type.
  virtual HRESULT AddObject(BSTR name, IUnknown* value) = 0;
  // Written as base64 text.
  virtual HRESULT AddBinary(BSTR name, SAFEARRAY** value) = 0;
  virtual HRESULT GetCount(LONG* count) = 0;
  virtual HRESULT GetName(LONG index, BSTR* name) = 0;

 protected:
  ~ISoapParameters() = default;
};
OLE_DECLARE_IID(ISoapParameters, "{6245F54A-7D1E-4B55-B857-EE8C0FD42AFC}");

struct ISoapMessage : IUnknown {
  virtual HRESULT GetMethodName(BSTR* name) = 0;
  virtual HRESULT SetMethodName(BSTR name) = 0;
  virtual HRESULT GetNamespace(BSTR* ns) = 0;
  virtual HRESULT SetNamespace(BSTR ns) = 0;
  virtual HRESULT GetParameters(ISoapParameters** parameters) = 0;

 protected:
  ~ISoapMessage() = default;
};
OLE_DECLARE_IID(ISoapMessage, "{B994E27E-E317-4237-B945-7C14755F5E97}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The namespace of the map server's messages and XML types (kQzXmlNsOvra).
extern const BSTR c_bstr_xml_ns_ovra;

// An empty message.
HRESULT QzCreateSoapMessage(ISoapMessage** message);
// Parses a SOAP envelope (UTF-8 XML): the first element of the Body is the method, its child
// elements the parameters. E_INVALIDARG with error info for text that is no envelope.
HRESULT QzParseSoapEnvelope(const std::string& xml, ISoapMessage** message);
// Writes the message as a SOAP envelope (UTF-8).
HRESULT QzWriteSoapEnvelope(ISoapMessage* message, std::string* xml);
