// Colour ramps of the graphics library and the colours sampled from them.
#pragma once

#include <cstdint>
#include <vector>

#include "Krgapi/KRGColor.h"

namespace KRG {

// A ramp of colours drawn at random between two HSV bounds (hue in degrees 0-360,
// saturation and value in percent), the same colours for the same seed.
struct ColorRamp {
  double minHue = 0, maxHue = 360;
  double minSaturation = 0, maxSaturation = 100;
  double minValue = 0, maxValue = 100;
  double alphaPercent = 100;
  uint32_t seed = 0;
};

// `count` colours of the ramp, in RGB. Resize mode 0 gives exactly `count` colours; a
// colour space other than null (RGB) is not known. Empty for a count below 1, another
// resize mode or another colour space.
std::vector<RGBA> CreateColorArray(const ColorRamp& ramp, long count, int resizeMode, const void* colorSpace);

}  // namespace KRG
