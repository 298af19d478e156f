/*
 * Turns a centre point, a scale and a pixel rectangle into a map envelope. Pixels become inches
 * through the dpi, inches become meters on the ground, and meters become units of the spatial
 * reference. The output is set after the envelope has taken its coordinates, so a failure past the
 * pointer checks leaves it null.
 */
#include <cmath>

#include <ogr_spatialref.h>

#include <Formix/ClassIds.h>
#include <Formix/ErrorReport.h>
#include <Formix/OgrBridge.h>
#include <Qzbase/ClassRegistry.h>

#include "Rendix/MapServiceHelpers.h"

namespace MapServiceHelpers {
namespace {

HRESULT Refuse(const wchar_t* message) {
  return formix::ReportError(E_INVALIDARG, IID_IEnvelope, message, L"Rendix");
}

}  // namespace

HRESULT GetCenterAndScaleExtent(IPoint* center, double scale, long left, long top, long right, long bottom,
                                double dpi, ISpatialReference* sr, IEnvelope** extent) {
  if (!center || !extent) return E_POINTER;
  *extent = nullptr;
  // Widened to double before subtracting, so edges near the limits of long cannot overflow.
  const double width = static_cast<double>(right) - left, height = static_cast<double>(bottom) - top;
  // The negated comparisons also refuse NaN, which a test such as scale <= 0 would let through.
  if (!(width > 0) || !(height > 0) || !(scale > 0) || !std::isfinite(scale) || !(dpi > 0) || !std::isfinite(dpi))
    return Refuse(L"A scale extent needs a positive scale, resolution and image size.");
  VARIANT_BOOL empty = VARIANT_TRUE;
  double x = 0, y = 0;
  if (FAILED(center->get_IsEmpty(&empty)) || empty != VARIANT_FALSE || FAILED(center->QueryCoords(&x, &y)) ||
      !std::isfinite(x) || !std::isfinite(y))
    return Refuse(L"A scale extent needs a centre point.");
  ComPtr<ISpatialReference> reference(sr);
  if (!reference) center->get_SpatialReference(&reference);
  const OGRSpatialReference* ogr = reference ? formix::GetOgrSpatialReference(reference) : nullptr;
  // Meters stay the fallback without a usable reference. With a radius of 6378137, one degree is
  // 6378137 × π / 180, about 111319.49 meters.
  double metersPerUnit = 1.0;
  if (ogr && ogr->IsGeographic())
    metersPerUnit = ogr->GetSemiMajor() * M_PI / 180.0;
  else if (ogr && ogr->IsProjected())
    metersPerUnit = ogr->GetLinearUnits();
  // The ground the image's width covers at that scale, in the reference's units.
  const double groundWidth = scale * (width / dpi * 0.0254) / metersPerUnit;
  // For 800 by 600 pixels at 96 dpi and 1:10000 in meters, the width is about 2116.67 and the
  // height 1587.5.
  const double groundHeight = groundWidth * height / width;
  if (!std::isfinite(groundWidth) || !(metersPerUnit > 0))
    return Refuse(L"The scale extent cannot be measured in this spatial reference.");
  ComPtr<IEnvelope> envelope;
  HRESULT hr = QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, envelope.OutVoid());
  if (FAILED(hr) || !envelope) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr = envelope->PutCoords(x - groundWidth / 2, y - groundHeight / 2, x + groundWidth / 2,
                                      y + groundHeight / 2)))
    return hr;
  if (reference) envelope->putref_SpatialReference(reference);
  *extent = envelope.Detach();
  return S_OK;
}

}  // namespace MapServiceHelpers
