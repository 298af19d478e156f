// Web colour arrays and CIM colours: [red, green, blue] or [red, green, blue, alpha], each 0 to 255, and
// a CIM RGB colour whose values are red, green, blue and the alpha in percent.
#pragma once

#include <ole/oleauto.h>

#include "Modelra/CIM.h"

struct IJSONArray;

namespace CIM {

// A new CIM RGB colour of a web colour array (alpha 255 when there are three numbers). E_POINTER without
// the array or the out-pointer; E_INVALIDARG (with error info) for an array that is not three or four
// numbers from 0 to 255.
HRESULT JSONDeserializeCIMColor(IJSONArray* array, ICIMColor** color);

// Appends the web form of an RGB or gray colour to `array`: red, green, blue (rounded) and the alpha
// (255 for an opaque colour). E_POINTER without the colour or the array; E_INVALIDARG (with error info)
// for other colour models or a colour without its values.
HRESULT JSONSerializeCIMColorToJSONArray(ICIMColor* color, IJSONArray* array);

}  // namespace CIM
