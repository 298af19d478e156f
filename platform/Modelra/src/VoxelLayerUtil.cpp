/*
 * Hands out a voxel layer's static sections, telling a layer without any (S_FALSE, null output)
 * from a failed read.
 */
#include "Modelra/VoxelLayerUtil.h"

namespace VoxelLayerUtil {

HRESULT GetStaticSections(ICIMVoxelLayerDefinition* layer, IArrayOfCIMVoxelStaticSection** sections) {
  if (!sections) return E_POINTER;
  *sections = nullptr;
  if (!layer) return E_INVALIDARG;
  const HRESULT hr = layer->get_StaticSections(sections);
  if (FAILED(hr)) return hr;
  return *sections ? S_OK : S_FALSE;
}

}  // namespace VoxelLayerUtil
