// Web scene slides from the map's bookmarks.
#pragma once

#include <string>
#include <vector>

#include <Formix/SpatialReference.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// One slide per usable bookmark of `map` ("slide_<position>", title, thumbnail, a copy of `baseMap`,
// viewpoint, visible layers, lighting); `extraSlideLayerIds` follow the map's visible layers in every slide.
// Bookmarks are cloned, the map is never changed. An empty array without a map or bookmarks.
Kesh::JSONWrapper::JSONArr WriteSlides(JSONWebConverter& converter, ICIMMapDefinition* map,
                                       ISpatialReference* targetSpatialReference, IUnknown* mapResolver,
                                       IArrayOfCIMDefinition* documentDefinitions,
                                       const Kesh::JSONWrapper::JSONObj& baseMap,
                                       std::vector<std::wstring> extraSlideLayerIds);

// Brings the bookmark's location (and camera) into `targetSpatialReference`; a location with NaN
// coordinates is removed, and a bookmark with only a location gets a camera looking straight down on its
// middle. Nothing when either argument is null or the bookmark has no location.
void PrepareSlideBookmark(JSONWebConverter& converter, ICIMBookmark* bookmark,
                          ISpatialReference* targetSpatialReference);

}  // namespace ovra
