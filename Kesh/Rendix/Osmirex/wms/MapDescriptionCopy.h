// Copies of the request description objects a map request changes: the map description
// with its own layer description tree, so that the service's cached default description
// stays as it is.
#pragma once

#include <ole/comptr.h>

#include <Carto/RequestDescriptions.h>

namespace ovra {

// Every setting of a layer description (its members' list not included).
void CopyLayerDescriptionSettings(ILayerDescription* from, ILayerDescription* to);
// A description of the same class with the same settings and copies of its members.
ComPtr<ILayerDescription> CopyLayerDescriptionObject(ILayerDescription* description);
// A new map description with the same settings and a copied layer description tree; null
// when an object cannot be made.
ComPtr<IMapDescription> CopyMapDescription(IMapDescription* description);

}  // namespace ovra
