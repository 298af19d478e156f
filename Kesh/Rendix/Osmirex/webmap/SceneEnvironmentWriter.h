// Scene-only members of web and mobile scenes: the environment (lighting, stars, atmosphere, background),
// the ground (elevation layers, navigation constraint, surface colour) and the clipping area.
#pragma once

#include <vector>

#include <Formix/SpatialReference.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// Default lighting date of a scene: 15 March 2015, 12:00 UTC, in epoch milliseconds.
inline constexpr double kDefaultSceneLightingEpochMs = 1426420800000.0;

// The environment of `map`: a null object without a map, an object without members when the map has no
// lighting; `full` adds "starsEnabled", "atmosphereEnabled" and "background" (slides pass false).
Kesh::JSONWrapper::JSONObj WriteSceneEnvironment(JSONWebConverter& converter, ICIMMap* map, bool full);

// "ground" of `webScene`: "layers" (the elevation layers last to first), "navigationConstraint", and from the
// document's elevation surface "transparency" (no basemap layer in the document) and "surfaceColor".
void WriteSceneGround(JSONWebConverter& converter, ICIMMapDocument* document,
                      const Kesh::JSONWrapper::JSONObj& webScene,
                      std::vector<Kesh::JSONWrapper::JSONObj> elevationLayers);

// "clippingArea" ("clip": true and the geometry projected to `targetSpatialReference` when given) when the
// map clips and has a clipping area; "clip" alone when the projection fails.
void WriteClippingArea(JSONWebConverter& converter, ICIMMapDefinition* map,
                       const Kesh::JSONWrapper::JSONObj& scene, ISpatialReference* targetSpatialReference);

// The colour as a web array without alpha and its transparency percentage (alpha 255 when it has three
// components); false when the colour cannot be converted.
bool ConvertSceneColor(JSONWebConverter& converter, ICIMColor* color, Kesh::JSONWrapper::JSONArr* rgb,
                       LONG* transparency);

}  // namespace ovra
