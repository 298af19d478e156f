// Voxel layers in web scene form: the style and static sections merged into "layerDefinition".
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// Writes the layer's voxel style and static sections and merges them into the layer JSON's
// "layerDefinition", replacing members of the same names. Any failure leaves the layer JSON as it was.
void WriteVoxelLayerDefinition(JSONWebConverter& converter, ICIMVoxelLayerDefinition* layer, IUnknown* mapResolver,
                               Kesh::JSONWrapper::JSONObj layerJSON);

}  // namespace ovra
