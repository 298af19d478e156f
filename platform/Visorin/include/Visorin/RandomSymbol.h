// A plain classic symbol for a geometry type, for layers and symbols that bring none.
#pragma once

#include <Carto/Colors.h>

// Geometry types: 1 point and 2 multipoint give a simple marker, 3 polyline and 13 line a
// simple line, any other type a simple fill. The symbol's colour is `color` itself when
// given, else a colour of a fixed palette chosen by the geometry type, so one type and one
// colour always give the same symbol. `symbol` gets the new symbol with one reference.
// E_POINTER without `symbol`; E_FAIL when a symbol or colour class cannot be created.
HRESULT CreateRandomSymbol(LONG geometryType, IUnknown** symbol, IColor* color);
