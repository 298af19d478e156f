/*
 * Converts between map coordinates and the pixels of a turned image, using one resolution, taken
 * from the width, for both axes.
 */
#include "ViewTransform.h"

#include <cmath>

namespace servimo {

ViewTransform::ViewTransform(const WKSEnvelope& extent, int width, int height, double rotation)
    : extent_(extent),
      resolution_(width > 0 ? (extent.XMax - extent.XMin) / width : 0.0),
      cx_(width / 2.0),
      cy_(height / 2.0),
      cos_(std::cos(rotation * M_PI / 180.0)),
      sin_(std::sin(rotation * M_PI / 180.0)) {}

// The drawing turns the image's pixels by -rotation about the centre (y pointing down).
void ViewTransform::ToPixel(double x, double y, double* px, double* py) const {
  // With an extent of 0..100 by 0..50 on 200 x 100 pixels turned by 90, (75, 25) gives ux 50 and
  // uy 0, so it lands at (100, 0), straight above the centre.
  const double ux = (x - extent_.XMin) / resolution_ - cx_, uy = (extent_.YMax - y) / resolution_ - cy_;
  *px = cx_ + ux * cos_ + uy * sin_;
  *py = cy_ - ux * sin_ + uy * cos_;
}

void ViewTransform::ToMap(double px, double py, double* x, double* y) const {
  const double dx = px - cx_, dy = py - cy_;
  // The sine terms change sign against ToPixel, which undoes its turn.
  const double ux = cx_ + dx * cos_ - dy * sin_, uy = cy_ + dx * sin_ + dy * cos_;
  *x = extent_.XMin + ux * resolution_;
  *y = extent_.YMax - uy * resolution_;
}

}  // namespace servimo
