// The SOAP operation hook's work: capability check, metering name, timed log scope and
// the operation's handler, with IgnoreDomainCodeLimit cleared for the request.
#include <cwchar>
#include <string>

#include <Qzbase/ServerObjectInterfaces.h>
#include <Qzbase/String.h>

#include "frame/ModuleState.h"
#include "operations/OperationMessages.h"
#include "service/LogMessages.h"
#include "service/OperationLogScope.h"
#include "service/Osmirex.h"
#include "soap/SoapOperationTable.h"

namespace ovra {
namespace {

// Clears the switch for the request and puts the saved value back on every path.
class DomainCodeLimitScope {
 public:
  // The service must not be null and has to outlive this object. Copying is ruled out because a
  // second destructor would write the saved value again.
  explicit DomainCodeLimitScope(Osmirex* service) : service_(service), saved_(service->IgnoreDomainCodeLimit) {
    service_->IgnoreDomainCodeLimit = false;
  }
  ~DomainCodeLimitScope() { service_->IgnoreDomainCodeLimit = saved_; }
  DomainCodeLimitScope(const DomainCodeLimitScope&) = delete;
  DomainCodeLimitScope& operator=(const DomainCodeLimitScope&) = delete;

 private:
  Osmirex* service_;
  bool saved_;
};

// The module text must take exactly one string argument, the operation's name.
String FormattedText(UINT id, const wchar_t* operation) {
  return String::Format(ModuleMessage(id).c_str(), operation);
}

HRESULT AnswerNotServed(Osmirex* service, const SoapOperation& operation) {
  const String text = String::Format(L"The operation %s is not served over SOAP yet.", operation.name);
  return RaiseErrorInfo(service, E_NOTIMPL, 0, text.c_str(), IID_IRequestHandler);
}

}  // namespace

HRESULT DispatchSoapOperation(Osmirex* service, const wchar_t* capabilities, ISoapMessage* request,
                              ISoapMessage* response) {
  if (!service) return E_POINTER;
  // Placed before the remaining checks but after the null check on service, which its constructor
  // dereferences.
  DomainCodeLimitScope limit(service);
  if (!request || !response) return E_POINTER;
  BString name;
  HRESULT hr = request->GetMethodName(name.Out());
  if (FAILED(hr)) return hr;
  const bool logsDetails = service->Logger().WillLog(4);
  // The check comes before the table lookup, so even an operation the table does not know is first
  // held against the capabilities.
  hr = CheckOperationCapability(service, capabilities, name.c_str(), false);
  if (FAILED(hr)) return hr;

  const SoapOperation* operation = FindSoapOperation(name.c_str());
  if (!operation) {
    LogModuleMessage(service->Logger(), 4, L"MapServer", logmsg::kUnsupportedRequest);
    return RaiseErrorInfo(service, E_FAIL, logmsg::kUnsupportedRequest.textId, nullptr, IID_IRequestHandler);
  }
  // An operation without a metering name leaves the service's current one in place.
  if (operation->metering) service->MeteringOperationName = BString(operation->metering);

  const std::wstring method = L"MapServer." + name.str();
  OperationLogScope scope;
  // The export has begin and end texts of its own, passed as resource ids; the other operations
  // share two texts filled in with the operation's name.
  if (wcscmp(operation->name, L"ExportMapImage") == 0) {
    scope.Open(&service->Logger(), service->requestStatistics.get(), ResourceModule(), method.c_str(),
               operation->beginCode, logmsg::kExportRequestBegin.textId, operation->endCode,
               logmsg::kExportRequestEnd.textId, 4, logsDetails);
  } else {
    // The formatted strings are temporaries that live until this Open call has returned.
    scope.Open(&service->Logger(), service->requestStatistics.get(), method.c_str(), operation->beginCode,
               FormattedText(logmsg::kSoapOperationStarted.textId, name.c_str()).c_str(), operation->endCode,
               FormattedText(logmsg::kSoapOperationCompleted.textId, name.c_str()).c_str(), 4);
  }
  // A known operation without a handler answers E_NOTIMPL with its name in the error text. The
  // handler finishes before the local scopes are destroyed, so it runs with the domain code switch
  // cleared.
  return operation->handler ? operation->handler(service, request, response) : AnswerNotServed(service, *operation);
}

}  // namespace ovra
