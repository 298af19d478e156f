// WMS, WFS and OGC API feature layers: the service description a web client needs to call the
// service itself. WFS and OGC API layers are read back from the connection string the import
// writes (NAME=value tokens joined by ";", names compared ignoring case).
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

// The WMS version, a fixed world extent, the sublayers (reverse list order) and the custom
// parameters of the layer's WMS connection.
void WriteWMSLayerInfo(ICIMServiceLayerDefinition* layer, Kesh::JSONWrapper::JSONObj json);
// "mode", "type", "url", "wfsInfo" and the layer definition's spatial reference; nothing when
// the layer has no workspace connection.
void WriteWFSLayerInfo(ICIMFeatureLayerDefinition* layer, Kesh::JSONWrapper::JSONObj json);
// "customParameters", "url" and "collectionId"; nothing without a workspace connection.
void WriteOGCFeatureLayerInfo(ICIMFeatureLayerDefinition* layer, Kesh::JSONWrapper::JSONObj json);

}  // namespace ovra
