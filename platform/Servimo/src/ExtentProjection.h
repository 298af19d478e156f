// Boxes taken from one spatial reference into another along their curved edges.
#pragma once

#include <ogr_spatialref.h>

#include <vector>

#include <Servimo/MEMap.h>
#include <Servimo/WKSEnvelope.h>

namespace servimo {

// The box in `target` that holds `box` of `source`: its edges densified and projected, so
// that edges curved by the projection are held too. A box crossing the antimeridian of a
// geographic target spans all longitudes. False when it cannot be projected.
bool ProjectBox(const OGRSpatialReference& source, const OGRSpatialReference& target, const WKSEnvelope& box,
                WKSEnvelope* out);

// The extents of `layers` joined in `target` (each projected there first; the first
// layer's reference when `target` is null). A layer whose extent cannot be projected is
// left out. S_FALSE and null when no layer has an extent.
HRESULT JoinExtents(const std::vector<ComPtr<IMELayer>>& layers, ISpatialReference* target, IEnvelope** out);

}  // namespace servimo
