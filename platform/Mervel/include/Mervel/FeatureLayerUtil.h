// Readers of a feature layer's drawing parts.
#pragma once

#include <Formix/Geometry.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

class FeatureLayerUtil {
 public:
  // The chart marker of a chart renderer: the first marker layer of its chart symbol
  // (null when it has none).
  static ComPtr<ICIMMarker> GetChartMarker(ICIMChartRenderer* renderer);
  // The intersection of two geometries (GEOS, through Formix's topological operator),
  // in the first one's spatial reference. E_POINTER for a null input or output; the
  // operator's failure otherwise.
  static HRESULT IntersectGeometries(IGeometry* first, IGeometry* second, IGeometry** intersection);
};
