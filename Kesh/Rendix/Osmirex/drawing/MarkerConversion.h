// Single-layer CIM point symbols to classic simple and picture markers.
#pragma once

#include <Carto/ClassicSymbols.h>
#include <Modelra/CIM.h>

namespace ovra {

// A simple circle or square marker, possibly outlined, from a point symbol whose only
// layer is a vector marker of one graphic (a solid fill and at most one solid stroke) or
// of two equal graphics (a polygon and a line symbol). 0 and the marker; 1 with nothing
// written when the symbol is not of that shape; a creation's failure.
HRESULT ConvertVectorMarkerToSimpleMarker(ICIMSymbol* symbol, ISimpleMarkerSymbol** marker);

// A classic picture marker from a point symbol whose only layer is a picture marker with
// a source; null otherwise (or when it cannot be created).
ComPtr<IPictureMarkerSymbol> ConvertCIMPictureMarkerToClassic(ICIMSymbol* symbol);

}  // namespace ovra
