// Conversions between the classic colours of requests and service descriptions and the
// colours of the graphics library that draws the images.
#pragma once

#include <Carto/Colors.h>
#include <Krgapi/KRGColor.h>

namespace ovra {

// The graphics colour of a classic colour of any model (null for null): its RGB value
// with alpha = transparency / 255 x 100, or alpha 0 for a null RGB colour.
ComPtr<IKRGColor> ClassicColorToKRGColor(IColor* color);

// Copies a graphics colour into a classic colour (nothing when either is missing): the
// RGB value from the colour's RGB form (the colour itself, or its conversion to colour
// space 1) and the transparency trunc(alpha byte / 100 x 255).
void CopyKRGColorToClassicColor(IKRGColor* from, IColor* to);

}  // namespace ovra
