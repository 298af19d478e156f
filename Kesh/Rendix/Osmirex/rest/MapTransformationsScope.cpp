/*
 * Takes the map definition from the engine's map and installs its transformations until the scope
 * ends; if any step yields nothing, the holder stays empty.
 */
#include "rest/MapTransformationsScope.h"

#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>

namespace ovra {

MapTransformationsScope::MapTransformationsScope(DynamicMapService* engine) {
  IMEMap* map = engine ? engine->GetMap() : nullptr;
  ComPtr<ICIMMapDefinition> definition;
  if (map && SUCCEEDED(map->get_MapDefinition(&definition)) && definition)
    transformations_ = std::make_unique<AutoInstallGeoTransformations>(definition.get());
}

}  // namespace ovra
