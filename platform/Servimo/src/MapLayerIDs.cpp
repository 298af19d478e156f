/*
 * Numbers the layers and standalone tables of a map, then finds the relationships between them and
 * numbers those too. MapLayerIDs::Index must run first, because the lookups, the table resolution
 * and the relationship search all read the two id lists it fills. IndexRelationships pairs the
 * tables through text keys made of workspace path and lower-case name, adds the relates stored in
 * the map's definitions as in-memory classes, and ends by assigning ids. The relationship queries
 * then read two parallel lists, where entry i of one belongs to entry i of the other.
 */
#include "Servimo/MapLayerIDs.h"

#include <cstdint>
#include <cwctype>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/RelQueryTable.h>
#include <Tabulon/RelationshipClass.h>
#include <Tabulon/Workspace.h>

// Rebuilds both lists from scratch. Layers must come before tables, since the table ids start
// after the highest layer id.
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
    // The position advances even when a service id replaces it. With three layers of which only
    // the second has service id 10, the ids are 0, 10 and 2.
    long id = next++;
    ComPtr<ICIMLayerDefinition> layerDefinition;
    layer->get_LayerDefinition(&layerDefinition);
    LONG serviceId = -1;
    // Any result other than S_OK leaves the layer with its position as id.
    if (useServiceIds != VARIANT_FALSE && layerDefinition && layerDefinition->get_ServiceLayerID(&serviceId) == S_OK)
      id = serviceId;
    layers_.emplace_back(id, layer);
  }
  long tableId = 0;
  // Table ids start one above the highest layer id, so the two ranges never overlap: layers 0, 10
  // and 2 make the first table 11, and a map without layers starts its tables at 0.
  for (const auto& entry : layers_) tableId = std::max(tableId, entry.first + 1);
  ComPtr<IMEStandaloneTableContainer> tables = ComPtr<IMEMap>(map).As<IMEStandaloneTableContainer>();
  LONG count = 0;
  if (tables) tables->get_StandaloneTableCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMEStandaloneTable> table;
    tables->get_StandaloneTable(i, &table);
    // A table that can't be fetched uses up no id, so the table ids stay consecutive.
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

// Resolves an id to its data, trying standalone tables first and then layers. The result is null
// for an unknown id and for a layer without a feature class.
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

// Compares interface pointers, so the layer must be the same pointer the map handed out. Returns
// -1 when it isn't listed.
long MapLayerIDs::LayerID(IMELayer* layer) const {
  for (const auto& entry : layers_)
    if (entry.second.get() == layer) return entry.first;
  return -1;
}

