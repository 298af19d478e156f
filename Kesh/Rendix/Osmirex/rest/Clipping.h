// The "clipping" parameter of export, identify and find: a polygon or envelope the map
// is drawn inside, with the layers left out of it.
#pragma once

#include <map>
#include <memory>

#include <Formix/JSONConverterGeometry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/RESTSupport.h>
#include <Servimo/EngineRecords.h>

class CXMapView;

namespace ovra {

class Osmirex;
struct ServiceInstance;

// Engine id of each dynamic layer to the id the request gave it.
using DynamicIdMap = std::map<long, long>;

// Sets the map description's clip geometry and excluded layer keys; a 400 naming
// `operationName` for a bad parameter (the description then unchanged). None on success.
std::unique_ptr<RESTSupport::RESTError> ParseClipping(IJSONObject* input, Osmirex* context, CXMapView* view,
                                                      const DynamicIdMap& dynamicIds, ServiceInstance* instance,
                                                      IJSONConverterGeometry* converter, const wchar_t* operationName,
                                                      MapDescription& mapDescription);

}  // namespace ovra
