// CIM strokes to classic simple line symbols, and CIM solid and hatch fills to classic
// simple fill symbols.
#pragma once

#include <Carto/ClassicSymbols.h>
#include <Modelra/CIM.h>

namespace ovra {

// The classic line style of a stroke's first geometric effect: a dash effect (kind
// "Dashes", its parameters the dash template) of 2, 4 or 6 entries gives dot or dash, dash
// dot, dash dot dot; no effect gives null (width 0) or solid. S_FALSE with nothing
// written for a null stroke; S_OK and a new simple line symbol; a creation's failure.
HRESULT ConvertCIMStrokeToLineSymbol(ICIMStroke* stroke, ISimpleLineSymbol** line);

// A solid simple fill in the fill layer's colour, outlined by `outline` when given.
HRESULT ConvertCIMFillToSimpleFill(ICIMSymbolLayer* fill, ICIMStroke* outline, ISimpleFillSymbol** result);

// A simple fill whose hatch style comes from the angles of one or two hatch fills, in the
// colour of the first hatch's first line layer.
HRESULT ConvertCIMHatchFillToSimpleFill(ICIMHatchFill* hatch, ICIMStroke* outline, ISimpleFillSymbol** result,
                                        ICIMHatchFill* second = nullptr);

// The classic hatch style of one hatch angle (exact degrees): 0 horizontal (2), 90
// vertical (3), 135 forward diagonal (4), 45 backward diagonal (5), else 0.
LONG HatchStyleOf(double angle);

}  // namespace ovra
