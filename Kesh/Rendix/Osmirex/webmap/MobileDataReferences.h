// How the layers of a mobile map refer to their local data: rasters and tile packages, scene packages and
// scene services, vector tile packages and their style resources, transportation networks, and the
// members of base map group entries.
#pragma once

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// E_INVALIDARG for a null layer, an empty object, or no data connection or dataset name; E_NOTIMPL for a
// function raster; E_FAIL when the dataset name has no workspace; S_OK otherwise.
HRESULT WriteMobileRasterLayer(JSONWebConverter& converter, ICIMRasterLayerDefinition* layer,
                               const Kesh::JSONWrapper::JSONObj& json);

// "url" or "path" of an indexed scene layer or point cloud layer, and the floor info of indexed ones.
void WriteMobileSceneLayer(JSONWebConverter& converter, ICIMLayerDefinition* layer,
                           const Kesh::JSONWrapper::JSONObj& json);

// "styleUrl" or "path", and "itemPath" of the folder holding the layer's "resources.zip".
void WriteMobileVectorTileLayer(JSONWebConverter& converter, ICIMLayerDefinition* layer,
                                const Kesh::JSONWrapper::JSONObj& json);

// {"name", "path", "title"} of a transportation network layer, in a new object.
Kesh::JSONWrapper::JSONObj WriteMobileTransportationNetwork(JSONWebConverter& converter, ICIMLayerDefinition* layer);

// A member of a base map group entry: its numeric item id at the front of "subLayerIds" (maps), and a
// raster member's "layerType" and "path"; groups hand their members down.
void WriteMobileSublayer(JSONWebConverter& converter, ICIMLayerDefinition* member,
                         const Kesh::JSONWrapper::JSONObj& groupEntry);

// True when the layer answers the transportation network layer interface.
bool IsTransportationNetworkLayer(IUnknown* layer);

}  // namespace ovra
