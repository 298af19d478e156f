/*
 * Computes a map's scale denominator as the ground width in metres over the width of its pixels in
 * metres.
 */
#include "Servimo/ScaleUtil.h"

#include <cmath>

#include <Formix/OgrBridge.h>

namespace ScaleUtil {

double ComputeScale(const WKSEnvelope& extent, long pixelWidth, ISpatialReference* reference, double dpi) {
  const double width = extent.XMax - extent.XMin;
  // Written as negated comparisons so that NaN also answers 0, meaning no scale.
  if (!(width > 0.0) || pixelWidth < 1 || !(dpi > 0.0)) return 0.0;
  double metersPerUnit = 1.0;
  if (const OGRSpatialReference* sr = reference ? formix::GetOgrSpatialReference(reference) : nullptr)
    metersPerUnit = sr->IsGeographic() ? sr->GetSemiMajor() * M_PI / 180.0 : sr->GetLinearUnits();
  // For example, 1000 m over 96 pixels at 96 dpi is one inch, so 1000 / 0.0254 gives about 39370.
  const double inches = pixelWidth / dpi;
  return width * metersPerUnit / (inches * 0.0254);
}

}  // namespace ScaleUtil
