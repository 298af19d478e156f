// Web scene JSON from a CIM map document holding a scene, and the web camera of scene views.
#pragma once

#include <Formix/SpatialReference.h>
#include <Formix/Unit.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace ovra {

class JSONWebConverter;

// Field maps by layer URI from an option's JSON array; entries without "uri" or "fieldMap" are skipped.
void ReadLayerFieldMaps(JSONWebConverter& converter, const VARIANT& maps);

// The body of slot 14: E_POINTER for a null document or out-pointer.
HRESULT ConvertCIMSceneToWebSceneImpl(JSONWebConverter& converter, ICIMMapDocument* document, IUnknown* mapResolver,
                                      IJSONObject** webScene);

// The linear unit of a spatial reference: meters for a geographic one, the projected one's linear unit;
// null for other kinds.
ComPtr<IUnit> GetLinearUnit(ISpatialReference* spatialReference);

// The camera conversion of scene views (initial view and slides): the web camera ("position" with x, y, z
// and "spatialReference", "heading", "tilt") of a CIM camera position given in `source`, projected to
// `target`; empty when either reference is missing, the projection fails or a value is not finite.
Kesh::JSONWrapper::JSONObj ConvertSceneCamera(JSONWebConverter& converter, double x, double y, double z,
                                              double heading, double pitch, ISpatialReference* source,
                                              ISpatialReference* target);

// The initial camera of the map: its camera, else one looking down on the middle of the default extent;
// empty without either.
Kesh::JSONWrapper::JSONObj WriteInitialSceneCamera(JSONWebConverter& converter, ICIMMapDefinition* map,
                                                   ISpatialReference* target);

}  // namespace ovra
