// Map coordinates to pixels of an image and back, for an extent drawn turned about the
// image's centre.
#pragma once

#include <Servimo/WKSEnvelope.h>

namespace servimo {

class ViewTransform {
 public:
  // `extent` fills the unturned image of `width` x `height` pixels; `rotation` in degrees,
  // counter-clockwise.
  ViewTransform(const WKSEnvelope& extent, int width, int height, double rotation);
  void ToPixel(double x, double y, double* px, double* py) const;
  void ToMap(double px, double py, double* x, double* y) const;

 private:
  WKSEnvelope extent_;
  double resolution_, cx_, cy_, cos_, sin_;
};

}  // namespace servimo
