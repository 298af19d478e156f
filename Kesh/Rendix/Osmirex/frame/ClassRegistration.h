// Registration of the class table in the registry.
#pragma once

#include <ole/oleauto.h>

namespace ovra {
HRESULT RegisterClassTable();
HRESULT UnregisterClassTable();
}  // namespace ovra
