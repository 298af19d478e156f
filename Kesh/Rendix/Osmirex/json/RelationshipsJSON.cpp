// "relationships": every map relationship the described layer's or table's data takes
// part in, seen from that layer or table.
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/GDBReplicationUtil.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/Object3DUtility.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"
#include "json/TableSchema.h"
#include "service/ServiceInstance.h"

#include <string>

namespace ovra {
namespace {

// Whether one end of the class is a table serving 3D object layers; without the utility
// nothing is 3D.
bool Relates3DObjects(IRelationshipClass* relationship) {
  ComPtr<I3DObjectUtility> utility = Create3DObjectUtility();
  if (!utility) return false;
  ComPtr<IObjectClass> origin, destination;
  relationship->get_OriginClass(&origin);
  relationship->get_DestinationClass(&destination);
  for (IObjectClass* end : {origin.get(), destination.get()}) {
    VARIANT_BOOL is3D = VARIANT_FALSE;
    ComPtr<ITable> table = ComPtr<IObjectClass>(end).As<ITable>();
    // One 3D end is enough. A check that fails counts as not 3D.
    if (table && SUCCEEDED(utility->IsObject3DTable(table, &is3D)) && is3D == VARIANT_TRUE) return true;
  }
  return false;
}

// The braced text of the relationship's catalog identifier; empty when it has none.
std::wstring CatalogID(IUnknown* relationship) {
  ComPtr<IRelationshipClassExtended> extended = ComPtr<IUnknown>(relationship).As<IRelationshipClassExtended>();
  GUID id{};
  // A braced GUID takes 38 characters and a terminator, so 40 is enough. StringFromGUID2 returns 0
  // when the text does not fit, which the test below turns into an empty result.
  wchar_t text[40] = {};
  if (!extended || extended->get_CatalogID(&id) != S_OK || StringFromGUID2(id, text, 40) <= 0) return {};
  return GDBReplicationUtil::EnsureGuidBraces(text).str();
}

void AppendObjects(IJSONArray* from, IJSONArray* to) {
  LONG count = 0;
  from->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> entry;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (SUCCEEDED(from->GetObject(i, &entry, &found)) && found == VARIANT_TRUE && entry) to->AddObject(entry);
  }
}

}  // namespace

