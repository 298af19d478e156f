// The "indexes" array: the attribute indexes of a layer's data table (and of the tables
// joined to it), each listed only when every field in it is published.
#include <string>

#include <Tabulon/RelQueryTable.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"
#include "json/TableSchema.h"

namespace ovra {
namespace {

// Nested joins are walked to this depth at most.
constexpr int kMaxJoinDepth = 64;

void AppendIndexesAt(ITable* lookup, ITable* current, IJSONArray* indexes, IArrayOfCIMFieldDescription* descriptions,
                     bool limitToLeftTable, int depth) {
  // The root call has depth 0, so a table 64 joins down is still read and one at 65 is dropped,
  // together with whatever lies below it.
  if (!current || depth > kMaxJoinDepth) return;
  ComPtr<ITable> table(current);
  // current stays as passed in, while table is what gets read below; a join limited to its left
  // side swaps table for the base table and skips the recursion.
  if (ComPtr<IRelQueryTable> join = table.As<IRelQueryTable>()) {
    if (limitToLeftTable) {
      table = schema::BaseTableOf(current);
    } else {
      ComPtr<ITable> source, destination;
      join->get_SourceTable(&source);
      join->get_DestinationTable(&destination);
      // The source side is written before the destination side, and lookup is handed down
      // unchanged, so nested tables still check their fields against the table the walk began
      // with. There is no return afterwards: table still holds the join, whose own index list, if
      // it has one, is read last.
      AppendIndexesAt(lookup, source, indexes, descriptions, false, depth + 1);
      AppendIndexesAt(lookup, destination, indexes, descriptions, false, depth + 1);
    }
  }
  ComPtr<IIndexes> list;
  LONG count = 0;
  if (!table || FAILED(table->get_Indexes(&list)) || !list || FAILED(list->get_IndexCount(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IIndex> index;
    ComPtr<IJSONObject> entry = CreateJSONObject();
    if (FAILED(list->get_Index(i, &index)) || !index || !entry) continue;
    // S_FALSE is a success code, so the test has to be for S_OK exactly; SUCCEEDED would also
    // append the blank entry of an index with a hidden field.
    if (JSONSerializerRendix::QueryJSONIndex(index, entry, descriptions, table, lookup) == S_OK)
      indexes->AddObject(entry);
  }
}

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONIndex(IIndex* index, IJSONObject* entry,
                                             IArrayOfCIMFieldDescription* descriptions, ITable* current,
                                             ITable* lookup) {
  if (!index || !entry) return E_POINTER;
  ComPtr<IFields> fields;
  LONG count = 0;
  // count stays 0 when there is no field list, which keeps the loop from touching a null pointer.
  if (SUCCEEDED(index->get_Fields(&fields)) && fields) fields->get_FieldCount(&count);
  std::wstring listed;
  for (LONG i = 0; i < count; ++i) {
    // The comma is added before the field is read, so three fields A, B, C with B unreadable give
    // "A,,C".
    if (i > 0) listed += L',';
    ComPtr<IField> field;
    if (FAILED(fields->get_Field(i, &field)) || !field) continue;  // an empty name keeps its place
    BString name;
    field->get_Name(name.Out());
    // A description, when there is one, decides alone: it can hide the field and supplies the
    // published name. lookup is consulted only for fields without one.
    ComPtr<ICIMFieldDescription> governing = schema::GoverningDescription(descriptions, current, name.c_str());
    if (governing) {
      VARIANT_BOOL visible = VARIANT_FALSE;
      governing->get_Visible(&visible);
      // All members are added after the loop, so leaving here keeps entry empty.
      if (visible == VARIANT_FALSE) return S_FALSE;  // the object id is no exception here
      BString described;
      governing->get_FieldName(described.Out());
      listed += described.c_str();
      continue;
    }
    LONG position = -1;
    if (!lookup || FAILED(lookup->FindField(name, &position)) || position < 0) return S_FALSE;
    listed += name.c_str();
  }
  BString name;
  VARIANT_BOOL ascending = VARIANT_FALSE, unique = VARIANT_FALSE;
  index->get_Name(name.Out());
  index->get_IsAscending(&ascending);
  index->get_IsUnique(&unique);
  entry->AddString(LiteralBSTR(L"name"), name);
  entry->AddString(LiteralBSTR(L"fields"), BString(listed.c_str()));
  entry->AddBoolean(LiteralBSTR(L"isAscending"), ascending ? VARIANT_TRUE : VARIANT_FALSE);
  entry->AddBoolean(LiteralBSTR(L"isUnique"), unique ? VARIANT_TRUE : VARIANT_FALSE);
  entry->AddString(LiteralBSTR(L"description"), BString(L""));
  return S_OK;
}

HRESULT JSONSerializerRendix::AppendTableIndexes(ITable* lookup, ITable* current, IJSONArray* indexes,
                                                 IArrayOfCIMFieldDescription* descriptions, bool limitToLeftTable) {
  // A null array is no error here: nothing is walked and the result is still S_OK.
  if (indexes) AppendIndexesAt(lookup, current, indexes, descriptions, limitToLeftTable, 0);
  return S_OK;
}

HRESULT JSONSerializerRendix::QueryJSONIndexes(ICIMDisplayTableDefinition* definition, IJSONArray* indexes,
                                               bool limitToLeftTable) {
  ComPtr<ITable> table = schema::DataTableOf(definition);
  // This check comes first, so a definition without a data table gives S_FALSE even when the array
  // is null too.
  if (!table) return S_FALSE;
  if (!indexes) return E_POINTER;
  ComPtr<IArrayOfCIMFieldDescription> descriptions = schema::DescriptionsOf(definition);
  return AppendTableIndexes(table, table, indexes, descriptions, limitToLeftTable);
}

}  // namespace ovra
