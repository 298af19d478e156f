// The parameters of a map export turned into the engine's map, image and layer
// descriptions; the layer descriptions are applied to the engine (or the request's
// view) at the end of a successful call.
#pragma once

#include <memory>

#include <Qzbase/IJSONObject.h>
#include <Qzbase/RESTSupport.h>
#include <Servimo/CXMapView.h>
#include <Servimo/EngineRecords.h>

#include "rest/LayerDescriptionMap.h"

class DynamicMapService;
struct IMEMap;

namespace ovra {

class Osmirex;
struct ServiceInstance;

// Fills the descriptions from `input` and applies the layer descriptions; `view` receives
// the request's map view when dynamic layers build one. A 400 (or the error of a reader
// it calls) on a bad parameter; none on success.
std::unique_ptr<RESTSupport::RESTError> ParseExportMapDescriptions(Osmirex* context, ServiceInstance* instance,
                                                                   IJSONObject* input, MapDescription& mapDescription,
                                                                   _ImageDescriptionDef& imageDescription,
                                                                   std::unique_ptr<CXMapView>& view, bool forLegends);

// "size" ("width,height") fitted into the maxima keeping its aspect ratio. 400 "Invalid
// 'size'." when either side is below 1 (also absent or not numeric).
std::unique_ptr<RESTSupport::RESTError> ParseExportSize(const wchar_t* sizeText, long maxWidth, long maxHeight,
                                                        _ImageDescriptionDef& image);

// The "layers" parameter ("show:1,2", "hide:", "include:", "exclude:"): visibility into
// the layer descriptions; "show" and "hide" first switch every layer of the engine.
void ParseLayersParameter(DynamicMapService* engine, const LayerInfoMap* layerInfos, const wchar_t* text,
                          LayerDescriptionMap& map);

// "time" ("t" or "start,end" in milliseconds) as the map description's time value in UTC;
// null gives the map's time extent; absent, empty or unreadable text gives none.
void ReadTimeParameter(IJSONObject* input, IMEMap* map, MapDescription& mapDescription);

// "ovraTimeRelationOverlaps" 0 ... "ovraTimeRelationWithin" 3 (any case); -1 otherwise.
long TimeRelationFromKeyword(const wchar_t* keyword);

}  // namespace ovra
