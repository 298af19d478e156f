// Scene view readers: the web scene camera, the ground surface with its elevation sources, and the
// lighting of the scene's environment.
#pragma once

#include <Formix/SpatialReference.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <ole/comptr.h>

namespace ovra {

class JSONWebConverter;

// A web camera ("position" with "x", "y", "z" and an optional "spatialReference", "heading", "tilt")
// as a CIM camera; null without a position or with a missing or non-finite coordinate. A position in
// another spatial reference than `sceneSpatialReference` is projected in X and Y. Heading h gives
// 360 - h from 180 on, else -h; no heading gives 0. Tilt t gives t - 90.
ComPtr<ICIMCamera> ReadSceneCamera(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& camera,
                                   ISpatialReference* sceneSpatialReference);

// The ground surface of `map` from the web "layers" (or "elevationLayers") array and the colour
// array ([r, g, b, alpha] as the caller made it). Nothing without `map` or without the array; an
// empty array still makes the surface. Layers are walked last to first: "path" ("file:" below the
// converter's base URI, a ".tpk" file) or "url" (a service). E_FAIL when the surface cannot be made.
HRESULT ReadSceneGround(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONArr& layers,
                        const Kesh::JSONWrapper::JSONArr& color, ICIMRepository* repository, ICIMMapDefinition* map);

// The scene's illumination from its environment ("lighting" with "datetime" and "directShadows",
// "starsEnabled"); null for an empty environment.
ComPtr<ICIMIllumination> ReadSceneLighting(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& environment);

}  // namespace ovra
