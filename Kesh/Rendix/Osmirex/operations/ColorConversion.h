// Conversions between the classic colours of requests and service descriptions and the
// colours of the graphics library that draws the images.
#pragma once

#include <Carto/Colors.h>
#include <Carto/FillSymbol.h>
#include <Modelra/CIM.h>
#include <Krgapi/KRGColor.h>

namespace ovra {

// The graphics colour of a classic colour through the CIM colour of its model (CMYK, grey,
// HSV, HLS, then RGB), alpha = transparency / 255 x 100, or alpha 0 for a null RGB colour;
// null for null or a colour of no known model.
ComPtr<IKRGColor> ClassicColorToKRGColor(IColor* color);

// Copies a graphics colour into a classic colour (nothing when either is missing): the
// RGB value from the colour's RGB form (the colour itself, or its conversion to colour
// space 1) and the transparency trunc(alpha byte / 100 x 255).
void CopyKRGColorToClassicColor(IKRGColor* from, IColor* to);

// The classic colour of a CIM colour of any model (null for null or an unknown model):
// transparency is the low byte of trunc(alpha / 100 x 255).
ComPtr<IColor> CIMColorToClassicColor(ICIMColor* color);

// A classic simple fill symbol of the CIM colour; null for a null colour or one without a
// classic form.
ComPtr<IFillSymbol> CreateFillSymbolFromCIMColor(ICIMColor* color);

}  // namespace ovra