// Finds the first entry whose data is this very pointer, standalone tables before layers. A table
// shown by several layers gives the id of the first one.
long MapLayerIDs::TableID(ITable* table) const {
  // A layer without a feature class resolves to null, so a null argument would otherwise match it.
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

std::vector<long> MapLayerIDs::TableIds() const {
  std::vector<long> ids;
  for (const auto& entry : tables_) ids.push_back(entry.first);
  return ids;
}

namespace {

// Gives an empty text when the object is no dataset, or its workspace or path can't be had;
// callers then build keys with an empty path part.
std::wstring WorkspacePath(IUnknown* dataset) {
  ComPtr<IDataset> data = ComPtr<IUnknown>(dataset).As<IDataset>();
  ComPtr<IWorkspace> workspace;
  BSTR path = nullptr;
  if (data && SUCCEEDED(data->get_Workspace(&workspace)) && workspace) workspace->get_PathName(&path);
  std::wstring text = path ? path : L"";
  SysFreeString(path);
  return text;
}

// Makes table names compare without regard to case. The workspace path in a key is left as it is.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// A table of a workspace: its path and its name.
std::wstring TableKey(const std::wstring& workspace, const wchar_t* name) { return workspace + L"|" + Lower(name ? name : L""); }

// Two table objects opened separately on the same data get equal keys, which comparing pointers
// would miss. A table named Roads in workspace W gives "W|roads".
std::wstring TableKey(ITable* table) {
  ComPtr<IDataset> data = ComPtr<ITable>(table).As<IDataset>();
  BSTR name = nullptr;
  if (data) data->get_Name(&name);
  std::wstring key = TableKey(WorkspacePath(table), name);
  SysFreeString(name);
  return key;
}

// Identifies a relationship class across separately opened objects: by workspace and id when it
// has a positive id, otherwise by object address.
std::wstring ClassKey(IRelationshipClass* relationship) {
  LONG id = 0;
  relationship->get_RelationshipClassID(&id);
  // An in-memory class has no id in its workspace: it is known by its identity.
  if (id <= 0) {
    // COM guarantees a stable pointer only for IUnknown; other interfaces of the same object may
    // have different addresses. The address stays unique while the entry holds its reference to
    // the object.
    ComPtr<IUnknown> identity;
    relationship->QueryInterface(IID_IUnknown, identity.OutVoid());
    return L"memory|" + std::to_wstring(reinterpret_cast<uintptr_t>(identity.get()));
  }
  const std::wstring workspace = WorkspacePath(relationship);
  return workspace + L"|" + std::to_wstring(id);
}

// Reads one text property chosen by member pointer, so that the freeing of the BSTR is written
// once for all the key and label getters.
String Text(HRESULT (STDMETHODCALLTYPE IRelationshipClass::*get)(BSTR*), IRelationshipClass* relationship) {
  BSTR text = nullptr;
  (relationship->*get)(&text);
  String result(text);
  SysFreeString(text);
  return result;
}

// The definition of the map's layer or table: its relates.
ComPtr<IArrayOfCIMRelateInfo> RelatesOf(const MapLayerIDs& ids, long id) {
  ComPtr<ICIMDisplayTableDefinition> table;
  if (IMEStandaloneTable* standalone = ids.StandaloneTable(id)) {
    ComPtr<ICIMStandaloneTableDefinition> definition;
    if (standalone->get_Definition(&definition) == S_OK && definition) table = definition.As<ICIMDisplayTableDefinition>();
  } else if (IMELayer* layer = ids.Layer(id)) {
    ComPtr<ICIMLayerDefinition> definition;
    ComPtr<ICIMFeatureLayerDefinition> feature;
    if (layer->get_LayerDefinition(&definition) == S_OK && (feature = definition.As<ICIMFeatureLayerDefinition>()))
      feature->get_FeatureTable(&table);
  }
  ComPtr<IArrayOfCIMRelateInfo> relates;
  // Anything but S_OK counts as no relates, so callers need to test only for null.
  if (table && table->get_Relates(&relates) != S_OK) relates = nullptr;
  return relates;
}

// The dataset a data connection names.
std::wstring ConnectionDataset(ICIMDataConnection* connection) {
  BSTR name = nullptr;
  connection->get_Dataset(&name);
  std::wstring text = name ? name : L"";
  SysFreeString(name);
  return text;
}

}  // namespace

// Turns each relate stored with one layer or table into an in-memory relationship class and
// appends it to the lists. A relate that can't be read, matched or opened is skipped, and the
// others still go in.
void MapLayerRelationships::IndexRelates(const MapLayerIDs& ids, long originId, ITable* table,
                                         const std::multimap<std::wstring, long>& byKey) {
  ComPtr<IArrayOfCIMRelateInfo> relates = RelatesOf(ids, originId);
  LONG count = 0;
  if (!relates || FAILED(relates->get_Count(&count))) return;
  ComPtr<IMemoryRelationshipClassFactory> factory;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMRelateInfo> relate;
    ComPtr<ICIMDataConnection> connection;
    if (FAILED(relates->get_Item(i, &relate)) || !relate || relate->get_DataConnection(&connection) != S_OK || !connection)
      continue;
    // The other end is the map's table of the same workspace and name.
    const std::wstring dataset = ConnectionDataset(connection);
    // An empty dataset name is ruled out before the lookup. When several layers show the
    // destination table, only one of them becomes the destination, unlike the geodatabase classes,
    // which get an entry for each.
    const auto found = dataset.empty() ? byKey.end() : byKey.find(TableKey(WorkspacePath(table), dataset.c_str()));
    if (found == byKey.end()) continue;
    ITable* destination = ids.Table(found->second);
    BString name, forward, backward, originKey, destinationKey;
    LONG cardinality = tabulon::kRelCardinalityOneToMany;
    relate->get_Name(name.Out());
    relate->get_ForwardPathLabel(forward.Out());
    relate->get_BackwardPathLabel(backward.Out());
    relate->get_OriginKeyName(originKey.Out());
    relate->get_DestinationKeyName(destinationKey.Out());
    // An unreadable or out-of-range cardinality falls back to one-to-many instead of dropping the
    // relate.
    if (FAILED(relate->get_Cardinality(&cardinality)) || cardinality < tabulon::kRelCardinalityOneToOne ||
        cardinality > tabulon::kRelCardinalityManyToMany)
      cardinality = tabulon::kRelCardinalityOneToMany;
    // The factory is created at the first relate that has a destination and is reused for the
    // rest. If it can't be created, no relate of this table can be opened, so the loop ends.
    if (!factory && FAILED(QzCreateInstance(tabulon::CLSID_MemoryRelationshipClassFactory, nullptr, CLSCTX_ALL,
                                            IID_IMemoryRelationshipClassFactory, factory.OutVoid())))
      return;
    ComPtr<IUnknown> made;
    ComPtr<IRelationshipClass> relationship;
    if (FAILED(factory->Open(name, ComPtr<ITable>(table).As<IUnknown>(), originKey,
                             ComPtr<ITable>(destination).As<IUnknown>(), destinationKey, forward, backward, cardinality,
                             &made)) ||
        !(relationship = made.As<IRelationshipClass>()))
      continue;
    CRelationshipInfo info;
    info.relationship = made;
    info.originId = int32_t(originId);
    info.destinationId = int32_t(found->second);
    info.cardinality = cardinality;
    info.originPrimaryKey = String(originKey.c_str());
    // A relate has no table between its ends, so the key in the destination table is the foreign
    // key that refers to the origin's key.
    info.originForeignKey = String(destinationKey.c_str());
    info.relationshipName = String(name.c_str());
    info.forwardLabel = String(forward.c_str());
    relationships_.emplace_back(ClassKey(relationship), info);
    // Also kept apart from the numbered entries, because FindInMemoryRelationshipClasses searches
    // only these.
    inMemory_.push_back(made);
  }
}

