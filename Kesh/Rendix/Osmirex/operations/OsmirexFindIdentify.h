// Find and identify through the map engine: the request's map applied to the engine (or
// a view of its own), the layers to search, and for identify the search shape grown by
// the tolerance.
#pragma once

#include <Formix/Geometry.h>
#include <Servimo/EngineRecords.h>

class DynamicMapService;

namespace ovra {

// The shape identify searches with. A point becomes the box of `tolerance` pixels of the
// image about it on every side, in the point's spatial reference (`mapReference`, the
// request's, when the point has none or an undefined one). Any other shape is searched as
// given; one without a spatial reference (or with an undefined one) is given
// `mapReference`.
HRESULT IdentifySearchShape(const DynamicMapService& engine, const MapDescription& mapRecord,
                            const _ImageDescriptionDef& imageRecord, IGeometry* shape, long tolerance,
                            ISpatialReference* mapReference, IGeometry** searchShape);

}  // namespace ovra
