// The "spatialFilter" parameter of export, identify and find: the features each layer
// shows are limited to those in a spatial relation with a geometry.
#pragma once

#include <memory>

#include <Formix/JSONConverterGeometry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/RESTSupport.h>
#include <Servimo/EngineRecords.h>

#include "rest/Clipping.h"
#include "rest/LayerDescriptionMap.h"

class CXMapView;

namespace ovra {

struct ServiceInstance;

// Sets the filter geometry and relation on the map description and on every layer's
// description (the view's dynamic layers when a view is given, else every layer of the
// map through `layerDescriptions`). A 400 naming `operationName` for a bad parameter,
// nothing changed then. None on success.
std::unique_ptr<RESTSupport::RESTError> ParseSpatialFilter(IJSONObject* input, CXMapView* view,
                                                           const DynamicIdMap& dynamicIds,
                                                           IJSONConverterGeometry* converter,
                                                           ServiceInstance* instance, const wchar_t* operationName,
                                                           MapDescription& mapDescription,
                                                           LayerDescriptionMap& layerDescriptions);

}  // namespace ovra
