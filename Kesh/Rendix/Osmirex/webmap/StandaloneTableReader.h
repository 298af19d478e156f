// A web map's "tables" entries as CIM standalone tables: the table made from its service URL,
// then the table's own keys.
#pragma once

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Modelra/CIMLayerFactory.h>

namespace ovra {

class JSONWebConverter;

// The entry's "url" (with its "customParameters" appended unless it is a "/rest/services/" URL)
// as a service connection holding the custom parameters; the layer factory's first definition
// for it, when that is a standalone table, gets the charts of its service item, is registered
// under the entry's "id" (when both it and the table's URI are non-empty) and reads the table
// keys. Null without a URL, connection or table; no message. `factory` null: the platform's.
ComPtr<ICIMStandaloneTableDefinition> ConvertTableURLToCIM(JSONWebConverter& converter,
                                                           const Kesh::JSONWrapper::JSONObj& tableJSON,
                                                           ICIMLayerFactory* factory = nullptr);

// "title", "popupInfo", the layer definition's "definitionExpression", "displayField" (else the
// data table's default display field) or "displayFieldExpressionInfo", and the editing
// templates onto the table.
void ReadStandaloneTableProperties(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& tableJSON,
                                   ICIMStandaloneTableDefinition* table);

}  // namespace ovra