namespace TableUtil {

// Compares the ends by table key, so the caller's class need not be the object the relationship
// was opened with. Returns nothing when the argument is no table.
std::vector<ComPtr<IUnknown>> FindInMemoryRelationshipClasses(const MapLayerRelationships& map, IUnknown* objectClass,
                                                              long role) {
  std::vector<ComPtr<IUnknown>> found;
  ComPtr<ITable> table = ComPtr<IUnknown>(objectClass).As<ITable>();
  if (!table) return found;
  const std::wstring key = TableKey(table);
  for (const ComPtr<IUnknown>& candidate : map.InMemoryRelationshipClasses()) {
    ComPtr<IRelationshipClass> relationship = candidate.As<IRelationshipClass>();
    ComPtr<IObjectClass> origin, destination;
    if (!relationship) continue;
    relationship->get_OriginClass(&origin);
    relationship->get_DestinationClass(&destination);
    auto same = [&](IObjectClass* end) { return end && TableKey(ComPtr<IObjectClass>(end).As<ITable>()) == key; };
    // The origin role tests only the origin end, the destination role only the destination end,
    // and any other value tests both. A class related to itself is still added once.
    if ((role != tabulon::kRelRoleDestination && same(origin)) || (role != tabulon::kRelRoleOrigin && same(destination)))
      found.push_back(candidate);
  }
  return found;
}

}  // namespace TableUtil

