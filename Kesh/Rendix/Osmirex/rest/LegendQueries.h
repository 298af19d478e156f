// The legend of a list of layers under a map description (queryLegends), and the scale
// of a map description that leaves it open, measured from its extent's corners.
#pragma once

#include <functional>

#include <Carto/LegendInfo.h>
#include <Carto/RequestDescriptions.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/EngineRecords.h>

#include "rest/DynamicLayerSources.h"

namespace ovra {

class Osmirex;

struct WKSCorner {
  double x = 0.0;
  double y = 0.0;
};

// What a corner distance is measured in: the map description's spatial reference.
struct CornerDistanceContext {
  ComPtr<ISpatialReference> spatialReference;
};

// The distance in meters between two positions in the context's spatial reference: on its
// ellipsoid for a geographic one, else planar in its linear unit turned into meters.
double MeasureCornerDistance(const CornerDistanceContext& context, const WKSCorner& from, const WKSCorner& to);

// The scale of an image of `width` x `height` pixels at `dpi` showing `extent`: the mean
// of the ground distance per image distance along both diagonals, the top and bottom
// edges and the left and right edges (k = dpi / 0.0254 pixels per meter). 0 without a
// positive image size.
double AverageCornerScale(const WKSEnvelope& extent, long width, long height, double dpi,
                          const std::function<double(const WKSCorner&, const WKSCorner&)>& distance);

// Widens the extent about its centre to the image's aspect ratio (nothing without a
// positive image size and a non-empty extent).
void ExpandToImageAspect(WKSEnvelope& extent, long width, long height);

// The legend infos of the layers `layerIds` names (every layer of the map, in its nested
// order, when null or empty) drawn under `mapDescription` (its scale included) with
// `legendPatch` and `imageType`, each limited to what `extent` (the map's spatial
// reference) shows of it, or the map description's clip shape for a layer it clips, and to
// its description's spatial filter; `transform` is the scale transform (six doubles).
// 400 "Invalid input." without an instance of `mapName`, its engine or the map's layer
// enumeration.
RESTErrorPtr CreateRESTLegendInfos(Osmirex* service, const wchar_t* mapName, ILongArray* layerIds,
                                   ILegendPatch* legendPatch, IImageType* imageType,
                                   const MapDescription& mapDescription, IEnvelope* extent, const double* transform,
                                   VARIANT_BOOL visibleOnly, ComPtr<IMapServerLegendInfos>& legends);

}  // namespace ovra
