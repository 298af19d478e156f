#include "Mervel/RendererUtil.h"

namespace RendererUtil {

HRESULT BivariateChoroplethHelper::UpdateLabelsForPEMO(ICIMUniqueValueRenderer* renderer) {
  if (!renderer) return E_POINTER;
  return S_FALSE;
}

}  // namespace RendererUtil
