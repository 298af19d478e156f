/*
 * Describes a published map to its clients: the map itself, its layers, tables, relates and
 * bookmarks, with a typed list for each kind but the map. The objects compute nothing; they return
 * what was put into them.
 */
#include "Carto/ServiceDescription.h"

#include "Carto/LayerInfoRelation.h"

#include "CartoRegistration.h"

namespace {

class RelateInfo : public QzObject<IRelateInfo> {
 public:
  // No relationship table is named until an ID replaces the -1.
  RelateInfo() { RelationshipTableID_.v = -1; }
  CARTO_RELATE_INFO_PROPERTIES(CARTO_IMPLEMENT)
};

class MapTableInfo : public QzObject<IMapTableInfo> {
  CARTO_MAP_TABLE_INFO_PROPERTIES(CARTO_IMPLEMENT)
};

// A layer is also a table, so it can be passed wherever IMapTableInfo is taken. The table list is
// expanded here and in MapTableInfo, and a property added to it appears in both.
class MapLayerInfo : public QzObject<IMapLayerInfo, IMapTableInfo, IMapLayerInfoFlags, IMapLayerInfoRelation> {
 public:
  MapLayerInfo() {
    // -1 stands for no parent and no related layer, since 0 could be read as a layer's ID.
    ParentLayerID_.v = -1;
    RelatedLayerID_.v = -1;
    CanModifyLayer_.v = VARIANT_TRUE;
  }
  CARTO_MAP_TABLE_INFO_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_MAP_LAYER_INFO_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_MAP_LAYER_INFO_FLAGS_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_MAP_LAYER_INFO_RELATION_PROPERTIES(CARTO_IMPLEMENT)
};

class MapServerBookmark : public QzObject<IMapServerBookmark> {
  CARTO_BOOKMARK_PROPERTIES(CARTO_IMPLEMENT)
};

class MapServerInfo : public QzObject<IMapServerInfo> {
  CARTO_MAP_SERVER_INFO_PROPERTIES(CARTO_IMPLEMENT)
};

class RelateInfos : public carto::ListHolder<IRelateInfos, IRelateInfo> {};
class MapTableInfos : public carto::ListHolder<IMapTableInfos, IMapTableInfo> {};
class MapLayerInfos : public carto::ListHolder<IMapLayerInfos, IMapLayerInfo> {};
class MapServerBookmarks : public carto::ListHolder<IMapServerBookmarks, IMapServerBookmark> {};

}  // namespace

CARTO_REGISTER(RelateInfo);
CARTO_REGISTER(RelateInfos);
CARTO_REGISTER(MapTableInfo);
CARTO_REGISTER(MapTableInfos);
CARTO_REGISTER(MapLayerInfo);
CARTO_REGISTER(MapLayerInfos);
CARTO_REGISTER(MapServerBookmark);
CARTO_REGISTER(MapServerBookmarks);
CARTO_REGISTER(MapServerInfo);
