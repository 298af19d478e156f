// Label engine defaults of the mapping core.
#pragma once

#include <Modelra/CIM.h>
#include <ole/oleauto.h>

namespace Kesh::LabelUtil {

// The label engine's defaults for a new map: labels may overlap the map border, placement quality
// medium (1). E_POINTER without properties.
HRESULT InitCorvaneGeneralPlacementProperties(ICIMCorvaneGeneralPlacementProperties* properties);

}  // namespace Kesh::LabelUtil
