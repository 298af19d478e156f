// Building scene layers: the filters of a web map's building scene layer.
#pragma once

#include <Modelra/CIM.h>
#include <Qzbase/IJSONObject.h>

namespace Kesh {

class BuildingSceneLayerUtil {
 public:
  // The layer JSON's "filters" array (kept as its JSON text) and "activeFilterId" onto the
  // layer's rendering filters. E_POINTER without JSON or layer; S_FALSE, nothing set, when the
  // JSON holds neither.
  static HRESULT ReadFilters(IJSONObject* layerJSON, ICIMObject3DRenderingFilters* filters);
  // One stored filter in the web scene form: "id", "name", "description", "filterBlocks" (each
  // with "title", "filterMode" and "filterExpression") and "filterAuthoringInfo", as far as the
  // stored filter has them. E_POINTER without a filter or out-pointer.
  static HRESULT ToFilter(IJSONObject* storedFilter, IJSONObject** filter);
};

}  // namespace Kesh
