// What layers and tables take from the data of the portal item they came from: a layer's
// sublayer entry in the item's "layers", a table's entry in the item's "tables".
#pragma once

#include <string>

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// The item's "layers" object whose "id" equals `sublayerId` (as text, ignoring case) read onto
// the layer as common layer properties, with the item URL as the JSON reader's base URL. An
// item with a non-empty "layers" array but no such entry gives "No portal item with ID of %s."
// (the item id, a warning); an empty item id, an item without data or without "layers" does
// nothing.
// An entry's "id" as text: a string as it is, an integral number in decimal; else empty.
std::wstring PortalEntryIdText(const Kesh::JSONWrapper::JSONObj& entry);

void ReadPortalItemLayerProperties(JSONWebConverter& converter, const wchar_t* itemId, const wchar_t* sublayerId,
                                   ICIMLayerDefinition* layer);

// The same lookup in the item's "tables" for a table; the entry's non-empty "charts" replace the
// table's charts.
void ReadPortalItemTableCharts(JSONWebConverter& converter, const wchar_t* itemId, const wchar_t* tableId,
                               ICIMStandaloneTableDefinition* table);

}  // namespace ovra
