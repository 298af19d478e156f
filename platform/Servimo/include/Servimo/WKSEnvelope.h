// Plain envelope of four doubles, as the engine's records carry an extent.
#pragma once

struct WKSEnvelope {
  double XMin = 0.0;
  double YMin = 0.0;
  double XMax = 0.0;
  double YMax = 0.0;
};
