// Readers of a symbol's layers for the web scene writers: the layer list with its
// colours, the simple 3D line style, stroke colours, colour equality, the circle and
// square tests of vector markers and the patch size of a symbol's swatch.
#pragma once

#include <utility>
#include <vector>

#include <Modelra/CIM.h>
#include <ole/comptr.h>

// How a volumetric line is drawn: a tube, a flat strip lying on the line, or an upright
// wall standing on it (a stroke's "lineStyle3D").
enum ovraCIMSimple3DLineStyle : LONG {
  ovraCIMSimple3DLineStyleTube = 0,
  ovraCIMSimple3DLineStyleStrip = 1,
  ovraCIMSimple3DLineStyleWall = 2,
};

namespace Kesh {

// The enabled layers of a multi-layer symbol, in list order (from the last with
// `lastFirst`; strokes ahead of fills with `strokesFirst`, fills ahead of strokes with
// `fillsFirst`); markers are left out with `noMarkers`. The colour of every listed layer
// that has one (fills as GetFillColor, strokes as GetStrokeColor, with `tints` also
// picture and 3D marker tints) is appended to `colors` when given, in the same order.
// An empty list for a symbol without layers.
ComPtr<IArrayOfCIMSymbolLayer> GetSymbolLayers(ICIMSymbol* symbol, IArrayOfCIMColor* colors, bool strokesFirst,
                                               bool tints, bool noMarkers, bool lastFirst, bool fillsFirst);

// The 3D style of a line symbol: its first enabled stroke's "lineStyle3D" (a tube when
// unset or outside the known styles).
ovraCIMSimple3DLineStyle Get3DLineType(ICIMSymbol* symbol);

// A stroke's colour: a solid stroke's colour, a picture stroke's tint, a gradient
// stroke's first ramp colour; null otherwise.
ComPtr<ICIMColor> GetStrokeColor(ICIMStroke* stroke);

// Whether two colours are the same in RGB with alpha (both null counts as equal).
bool EqualColors(ICIMColor* a, ICIMColor* b);

// Whether a vector marker draws one closed outline that is a circle (a square): its
// single marker graphic's geometry, curves followed. False for other markers.
bool IsMarkerCircular(ICIMMarker* marker);
bool IsMarkerSquare(ICIMMarker* marker);

// The outlines of a marker graphic's geometry JSON with curves walked into points, and
// whether they are rings; false for JSON that is no such geometry.
bool ReadMarkerOutlines(const std::wstring& geometry, std::vector<std::vector<std::pair<double, double>>>* outlines,
                        bool* closed);

// The pixel size of a point symbol's swatch at 96 dpi (its markers' box, rounded up,
// 1 to 256 pixels); other symbols and symbols without markers leave the sizes.
HRESULT QueryPatchSize(ICIMSymbolReference* reference, LONG* width, LONG* height);

}  // namespace Kesh
