// The geometry operations of FeatureLayerUtil.
#include "Mervel/FeatureLayerUtil.h"

HRESULT FeatureLayerUtil::IntersectGeometries(IGeometry* first, IGeometry* second, IGeometry** intersection) {
  if (!intersection) return E_POINTER;
  *intersection = nullptr;
  if (!first || !second) return E_POINTER;
  ComPtr<ITopologicalOperator> topology = ComPtr<IGeometry>(first).As<ITopologicalOperator>();
  if (!topology) return E_NOINTERFACE;
  return topology->Intersect(second, intersection);
}
