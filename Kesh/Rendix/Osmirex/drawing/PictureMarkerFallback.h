// A CIM point symbol that no classic marker can express, drawn into a picture carried by
// a classic picture marker: a PNG swatch (served from a file or kept in the marker) or an
// EMF picture loaded from a temporary file.
#pragma once

#include <Carto/ClassicSymbols.h>
#include <Modelra/CIM.h>
#include <Qzbase/String.h>

namespace ovra {

// `swatch` true: a PNG in `swatchFile` served under `virtualDirectory` (the marker gets
// its URL), or in memory when `virtualDirectory` is empty (the marker gets the bytes).
// `swatch` false: an EMF drawn into a uniquely named file of the temporary folder, loaded
// by the marker and deleted. S_OK with a picture marker in `marker`, or with nothing when
// the symbol measures too small to draw (files are opened only when a picture is drawn);
// the failure of opening or drawing the picture otherwise, nothing written.
HRESULT ConvertPointSymbolToPictureMarker(ICIMSymbolReference* reference, ICIMPointSymbol* symbol, bool swatch,
                                          const String& swatchFile, const String& virtualDirectory, IUnknown** marker);

// Whether the symbol measures a size no picture can be drawn at: not finite or beyond the
// largest image side.
bool PointSymbolTooLargeForPicture(ICIMSymbolReference* reference);

// Pixels of a symbol `points` wide: enlarged by a fifth, cut to whole points, then at 96
// dpi (10 pt gives 16 px, 0.8 pt gives 0).
int SwatchPixelsOf(double points);

}  // namespace ovra
