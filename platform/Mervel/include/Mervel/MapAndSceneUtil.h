// Defaults the mapping core gives new maps and scenes.
#pragma once

#include <ole/oleauto.h>

#include <Modelra/CIM.h>

namespace Kesh::MapAndSceneUtil {

// Spatial reference of a new 2D map without one: Web Mercator.
inline constexpr LONG c_defaultSpatialRefFactoryCode_2D = 3857;
// Spatial reference of a new global scene: WGS 1984.
inline constexpr LONG c_defaultSpatialRefFactoryCode_3DGlobal = 4326;
// Sun altitude of a new scene's illumination, in degrees.
inline constexpr double c_defaultSunAltitude3D = 45.0;

// Gives the map a new default illumination: the default sun altitude, the sun fixed above a
// local scene (viewing mode 1, source kind 2), else placed by position (kind 0). E_POINTER
// without a map; the creation's failure otherwise.
HRESULT AddDefaultIllumination(ICIMMapDefinition* map, LONG viewingMode);

}  // namespace Kesh::MapAndSceneUtil
