// The in-server road of a service whose tiles live in a cloud store or on a web tile
// server.
#pragma once

#include <Osmirex/TileCacheInterfaces.h>

#include "service/Osmirex.h"

namespace ovra {

// Asks the road again: the instance's in-server URL and a new message connection, handed
// to the cache object when one is given.
HRESULT RefreshInServerConnection(Osmirex* service, ServiceInstance* instance, IMapCookerImpl* cache);

}  // namespace ovra
