// Readers of a feature layer's drawing parts.
#pragma once

#include <Modelra/CIM.h>
#include <ole/comptr.h>

class FeatureLayerUtil {
 public:
  // The chart marker of a chart renderer: the first marker layer of its chart symbol
  // (null when it has none).
  static ComPtr<ICIMMarker> GetChartMarker(ICIMChartRenderer* renderer);
};
