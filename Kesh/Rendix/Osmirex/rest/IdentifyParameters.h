// The map view that identify and find search in, described by the request as if it had
// been drawn: spatial reference, extent, image size and resolution, time, visible layers,
// layer options, datum transformations, clipping and spatial filter.
#pragma once

#include <memory>

#include <Formix/SpatialReference.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/RESTSupport.h>
#include <Servimo/CXMapView.h>
#include <Servimo/EngineRecords.h>

#include "rest/Clipping.h"

namespace ovra {

class Osmirex;
struct ServiceInstance;

using SearchRequestError = std::unique_ptr<RESTSupport::RESTError>;

// Fills the descriptions from the identify request and applies the layer descriptions to
// the engine. `useMapReference`: the identify geometry has no (or an undefined) spatial
// reference, so the map's stands in for a missing "sr". A 400 on a bad parameter.
SearchRequestError ParseIdentifyMapDescriptions(Osmirex* context, ServiceInstance* instance, IJSONObject* input,
                                                ISpatialReference* mapReference, MapDescription& mapDescription,
                                                _ImageDescriptionDef& imageDescription, DynamicIdMap& dynamicIds,
                                                std::unique_ptr<CXMapView>& view, bool useMapReference);

// The same for find: no extent, time or image parameters (the image is 400 x 400 at 96
// dpi); "layers" shows the listed layers and their ancestors.
SearchRequestError ParseFindMapDescriptions(Osmirex* context, ServiceInstance* instance, IJSONObject* input,
                                            ISpatialReference* mapReference, MapDescription& mapDescription,
                                            _ImageDescriptionDef& imageDescription, DynamicIdMap& dynamicIds,
                                            std::unique_ptr<CXMapView>& view);

// "imageDisplay" ("width,height[,dpi]") into the image description, fitted into the
// maxima. 400 "Error processing 'imageDisplay' for identify operation." when a side is
// below 1 (before or after the fit), 400 "Invalid argument 'dpi'." for a dpi of 0 or less.
SearchRequestError ParseIdentifyImageDisplay(const wchar_t* text, long maxWidth, long maxHeight,
                                             _ImageDescriptionDef& imageDescription);

// The first `count` comma-separated items of `text` as finite numbers ("." decimal
// separator); false with fewer items or an item that is not wholly a finite number.
bool ParseCoordinateList(const wchar_t* text, size_t count, double* values);

}  // namespace ovra
