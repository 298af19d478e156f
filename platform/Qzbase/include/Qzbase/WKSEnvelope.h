// Plain envelope of four doubles, as the engine's records carry an extent.
#pragma once

struct WKSEnvelope {
  double XMin = 0.0;
  double YMin = 0.0;
  double XMax = 0.0;
  double YMax = 0.0;

  // Moves the envelope so that its centre is (x, y); width and height stay.
  void CenterAt(double x, double y) {
    const double halfWidth = (XMax - XMin) / 2, halfHeight = (YMax - YMin) / 2;
    XMin = x - halfWidth;
    XMax = x + halfWidth;
    YMin = y - halfHeight;
    YMax = y + halfHeight;
  }
};
