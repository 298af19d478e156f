// Layers that hold other layers, and standalone tables: the "layers" of group and subtype group layers,
// and the web map table object of a CIM standalone table.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// Fills "layers" of a group layer with its members, the last member first.
void WriteGroupLayerJSON(JSONWebConverter& converter, ICIMLayerDefinition* group, IUnknown* mapResolver,
                         Kesh::JSONWrapper::JSONObj json);
// The group's own definition expression and display filters, then its subtype layers under "layers"
// (without "url" and without their own definition expression). Nothing for a null layer.
void WriteSubtypeGroupLayer(JSONWebConverter& converter, ICIMLayerDefinition* subtypeGroup, IUnknown* mapResolver,
                            Kesh::JSONWrapper::JSONObj json);
// One standalone table as a web map table object; `json` stays empty when the table's URL is refused.
void WriteTableJSON(JSONWebConverter& converter, ICIMStandaloneTableDefinition* table,
                    Kesh::JSONWrapper::JSONObj json);

}  // namespace ovra
