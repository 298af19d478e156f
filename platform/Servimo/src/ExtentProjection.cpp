/*
 * Projects boxes between spatial references and joins the extents of several layers into one
 * envelope. JoinExtents reads each layer's box, brings it into a common reference and grows a
 * running union. An installed transformation is tried first for that step, and ProjectBox, which
 * works on plain coordinates, is the fallback. A layer that fails on the way is skipped and does
 * not fail the join.
 */
#include "ExtentProjection.h"

#include <algorithm>
#include <cmath>

#include <Formix/ClassIds.h>
#include <Formix/GeoTransformation.h>
#include <Formix/OgrBridge.h>
#include <Qzbase/ClassRegistry.h>

#include "MapDrawer.h"

namespace servimo {
namespace {
constexpr int kDensifyPoints = 21;  // points added along each edge
}  // namespace

// `out` is written on success alone and from a local box, so `box` and `out` may be the same
// object, as they are in JoinExtents.
bool ProjectBox(const OGRSpatialReference& source, const OGRSpatialReference& target, const WKSEnvelope& box,
                WKSEnvelope* out) {
  // The negated comparisons also refuse NaN coordinates, which a plain `XMax < XMin` would let
  // through.
  if (!out || !(box.XMax >= box.XMin) || !(box.YMax >= box.YMin)) return false;
  if (source.IsSame(&target)) {
    *out = box;
    return true;
  }
  std::unique_ptr<OGRCoordinateTransformation> ct = Transformation(source, target);
  WKSEnvelope e{};
  if (!ct || !ct->TransformBounds(box.XMin, box.YMin, box.XMax, box.YMax, &e.XMin, &e.YMin, &e.XMax, &e.YMax,
                                  kDensifyPoints))
    return false;
  if (!std::isfinite(e.XMin) || !std::isfinite(e.YMin) || !std::isfinite(e.XMax) || !std::isfinite(e.YMax)) return false;
  // A box from 170 to -170 degrees comes back with XMin above XMax and is widened to -180 to 180.
  if (e.XMin > e.XMax) {
    // Across the antimeridian: the two pieces' hull is every longitude.
    if (!target.IsGeographic()) return false;
    e.XMin = -180.0, e.XMax = 180.0;
  }
  *out = e;
  return true;
}

HRESULT JoinExtents(const std::vector<ComPtr<IMELayer>>& layers, ISpatialReference* target, IEnvelope** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<ISpatialReference> into(target);
  bool any = false;
  WKSEnvelope joined{};
  for (const auto& layer : layers) {
    ComPtr<IEnvelope> part;
    if (!layer || layer->get_Extent(&part) != S_OK || !part) continue;
    WKSEnvelope e{};
    if (FAILED(part->QueryCoords(&e.XMin, &e.YMin, &e.XMax, &e.YMax))) continue;
    ComPtr<ISpatialReference> own;
    part->get_SpatialReference(&own);
    // Without a target, the first reference found here becomes the target for all later layers.
    if (!into) into = own;
    const OGRSpatialReference* source = formix::GetOgrSpatialReference(own);
    const OGRSpatialReference* wanted = formix::GetOgrSpatialReference(into);
    // A datum transformation the caller put in force is taken as every projection takes it.
    ComPtr<IEnvelope> moved;
    HRESULT installed = S_OK;
    if (source && wanted && SUCCEEDED(part->get_Envelope(&moved)) && moved &&
        formix::ProjectWithInstalledTransformation(moved.get(), into, &installed)) {
      if (FAILED(installed) || FAILED(moved->QueryCoords(&e.XMin, &e.YMin, &e.XMax, &e.YMax))) continue;
    } else if (source && wanted && !ProjectBox(*source, *wanted, e, &e)) {
      continue;
    }
    // The first box seeds the union; joining 10 to 20 with the zeroed start value would give 0 to
    // 20.
    if (!any) joined = e;
    joined = WKSEnvelope{std::min(joined.XMin, e.XMin), std::min(joined.YMin, e.YMin), std::max(joined.XMax, e.XMax),
                         std::max(joined.YMax, e.YMax)};
    any = true;
  }
  if (!any) return S_FALSE;
  ComPtr<IEnvelope> envelope;
  HRESULT hr = QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, envelope.OutVoid());
  if (FAILED(hr) || !envelope) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr = envelope->PutCoords(joined.XMin, joined.YMin, joined.XMax, joined.YMax))) return hr;
  if (into) envelope->putref_SpatialReference(into);
  *out = envelope.Detach();
  return S_OK;
}

}  // namespace servimo
