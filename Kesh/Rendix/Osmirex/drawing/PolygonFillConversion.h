// A CIM polygon symbol to the simplest classic equivalent: one simple fill with one colour
// and one outline.
#pragma once

#include <Carto/FillSymbol.h>
#include <Modelra/CIM.h>

namespace ovra {

// From the first fill and the first stroke of the symbol: a solid fill in the fill's
// colour outlined by the stroke (`hasOutline` tells whether there was a stroke), or, with
// a stroke only, a fully transparent fill outlined by it (`hasOutline` untouched).
// `color` receives a colour of its own (the fill's colour, or the transparent one).
// E_INVALIDARG for a null symbol; otherwise both outputs are written (null when the symbol
// has neither kind of layer); a creation's failure is returned.
HRESULT ConvertCIMPolygonSymbolToFillSymbol(ICIMPolygonSymbol* symbol, VARIANT_BOOL* hasOutline, IColor** color,
                                            ISimpleFillSymbol** fill);

}  // namespace ovra
