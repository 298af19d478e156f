/*
 * Rewrites popup expressions and related-field names from their web form to the CIM form, changing
 * the popups in place. The converter's path helper is the shared state: it holds the relationship
 * keys and layer-to-table names that the rewriting draws on. One route loads it for a whole map
 * and then walks the map's layers and tables; another rewrites definitions with whatever the
 * helper already holds; a third adds the names of a single bound table before it rewrites. An
 * empty rewrite does not replace a non-empty expression on any route.
 */
#include "webmap/ExpressionPaths.h"

#include <Mervel/PopupUtils.h>
#include <Qzbase/BString.h>
#include <Servimo/MapLayerIDs.h>
#include <Tabulon/Table.h>

#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

// A query that accepts null: a null object, like one without the interface, gives a null result,
// so callers can chain it.
template <class I>
ComPtr<I> Query(IUnknown* object) {
  return object ? ComPtr<IUnknown>(object).As<I>() : ComPtr<I>();
}

// Empty when the object is not a dataset.
std::wstring DatasetName(IUnknown* object) {
  BString name;
  if (auto dataset = Query<IDataset>(object)) dataset->get_Name(name.Out());
  return name.str();
}

std::wstring ExpressionOf(ICIMExpressionInfo* info) {
  BString expression;
  info->get_Expression(expression.Out());
  return expression.str();
}

// The popup of a layer definition, of a standalone table definition, or null.
ComPtr<ICIMPopupInfo> PopupOf(IUnknown* definition) {
  // The table is tried only when the object is not a layer definition. The result is null when the
  // definition has no popup, which callers must test.
  ComPtr<ICIMPopupInfo> popup;
  if (auto layer = Query<ICIMLayerDefinition>(definition)) layer->get_PopupInfo(&popup);
  else if (auto table = Query<ICIMStandaloneTableDefinition>(definition)) table->get_PopupInfo(&popup);
  return popup;
}

// The table a definition is bound to: a feature layer's feature table's, else the definition's own.
ComPtr<ITable> BoundTable(IUnknown* definition) {
  if (auto feature = Query<ICIMFeatureLayerDefinition>(definition)) {
    ComPtr<ICIMDisplayTableDefinition> table;
    if (feature->get_FeatureTable(&table) == S_OK && table) return Query<ITable>(table.get());
    // A feature layer without a feature table stops here; the layer itself is not tried as a
    // table.
    return {};
  }
  return Query<ITable>(definition);
}

// Related-field names by the relationship ids of the dataset's feature service, then the expressions.
void RewriteDefinitionPopup(ComPtr<ICIMPopupInfo> popup, IUnknown* dataset, Kesh::TolvexUtil::PathHelper& paths) {
  // Without a dataset there is neither a service to look relationships up in nor a name for the
  // expressions, so the popup stays unchanged.
  if (!dataset) return;
  Kesh::PopupUtils::RelatedFieldNamesFromWebmapSpec(Kesh::PopupUtils::GetFeatureServiceRelationshipNameLookup(dataset),
                                                    popup.get());
  ConvertPopupExpressionPaths(dataset, popup.get(), paths);
}

// The data an engine layer draws (its feature class), else the layer when it is a dataset itself.
ComPtr<IUnknown> LayerDataset(IMELayer* layer) {
  // Null when the layer has no feature class and is not a dataset either; the popup is then left
  // alone.
  ComPtr<IFeatureClass> featureClass;
  if (layer->get_FeatureClass(&featureClass) == S_OK && featureClass) return featureClass.As<IUnknown>();
  if (auto dataset = Query<IDataset>(layer)) return dataset.As<IUnknown>();
  return nullptr;
}

ComPtr<IUnknown> TableDataset(IMEStandaloneTable* table) {
  ComPtr<ITable> data;
  if (table->get_DataSource(&data) == S_OK && data) return data.As<IUnknown>();
  if (auto dataset = Query<IDataset>(table)) return dataset.As<IUnknown>();
  return nullptr;
}

}  // namespace

