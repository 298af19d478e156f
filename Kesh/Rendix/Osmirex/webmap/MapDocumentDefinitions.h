// Walks over the definitions of a map document that the web map and web scene writers share.
#pragma once

#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace ovra {

// The first map definition of the document; null when it has none or its list cannot be read.
ComPtr<ICIMMapDefinition> FirstMapDefinition(ICIMMapDocument* document);

}  // namespace ovra
