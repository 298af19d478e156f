// The request-handler base of a server object. It answers SOAP requests (parsing the
// envelope and calling the HandleSoapOperation hook, which the server object overrides)
// and REST requests (through its REST dispatcher), and keeps the metering operation name
// that request handlers set.
//
// The server object derives from this base and from its own COM base; it answers the
// request-handler interface ids in its QueryInterface and gives IUnknown's methods for all.
#pragma once

#include <mutex>
#include <string>

#include <ole/comptr.h>

#include "Qzbase/BString.h"
#include "Qzbase/RESTSupport.h"
#include "Qzbase/ServerLogger.h"
#include "Qzbase/ServerObjectInterfaces.h"
#include "Qzbase/SoapMessage.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

class ServerObjectBase : public IRequestHandler2, public IRESTRequestHandler, public ILogSupport {
 public:
  // `typeName` is the service type ("MapServer"), `capabilities` the comma-separated
  // capabilities the object supports ("map,query,data"), used when a request names none.
  ServerObjectBase(const wchar_t* typeName, const wchar_t* capabilities);
  virtual ~ServerObjectBase();
  ServerObjectBase(const ServerObjectBase&) = delete;
  ServerObjectBase& operator=(const ServerObjectBase&) = delete;

  // IRequestHandler, IRequestHandler2. The response envelope carries the hook's answer;
  // a failing hook is answered with a SOAP fault holding the thread's error info text.
  HRESULT HandleBinaryRequest(SAFEARRAY* request, SAFEARRAY** response) override;
  HRESULT HandleStringRequest(BSTR capabilities, BSTR request, BSTR* response) override;
  HRESULT HandleBinaryRequest2(BSTR capabilities, SAFEARRAY* request, SAFEARRAY** response) override;

  // The SOAP operation hook: the request message in, the response message to fill.
  virtual HRESULT HandleSoapOperation(const wchar_t* capabilities, ISoapMessage* request, ISoapMessage* response) = 0;
  // Whether a failed request is written to the host log (level 1); all failures by default.
  virtual bool NeedErrorLog(HRESULT hr) const;

  // IRESTRequestHandler. A JSON object answer is written as UTF-8 JSON text; a byte
  // SAFEARRAY answer is handed over as it is.
  HRESULT HandleRESTRequest(BSTR capabilities, BSTR resourceName, BSTR operationName, BSTR operationInput,
                            BSTR outputFormat, BSTR requestProperties, BSTR* responseProperties,
                            SAFEARRAY** response) override;
  HRESULT GetSchema(BSTR* schema) override;

  // ILogSupport: messages go to the host log, so nothing needs binding; S_OK.
  HRESULT InitLogging(IUnknown* log) override;

  RESTSupport::RESTDispatcher& Dispatcher() { return dispatcher_; }
  const std::wstring& TypeName() const { return typeName_; }
  const std::wstring& SupportedCapabilities() const { return capabilities_; }
  ServerLogger& Logger() { return logger_; }

  // The host's identity of this object (configuration name and type), when the host
  // created it (ServerObjectHost); E_NOINTERFACE and null otherwise.
  HRESULT GetServerObject(IServerObject** identity) const;

  // The metering name of the current request ("export", "layers" ...).
  BString MeteringOperationName;

  // One request at a time: the SOAP and REST entries hold this lock for the request, so
  // the per-request fields of an object shared by several threads stay the request's own.
  // Held again by an entry of the derived object around the base's (it is recursive).
  std::unique_lock<std::recursive_mutex> ServeOneRequest() {
    return std::unique_lock<std::recursive_mutex>(requestLock_);
  }

 protected:
  // The texts of the request and response logs, asked for only when kQzRequestLogLevel is
  // logged: a SOAP message as its text; a REST request as resource, operation and input; a
  // REST response as its JSON text, or a byte body by its size and "Content-Type" only.
  virtual std::wstring SoapLogText(const std::string& message) const;
  virtual std::wstring RESTRequestLogText(const std::wstring& resource, const std::wstring& operation,
                                          const std::wstring& input) const;
  virtual std::wstring RESTResponseLogText(const std::string& body, bool binary, IJSONObject* properties) const;

 private:
  HRESULT HandleSoapText(const wchar_t* capabilities, const std::string& request, std::string* response);

  std::wstring typeName_;
  std::wstring capabilities_;
  ServerLogger logger_;
  RESTSupport::RESTDispatcher dispatcher_;
  ComPtr<IServerObject> identity_;
  std::recursive_mutex requestLock_;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
