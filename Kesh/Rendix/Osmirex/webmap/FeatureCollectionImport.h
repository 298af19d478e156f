// Feature collection layers of a web map: their inner layers become local feature classes (in
// memory, or in the geodatabase of the converter's "GDBPath" setting) and the CIM layers that
// draw them.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Tabulon/Workspace.h>

namespace ovra {

class JSONWebConverter;

// The operational layer's inner layers as one layer document: a group of their layers in
// reverse JSON order, or the single layer made; null when none made a layer.
ComPtr<ICIMLayerDocument> ImportFeatureCollection(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer);

// One inner layer: its feature class filled with the features and its layer (a group of two
// when features carry symbols that a simple or class breaks renderer cannot express). Null
// without features or when the workspace or renderer cannot be made.
ComPtr<ICIMLayerDocument> ImportFeatureCollectionLayer(JSONWebConverter& converter,
                                                       const Kesh::JSONWrapper::JSONObj& layer);

// The workspace receiving the feature classes: the ".pvq" connection file or file geodatabase
// of the "GDBPath" setting (made when missing), else the process's in-memory workspace
// WebMapConstants::c_inMemoryWorkspaceName. E_FAIL when there is none.
HRESULT OpenFeatureCollectionWorkspace(JSONWebConverter& converter, ComPtr<IWorkspace>* workspace);

}  // namespace ovra
