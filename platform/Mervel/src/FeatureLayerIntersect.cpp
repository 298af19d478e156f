// The geometry operations of FeatureLayerUtil.
#include "Mervel/FeatureLayerUtil.h"

#include <Formix/OgrBridge.h>
#include <ogr_geometry.h>

HRESULT FeatureLayerUtil::IntersectGeometries(IGeometry* first, IGeometry* second, IGeometry** intersection) {
  if (!intersection) return E_POINTER;
  *intersection = nullptr;
  if (!first || !second) return E_POINTER;
  ComPtr<ITopologicalOperator> topology = ComPtr<IGeometry>(first).As<ITopologicalOperator>();
  if (topology) return topology->Intersect(second, intersection);
  // An envelope has no topological operator: the first as a polygon meets the second.
  std::unique_ptr<OGRGeometry> rectangle = formix::CloneOgrGeometry(first);
  ComPtr<ISpatialReference> sr;
  first->get_SpatialReference(&sr);
  ComPtr<IGeometry> polygon;
  if (!rectangle || FAILED(formix::CreateGeometry(std::move(rectangle), sr.get(), &polygon)) || !polygon)
    return E_NOINTERFACE;
  topology = polygon.As<ITopologicalOperator>();
  return topology ? topology->Intersect(second, intersection) : E_NOINTERFACE;
}
