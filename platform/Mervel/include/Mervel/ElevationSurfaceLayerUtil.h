// The ground of a scene: its elevation surface layer and the elevation source layers in it.
#pragma once

#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <ole/comptr.h>

namespace Kesh::ElevationSurfaceLayerUtil {

// A new, empty elevation surface layer "Ground", visible, with a URI from the repository
// ("CIMPATH=layer/ground.json" or a free variant) or, without one, a new GUID path. The map
// definition is not changed. Null when the layer cannot be made.
ComPtr<ICIMElevationSurfaceLayerDefinition> CreateEmptyElevationSurfaceLayerDefinition(ICIMRepository* repository,
                                                                                       ICIMMapDefinition* map);

// A new elevation source layer over the connection (kept as a copy), named after its dataset or
// service URL; null without a connection.
ComPtr<ICIMLayerDefinition> CreateElevationSourceLayerFromDataConnection(ICIMDataConnection* connection, ICIMMap* map);

}  // namespace Kesh::ElevationSurfaceLayerUtil
