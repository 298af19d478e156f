// CIM colour ramps as classic colour ramps.
#pragma once

#include <Carto/ColorRamps.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace Kesh {

// A linear continuous ramp becomes an algorithmic ramp mixing its ends (algorithm 0), a
// polar continuous ramp one walking the hue between them (algorithm 1), a multipart ramp a
// multipart ramp of its parts converted in order (their weights have no classic form).
// Colours keep their RGB value and alpha (as the transparency byte). E_POINTER for a null
// out pointer, E_INVALIDARG for a null ramp, E_FAIL for other kinds (colour lists, random
// ramps), an end without a readable colour, a multipart ramp without parts or a part that
// does not convert.
HRESULT ConvertTo9xColorRamp(ICIMColorRamp* ramp, IColorRamp** classic);

}  // namespace Kesh
