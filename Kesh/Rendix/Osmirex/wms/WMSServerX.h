// The WMS server extension. Not built yet: it answers its interfaces, whose methods
// return E_NOTIMPL.
#pragma once

#include <Qzbase/ServerObjectInterfaces.h>

#include <Osmirex/ClassIds.h>

#include "frame/ClassShell.h"
#include "wms/WMSInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class WMSServerX final : public ClassShell<&CLSID_WMSServerX, IWMSServer, IServerObjectExtension, IObjectConstruct, IObjectActivate> {
 public:
  explicit WMSServerX(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"WMSServerX"; }
  // IWMSServer
  HRESULT GetToPost(BSTR queryString, BSTR* xmlRequest) override;
  HRESULT get_Data(BSTR allowedRequests, BSTR xmlRequest, BSTR* contentType, SAFEARRAY** response) override;
  HRESULT SetProperty(BSTR name, BSTR value) override;
  // IServerObjectExtension
  HRESULT Init(IServerObjectHelper* helper) override;
  HRESULT Shutdown() override;
  // IObjectConstruct
  HRESULT Construct(IPropertySet* properties) override;
  // IObjectActivate
  HRESULT Activate() override;
  HRESULT Deactivate() override;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
