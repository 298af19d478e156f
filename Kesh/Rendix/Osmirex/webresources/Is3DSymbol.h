// Whether a CIM symbol is drawn in 3D: one of its layers is a glTF or an object marker.
#pragma once

#include <Modelra/CIM.h>

namespace ovra {

bool Is3DSymbol(ICIMSymbol* symbol);

}  // namespace ovra
