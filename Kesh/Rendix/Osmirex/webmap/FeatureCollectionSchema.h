// A feature collection layer's renderer and the local feature class that receives its features.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Tabulon/FieldChecker.h>
#include <Tabulon/SQLSyntax.h>
#include <Tabulon/Table.h>
#include <Tabulon/Workspace.h>

#include "webmap/FeatureCollectionImportContext.h"

namespace ovra {

class JSONWebConverter;

// Whether the inner layer draws text: the first unique value info's or the first feature's
// symbol is a text symbol ("ovraTS", any case).
bool IsTextSymbolFeatureCollection(const Kesh::JSONWrapper::JSONObj& layer);

// The layer definition's renderer as a CIM renderer; without one a unique value renderer on
// the symbol id field with one empty group. Text layers have no CIM renderer and S_FALSE.
// E_POINTER for an empty layer or a missing out reference; the reader's failure otherwise.
HRESULT CreateFeatureCollectionRenderer(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                                        ISQLSyntax* syntax, LONG geometryType, ComPtr<ICIMRenderer>* renderer,
                                        ComPtr<IUnknown>* classicRenderer);

// Designs and creates the feature class of the inner layer in `workspace`; null when it
// cannot be made (a fields array that does not convert adds its error to the converter).
ComPtr<IFeatureClass> CreateFeatureCollectionFeatureClass(JSONWebConverter& converter,
                                                          const Kesh::JSONWrapper::JSONObj& layer,
                                                          FeatureCollectionImportContext& context, IWorkspace* workspace);

// A fresh GUID name in memory; elsewhere the layer's "name" or the default name of its
// geometry, validated and made unique (N, N_2, N_3, ...). Empty when none can be made.
std::wstring MakeFeatureCollectionTableName(const Kesh::JSONWrapper::JSONObj& layer, IFieldChecker* checker,
                                            IWorkspace* workspace);

// "hasZ" and "hasM" of the layer definition, else of the first feature's geometry.
void ReadFeatureCollectionZM(const Kesh::JSONWrapper::JSONObj& layer, bool* hasZ, bool* hasM);

// The feature set's "spatialReference", else the first feature geometry's; null when none reads.
ComPtr<ISpatialReference> ReadFeatureCollectionSpatialReference(JSONWebConverter& converter,
                                                               const Kesh::JSONWrapper::JSONObj& featureSet);

// Marks the fields the renderer names ("field", "field1".."field3") editable, in place.
void MarkRendererFieldsEditable(const Kesh::JSONWrapper::JSONArr& fields, const Kesh::JSONWrapper::JSONObj& definition);

// The geometry type of a geometry type text, envelopes taken as polygons when `envelopeAsPolygon`.
LONG FeatureCollectionGeometryType(const wchar_t* text, bool envelopeAsPolygon);

// Whether `name` is a shape attribute of the shape field (its name followed by an extension of the
// platform's list, or the extension followed by it in parentheses), ignoring case.
bool IsShapeAttributeName(const std::wstring& name, const std::wstring& shapeField);

}  // namespace ovra
