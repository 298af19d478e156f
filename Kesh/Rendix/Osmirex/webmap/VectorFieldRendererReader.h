// The vector field renderer of image service vector layers: arrows or wind barbs of a raster
// of vectors, from the layer's band, tile and resampling keys and its drawing info renderer.
#pragma once

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// Stores a new vector field renderer on the layer; a layer whose renderer JSON is empty
// keeps its renderer. Nothing for a null layer or a JSON wrapper without an object.
void ReadVectorFieldRenderer(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                             ICIMImageServiceLayerDefinition* cimLayer);

// Speed unit names without regard to case: "" 0, then meters per second, kilometers per
// hour, knots, feet per second, miles per hour 1-5; -1 for any other text.
LONG SpeedUnitFromName(const wchar_t* name);

// The size that the renderer's minimum and maximum symbol sizes are percentages of: its own
// base size when that is a positive finite number, else 50.
double VectorFieldBaseSize(ICIMVectorFieldRenderer* renderer);

}  // namespace ovra
