// The spatial reference of a CIM map definition, read through the converter's geometry converter.
#pragma once

#include <Formix/SpatialReference.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace ovra {

class JSONWebConverter;

// Null without a map, without a spatial reference text or when the text names no reference.
ComPtr<ISpatialReference> ReadMapSpatialReference(JSONWebConverter& converter, ICIMMapDefinition* map);

}  // namespace ovra
