// Entry points of the REST and SOAP front ends on the service object: the REST resource
// tree with its capability callback, the SOAP operation hook and the REST dispatch, each
// inside a request scope.
#include <Qzbase/ServerObjectInterfaces.h>

#include "service/Osmirex.h"

namespace ovra {

void BuildRESTResourceTree(Osmirex* object) {
  if (!object->restTreePending) return;
  object->restTreePending = false;
  RESTSupport::RESTDispatcher& dispatcher = object->Dispatcher();
  RESTSupport::RESTResource* root = dispatcher.CreateRESTResource(L"", nullptr, true);
  if (root) root->IsRootResource = true;
  dispatcher.Init(object, root, &CheckRESTCapability);
}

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
  return ServerObjectBase::HandleRESTRequest(capabilities, resourceName, operationName, operationInput, outputFormat,
                                             requestProperties, responseProperties, response);
}

}  // namespace ovra
