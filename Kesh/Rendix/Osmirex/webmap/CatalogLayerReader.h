// Catalog layers: a feature layer over the catalog dataset of a feature service, returned in one
// layer document with its dynamic group layer (the items shown) and its footprint layer (the
// items' outlines, read from the service's features).
#pragma once

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// Null for a layer without "url", whose service URL or geodatabase version holds ";" (each
// would add a key to the connection text), whose dataset does not open or whose footprint or
// dynamic group layer cannot be made.
ComPtr<ICIMLayerDocument> ConvertCatalogLayer(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer);

// The catalog layer's own part of ReadCommonLayerProperties: its feature layer properties, then
// the "footprintLayer" and "dynamicGroupLayer" objects onto the companion layers the document
// being built holds.
void ReadCatalogLayerProperties(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                                ICIMCatalogLayerDefinition* catalog);

}  // namespace ovra
