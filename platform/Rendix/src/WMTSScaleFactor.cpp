// The factor from a resolution in map units per pixel to a scale denominator at a dpi.
#include <cmath>

#include <Formix/SpatialReference.h>

#include "Rendix/MapServiceHelpers.h"

namespace MapServiceHelpers {

HRESULT ResolutionToScaleFactorForWMTS(ISpatialReference* sr, double dpi, bool spheroid, double* factor) {
  if (!factor) return E_POINTER;
  *factor = 0.0;
  if (!sr || !std::isfinite(dpi) || dpi <= 0.0) return E_INVALIDARG;
  LONG kind = formix::kSpatialReferenceUnknown;
  BString name;
  double perUnit = 0.0;
  if (FAILED(sr->get_Kind(&kind)) || FAILED(sr->get_Unit(name.Out(), &perUnit)) || !std::isfinite(perUnit) ||
      perUnit <= 0.0)
    return E_INVALIDARG;
  double metersPerUnit = perUnit;
  if (kind == formix::kSpatialReferenceGeographic) {
    // An angle is measured along the equator: of the datum's spheroid, or of the sphere of
    // 6378137 meters that tile matrix sets use.
    double semiMajor = 6378137.0, flattening = 0.0;
    if (spheroid && (FAILED(sr->GetSpheroid(&semiMajor, &flattening)) || !(semiMajor > 0.0))) return E_INVALIDARG;
    metersPerUnit = perUnit * semiMajor;
  } else if (kind != formix::kSpatialReferenceProjected) {
    return E_INVALIDARG;
  }
  *factor = metersPerUnit * dpi / 0.0254;
  return S_OK;
}

}  // namespace MapServiceHelpers
