// Reading a voxel layer definition's static sections.
#pragma once

#include "Modelra/CIM.h"

namespace VoxelLayerUtil {

// The layer's array of static sections (a new reference), or null when the layer is null or has none.
HRESULT GetStaticSections(ICIMVoxelLayerDefinition* layer, IArrayOfCIMVoxelStaticSection** sections);

}  // namespace VoxelLayerUtil
