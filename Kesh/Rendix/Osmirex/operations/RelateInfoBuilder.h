// Relationship infos of layer and table infos: the relationships of the table's
// geodatabase relationship classes that join it to other layers or tables of the map.
#pragma once

#include <Carto/ServiceDescription.h>
#include <Tabulon/RelationshipClass.h>

class DynamicMapService;

namespace ovra {

// The relate infos of the layer or table `id` (whose table is `table`), its origin
// relationships first, then its destination ones, then those of the map's in-memory
// relationship classes (the relates of its definitions). False (and null) when there are
// none.
bool CreateRelationshipInfos(const DynamicMapService& engine, long id, ITable* table, IRelateInfos** infos);

// The relate infos one relationship class gives the layer or table `id`: one per map
// relationship of the class that has `id` at one end. False (and null) when the class
// gives nothing at all: a relationship the map cannot number, an excluded class (an
// attachment table's), or, for an in-memory class, a relationship whose origin is another
// layer or table reading the same data as `id`.
bool CreateRelateInfosOfClass(const DynamicMapService& engine, long id, IRelationshipClass* relationship,
                              IRelateInfos** infos, bool inMemory = false);

// True when the origin primary key is the origin's object-id field, or, for an
// attributed class, the destination primary key the destination's (any case).
bool KeysAreClassFields(IRelationshipClass* relationship);

}  // namespace ovra
