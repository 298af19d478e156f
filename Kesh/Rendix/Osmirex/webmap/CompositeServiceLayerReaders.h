// Layers built from a service URL that bring further layers with them: building scene layers
// (their sublayers matched with the web map's "sublayers" by id) and the utility networks of a
// web map's "utilityNetworks" with their trace configurations. A layer that cannot be built
// gives a null document; no message is written.
#pragma once

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// Null unless "url" names a scene service.
ComPtr<ICIMLayerDocument> ConvertBuildingSceneLayer(JSONWebConverter& converter,
                                                    const Kesh::JSONWrapper::JSONObj& layer);

// The first "sublayers" entry whose "id" is the definition's sublayer id is read onto it; the
// main layer and definitions of other kinds are left alone.
void ApplyBuildingSublayerProperties(JSONWebConverter& converter, ICIMLayerDefinition* definition,
                                     ICIMLayerDefinition* mainLayer, const Kesh::JSONWrapper::JSONObj& layer);

ComPtr<ICIMLayerDocument> ConvertUtilityNetworkLayer(JSONWebConverter& converter,
                                                     const Kesh::JSONWrapper::JSONObj& network);

}  // namespace ovra
