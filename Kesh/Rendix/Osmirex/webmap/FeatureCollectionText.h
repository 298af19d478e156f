// Text (annotation) layers of feature collections: their annotation feature class and features.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Tabulon/AnnotationClass.h>
#include <Tabulon/Workspace.h>

#include "webmap/FeatureCollectionImportContext.h"

namespace ovra {

class JSONWebConverter;

// A classic text symbol as the symbol of an annotation text: font family, size and colour.
// E_INVALIDARG for no symbol or one that is no text symbol.
HRESULT AnnotationTextOfSymbol(IUnknown* symbol, tabulon::AnnotationText* text);

// The annotation feature class `name` of a text layer: its symbols (the renderer's text
// symbols, the first one the default) go into the context, the layer's JSON fields join the
// annotation fields, and the class keeps `referenceScale` with the unit code of its spatial
// reference. E_POINTER for an empty JSON, a missing workspace or out reference; a
// fields array that does not convert adds its error to the converter.
HRESULT CreateTextFeatureClass(JSONWebConverter& converter, const wchar_t* name, const Kesh::JSONWrapper::JSONObj& layer,
                               FeatureCollectionImportContext& context, IWorkspace* workspace, double referenceScale,
                               ComPtr<IFeatureClass>* featureClass);

// Fills an annotation feature from feature JSON: attributes ("TEXT" into "TextString",
// "TYPEID" as symbol id; fields not in the schema give message 7109), the text at its point
// with the feature's own text symbol or the class's symbol. E_POINTER for an empty JSON or a
// missing feature; the failure of the point, the symbol or the annotation otherwise.
HRESULT ImportTextFeature(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& feature,
                          FeatureCollectionImportContext& context, IFeature* textFeature);

}  // namespace ovra
