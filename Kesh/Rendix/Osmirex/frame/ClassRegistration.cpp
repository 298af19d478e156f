#include "frame/ClassRegistration.h"

namespace ovra {
// Registration needs the registry, which this build does not have yet.
HRESULT RegisterClassTable() { return E_NOTIMPL; }
HRESULT UnregisterClassTable() { return E_NOTIMPL; }
}  // namespace ovra