// Collects the entries in two passes, geodatabase classes first and the map's relates after them,
// then numbers them. That order decides the ids when they are plain positions.
void MapLayerRelationships::IndexRelationships(const MapLayerIDs& ids, bool geodatabaseIds, bool uniqueIds) {
  relationships_.clear();
  ids_.clear();
  inMemory_.clear();
  std::vector<std::pair<long, ComPtr<ITable>>> tables;
  for (long id : ids.LayerIds()) tables.emplace_back(id, ids.Table(id));
  for (long id : ids.TableIds()) tables.emplace_back(id, ids.Table(id));
  // A multimap, because several layers can show the same table under one key.
  std::multimap<std::wstring, long> byKey;
  for (const auto& [id, table] : tables)
    if (table) byKey.emplace(TableKey(table), id);
  for (const auto& [originId, table] : tables) {
    ComPtr<IObjectClass> objectClass = table.As<IObjectClass>();
    ComPtr<IEnumRelationshipClass> classes;
    // Asks only for classes in which the table is the origin, so a class isn't met a second time
    // from its destination.
    if (!objectClass || FAILED(objectClass->get_RelationshipClasses(tabulon::kRelRoleOrigin, &classes)) || !classes)
      continue;
    ComPtr<IRelationshipClass> relationship;
    while (classes->Next(&relationship) == S_OK && relationship) {
      const std::wstring workspace = WorkspacePath(relationship);
      BSTR destination = nullptr;
      relationship->get_DestinationClassName(&destination);
      // The class gives only the name of its destination, so the key is completed with the
      // relationship's own workspace.
      const std::wstring destinationKey = TableKey(workspace, destination);
      SysFreeString(destination);
      CRelationshipInfo info;
      info.relationship = relationship.As<IUnknown>();
      info.originId = int32_t(originId);
      LONG cardinality = 0;
      relationship->get_Cardinality(&cardinality);
      info.cardinality = cardinality;
      relationship->get_IsComposite(&info.composite);
      relationship->get_IsAttributed(&info.attributed);
      ComPtr<ITable> relationshipTable;
      if (relationship->get_RelationshipTable(&relationshipTable) == S_OK && relationshipTable) {
        // The id is set only if the relationship table is itself on the map.
        auto found = byKey.find(TableKey(relationshipTable));
        if (found != byKey.end()) info.relationshipTableId = int32_t(found->second);
      }
      info.originPrimaryKey = Text(&IRelationshipClass::get_OriginPrimaryKey, relationship);
      info.originForeignKey = Text(&IRelationshipClass::get_OriginForeignKey, relationship);
      info.destinationPrimaryKey = Text(&IRelationshipClass::get_DestinationPrimaryKey, relationship);
      info.destinationForeignKey = Text(&IRelationshipClass::get_DestinationForeignKey, relationship);
      if (auto named = relationship.As<IDataset>()) {
        BSTR name = nullptr;
        named->get_Name(&name);
        info.relationshipName = String(name);
        SysFreeString(name);
      }
      info.forwardLabel = Text(&IRelationshipClass::get_ForwardPathLabel, relationship);
      // Makes one entry for each destination on the map, and none if the destination is absent.
      // Two origin layers and three destination layers of one class give six entries with the same
      // key.
      const auto range = byKey.equal_range(destinationKey);
      for (auto it = range.first; it != range.second; ++it) {
        info.destinationId = int32_t(it->second);
        relationships_.emplace_back(ClassKey(relationship), info);
      }
    }
  }
  // Runs after the loop above, so relates always follow the geodatabase classes.
  for (const auto& [originId, table] : tables)
    if (table) IndexRelates(ids, originId, table, byKey);
  NumberRelationships(geodatabaseIds, uniqueIds);
}

