// CIELAB colours (D65 white) to and from sRGB channels 0..1: the conversion the classic
// colours and the CIM colour readers share. Channels outside the sRGB gamut are clipped.
#pragma once

#include <algorithm>
#include <cmath>

namespace carto {

// Converts between Lab and gamma-coded sRGB by way of linear RGB and XYZ. The two functions are
// inverses for colours inside the gamut, so their white point, matrices and curve constants must
// change together.
struct LabRgb {
  double r, g, b;  // 0..1
};

inline LabRgb LabToRgb(double l, double a, double b) {
  constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883, kDelta = 6.0 / 29.0;
  // Below kDelta a straight line replaces the cube; both give the same value at kDelta, so the
  // curve has no jump.
  auto inverse = [](double t) { return t > kDelta ? t * t * t : 3 * kDelta * kDelta * (t - 4.0 / 29.0); };
  const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  const double x = kXn * inverse(fx), y = kYn * inverse(fy), z = kZn * inverse(fz);
  auto gamma = [](double v) {
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(std::max(v, 0.0), 1 / 2.4) - 0.055;
    // std::clamp would let a NaN through, so a channel that is not finite becomes 0.
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
  };
  return {gamma(3.2404542 * x - 1.5371385 * y - 0.4985314 * z), gamma(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z),
          gamma(0.0556434 * x - 0.2040259 * y + 1.0572252 * z)};
}

inline void RgbToLab(const LabRgb& c, double* l, double* a, double* b) {
  constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883, kDelta = 6.0 / 29.0;
  auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const double r = linear(c.r), g = linear(c.g), bl = linear(c.b);
  const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * bl, y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * bl,
               z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * bl;
  // For black t is 0, f gives 4/29, and l comes out as 116 * 4/29 - 16 = 0.
  auto f = [](double t) { return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0; };
  const double fx = f(x / kXn), fy = f(y / kYn), fz = f(z / kZn);
  *l = 116 * fy - 16;
  *a = 500 * (fx - fy);
  *b = 200 * (fy - fz);
}

}  // namespace carto
