// The local admin connection: the server object manager and the server object admin of
// the host the service runs in.
#pragma once

#include <ole/oleauto.h>

namespace ovra {

// Both outputs are set together on S_OK. The factory's failure is passed on unchanged; a
// successful open without a connection ends with that result and no outputs.
HRESULT OpenLocalAdminConnection(IUnknown** manager, IUnknown** admin);

}  // namespace ovra
