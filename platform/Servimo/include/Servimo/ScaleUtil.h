// Map scales from an extent drawn over a number of pixels.
#pragma once

#include <Servimo/WKSEnvelope.h>

struct ISpatialReference;

namespace ScaleUtil {

// The scale 1:n at which `extent` (in the units of `reference`; meters without one)
// fills `pixelWidth` pixels at `dpi`; a geographic reference measures degrees on the
// equator of its ellipsoid. 0 for an empty extent, no pixels or no resolution.
double ComputeScale(const WKSEnvelope& extent, long pixelWidth, ISpatialReference* reference, double dpi);

}  // namespace ScaleUtil
