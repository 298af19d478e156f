#include "webresources/SymbolServer.h"

namespace ovra {

HRESULT SymbolServer::InternalQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IRequestHandler) return Answer(static_cast<IRequestHandler2*>(this), out);
  return ClassShell::InternalQueryInterface(iid, out);
}

HRESULT SymbolServer::Construct(IPropertySet*) { return E_NOTIMPL; }
HRESULT SymbolServer::Activate() { return E_NOTIMPL; }
HRESULT SymbolServer::Deactivate() { return E_NOTIMPL; }
HRESULT SymbolServer::HandleRESTRequest(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR*, SAFEARRAY**) { return E_NOTIMPL; }
HRESULT SymbolServer::GetSchema(BSTR*) { return E_NOTIMPL; }
HRESULT SymbolServer::HandleBinaryRequest(SAFEARRAY*, SAFEARRAY**) { return E_NOTIMPL; }
HRESULT SymbolServer::HandleStringRequest(BSTR, BSTR, BSTR*) { return E_NOTIMPL; }
HRESULT SymbolServer::HandleBinaryRequest2(BSTR, SAFEARRAY*, SAFEARRAY**) { return E_NOTIMPL; }

}  // namespace ovra
