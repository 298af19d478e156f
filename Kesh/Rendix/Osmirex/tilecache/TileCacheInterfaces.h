// The tile cache object's interfaces are published with the module (the map service reads
// them too).
#pragma once

#include <Osmirex/TileCacheInterfaces.h>
