// Group and subtype group layers: containers whose "layers" members are converted through the
// dispatcher again, last JSON element first, so the container lists them top first. A group
// shown "inherited" while hidden shows its members. Containers nest at most as deep as the
// converter's group nesting limit (GroupNestingLimit); a deeper one is not converted.
#pragma once

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

ComPtr<ICIMLayerDocument> ConvertGroupLayer(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer);

// Null for a layer without "url", or whose service URL or geodatabase version holds ";" (each
// would add a key to the connection text). Every member reads the container's "url".
ComPtr<ICIMLayerDocument> ConvertSubtypeGroupLayer(JSONWebConverter& converter,
                                                   const Kesh::JSONWrapper::JSONObj& layer);

}  // namespace ovra
