#include "Servimo/MapLayerIDs.h"

void MapLayerIDs::Index(IMEMap* map) {
  layers_.clear();
  tables_.clear();
  ComPtr<IMELayerContainer> container = ComPtr<IMEMap>(map).As<IMELayerContainer>();
  ComPtr<IEnumMELayer> all;
  if (container) container->GetLayers(nullptr, VARIANT_TRUE, &all);
  ComPtr<ICIMMapDefinition> definition;
  if (map) map->get_MapDefinition(&definition);
  VARIANT_BOOL useServiceIds = VARIANT_FALSE;
  if (definition) definition->get_UseServiceLayerIDs(&useServiceIds);
  long next = 0;
  ComPtr<IMELayer> layer;
  while (all && all->Next(&layer) == S_OK) {
    long id = next++;
    ComPtr<ICIMLayerDefinition> layerDefinition;
    layer->get_LayerDefinition(&layerDefinition);
    LONG serviceId = -1;
    if (useServiceIds != VARIANT_FALSE && layerDefinition && layerDefinition->get_ServiceLayerID(&serviceId) == S_OK)
      id = serviceId;
    layers_.emplace_back(id, layer);
  }
  long tableId = 0;
  for (const auto& entry : layers_) tableId = std::max(tableId, entry.first + 1);
  ComPtr<IMEStandaloneTableContainer> tables = ComPtr<IMEMap>(map).As<IMEStandaloneTableContainer>();
  LONG count = 0;
  if (tables) tables->get_StandaloneTableCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMEStandaloneTable> table;
    tables->get_StandaloneTable(i, &table);
    if (table) tables_.emplace_back(tableId++, table);
  }
}

IMELayer* MapLayerIDs::Layer(long id) const {
  for (const auto& entry : layers_)
    if (entry.first == id) return entry.second;
  return nullptr;
}

IMEStandaloneTable* MapLayerIDs::StandaloneTable(long id) const {
  for (const auto& entry : tables_)
    if (entry.first == id) return entry.second;
  return nullptr;
}

ITable* MapLayerIDs::Table(long id) const {
  ComPtr<ITable> table;
  if (IMEStandaloneTable* standalone = StandaloneTable(id)) {
    standalone->get_DataSource(&table);
  } else if (IMELayer* layer = Layer(id)) {
    ComPtr<IFeatureClass> fc;
    layer->get_FeatureClass(&fc);
    table = fc.As<ITable>();
  }
  // The map's layers and tables hold their tables: the pointer stays valid without ours.
  return table.get();
}

long MapLayerIDs::LayerID(IMELayer* layer) const {
  for (const auto& entry : layers_)
    if (entry.second.get() == layer) return entry.first;
  return -1;
}

long MapLayerIDs::TableID(ITable* table) const {
  if (!table) return -1;
  for (const auto& entry : tables_)
    if (Table(entry.first) == table) return entry.first;
  for (const auto& entry : layers_)
    if (Table(entry.first) == table) return entry.first;
  return -1;
}

HRESULT MapLayerIDs::get_EnableDomain(bool* enabled) const {
  if (!enabled) return E_POINTER;
  *enabled = enableDomain_;
  return S_OK;
}

std::vector<long> MapLayerIDs::LayerIds() const {
  std::vector<long> ids;
  for (const auto& entry : layers_) ids.push_back(entry.first);
  return ids;
}

std::set<long> MapLayerRelationships::GetRelationshipIDs(IUnknown*) const { return {}; }

std::vector<CRelationshipInfo> MapLayerRelationships::GetRelationshipInfos(long) const { return {}; }
