#include "webmap/MapSpatialReference.h"

#include <Qzbase/BString.h>

#include "webmap/JSONWebConverter.h"

namespace ovra {

ComPtr<ISpatialReference> ReadMapSpatialReference(JSONWebConverter& converter, ICIMMapDefinition* map) {
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  if (!map || !geometries) return nullptr;
  BString text;
  if (map->get_SpatialReference(text.Out()) != S_OK || text.IsEmpty()) return nullptr;
  ComPtr<ISpatialReference> reference;
  if (FAILED(geometries->ReadSpatialReferenceText(text, reference.GetAddressOf()))) return nullptr;
  return reference;
}

}  // namespace ovra
