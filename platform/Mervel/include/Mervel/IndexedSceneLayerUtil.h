// Helpers of indexed scene layers (scene services and scene layer packages).
#pragma once

#include <ole/comptr.h>
#include <Modelra/CIM.h>
#include <Formix/JSONConverterGeometry.h>
#include <Formix/SpatialReference.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/IJSONObject.h>

#include <string>

namespace Kesh::IndexedSceneLayerUtil {

// The feature layer that carries the attributes of a hosted scene layer: for a scene service
// connection whose URL names a layer (".../SceneServer/layers/3" or ".../SceneServer/3") a hidden
// feature layer over ".../FeatureServer/3" of the same service, named after the scene layer,
// with a new repository URI. S_FALSE and null for other connections (packages, no layer
// index); E_POINTER without a scene layer; E_FAIL when the layer cannot be made.
HRESULT CreateAssociatedFeatureLayer(ICIMIndexedSceneLayerDefinition* sceneLayer, ComPtr<ICIMLayerDefinition>& layer);

// What a scene layer's connection names: the scene service URL (".../SceneServer"), the layer id
// that ends its URI (-1 without one), whether it names a service (false for a package) and the
// layer's id as a sublayer of a building (".../layers/0/sublayers/12" gives 12, ".../layers/7" 7; -1 for a
// package or a URI without one). E_POINTER without a connection; E_FAIL for a connection that names no scene
// service or package.
HRESULT GetConnectionInfo(ICIMDataConnection* connection, std::wstring& serviceURL, LONG& layerId, bool& isService,
                          LONG& sublayerId);

// The spatial reference of a scene layer's JSON ("spatialReference"), read by `reader`; null without.
ComPtr<ISpatialReference> GetSpatialReference(IJSONObject* layerJSON, IJSONConverterGeometry* reader);

// The modification layer of a scene layer: a hidden feature layer named after it whose feature
// table keeps the polygons of the resource (each element an object with a polygon "geometry", or a
// polygon itself) as one polygon in `spatialReference`, with the web spatial relationship text.
// E_INVALIDARG for a polygon that cannot be read or an empty array; E_POINTER without polygons or
// scene layer. `repository` and `map` may be null.
HRESULT CreateModificationLayerFromJSON(ICIMRepository* repository, ICIMMap* map, IJSONArray* polygons,
                                        ICIMIndexedSceneLayerDefinition* sceneLayer,
                                        ISpatialReference* spatialReference, LONG sceneLayerType,
                                        const wchar_t* spatialRelationship, IJSONConverterGeometry* reader,
                                        ComPtr<ICIMFeatureLayerDefinition>& layer);

}  // namespace Kesh::IndexedSceneLayerUtil
