#include "wms/WMSServerX.h"

namespace ovra {

HRESULT WMSServerX::GetToPost(BSTR, BSTR*) { return E_NOTIMPL; }
HRESULT WMSServerX::get_Data(BSTR, BSTR, BSTR*, SAFEARRAY**) { return E_NOTIMPL; }
HRESULT WMSServerX::SetProperty(BSTR, BSTR) { return E_NOTIMPL; }
HRESULT WMSServerX::Init(IServerObjectHelper*) { return E_NOTIMPL; }
HRESULT WMSServerX::Shutdown() { return E_NOTIMPL; }
HRESULT WMSServerX::Construct(IPropertySet*) { return E_NOTIMPL; }
HRESULT WMSServerX::Activate() { return E_NOTIMPL; }
HRESULT WMSServerX::Deactivate() { return E_NOTIMPL; }

}  // namespace ovra
