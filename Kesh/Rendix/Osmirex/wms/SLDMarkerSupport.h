// Building blocks of the SLD symbol readers: fill layers, one-layer symbols, marker
// graphics, vector markers and grid placements, each null or false when the platform
// cannot make it. Sizes and angles that are not finite are refused; sizes are capped.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <ole/comptr.h>

#include <Modelra/CIM.h>

namespace ovra::sld {

// The largest marker size, halo or grid step an SLD may ask for, in points: a crafted
// document costs no more than the largest image.
inline constexpr double kMaxSymbolSize = 2048.0;

// {"rings":[[[x,y],...,first]]}: one closed ring of the points.
std::wstring RingJson(const std::vector<std::pair<double, double>>& points);
// {"paths":[[[x1,y1],[x2,y2]]]}: one segment.
std::wstring SegmentJson(double x1, double y1, double x2, double y2);

// An enabled solid fill of the colour (null without a colour).
ComPtr<ICIMSymbolLayer> CreateFillLayer(ICIMColor* color);
// A multi-layer symbol of the class holding the one layer (null without a layer).
ComPtr<ICIMSymbol> SymbolOfLayer(REFCLSID symbolClass, ICIMSymbolLayer* layer);
// A multi-layer symbol of the class with an empty layer array, and that array.
ComPtr<ICIMSymbol> CreateLayeredSymbol(REFCLSID symbolClass, ComPtr<IArrayOfCIMSymbolLayer>& layers);
bool AddMarkerGraphic(IArrayOfCIMMarkerGraphic* graphics, const std::wstring& geometry, ICIMSymbol* symbol);
// An enabled vector marker of the size (capped) and rotation with the frame's JSON;
// null for a size or rotation that is not finite.
ComPtr<ICIMVectorMarker> CreateVectorMarker(double size, double rotation, const wchar_t* frame);
// The marker's size (0 when unset).
double MarkerSize(ICIMMarker* marker);
// Puts the marker on a grid whose steps are its size and enables it; false when the size
// is not a usable step.
bool PlaceOnGrid(ICIMMarker* marker);

}  // namespace ovra::sld
