// Service start, stop and removal, and the configuration manager's other operations.
#include "service/Osmirex.h"

namespace ovra {

HRESULT Osmirex::CopyConfiguration(IUnknown*, IUnknown**) { return E_NOTIMPL; }
HRESULT Osmirex::PrepareConfiguration() { return S_OK; }
HRESULT Osmirex::OnStart(IUnknown*, IPropertySet*) { return E_NOTIMPL; }
HRESULT Osmirex::OnStop(IUnknown*, IPropertySet*) { return E_NOTIMPL; }
HRESULT Osmirex::OnRemoveEx(IUnknown*, IPropertySet*) { return E_NOTIMPL; }
HRESULT Osmirex::OnConfigurationChanged() { return S_OK; }
HRESULT Osmirex::OnConfigurationDeleted() { return S_OK; }

}  // namespace ovra
