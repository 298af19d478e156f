/*
 * Makes a list of random colours within a ramp's hue, saturation and value bounds, repeatable from
 * its seed. Each colour is drawn in HSV by CreateColorArray and converted to 8-bit RGBA by
 * FromHSV.
 */
#include "Krgapi/KRGColorRamp.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace KRG {

namespace {

uint8_t Byte(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }

// Example: hue 210, saturation 100, value 100, alpha 50 gives c = 1, x = 0.5, m = 0 and sector 3,
// so the result is 0, 128, 255 with alpha 128.
RGBA FromHSV(double hue, double saturation, double value, double alphaPercent) {
  hue = std::fmod(hue, 360.0);
  if (hue < 0) hue += 360.0;
  const double s = std::clamp(saturation, 0.0, 100.0) / 100.0, v = std::clamp(value, 0.0, 100.0) / 100.0;
  const double c = v * s, x = c * (1 - std::fabs(std::fmod(hue / 60.0, 2.0) - 1)), m = v - c;
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(hue / 60.0)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    // Sector 5, and also 6: a tiny negative hue plus 360 can round to exactly 360, where x is 0
    // and the result is still red.
    default: r = c, b = x;
  }
  return RGBA{Byte((r + m) * 255), Byte((g + m) * 255), Byte((b + m) * 255),
              Byte(std::clamp(alphaPercent, 0.0, 100.0) / 100.0 * 255.0)};
}

}  // namespace

std::vector<RGBA> CreateColorArray(const ColorRamp& ramp, long count, int resizeMode, const void* colorSpace) {
  std::vector<RGBA> colors;
  // Unsupported arguments give an empty list, not an error.
  if (count < 1 || resizeMode != 0 || colorSpace) return colors;
  const double bounds[] = {ramp.minHue, ramp.maxHue, ramp.minSaturation, ramp.maxSaturation,
                           ramp.minValue, ramp.maxValue, ramp.alphaPercent};
  for (double bound : bounds)
    if (!std::isfinite(bound)) return colors;
  // The engine's own sequence, so that a seed gives the same colours everywhere.
  std::mt19937 random(ramp.seed);
  auto between = [&](double low, double high) {
    // Reversed bounds are swapped, not wrapped: 300 to 60 covers 60 to 300. The divisor is the
    // generator's largest output, so both ends can be reached.
    return std::min(low, high) + std::fabs(high - low) * (static_cast<double>(random()) / 4294967295.0);
  };
  colors.reserve(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) {
    // Three draws per colour in this fixed order, even when two bounds are equal. Reordering them,
    // or moving them into one call's arguments, could change the colours of a seed.
    const double hue = between(ramp.minHue, ramp.maxHue);
    const double saturation = between(ramp.minSaturation, ramp.maxSaturation);
    const double value = between(ramp.minValue, ramp.maxValue);
    colors.push_back(FromHSV(hue, saturation, value, ramp.alphaPercent));
  }
  return colors;
}

}  // namespace KRG
