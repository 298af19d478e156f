// Renderer helpers of the mapping core.
#pragma once

#include <Modelra/CIM.h>

namespace RendererUtil {

struct BivariateChoroplethHelper {
  // The place where the class labels of a relationship (bivariate) renderer are brought into
  // the form web maps show. E_POINTER without a renderer; S_FALSE otherwise: labels are kept
  // as the document holds them.
  static HRESULT UpdateLabelsForPEMO(ICIMUniqueValueRenderer* renderer);
};

}  // namespace RendererUtil