// Adds one entry for each relationship id that has a record naming this layer or table at either
// end. False means the class must not be listed, and it can come after entries were already added,
// so the caller has to throw the array away on false. True with no entries is possible, when no
// record names the id.
bool JSONSerializerRendix::QueryJSONRelationshipClass(const DynamicMapService* engine, long id,
                                                      IRelationshipClass* relationship, IJSONArray* entries,
                                                      bool exactOriginOnly) {
  if (!entries || !engine || !relationship) return false;
  if (Relates3DObjects(relationship)) return false;
  for (long relationshipId : engine->GetRelationshipIDs(relationship)) {
    const std::vector<CRelationshipInfo> records = engine->GetRelationshipInfos(relationshipId);
    const CRelationshipInfo* record = nullptr;
    for (const CRelationshipInfo& candidate : records)
      if (candidate.originId == id || candidate.destinationId == id) {
        // The first record with the id at either end is used, and later ones are not looked at.
        record = &candidate;
        break;
      }
    if (!record) continue;
    // An id of -1 rejects the whole class, but only once a record matched. Without a match the
    // line above has already skipped it.
    if (relationshipId == -1) return false;
    VARIANT_BOOL excluded = VARIANT_FALSE;
    if (ComPtr<IRelationshipClassExtended> extended = ComPtr<IRelationshipClass>(relationship).As<IRelationshipClassExtended>();
        extended && SUCCEEDED(extended->get_IsExcluded(&excluded)) && excluded != VARIANT_FALSE)
      return false;
    // The side is decided by data source and not by id. With originId 3 and destinationId 7 over
    // the same data, layer 7 takes the origin role too; under exactOriginOnly it makes the class
    // return false instead.
    const bool origin = engine->TablesShareSameDataSource(id, record->originId);
    if (origin && exactOriginOnly && id != record->originId) return false;
    const long role = origin ? tabulon::kRelRoleOrigin : tabulon::kRelRoleDestination;
    BString name;
    // The label is the one that reads from this side towards the other: forward from the origin,
    // backward from the destination.
    if (origin) relationship->get_ForwardPathLabel(name.Out());
    else relationship->get_BackwardPathLabel(name.Out());
    // The key is the field on this side's own table. A destination normally holds the foreign key
    // to the origin, but in an attributed relationship it is matched through the relationship
    // table by its own primary key.
    const String& keyField = origin ? record->originPrimaryKey
                             : record->attributed ? record->destinationPrimaryKey
                                                  : record->originForeignKey;
    ComPtr<IJSONObject> entry;
    if (FAILED(entries->CreateObject(&entry)) || !entry) return false;
    entry->AddLong(LiteralBSTR(L"id"), relationshipId);
    entry->AddString(LiteralBSTR(L"name"), name);
    entry->AddLong(LiteralBSTR(L"relatedTableId"), origin ? record->destinationId : record->originId);
    entry->AddString(LiteralBSTR(L"role"), BString(MapServiceHelpers::ConvertRelRoleToXMLString(role)));
    // Without a key field the entry also goes out without cardinality, composite and catalog ID.
    if (!keyField.str().empty()) {
      entry->AddString(LiteralBSTR(L"keyField"), BString(keyField));
      entry->AddString(LiteralBSTR(L"cardinality"),
                       BString(MapServiceHelpers::ConvertCardinalityToXMLString(record->cardinality)));
      entry->AddBoolean(LiteralBSTR(L"composite"), record->composite ? VARIANT_TRUE : VARIANT_FALSE);
      if (const std::wstring catalog = CatalogID(record->relationship.get()); !catalog.empty())
        entry->AddString(LiteralBSTR(L"catalogID"), BString(catalog.c_str()));
    }
    // Here -1 means there is no relationship table. Otherwise the key named is the column of that
    // table that refers to this side.
    if (record->relationshipTableId != -1) {
      entry->AddLong(LiteralBSTR(L"relationshipTableId"), record->relationshipTableId);
      entry->AddString(LiteralBSTR(L"keyFieldInRelationshipTable"),
                       BString(origin ? record->originForeignKey : record->destinationForeignKey));
    }
  }
  return true;
}

void JSONSerializerRendix::QueryJSONRelationships(ServiceInstance* instance, long id, IUnknown* source,
                                                  IJSONArray* out) {
  if (!out || !source || !instance || !instance->engine) return;
  ComPtr<IMETableDataSource> data = ComPtr<IUnknown>(source).As<IMETableDataSource>();
  ComPtr<ITable> table;
  if (!data || FAILED(data->get_DataTable(&table)) || !table) return;
  ComPtr<IObjectClass> objectClass = table.As<IObjectClass>();
  if (!objectClass) return;
  const DynamicMapService* engine = instance->engine.get();
  // A class listed in both roles is walked in both passes and written twice.
  auto pass = [&](IRelationshipClass* relationship, bool exactOriginOnly) {
    // Each class gets an array of its own, so entries written before a false return never reach
    // the output.
    ComPtr<IJSONArray> entries = CreateJSONArray();
    if (entries && QueryJSONRelationshipClass(engine, id, relationship, entries, exactOriginOnly))
      AppendObjects(entries, out);
  };
  for (LONG role : {static_cast<LONG>(tabulon::kRelRoleOrigin), static_cast<LONG>(tabulon::kRelRoleDestination)}) {
    ComPtr<IEnumRelationshipClass> classes;
    if (FAILED(objectClass->get_RelationshipClasses(role, &classes)) || !classes) continue;
    classes->Reset();
    ComPtr<IRelationshipClass> relationship;
    while (classes->Next(&relationship) == S_OK && relationship) {
      pass(relationship, false);
      // Cleared so that the loop test cannot see the previous class if the next call hands back
      // none.
      relationship = nullptr;
    }
  }
  // The relates the map keeps, in either role.
  for (const ComPtr<IUnknown>& candidate :
       TableUtil::FindInMemoryRelationshipClasses(*engine, objectClass, tabulon::kRelRoleAny))
    if (ComPtr<IRelationshipClass> relationship = candidate.As<IRelationshipClass>()) pass(relationship, true);
}

}  // namespace ovra
