// Map notes: graphics layers, map notes feature layers and groups of them written as the
// "featureCollection" of a web map notes layer, one feature layer per kind of graphic.
#pragma once

#include <string>
#include <vector>

#include <Formix/Geometry.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// The "featureCollection" object of a map notes layer: "layers" and, for graphics, feature and group
// layers, "showLegend". Another kind of layer leaves "layers" empty.
Kesh::JSONWrapper::JSONObj WriteMapNotesFeatureCollection(JSONWebConverter& converter, ICIMLayerDefinition* layer,
                                                          IUnknown* mapResolver);

// One map notes feature layer with its feature class; no object for a null layer.
Kesh::JSONWrapper::JSONObj WriteMapNotesFeatureLayer(JSONWebConverter& converter, ICIMFeatureLayerDefinition* layer,
                                                     IUnknown* mapResolver);

// One layer of graphic elements (all of one bucket): definition, fields, features, extent and
// "nextObjectId". `precision` is the decimals of the geometries written, carried from layer to layer.
Kesh::JSONWrapper::JSONObj WriteMapNotesGraphicsLayer(JSONWebConverter& converter,
                                                      const std::vector<ComPtr<ICIMElement>>& elements,
                                                      LONG& precision);

// One feature of `element` with OBJECTID `index`; an empty object for an element without geometry.
// Writes "geometryType" into `featureSet`; `geometry` and `geometryTypeName` (may be null) receive
// the element's geometry and its type name.
Kesh::JSONWrapper::JSONObj WriteMapNotesFeature(JSONWebConverter& converter, Kesh::JSONWrapper::JSONObj featureSet,
                                                ICIMElement* element, LONG index, LONG& precision,
                                                ComPtr<IGeometry>* geometry, std::wstring* geometryTypeName);

// The five fields of a map notes layer, appended to `fields`.
void WriteMapNotesFields(IJSONArray* fields);

// False for a graphic element whose graphic answers the graphic kind map notes leave out
// ({CA052026-250F-4B0F-88E2-CC14533571C0}); true otherwise.
bool IsMapNotesGraphicElement(ICIMElement* element);

// The decimals that keep a curve of this larger side at a three-hundredth of its size: the number of
// multiplications by 10 that take it above 300 (at most 15); -1 (full precision) when the side is
// not a positive finite number.
LONG MapNotesCurvePrecision(double largerSide);

}  // namespace ovra
