// Ids of a map's layers and tables, and the map's relationships.
#pragma once

#include <map>
#include <set>
#include <vector>

#include <Qzbase/String.h>
#include <Servimo/MEMap.h>

struct CRelationshipInfo {
  int32_t id = -1;
  String name;
  int32_t relatedTableId = -1;
  String cardinality;
  String role;
  String keyField;
  bool composite = false;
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

 protected:
  void Index(IMEMap* map);
  std::vector<std::pair<long, ComPtr<IMELayer>>> layers_;
  std::vector<std::pair<long, ComPtr<IMEStandaloneTable>>> tables_;
  bool enableDomain_ = true;
};

class MapLayerRelationships {
 public:
  virtual ~MapLayerRelationships() = default;
  IMEMap* GetMap() const { return map_; }  // no reference added
  // The stand-in geodatabase has no relationship classes: both answers are empty.
  std::set<long> GetRelationshipIDs(IUnknown* relationshipClass) const;
  std::vector<CRelationshipInfo> GetRelationshipInfos(long id) const;

 protected:
  ComPtr<IMEMap> map_;
};
