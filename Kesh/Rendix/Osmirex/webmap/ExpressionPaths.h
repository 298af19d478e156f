// Expression paths of popups: what the rewriting of popup expressions from their web form to their
// CIM form needs to know of a map (relationships, which layer reads which table), and the rewriting
// of the expressions of CIM popups, on the web map road and for a map of the engine.
#pragma once

#include <Mervel/TolvexUtil.h>
#include <Modelra/CIM.h>
#include <Servimo/MEMap.h>

namespace ovra {

class JSONWebConverter;

// Replaces the converter's relationship lookups with those of `map` and adds the map's relationships
// and layer-to-table names to its Tolvex paths; with a null map the lookups are only emptied.
void LoadTolvexRelationshipInfo(JSONWebConverter& converter, IMEMap* map);
// The converter entry for a map of the engine: the relationship information loaded, then the popups
// of every leaf layer (groups are walked, their own popups untouched) and standalone table rewritten.
HRESULT PrepareTableRelationshipInfoImpl(JSONWebConverter& converter, IMEMap* map);

// A popup read from a web map: its layer or table registered with its table in the Tolvex paths and
// its expressions rewritten; a rewrite that comes back empty keeps the expression.
void ConvertLayerPopupExpressions(JSONWebConverter& converter, ICIMPopupInfo* popup, IUnknown* definition);

// A web scene's layer or standalone table definition: its popup's non-empty expressions rewritten
// with the definition's name; an empty rewrite keeps the expression.
void ConvertDefinitionPopupExpressions(JSONWebConverter& converter, IUnknown* definition);
// Every layer and standalone table definition of the arrays, as above.
void ConvertDefinitionsPopupExpressions(JSONWebConverter& converter, IArrayOfCIMDefinition* definitions);

void ConvertPopupRelatedFieldNames(Kesh::TolvexUtil::PathHelper& paths, IMELayer* layer);
void ConvertSubLayerPopupRelatedFieldNames(IMELayerContainer* layers, Kesh::TolvexUtil::PathHelper& paths);
void ConvertTablePopupRelatedFieldNames(Kesh::TolvexUtil::PathHelper& paths, IMEStandaloneTable* table);
// Every expression of the popup rewritten with the dataset's name as the layer name, empty results too.
void ConvertPopupExpressionPaths(IUnknown* dataset, ICIMPopupInfo* popup, Kesh::TolvexUtil::PathHelper& paths);

}  // namespace ovra
