// Entry points of the REST and SOAP front ends on the service object: the SOAP operation
// hook and the REST dispatch, each inside a request scope. The REST resource tree and its
// handlers are in rest/.
#include <Qzbase/ServerObjectInterfaces.h>

#include "service/Osmirex.h"

namespace ovra {

HRESULT Osmirex::HandleSoapOperation(const wchar_t* capabilities, ISoapMessage* request, ISoapMessage*) {
  RequestScope scope(this);
  if (!request) return E_POINTER;
  BString operation;
  HRESULT hr = request->GetMethodName(&operation);
  if (FAILED(hr)) return hr;
  hr = CheckOperationCapability(this, capabilities, operation.c_str(), false);
  if (FAILED(hr)) return hr;
  // The operation handlers come with the SOAP front end.
  return E_NOTIMPL;
}

HRESULT Osmirex::HandleRESTRequest(BSTR capabilities, BSTR resourceName, BSTR operationName, BSTR operationInput,
                                   BSTR outputFormat, BSTR requestProperties, BSTR* responseProperties,
                                   SAFEARRAY** response) {
  RequestScope scope(this);
  HRESULT hr = ServerObjectBase::HandleRESTRequest(capabilities, resourceName, operationName, operationInput,
                                                   outputFormat, requestProperties, responseProperties, response);
  // A refused capability leaves its error info; the answer already tells it.
  SetErrorInfo(0, nullptr);
  return hr;
}

}  // namespace ovra
