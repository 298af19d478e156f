// Helpers of indexed scene layers (scene services and scene layer packages).
#pragma once

#include <ole/comptr.h>
#include <Modelra/CIM.h>

namespace Kesh::IndexedSceneLayerUtil {

// The feature layer that carries the attributes of a hosted scene layer: for a scene service
// connection whose URL names a layer (".../SceneServer/layers/3" or ".../SceneServer/3") a hidden
// feature layer over ".../FeatureServer/3" of the same service, named after the scene layer,
// with a new repository URI. S_FALSE and null for other connections (packages, no layer
// index); E_POINTER without a scene layer; E_FAIL when the layer cannot be made.
HRESULT CreateAssociatedFeatureLayer(ICIMIndexedSceneLayerDefinition* sceneLayer, ComPtr<ICIMLayerDefinition>& layer);

}  // namespace Kesh::IndexedSceneLayerUtil
