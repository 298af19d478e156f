/*
 * Describes the relationships of one layer or table as relate infos, each seen from that layer's
 * or table's side. CreateRelationshipInfos collects relationship classes by origin role, by
 * destination role and from the engine's in-memory classes, and passes each to
 * CreateRelateInfosOfClass. That function picks the map relationships that touch the id and fills
 * an info for them, with label, role and keys chosen by the side the id stands on. The partial
 * lists are then joined in the order they were found.
 */
#include "operations/RelateInfoBuilder.h"

#include <utility>

#include <Qzbase/BString.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/GdbTypes.h>

#include "frame/TypedCreators.h"

namespace ovra {
namespace {

bool IsObjectIdField(IObjectClass* objectClass, const BString& key) {
  ComPtr<ITable> table = ComPtr<IObjectClass>(objectClass).As<ITable>();
  BString oid;
  if (table) table->get_OIDFieldName(&oid);
  // A table without an object-id field leaves `oid` empty; the first test keeps it from matching
  // an empty key.
  return !oid.IsEmpty() && QzCompareNoCase(oid.c_str(), key.c_str()) == 0;
}

// Appends the infos of `more` to `list`.
void Concat(IRelateInfos* list, IRelateInfos* more) {
  LONG count = 0;
  more->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IRelateInfo> info;
    more->get_Element(i, &info);
    if (info) list->Add(info);
  }
}

}  // namespace

bool KeysAreClassFields(IRelationshipClass* relationship) {
  if (!relationship) return false;
  ComPtr<IObjectClass> origin, destination;
  BString originKey, destinationKey;
  relationship->get_OriginClass(&origin);
  relationship->get_OriginPrimaryKey(&originKey);
  if (IsObjectIdField(origin, originKey)) return true;
  VARIANT_BOOL attributed = VARIANT_FALSE;
  relationship->get_IsAttributed(&attributed);
  // Only an attributed class goes on to have its destination key examined; for others the origin
  // key alone decides.
  if (attributed == VARIANT_FALSE) return false;
  relationship->get_DestinationClass(&destination);
  relationship->get_DestinationPrimaryKey(&destinationKey);
  return IsObjectIdField(destination, destinationKey);
}

bool CreateRelateInfosOfClass(const DynamicMapService& engine, long id, IRelationshipClass* relationship,
                              IRelateInfos** infos, bool inMemory) {
  if (!infos) return false;
  *infos = nullptr;
  ComPtr<IRelateInfos> list = CreateAs<IRelateInfos>(carto::CLSID_RelateInfos);
  if (!list || !relationship) return false;
  for (long relationshipId : engine.GetRelationshipIDs(relationship)) {
    const std::vector<CRelationshipInfo> records = engine.GetRelationshipInfos(relationshipId);
    const CRelationshipInfo* record = nullptr;
    // The first record with the id at either end wins. For id 5 and records 3 to 5 and 5 to 7, the
    // first is used and the second is not looked at.
    for (const CRelationshipInfo& candidate : records)
      if (candidate.originId == id || candidate.destinationId == id) {
        record = &candidate;
        break;
      }
    if (!record) continue;
    // Returning here, or at the two exits below, also discards infos already built for earlier
    // relationships of the class, since the list is handed out only at the end.
    if (relationshipId == -1) return false;
    VARIANT_BOOL excluded = VARIANT_FALSE;
    if (auto extended = ComPtr<IRelationshipClass>(relationship).As<IRelationshipClassExtended>();
        extended && SUCCEEDED(extended->get_IsExcluded(&excluded)) && excluded != VARIANT_FALSE)
      return false;
    // The side is judged by data source, not by id, so a layer that reads the same data as the
    // record's origin is treated as the origin.
    const bool sameSource = engine.TablesShareSameDataSource(id, record->originId);
    // The record was matched by id, so an id that is not the origin is the destination. An
    // in-memory relationship from 2 to 4 with both reading one table therefore yields nothing when
    // asked for 4.
    if (inMemory && sameSource && id != record->originId) return false;
    // A relationship whose id a relate info cannot hold is left out.
    if (!std::in_range<LONG>(relationshipId)) continue;
    ComPtr<IRelateInfo> info = CreateAs<IRelateInfo>(carto::CLSID_RelateInfo);
    if (!info) continue;
    // An id of -1 means that no relationship table takes part; the key field into it is then left
    // unset.
    const bool withTable = record->relationshipTableId != -1;
    BString name;
    // The key field is the field of this layer or table that relates; the relationship
    // table's key the field there that refers to it.
    if (sameSource) {
      relationship->get_ForwardPathLabel(&name);
      info->put_RelatedTableID(record->destinationId);
      info->put_Role(tabulon::kRelRoleOrigin);
      info->put_KeyField(BString(record->originPrimaryKey));
      if (withTable) info->put_RelationshipTableKeyField(BString(record->originForeignKey));
    } else {
      relationship->get_BackwardPathLabel(&name);
      info->put_RelatedTableID(record->originId);
      info->put_Role(tabulon::kRelRoleDestination);
      // In an attributed class the destination relates by its own primary key, through the
      // relationship table. Otherwise the destination itself holds the reference: with origin key
      // A_ID and foreign key A_REF, the key field is A_REF.
      info->put_KeyField(BString(record->attributed != VARIANT_FALSE ? record->destinationPrimaryKey
                                                                     : record->originForeignKey));
      if (withTable) info->put_RelationshipTableKeyField(BString(record->destinationForeignKey));
    }
    info->put_RelationshipID(static_cast<LONG>(relationshipId));
    info->put_Name(name);
    info->put_Cardinality(record->cardinality);
    info->put_Flag(record->composite);
    info->put_RelationshipTableID(record->relationshipTableId);
    info->put_KeysAreClassFields(KeysAreClassFields(relationship) ? VARIANT_TRUE : VARIANT_FALSE);
    BString dataset;
    // A class that does not answer IDataset gives an empty dataset name, and the info is still
    // added.
    if (ComPtr<IDataset> named = ComPtr<IRelationshipClass>(relationship).As<IDataset>()) named->get_Name(&dataset);
    info->put_DatasetName(dataset);
    list->Add(info);
  }
  *infos = list.Detach();
  return true;
}

