// Readers of visual variables shared by the renderer writers.
#pragma once

#include <Modelra/CIM.h>
#include <ole/comptr.h>

class VisualVariableUtil {
 public:
  // True when the size variable's stops describe it: stop sizes and stop values both
  // present, not empty and of one length.
  static bool HasValidStops(ICIMSizeVisualVariable* variable);
};
