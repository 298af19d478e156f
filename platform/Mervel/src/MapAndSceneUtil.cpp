/*
 * Gives a map default illumination by filling a new object and then attaching it, which replaces
 * any illumination the map had.
 */
#include "Mervel/MapAndSceneUtil.h"

#include "InstanceCreation.h"

namespace Kesh::MapAndSceneUtil {

HRESULT AddDefaultIllumination(ICIMMapDefinition* map, LONG viewingMode) {
  if (!map) return E_POINTER;
  ComPtr<ICIMMap> view = ComPtr<ICIMMapDefinition>(map).As<ICIMMap>();
  if (!view) return E_NOINTERFACE;
  auto illumination = instance::Create<ICIMIllumination>(CLSID_CIMIllumination);
  if (!illumination) return E_FAIL;
  illumination->put_SunAltitude(c_defaultSunAltitude3D);
  // Viewing mode 1 gets source 2; every other mode gets 0.
  illumination->put_IlluminationSource(viewingMode == 1 ? 2 : 0);
  illumination->put_ShadingMode(0);
  return view->putref_Illumination(illumination.get());
}

}  // namespace Kesh::MapAndSceneUtil
