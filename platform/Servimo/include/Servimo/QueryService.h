// What the engine's queries and legends share with its drawing.
#pragma once

#include <Servimo/CXMapView.h>

namespace QueryService {

// Whether the map description's clip shape clips `layer`: not when `clipExcludedLayers`
// (an IStringArray of layer ids or URIs, may be null) names it or a group holding it.
bool DoesLayerParticipateInClipping(const CXMapView& view, const CXViewLayer& layer, IUnknown* clipExcludedLayers);

}  // namespace QueryService
