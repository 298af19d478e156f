// Interfaces between the host and the server objects it runs: configuration, activation,
// the identity of a hosted object, extensions and their helper, and the request handlers.
#pragma once

#include <ole/oleauto.h>

#include "Qzbase/PropertySet.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IObjectConstruct : IUnknown {
  virtual HRESULT Construct(IPropertySet* properties) = 0;

 protected:
  ~IObjectConstruct() = default;
};
OLE_DECLARE_IID(IObjectConstruct, "{30FA4757-A2F3-4D11-B944-059AAD5C3991}");

struct IObjectActivate : IUnknown {
  virtual HRESULT Activate() = 0;
  virtual HRESULT Deactivate() = 0;

 protected:
  ~IObjectActivate() = default;
};
OLE_DECLARE_IID(IObjectActivate, "{E3B78022-143E-4E61-9099-ED319EC061E7}");

// Identity of a hosted server object: its configuration name (folder and service joined
// with "/", as configured) and its type name ("MapServer"). The host's wrapper answers it
// and hands every other interface id to the object it wraps.
struct IServerObject : IUnknown {
  virtual HRESULT get_ConfigurationName(BSTR* name) = 0;
  virtual HRESULT get_TypeName(BSTR* name) = 0;

 protected:
  ~IServerObject() = default;
};
OLE_DECLARE_IID(IServerObject, "{0AD6AB40-9D6A-4BF8-8B86-EB89406DFC6C}");

// Given to an extension's Init: reaches the server object the extension extends.
struct IServerObjectHelper : IUnknown {
  virtual HRESULT get_ServerObject(IServerObject** serverObject) = 0;

 protected:
  ~IServerObjectHelper() = default;
};
OLE_DECLARE_IID(IServerObjectHelper, "{06D530F7-CD35-49A1-8107-26460BE202F0}");

struct IServerObjectExtension : IUnknown {
  virtual HRESULT Init(IServerObjectHelper* helper) = 0;
  virtual HRESULT Shutdown() = 0;

 protected:
  ~IServerObjectExtension() = default;
};
OLE_DECLARE_IID(IServerObjectExtension, "{DE9A3831-3861-43DA-A35F-2E82900DB74E}");

// SOAP requests: a SOAP envelope as bytes (UTF-8) or text, answered with a SOAP envelope.
// `capabilities` is the comma-separated list of capabilities enabled for the request.
struct IRequestHandler : IUnknown {
  virtual HRESULT HandleBinaryRequest(SAFEARRAY* request, SAFEARRAY** response) = 0;
  virtual HRESULT HandleStringRequest(BSTR capabilities, BSTR request, BSTR* response) = 0;

 protected:
  ~IRequestHandler() = default;
};
OLE_DECLARE_IID(IRequestHandler, "{46A0E2EA-3B64-4A46-BD78-88A1660F35BB}");

struct IRequestHandler2 : IRequestHandler {
  virtual HRESULT HandleBinaryRequest2(BSTR capabilities, SAFEARRAY* request, SAFEARRAY** response) = 0;

 protected:
  ~IRequestHandler2() = default;
};
OLE_DECLARE_IID(IRequestHandler2, "{8319E7D0-8AD1-48ED-AA99-03F9D0C93BA8}");

// REST requests. `resourceName` is the resource path below the service ("layers/3"),
// `operationName` the operation or empty; `operationInput` the parameters as a JSON object
// text; `requestProperties` a JSON object text or empty. The answer is the body bytes and
// the response properties as a JSON object text (at least "Content-Type").
struct IRESTRequestHandler : IUnknown {
  virtual HRESULT HandleRESTRequest(BSTR capabilities, BSTR resourceName, BSTR operationName,
                                    BSTR operationInput, BSTR outputFormat, BSTR requestProperties,
                                    BSTR* responseProperties, SAFEARRAY** response) = 0;
  // The resource tree as JSON text.
  virtual HRESULT GetSchema(BSTR* schema) = 0;

 protected:
  ~IRESTRequestHandler() = default;
};
OLE_DECLARE_IID(IRESTRequestHandler, "{9D66A418-D54A-48ED-88BD-043A25FA9C83}");

struct ILogSupport : IUnknown {
  virtual HRESULT InitLogging(IUnknown* log) = 0;

 protected:
  ~ILogSupport() = default;
};
OLE_DECLARE_IID(ILogSupport, "{4F6EE3E2-25D7-4957-B008-3A5E9CE28180}");

// Answered by a server object or extension that can be left unfit for further requests
// (shared state it could not put back): the host then drops the object and makes a new one.
struct IServerObjectRetirement : IUnknown {
  virtual HRESULT get_MustRetire(VARIANT_BOOL* retire) = 0;

 protected:
  ~IServerObjectRetirement() = default;
};
OLE_DECLARE_IID(IServerObjectRetirement, "{E719A7CB-F675-41D5-9D03-14EE053F9BB9}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
