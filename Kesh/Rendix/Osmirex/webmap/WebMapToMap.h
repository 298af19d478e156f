// Map-level steps of the web map entry that other conversions share.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

#include "frame/TypedCreators.h"

namespace ovra {

class JSONWebConverter;

// "background", else "mapOptions.background": its "color" through the converter's own colour entry becomes
// the map's background colour (null for a background without a readable one).
void ApplyBackgroundColor(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& webMap,
                          ICIMMapDefinition* map);

// The definitions array a document keeps under one property, made and stored when the document has none.
template <class Get, class Put>
ComPtr<IArrayOfCIMDefinition> DocumentArray(ICIMMapDocument* document, Get get, Put put) {
  ComPtr<IArrayOfCIMDefinition> array;
  if ((document->*get)(array.GetAddressOf()) == S_OK && array) return array;
  array = CreateCIMDefinitionArray();
  if (array && FAILED((document->*put)(array.get()))) array = nullptr;
  return array;
}

// The label engine's general placement properties of a new web map, on the document's first map definition.
void SetDefaultCorvanePlacement(ICIMMapDocument* document);

}  // namespace ovra
