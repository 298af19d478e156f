// Which range variable sets a layer's time when its time comes from a query parameter.
#pragma once

#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace Kesh {

// The layer's time binding variable; null for a null layer, a layer without one, or one
// whose variable has no name (nothing could bind to it).
ComPtr<ICIMRangeVariable> GetTimeBindingVariable(ICIMFeatureLayerDefinition* layer);

}  // namespace Kesh
