// Building scene layers in web form: one flat "sublayers" array and the building's filters.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// Writes "sublayers" (always), then "filters" and "activeFilterId" when the building has filters.
void WriteBuildingSceneLayer(JSONWebConverter& converter, ICIMLayerDefinition* building, IUnknown* mapResolver,
                             Kesh::JSONWrapper::JSONObj layerJSON);

// One sublayer entry; empty for a null sublayer or one that is neither a scene sublayer nor a building
// sublayer.
Kesh::JSONWrapper::JSONObj WriteBuildingSublayer(JSONWebConverter& converter, ICIMLayerDefinition* sublayer,
                                                 IUnknown* mapResolver);

}  // namespace ovra
