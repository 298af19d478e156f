// The tile cache object's interfaces are published with the module (the map service reads
// them too).
#pragma once

#include <Osmirex/TileCacheInterfaces.h>

// What the cache answers before it is connected: the data is not there yet.
#ifndef E_PENDING
#define E_PENDING ((HRESULT)0x8000000A)
#endif
