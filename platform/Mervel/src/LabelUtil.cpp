/*
 * Allows border overlap and sets placement quality 1 on general placement properties, stopping at
 * the first setter that fails.
 */
#include "Mervel/LabelUtil.h"

namespace Kesh::LabelUtil {

HRESULT InitCorvaneGeneralPlacementProperties(ICIMCorvaneGeneralPlacementProperties* properties) {
  if (!properties) return E_POINTER;
  HRESULT hr = properties->put_AllowBorderOverlap(VARIANT_TRUE);
  if (SUCCEEDED(hr)) hr = properties->put_PlacementQuality(1);
  return hr;
}

}  // namespace Kesh::LabelUtil
