// Defaults the mapping core gives new maps and scenes.
#pragma once

#include <ole/oleauto.h>

namespace Kesh::MapAndSceneUtil {

// Spatial reference of a new 2D map without one: Web Mercator.
inline constexpr LONG c_defaultSpatialRefFactoryCode_2D = 3857;

}  // namespace Kesh::MapAndSceneUtil
