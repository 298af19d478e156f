// Ids of a map's layers and tables, and the map's relationships.
#pragma once

#include <map>
#include <set>
#include <vector>

#include <Qzbase/String.h>
#include <Servimo/MEMap.h>

// One relationship between two layers or tables of the map (ids are map ids). Keys:
// the relationship class's origin primary and foreign keys and destination primary and
// foreign keys.
struct CRelationshipInfo {
  ComPtr<IUnknown> relationship;  // IRelationshipClass
  int32_t originId = -1;
  int32_t destinationId = -1;
  int32_t cardinality = 0;  // tabulon::RelCardinality
  VARIANT_BOOL composite = VARIANT_FALSE;
  int32_t relationshipTableId = -1;  // the relationship table's map id; -1 when not in the map
  String originPrimaryKey;
  String originForeignKey;
  String destinationPrimaryKey;
  String destinationForeignKey;
  VARIANT_BOOL attributed = VARIANT_FALSE;
  String relationshipName;  // the relationship class's name
  String forwardLabel;      // the destination as seen from the origin
};

// Layers are numbered depth first from 0 in listing order (or by their service layer
// ids when the map asks for those); standalone tables follow the layers.
class MapLayerIDs {
 public:
  virtual ~MapLayerIDs() = default;
  IMELayer* Layer(long id) const;  // no reference added; null when none
  ITable* Table(long id) const;    // no reference added; null when none
  long LayerID(IMELayer* layer) const;  // -1 when not a layer of the map
  long TableID(ITable* table) const;    // -1 for an unknown table
  IMEStandaloneTable* StandaloneTable(long id) const;
  HRESULT get_EnableDomain(bool* enabled) const;
  std::vector<long> LayerIds() const;  // in listing order
  std::vector<long> TableIds() const;  // the standalone tables, in listing order

 protected:
  void Index(IMEMap* map);
  std::vector<std::pair<long, ComPtr<IMELayer>>> layers_;
  std::vector<std::pair<long, ComPtr<IMEStandaloneTable>>> tables_;
  bool enableDomain_ = true;
};

// The relationship classes that join the map's layers and tables, each pair of map ids
// a class joins numbered from 0 (the relationship id); or, with the geodatabase's ids, a
// class's pairs all numbered with the class's own id (each pair after the first one its
// own number above the highest when the ids are to be unique) and the relates of the
// definitions numbered above the highest.
class MapLayerRelationships {
 public:
  MapLayerRelationships() = default;
  // The relationships of `map` on their own: between its layers (only the valid ones when
  // `validLayersOnly`) and, when `withStandaloneTables`, its standalone tables.
  MapLayerRelationships(IMEMap* map, bool withStandaloneTables, bool validLayersOnly);
  virtual ~MapLayerRelationships() = default;
  IMEMap* GetMap() const { return map_; }  // no reference added
  // Relationship name to its first relationship id and the related table's label (the forward
  // path label), by name.
  std::map<std::wstring, std::pair<long, std::wstring>> GetRelationshipIdLookup() const;
  // The relationship ids of a relationship class, ascending.
  std::set<long> GetRelationshipIDs(IUnknown* relationshipClass) const;
  // The records of a relationship id (empty for an unknown id).
  std::vector<CRelationshipInfo> GetRelationshipInfos(long id) const;
  // Whether the layer or table `id` is an end of some relationship.
  bool HasRelationship(long id) const;
  // Every relationship id, ascending.
  std::set<long> GetAllRelationshipIDs() const;
  // The in-memory relationship classes of the map: the relates its layers' and tables'
  // definitions keep, to a layer or table of the map.
  const std::vector<ComPtr<IUnknown>>& InMemoryRelationshipClasses() const { return inMemory_; }

 protected:
  // Finds the relationships whose origin and destination are both layers or tables of
  // the map, a class matched by its workspace and its tables by their workspace and name.
  void IndexRelationships(const MapLayerIDs& ids, bool geodatabaseIds = false, bool uniqueIds = false);
  ComPtr<IMEMap> map_;

 private:
  // The relates of the definition of the layer or table `originId` (origin `table`).
  void IndexRelates(const MapLayerIDs& ids, long originId, ITable* table,
                    const std::multimap<std::wstring, long>& byKey);
  // Numbers the relationships (ids_) as IndexRelationships describes.
  void NumberRelationships(bool geodatabaseIds, bool uniqueIds);
  std::vector<std::pair<std::wstring, CRelationshipInfo>> relationships_;  // class key, record
  std::vector<long> ids_;  // the relationship id of each record
  std::vector<ComPtr<IUnknown>> inMemory_;  // IRelationshipClass
};

namespace TableUtil {
// The map's in-memory relationship classes (IRelationshipClass) in which `objectClass` takes
// `role` (tabulon::RelRole: any, origin or destination).
std::vector<ComPtr<IUnknown>> FindInMemoryRelationshipClasses(const MapLayerRelationships& map, IUnknown* objectClass,
                                                              long role);
}  // namespace TableUtil
