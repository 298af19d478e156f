// The vector field renderer of an image service vector layer in a web map: the layer's tile,
// band and resampling keys and the "vectorField" renderer with its size variable and breaks.
#pragma once

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// Web names of the renderer's codes; null for a code not in the table.
const wchar_t* SymbolTileSizeUnitName(LONG unit);
const wchar_t* VectorFieldStyleName(LONG style);
const wchar_t* SpeedUnitName(LONG unit);

// Nothing for a null layer, a wrapper without an object, or a layer whose renderer is no
// vector field renderer.
void WriteVectorFieldRenderer(JSONWebConverter& converter, ICIMImageServiceLayerDefinition* layer,
                              Kesh::JSONWrapper::JSONObj layerJSON);

}  // namespace ovra
