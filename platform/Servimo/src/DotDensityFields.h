// The fields a dot density renderer draws and the colour of each one's dots.
#pragma once

#include <utility>
#include <vector>

#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <ole/comptr.h>

namespace servimo {

// Its field list with the colours of its dot symbol's marker layers in order (opaque black
// for a marker without one; as many as both lists hold), else the colour fields that older
// documents hold. False when a list cannot be read.
bool DotDensityFields(ICIMDotDensityRenderer* dots, std::vector<std::pair<BString, ComPtr<ICIMColor>>>& out);

}  // namespace servimo
