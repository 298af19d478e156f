/*
 * Describes the subtypes of a map table, singly, as a list and per table, as stored properties.
 */
#include "Carto/SubtypeInfo.h"

#include "CartoRegistration.h"

namespace {

class SubtypeInfo : public QzObject<ISubtypeInfo> {
  CARTO_SUBTYPE_INFO_PROPERTIES(CARTO_IMPLEMENT)
};

class SubtypeInfos : public carto::ListHolder<ISubtypeInfos, ISubtypeInfo> {};

class MapTableSubtypeInfo : public QzObject<IMapTableSubtypeInfo, IMapTableSubtypeInfoImpl> {
 public:
  // The table ID is -1 until it is set.
  MapTableSubtypeInfo() { ID_.v = -1; }
  CARTO_TABLE_SUBTYPE_INFO_PROPERTIES(CARTO_IMPLEMENT)
};

}  // namespace

CARTO_REGISTER(SubtypeInfo);
CARTO_REGISTER(SubtypeInfos);
CARTO_REGISTER(MapTableSubtypeInfo);
