// Readers of a feature layer's drawing parts.
#pragma once

#include <functional>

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
  // A feature layer over `connection` (copied) named `name`: a feature table holding the
  // connection, visible. `repository`, `map` and `inScene` are kept for callers. Null without a
  // connection or when the objects cannot be made.
  static ComPtr<ICIMFeatureLayerDefinition> CreateCIMFeatureLayerDefinition(ICIMDataConnection* connection,
                                                                           const wchar_t* name, IUnknown* repository,
                                                                           ICIMMap* map, bool inScene);
  // The display filters of the layer's mode: the manual list in mode 0 (the one list of a
  // layer that keeps no manual list), the scale list in mode 1 (the mode when unset); null
  // for another mode or without the list.
  static ComPtr<IArrayOfCIMDisplayFilter> DisplayFiltersOfMode(ICIMFeatureLayerDefinition* layer);
  // Hands each display filter of the layer's mode to `visit`, in list order. With
  // `includeUnreadable` an item that cannot be read is handed as null, else it is skipped.
  // E_POINTER without a layer or callback; S_FALSE when the layer has no filter list.
  static HRESULT ForEachDisplayFilter(ICIMFeatureLayerDefinition* layer, bool includeUnreadable,
                                      const std::function<void(ICIMDisplayFilter*)>& visit);
};
