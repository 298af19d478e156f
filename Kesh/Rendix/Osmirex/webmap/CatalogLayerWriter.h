// Catalog layers in web form: the footprint layer and the dynamic group layer folded into the catalog
// layer's JSON.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// Adds "footprintLayer" and "dynamicGroupLayer" to the catalog layer's JSON from the companion layers of
// the current document; nothing for a null catalog layer. Missing companions leave their keys out.
void WriteCatalogLayer(JSONWebConverter& converter, ICIMCatalogLayerDefinition* catalog, IUnknown* mapResolver,
                       Kesh::JSONWrapper::JSONObj layerJSON);

}  // namespace ovra
