// Readers of CIM symbols: the colour, size, rotation and offsets a symbol draws with, the
// marker-stroke test, deep copies and colour-space conversion, and the default marker.
#pragma once

#include <Modelra/CIM.h>
#include <Krgapi/KRGColor.h>

namespace Kesh {

// The colour that stands for a symbol (null when it has none), from its enabled layers
// in list order, looking into symbol layers' own symbols (vector marker graphics,
// character marker glyph fills, hatch lines):
//   outline    strokes are preferred over fills (else fills over strokes);
//   tints      tint colours of picture and 3D markers, picture fills and strokes count;
//   noMarkers  marker layers are not looked into;
//   lastFirst  the layers are visited from the last to the first.
ComPtr<ICIMColor> GetSymbolColor(ICIMSymbol* symbol, bool outline, bool tints, bool noMarkers, bool lastFirst);

// The size of a symbol in points: the largest marker size of a point symbol, the widest
// stroke of a line or polygon symbol (with `withMarkers`, also its markers' sizes);
// 0 without such layers. Disabled layers and non-finite values do not count.
double GetSymbolSize(ICIMSymbol* symbol, bool withMarkers);

// The widest enabled stroke layer of a symbol of any kind, in points; 0 without one.
double GetStrokeSize(ICIMSymbol* symbol);

// Gives the symbol the size `size` (points, as GetSymbolSize measures it with
// `withMarkers`): the measured marker sizes and stroke widths are scaled together.
// E_INVALIDARG for a size that is negative or not finite; S_FALSE for a symbol without a
// size to scale.
HRESULT ApplySymbolSize(ICIMSymbol* symbol, bool withMarkers, double size);

// Gives the symbol the colour `color` (the colour GetSymbolColor reads with the same flags):
// the solid and water fills of its enabled layers and of their own symbols (vector marker
// graphics, character marker glyphs), or with `outline` its solid strokes; a symbol without
// a layer of that kind gets it on the other kind. With `tints`, picture and 3D marker tints
// take it too. E_POINTER without a symbol or colour; S_FALSE when no layer took it.
HRESULT ApplySymbolColor(ICIMSymbol* symbol, ICIMColor* color, bool outline, bool tints);

// The angle of a point symbol in degrees (0 for other symbols).
double GetSymbolRotation(ICIMSymbol* symbol);

// The offset of a point symbol's first enabled marker layer (0, 0 when it has none).
HRESULT QuerySymbolOuterOffset(ICIMSymbol* symbol, double* x, double* y);

// A marker's offset turned with the marker's rotation (counter-clockwise unless it
// rotates clockwise).
HRESULT QueryMarkerEffectiveOffset(ICIMMarker* marker, double* x, double* y);

// True for the marker layers that are repeated along a line or outline: vector and
// character markers.
bool IsMarkerStroke(ICIMMarker* marker);

// A deep copy of a CIM object (through its copy interface), handed out as `iid`.
HRESULT XMLClone(IUnknown* source, REFIID iid, void** copy);

// `color` in colour space `space` (only 1, RGB, is known): a new CIM RGB colour with the
// same alpha. `fromProfile` and `toProfile` name colour profiles; only null is accepted.
HRESULT ConvertCIMColor2ColorSpaceType(LONG space, ICIMColor* color, ICIMColor** converted, const wchar_t* fromProfile,
                                       const wchar_t* toProfile);

// A vector marker drawing a circle (a square with `square`) of `size` points (the
// default 6 for a negative size) filled with `color`, outlined with `outlineColor`
// `outlineWidth` points wide when given, turned by `rotation` degrees.
ComPtr<ICIMVectorMarker> CreateSimpleMarker(ICIMColor* color, double size, ICIMColor* outlineColor,
                                            double outlineWidth, bool square, double rotation);

}  // namespace Kesh
