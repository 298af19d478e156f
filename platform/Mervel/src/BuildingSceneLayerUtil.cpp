#include "Mervel/BuildingSceneLayerUtil.h"

#include <Mervel/JSONWrapper.h>
#include <Qzbase/BString.h>

namespace Kesh {

HRESULT BuildingSceneLayerUtil::ReadFilters(IJSONObject* layerJSON, ICIMObject3DRenderingFilters* filters) {
  if (!layerJSON || !filters) return E_POINTER;
  const JSONWrapper::JSONObj layer(layerJSON);
  HRESULT result = S_FALSE;
  if (JSONWrapper::JSONArr list = layer.GetArray(L"filters")) {
    BString text;
    if (SUCCEEDED(list.Get()->ToJSONString(text.Out())) && !text.IsEmpty()) {
      if (FAILED(result = filters->put_Filters(text.c_str()))) return result;
    }
  }
  const BString active = layer.GetString(L"activeFilterId");
  if (!active.IsEmpty()) result = filters->put_ActiveFilterID(active.c_str());
  return result;
}

}  // namespace Kesh
