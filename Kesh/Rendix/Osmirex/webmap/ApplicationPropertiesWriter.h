// "applicationProperties": the viewer's search over the fields of the written layers and tables.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>

namespace ovra {

class JSONWebConverter;

// What the layer and table walks share.
struct SearchEntryWalk {
  JSONWebConverter& converter;
  const BString& warningFormat;
  BString& warnings;
  Kesh::JSONWrapper::JSONArr entries;
};

// {"viewing": {"search": ...}} when a layer or table has a search entry; `warnings` receives the joined texts
// of skipped fields. An empty object (no JSON object) without a map.
Kesh::JSONWrapper::JSONObj WriteApplicationProperties(JSONWebConverter& converter, ICIMMapDefinition* map,
                                                      IArrayOfCIMDefinition* definitions,
                                                      IArrayOfCIMDefinition* tableDefinitions, BString* warnings);

// The search entries of one layer or standalone table, appended to the walk's array.
void WriteLayerSearchEntries(SearchEntryWalk& walk, ICIMLayerDefinition* layer);
void WriteTableSearchEntries(SearchEntryWalk& walk, ICIMStandaloneTableDefinition* table);

}  // namespace ovra
