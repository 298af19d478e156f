// Map server operations whose implementations are still to come: each answers E_NOTIMPL
// until its own file implements it (remove the line here then).
#include "service/Osmirex.h"

namespace ovra {

HRESULT Osmirex::GetServiceLayersJSON(const wchar_t*, BSTR*) { return E_NOTIMPL; }
HRESULT Osmirex::GetServiceLayersJSONWithOptions(const wchar_t*, IUnknown*, IUnknown*, BSTR*) { return E_NOTIMPL; }
}  // namespace ovra
