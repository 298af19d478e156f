// Colours taken from CIM colour ramps.
#pragma once

#include <vector>

#include <Krgapi/KRGColorRamp.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace Kesh {

// The colour at step `index` of the ramp divided into `count` steps (index 0 is the
// ramp's start, count - 1 its end; `reverse` walks it from the end). Two-colour ramps
// mix their ends in RGB (alpha too), colour lists give their nearest colour, multipart
// ramps share the range between their parts by their weights (missing or non-positive
// weights count as 1). Null for a null ramp, an index outside 0..count-1, or a ramp
// kind that holds no colours here (random ramps).
ComPtr<ICIMColor> GetCIMColorFromCIMColorRamp(ICIMColorRamp* ramp, LONG index, LONG count, bool reverse);

// `count` colours spread evenly along the ramp and their positions (0 to 1). False,
// nothing given, when the ramp gives no colour.
bool GetRampColorsWithPositions(ICIMColorRamp* ramp, std::vector<ComPtr<ICIMColor>>* colors,
                                std::vector<double>* positions, LONG count);

// The ramp through `colors` at ascending `values` (as many as colours, at least one): one
// colour or two make a linear ramp, more one linear part between each pair of stops,
// weighted by the share of the value range it covers. Null when it cannot be made.
ComPtr<ICIMColorRamp> CreateStopsColorRamp(const std::vector<ComPtr<ICIMColor>>& colors,
                                           const std::vector<double>& values);

// A new CIM RGB colour (alpha in percent, 100 opaque); null when it cannot be created.
ComPtr<ICIMColor> CreateRGBColor(double red, double green, double blue, double alphaPercent);

// The graphics library's form of a sampled ramp: a random HSV ramp gives its bounds (the
// hue, saturation and value of its MinH and MaxH colours, when they are HSV colours of three
// values or more; the full range otherwise), the alpha of its MinH colour and its seed.
// E_POINTER for a null out pointer, E_INVALIDARG for a null ramp or a ramp of another kind.
HRESULT ToKRGColorRamp(ICIMColorRamp* ramp, KRG::ColorRamp* out);

// A graphics-library colour as a new CIM RGB colour; null when it cannot be created.
ComPtr<ICIMColor> ToCIMColor(const KRG::RGBA& color);

}  // namespace Kesh
