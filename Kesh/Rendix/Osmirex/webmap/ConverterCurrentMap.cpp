/*
 * Looks up the first definition of the current map document and casts it to a map.
 */
#include "webmap/ConverterCurrentMap.h"

#include <Mervel/CIMValues.h>

#include "webmap/JSONWebConverter.h"

namespace ovra {

ComPtr<ICIMMap> CurrentMap(JSONWebConverter& converter) {
  ComPtr<IArrayOfCIMDefinition> maps;
  ICIMMapDocument* document = converter.CurrentMapDocument().get();
  if (!document || document->get_MapDefinitions(maps.GetAddressOf()) != S_OK || !maps) return nullptr;
  ComPtr<ICIMDefinition> first;
  LONG count = 0;
  if (FAILED(maps->get_Count(&count)) || count < 1 || FAILED(maps->get_Item(0, first.GetAddressOf()))) return nullptr;
  // Gives null when the first definition is not a map; later definitions are not tried.
  return Kesh::As<ICIMMap>(first.get());
}

}  // namespace ovra
