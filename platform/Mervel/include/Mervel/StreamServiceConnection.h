// Whether a layer reads a stream service.
#pragma once

#include <Modelra/CIM.h>

namespace Kesh {

// True for a layer whose data connection is a stream service connection, or a workspace connection whose
// (last) "URL" token names a service of type "StreamServer".
bool IsDataConnectionStreamService(ICIMLayerDefinition* layer);

}  // namespace Kesh
