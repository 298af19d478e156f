// The symbol service. Not built yet: it answers its interfaces, whose methods
// return E_NOTIMPL.
#pragma once

#include <Qzbase/ServerObjectInterfaces.h>

#include <Osmirex/ClassIds.h>

#include "frame/ClassShell.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class SymbolServer final : public ClassShell<&CLSID_SymbolServer, IObjectConstruct, IObjectActivate, IRESTRequestHandler, IRequestHandler2> {
 public:
  explicit SymbolServer(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"SymbolServer"; }
  HRESULT InternalQueryInterface(REFIID iid, void** out) override;
  // IObjectConstruct
  HRESULT Construct(IPropertySet* properties) override;
  // IObjectActivate
  HRESULT Activate() override;
  HRESULT Deactivate() override;
  // IRESTRequestHandler
  HRESULT HandleRESTRequest(BSTR capabilities, BSTR resourceName, BSTR operationName, BSTR operationInput, BSTR outputFormat, BSTR requestProperties, BSTR* responseProperties, SAFEARRAY** response) override;
  HRESULT GetSchema(BSTR* schema) override;
  // IRequestHandler2
  HRESULT HandleBinaryRequest(SAFEARRAY* request, SAFEARRAY** response) override;
  HRESULT HandleStringRequest(BSTR capabilities, BSTR request, BSTR* response) override;
  HRESULT HandleBinaryRequest2(BSTR capabilities, SAFEARRAY* request, SAFEARRAY** response) override;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
