// The one entry from a CIM symbol reference to a classic symbol for a geometry type:
// recognised shapes go to their converters, the rest to picture and random fallbacks.
#pragma once

#include <Carto/ClassicSymbols.h>
#include <Modelra/CIM.h>
#include <Qzbase/String.h>

namespace ovra {

// Geometry types: 1 point, 2 multipoint, 3 polyline, 4 polygon, 9 multipatch, 13 line; 0
// takes the type from the symbol. S_OK when the symbol kept its look (also without a
// reference, nothing written), S_FALSE when a fallback simplified it, or the failure of
// the picture fallback or the text conversion (nothing written). `symbol` gets the classic
// symbol with one reference. `skipMarkerConversion`: points get the random marker;
// `simpleMarkerFallback`: a point symbol no marker converter takes becomes a plain circle.
HRESULT ConvertCIMSymbolToClassic(LONG geometryType, ICIMSymbolReference* reference, bool swatch,
                                  const String& swatchFile, const String& virtualDirectory, IUnknown** symbol,
                                  bool skipMarkerConversion, bool simpleMarkerFallback);

// True when the symbol, read from its last layer to its first, shows a picture fill: the
// last picture marker decides (by a polygon-fill placement), else any picture fill with a
// source text.
bool IsPictureFillSymbol(ICIMSymbol* symbol);

}  // namespace ovra
