#include "service/MapServerWorkspaceInfo.h"

namespace ovra {

HRESULT MapServerWorkspaceInfo::Enumerate(IEnumWorkspaceEx**) { return E_NOTIMPL; }
HRESULT MapServerWorkspaceInfo::get_Item(IWorkspace*, IUnknown**) { return E_NOTIMPL; }
HRESULT MapServerWorkspaceInfo::FillFromMap(IUnknown*) { return E_NOTIMPL; }
HRESULT MapServerWorkspaceInfo::FillFromFile(BSTR, BSTR) { return E_NOTIMPL; }
HRESULT MapServerWorkspaceInfo::get_Layers(IWorkspace*, IUnknown**) { return E_NOTIMPL; }

}  // namespace ovra
