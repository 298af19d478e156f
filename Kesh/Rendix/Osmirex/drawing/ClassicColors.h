// CIM colours to classic colours: one CIM colour of any model to a classic RGB colour,
// the colour that stands for a fill layer, the colour of a stroke, and the placeholder
// colour given to symbols that have none.
#pragma once

#include <Carto/Colors.h>
#include <Modelra/CIM.h>

namespace ovra {

// A classic RGB colour with its transparency (the low byte of trunc(alpha / 100 x 255)).
// E_INVALIDARG for a null colour or one without values; S_OK with nothing written for a
// colour that has no RGB form; the failure of creating a classic colour.
HRESULT ConvertCIMColorToClassic(ICIMColor* color, IColor** result);

// The colour of a solid, water, hatch or gradient fill layer (null for anything else);
// `width`, when given, receives a hatch fill's line width. Always S_OK.
HRESULT QueryCIMSymbolColors(ICIMSymbolLayer* layer, IColor** color, double* width = nullptr);

// The colour of a stroke: a solid stroke's colour; for a stroke with a colour-substitution
// list of exactly two pairs, the second colour of the first pair; otherwise null.
ComPtr<IColor> QueryStrokeColor(ICIMStroke* stroke);

// A new classic RGB colour with its null-colour flag set: it draws nothing.
HRESULT CreatePlaceholderColor(IColor** result);

}  // namespace ovra
