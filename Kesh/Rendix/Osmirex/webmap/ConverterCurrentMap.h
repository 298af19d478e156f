// The map of the converter's current map document, shared by the layer readers.
#pragma once

#include <ole/comptr.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// The first map definition of the converter's current map document as a map; null without one.
ComPtr<ICIMMap> CurrentMap(JSONWebConverter& converter);

}  // namespace ovra