// Refills the converter's relationship lookups and path helper from a map. The two lookups are
// cleared even for a null map, so names from an earlier map don't linger in them.
void LoadTolvexRelationshipInfo(JSONWebConverter& converter, IMEMap* map) {
  converter.RelationshipIdsByName().clear();
  converter.RelatedFieldDescriptions().clear();
  if (!map) return;
  const MapLayerRelationships relationships(map, true, false);
  const auto lookup = relationships.GetRelationshipIdLookup();
  converter.RelationshipIdsByName() = Kesh::PopupUtils::GetRelationshipNameToIdLookup(lookup);
  converter.RelatedFieldDescriptions() =
      Kesh::PopupUtils::GetRelationshipNameToFieldDescLookup(lookup, [&](long id) -> IUnknown* {
        // The first relationship recorded under an id stands for that id when its fields are
        // described; an id without any gives null.
        const std::vector<CRelationshipInfo> infos = relationships.GetRelationshipInfos(id);
        return infos.empty() ? nullptr : infos.front().relationship.get();
      });
  for (const auto& [name, entry] : lookup) {
    // One id can cover several relationships, so each is entered under its own name with its own
    // four keys, not just the first.
    for (const CRelationshipInfo& info : relationships.GetRelationshipInfos(entry.first)) {
      const Kesh::TolvexUtil::TolvexRelationshipInfo keys{info.originPrimaryKey.str(), info.originForeignKey.str(),
                                                          info.destinationPrimaryKey.str(),
                                                          info.destinationForeignKey.str()};
      converter.TolvexPaths().InsertRelationshipNameToInfo(info.relationshipName.str(), keys);
    }
  }
  converter.TolvexPaths().BuildLayerToFeatureClassNames(map);
}

HRESULT PrepareTableRelationshipInfoImpl(JSONWebConverter& converter, IMEMap* map) {
  if (!map) return S_OK;
  // Has to come before the walks below, since the rewriting looks names up in the path helper
  // filled here.
  LoadTolvexRelationshipInfo(converter, map);
  auto& paths = converter.TolvexPaths();
  if (auto layers = Query<IMELayerContainer>(map)) {
    // The count starts at 0, so a failed call means an empty loop. Layers and tables that can't be
    // fetched are skipped, and the method reports S_OK all the same.
    LONG count = 0;
    layers->get_LayerCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IMELayer> layer;
      if (SUCCEEDED(layers->get_Layer(i, &layer)) && layer) ConvertPopupRelatedFieldNames(paths, layer.get());
    }
  }
  if (auto tables = Query<IMEStandaloneTableContainer>(map)) {
    LONG count = 0;
    tables->get_StandaloneTableCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IMEStandaloneTable> table;
      if (SUCCEEDED(tables->get_StandaloneTable(i, &table)) && table) ConvertTablePopupRelatedFieldNames(paths, table.get());
    }
  }
  return S_OK;
}

void ConvertPopupRelatedFieldNames(Kesh::TolvexUtil::PathHelper& paths, IMELayer* layer) {
  if (!layer) return;
  // Groups recurse: this calls the sublayer walk, which calls back here for each child, to any
  // depth. A popup on the group itself is not rewritten.
  if (auto group = Query<IMELayerContainer>(layer)) return ConvertSubLayerPopupRelatedFieldNames(group.get(), paths);
  // The layer object may itself be the definition; only when it isn't is it asked for one.
  ComPtr<ICIMLayerDefinition> definition = Query<ICIMLayerDefinition>(layer);
  if (!definition) layer->get_LayerDefinition(&definition);
  if (!definition) return;
  auto popup = PopupOf(definition.get());
  if (!popup) return;
  RewriteDefinitionPopup(popup, LayerDataset(layer).get(), paths);
}