// Fills ids_ in step with relationships_. Without geodatabaseIds the id is the position; with it,
// classes keep their own ids and the remaining entries get new ones above the highest.
void MapLayerRelationships::NumberRelationships(bool geodatabaseIds, bool uniqueIds) {
  ids_.assign(relationships_.size(), -1);
  if (!geodatabaseIds) {
    for (size_t i = 0; i < ids_.size(); ++i) ids_[i] = long(i);
    return;
  }
  std::set<long> used;
  std::vector<size_t> later;  // relates, and repeated ids that must be unique
  for (size_t i = 0; i < relationships_.size(); ++i) {
    LONG id = 0;
    ComPtr<IRelationshipClass> relationship = relationships_[i].second.relationship.As<IRelationshipClass>();
    if (relationship) relationship->get_RelationshipClassID(&id);
    // The prefix test looks only at the start of the key and keeps in-memory classes from claiming
    // an id.
    const bool own = id > 0 && relationships_[i].first.rfind(L"memory|", 0) != 0;
    if (!own || (uniqueIds && used.count(id))) {
      later.push_back(i);
      continue;
    }
    ids_[i] = id;
    used.insert(id);
  }
  // Own ids must all be known before new ones are given out. For own ids 5, none, 5 and 7, the
  // result is 5, 8, 9, 7 with uniqueIds and 5, 8, 5, 7 without.
  long next = used.empty() ? 0 : *used.rbegin() + 1;
  for (size_t i : later) ids_[i] = next++;
}

std::set<long> MapLayerRelationships::GetAllRelationshipIDs() const { return {ids_.begin(), ids_.end()}; }

// Matches by key, so a class opened elsewhere is recognized. Several ids come back when the class
// has several entries numbered apart.
std::set<long> MapLayerRelationships::GetRelationshipIDs(IUnknown* relationshipClass) const {
  std::set<long> ids;
  ComPtr<IRelationshipClass> relationship = ComPtr<IUnknown>(relationshipClass).As<IRelationshipClass>();
  if (!relationship) return ids;
  const std::wstring key = ClassKey(relationship);
  for (size_t i = 0; i < relationships_.size(); ++i)
    if (relationships_[i].first == key) ids.insert(ids_[i]);
  return ids;
}

// Can return several entries, since repeated geodatabase ids are kept when unique ids weren't
// asked for.
std::vector<CRelationshipInfo> MapLayerRelationships::GetRelationshipInfos(long id) const {
  std::vector<CRelationshipInfo> infos;
  for (size_t i = 0; i < relationships_.size(); ++i)
    if (ids_[i] == id) infos.push_back(relationships_[i].second);
  return infos;
}

namespace {

// The ids of a map on their own, for its relationships.
class StandaloneMapIDs : public MapLayerIDs {
 public:
  StandaloneMapIDs(IMEMap* map, bool withStandaloneTables, bool validLayersOnly) {
    // Indexing comes before filtering, so the remaining ids keep their values: dropping layer 1 of
    // 0, 1 and 2 leaves 0 and 2, and tables still start at 3.
    Index(map);
    if (!withStandaloneTables) tables_.clear();
    if (validLayersOnly)
      std::erase_if(layers_, [](const auto& entry) {
        VARIANT_BOOL valid = VARIANT_FALSE;
        // A layer whose validity can't be read is dropped as well.
        return !entry.second || FAILED(entry.second->get_Valid(&valid)) || valid == VARIANT_FALSE;
      });
  }
};

}  // namespace

// The id lists are needed only while indexing; the entries hold plain ids and their own
// references. A null map leaves everything empty.
MapLayerRelationships::MapLayerRelationships(IMEMap* map, bool withStandaloneTables, bool validLayersOnly) {
  if (!map) return;
  map_ = map;
  StandaloneMapIDs ids(map, withStandaloneTables, validLayersOnly);
  IndexRelationships(ids);
}

std::map<std::wstring, std::pair<long, std::wstring>> MapLayerRelationships::GetRelationshipIdLookup() const {
  std::map<std::wstring, std::pair<long, std::wstring>> lookup;
  for (size_t i = 0; i < relationships_.size(); ++i) {
    const CRelationshipInfo& info = relationships_[i].second;
    // The first entry with a name wins, as emplace doesn't overwrite: two entries of the same name
    // with ids 0 and 1 give 0.
    lookup.emplace(info.relationshipName.str(), std::make_pair(ids_[i], info.forwardLabel.str()));
  }
  return lookup;
}
