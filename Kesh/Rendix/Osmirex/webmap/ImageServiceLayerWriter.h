// The keys of an image service layer in a web map: compression quality, renderer, rendering
// and mosaic rules, band combination, resampling, no-data colour, popup and attribute filter.
#pragma once

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// Codes to web names; a code not in the table gives the table's first name.
const wchar_t* MosaicMethodName(LONG method);
const wchar_t* MosaicOperationName(LONG operation);
const wchar_t* ResamplingName(LONG resampling);

// Nothing for a null layer, a wrapper without an object, or a tiled image service layer
// ("layerType" "ZintarTiledImageServiceLayer").
void WriteImageServiceLayer(JSONWebConverter& converter, ICIMImageServiceLayerDefinition* layer,
                            Kesh::JSONWrapper::JSONObj layerJSON);

// "rasterFunction", its arguments and "variableName" of a rule into `target`; nothing for a null
// rule, a wrapper without an object, or a rule without a function ("" or "None").
void WriteRenderingRule(ICIMRenderingRule* rule, Kesh::JSONWrapper::JSONObj target);

}  // namespace ovra
