// Entry points of the REST and SOAP front ends on the service object: the REST resource
// tree with its capability callback, and the SOAP operation hook.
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
  if (!request) return E_POINTER;
  BString operation;
  HRESULT hr = request->GetMethodName(&operation);
  if (FAILED(hr)) return hr;
  hr = CheckOperationCapability(this, capabilities, operation.c_str(), false);
  if (FAILED(hr)) return hr;
  // The operation handlers come with the SOAP front end.
  return E_NOTIMPL;
}

}  // namespace ovra