void ConvertSubLayerPopupRelatedFieldNames(IMELayerContainer* layers, Kesh::TolvexUtil::PathHelper& paths) {
  LONG count = 0;
  if (!layers || FAILED(layers->get_LayerCount(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMELayer> layer;
    if (SUCCEEDED(layers->get_Layer(i, &layer)) && layer) ConvertPopupRelatedFieldNames(paths, layer.get());
  }
}

// The table counterpart of the layer version, with no nesting to follow.
void ConvertTablePopupRelatedFieldNames(Kesh::TolvexUtil::PathHelper& paths, IMEStandaloneTable* table) {
  if (!table) return;
  ComPtr<ICIMStandaloneTableDefinition> definition = Query<ICIMStandaloneTableDefinition>(table);
  if (!definition) table->get_Definition(&definition);
  if (!definition) return;
  auto popup = PopupOf(definition.get());
  if (!popup) return;
  RewriteDefinitionPopup(popup, TableDataset(table).get(), paths);
}

// Looks paths up by the dataset's name, not the layer's title, so the result depends on what the
// helper knows under that name.
void ConvertPopupExpressionPaths(IUnknown* dataset, ICIMPopupInfo* popup, Kesh::TolvexUtil::PathHelper& paths) {
  if (!dataset || !popup) return;
  const std::wstring layerName = DatasetName(dataset);
  Kesh::PopupUtils::ForEachExpressionInfo(popup, [&](ICIMExpressionInfo* info) {
    // Empty expressions are passed too; an empty rewrite never replaces a non-empty expression.
    const std::wstring expression = ExpressionOf(info);
    const std::wstring rewritten = paths.ExpressionWebToCIM(layerName, expression);
    // A rewrite of "a" to an empty string is discarded and "a" stays, while an originally empty
    // expression takes whatever the helper returns.
    if (!rewritten.empty() || expression.empty()) info->put_Expression(rewritten.c_str());
  });
}

// Looks paths up by the definition's own name, unlike ConvertPopupExpressionPaths, and adds
// nothing to the helper, so the names must have been entered beforehand.
void ConvertDefinitionPopupExpressions(JSONWebConverter& converter, IUnknown* definition) {
  auto popup = PopupOf(definition);
  if (!popup) return;
  BString name;
  if (auto layer = Query<ICIMLayerDefinition>(definition)) layer->get_Name(name.Out());
  else if (auto table = Query<ICIMStandaloneTableDefinition>(definition)) table->get_Name(name.Out());
  Kesh::PopupUtils::ForEachExpressionInfo(popup.get(), [&](ICIMExpressionInfo* info) {
    const std::wstring expression = ExpressionOf(info);
    // Empty expressions are skipped here and not handed to the helper.
    if (expression.empty()) return;
    const std::wstring rewritten = converter.TolvexPaths().ExpressionWebToCIM(name.str(), expression);
    if (!rewritten.empty()) info->put_Expression(rewritten.c_str());
  });
}

void ConvertDefinitionsPopupExpressions(JSONWebConverter& converter, IArrayOfCIMDefinition* definitions) {
  LONG count = 0;
  if (!definitions || FAILED(definitions->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    // A definition that can't be fetched is skipped without ending the walk.
    if (SUCCEEDED(definitions->get_Item(i, &definition)) && definition)
      ConvertDefinitionPopupExpressions(converter, definition.get());
  }
}

// Needs no earlier load for the map: it enters the bound table's names and relationships in the
// helper itself. The popup is passed in separately and need not be attached to the definition yet.
void ConvertLayerPopupExpressions(JSONWebConverter& converter, ICIMPopupInfo* popup, IUnknown* definition) {
  auto table = BoundTable(definition);
  if (!popup || !table) return;
  BString layerName;
  if (auto generic = Query<ICIMDefinition>(definition)) generic->get_Name(layerName.Out());
  // The generic definition name comes first; the layer and standalone table interfaces are asked
  // in turn only while the name is still empty.
  if (layerName.IsEmpty())
    if (auto layer = Query<ICIMLayerDefinition>(definition)) layer->get_Name(layerName.Out());
  if (layerName.IsEmpty())
    if (auto standalone = Query<ICIMStandaloneTableDefinition>(definition)) standalone->get_Name(layerName.Out());
  const std::wstring tableName = DatasetName(table.get());
  // Both names are needed to tie the layer to its table, so without either one the popup is left
  // unchanged.
  if (layerName.IsEmpty() || tableName.empty()) return;
  auto& paths = converter.TolvexPaths();
  // The name pair and the relationships must be in the helper before the loop, which looks
  // expressions up by layer name. They stay there for later calls.
  paths.InsertLayerToTableName(layerName.str(), tableName);
  paths.BuildRelationshipInfo(table.get());
  Kesh::PopupUtils::ForEachExpressionInfo(popup, [&](ICIMExpressionInfo* info) {
    const std::wstring rewritten = paths.ExpressionWebToCIM(layerName.str(), ExpressionOf(info));
    // An empty rewrite would lose the expression: keep it.
    if (!rewritten.empty()) info->put_Expression(rewritten.c_str());
  });
}

}  // namespace ovra
