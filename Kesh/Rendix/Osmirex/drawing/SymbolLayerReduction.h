// Multi-layer CIM line and polygon symbols reduced to the few values a classic simple
// symbol carries, and the small readers the reduction is built from.
#pragma once

#include <Carto/ClassicSymbols.h>
#include <Modelra/CIM.h>

namespace ovra {

// Walks the layers once, in two groups by the layers' overprint flag (unreadable counts as
// set), and picks one colour, one outline and a width (polylines, geometry 3 or 13) or a
// hatch style (polygons, 4). E_POINTER without `color`, E_FAIL without a list, the failure
// of creating a classic line; other geometry types write nothing.
HRESULT ReduceCIMSymbolLayers(IArrayOfCIMSymbolLayer* layers, LONG geometryType, IColor** color,
                              ISimpleLineSymbol** outline, double* width, LONG* hatchStyle);

// A stroke's colour (always written, null when none) and width (when there is a stroke).
HRESULT GetCIMStrokeColorAndWidth(ICIMStroke* stroke, IColor** color, double* width);

// A marker's size and the colour it draws with: the fill colour of a vector marker's first
// graphic, the glyph fill colour of a character marker, none for other markers.
HRESULT GetMarkerStrokeColorAndSize(ICIMMarker* marker, IColor** color, double* size = nullptr);

// The fill and outline colours of a marker graphic's symbol; `width` holds the width of
// the last stroke seen (the caller passes 0). A 0.1-wide stroke turns the outline colour
// into the fill colour.
HRESULT GetMarkerGraphicColors(ICIMSymbol* symbol, IColor** fill, IColor** outline, double* width);

// True when the line draws nothing: null, null style, zero width, no or a null colour.
bool IsEmptyLineSymbol(ISimpleLineSymbol* line);

}  // namespace ovra
