// Popup expressions of written web JSON put in their web form: the CIM paths, table names and
// relationship names of Tolvex data functions become web ids, layer names and relationship labels.
#pragma once

#include <string>

#include <Qzbase/IJSONObject.h>
#include <Tabulon/Table.h>

namespace ovra {

class JSONWebConverter;

// Right after a layer's popup was written: its expressions rewritten with a path helper that knows only
// this layer and its table. Nothing for an empty layer name, a null table or a table without a name; a
// rewrite that comes back empty keeps the expression.
void ConvertPopupExpressionPaths(IJSONObject* popupInfo, const std::wstring& layerName, ITable* table);

// After a whole map was written: the "expressionInfos" of the popup written for the layer or table
// `definition`, rewritten with the converter's path helper and the JSON's "title" as the layer name. Every
// non-empty expression is replaced by the result, an empty result too.
void ConvertDefinitionExpressionPaths(JSONWebConverter& converter, IUnknown* definition);

}  // namespace ovra
