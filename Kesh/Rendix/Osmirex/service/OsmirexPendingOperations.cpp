// Map server operations whose implementations are still to come: each answers E_NOTIMPL
// until its own file implements it (remove the line here then).
#include "service/Osmirex.h"

namespace ovra {

HRESULT Osmirex::GetServiceLayersJSON(const wchar_t*, BSTR*) { return E_NOTIMPL; }
HRESULT Osmirex::GetServiceLayersJSONWithOptions(const wchar_t*, IUnknown*, IUnknown*, BSTR*) { return E_NOTIMPL; }
HRESULT Osmirex::get_IsDynamicServiceHost(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT Osmirex::get_CurrentServiceName(BSTR*) { return E_NOTIMPL; }
HRESULT Osmirex::SelectService(BSTR, BSTR*) { return E_NOTIMPL; }
HRESULT Osmirex::ReleaseSelectedService(BSTR) { return E_NOTIMPL; }
HRESULT Osmirex::RefreshCurrentService() { return E_NOTIMPL; }
HRESULT Osmirex::RefreshService(BSTR) { return E_NOTIMPL; }
HRESULT Osmirex::RefreshCurrentService2() { return E_NOTIMPL; }
HRESULT Osmirex::RefreshService2(BSTR) { return E_NOTIMPL; }
HRESULT Osmirex::GetServiceObject(BSTR, IUnknown**) { return E_NOTIMPL; }
HRESULT Osmirex::PutServiceObject(BSTR, IUnknown*) { return E_NOTIMPL; }
HRESULT Osmirex::GetServiceConfigurationProperties(IUnknown**) { return E_NOTIMPL; }
HRESULT Osmirex::GetExtensionProperties(BSTR, IUnknown**) { return E_NOTIMPL; }
HRESULT Osmirex::GetServiceExtensions(IPropertySet**) { return E_NOTIMPL; }
HRESULT Osmirex::GetCacheStats(LONG*, LONG*) { return E_NOTIMPL; }
HRESULT Osmirex::get_PreloadServiceNames(BSTR*) { return E_NOTIMPL; }
}  // namespace ovra