bool CreateRelationshipInfos(const DynamicMapService& engine, long id, ITable* table, IRelateInfos** infos) {
  if (!infos) return false;
  *infos = nullptr;
  ComPtr<IObjectClass> objectClass = ComPtr<ITable>(table).As<IObjectClass>();
  if (!objectClass) return false;
  ComPtr<IRelateInfos> result;
  // This order puts origin infos before destination ones in the result. A role whose classes
  // cannot be read is skipped without ending the search.
  for (LONG role : {LONG(tabulon::kRelRoleOrigin), LONG(tabulon::kRelRoleDestination)}) {
    ComPtr<IEnumRelationshipClass> classes;
    if (FAILED(objectClass->get_RelationshipClasses(role, &classes)) || !classes) continue;
    ComPtr<IRelationshipClass> relationship;
    while (classes->Next(&relationship) == S_OK && relationship) {
      ComPtr<IRelateInfos> found;
      if (!CreateRelateInfosOfClass(engine, id, relationship, &found) || !found) continue;
      // The list is made when the first class yields something, so it stays null if none does.
      if (!result) result = CreateAs<IRelateInfos>(carto::CLSID_RelateInfos);
      if (result) Concat(result, found);
    }
  }
  for (const ComPtr<IUnknown>& memory :
       TableUtil::FindInMemoryRelationshipClasses(engine, objectClass.As<IUnknown>(), tabulon::kRelRoleAny)) {
    ComPtr<IRelateInfos> found;
    ComPtr<IRelationshipClass> relationship = memory.As<IRelationshipClass>();
    // The last argument turns on the test that rejects in-memory relationships between two readers
    // of the same data.
    if (!relationship || !CreateRelateInfosOfClass(engine, id, relationship, &found, true) || !found) continue;
    if (!result) result = CreateAs<IRelateInfos>(carto::CLSID_RelateInfos);
    if (result) Concat(result, found);
  }
  // CreateRelateInfosOfClass can succeed with an empty list, for instance when no record touches
  // the id, so the count decides and not the pointer.
  LONG count = 0;
  if (result) result->get_Count(&count);
  if (count == 0) return false;
  *infos = result.Detach();
  return true;
}

}  // namespace ovra
