/*
 * Turns a map scale into an extent in map units by going from pixels to paper metres to ground
 * metres, keeping the centre of an existing extent.
 */
#include "MapScale.h"

#include <cmath>

namespace servimo {

HRESULT ExtentAtScale(const WKSEnvelope& around, double scale, double metersPerUnit, const _ImageDescriptionDef& image,
                      WKSEnvelope* extent) {
  if (!extent) return E_POINTER;
  if (image.width < 1 || image.height < 1 || !(image.dpi > 0.0) || !(metersPerUnit > 0.0) || !(scale > 0.0))
    return E_INVALIDARG;
  const double width = scale * (image.width / image.dpi * 0.0254) / metersPerUnit;
  const double height = width * image.height / image.width;
  const double cx = (around.XMin + around.XMax) / 2, cy = (around.YMin + around.YMax) / 2;
  // An overflowing width or a centre that is not finite is refused before anything is written to
  // `extent`.
  if (!std::isfinite(width) || !std::isfinite(cx) || !std::isfinite(cy)) return E_INVALIDARG;
  *extent = WKSEnvelope{cx - width / 2, cy - height / 2, cx + width / 2, cy + height / 2};
  return S_OK;
}

}  // namespace servimo
