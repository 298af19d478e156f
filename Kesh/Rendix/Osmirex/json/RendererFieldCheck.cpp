// The field check of renderer writers: a layer over a join may name only fields of the
// join's innermost source table, and then by their unqualified names.
#include <Servimo/MEMap.h>
#include <Tabulon/RelQueryTable.h>

#include "drawing/RendererConversion.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

bool JSONSerializerRendix::CheckRendererField(IUnknown* dataObject, BString* field, bool unqualify) {
  if (!dataObject || !unqualify || !field) return true;
  ComPtr<IMEStandaloneTable> layerTable = Kesh::As<IMEStandaloneTable>(dataObject);
  if (!layerTable) return true;
  ComPtr<ITable> table;
  layerTable->get_DataSource(table.GetAddressOf());
  if (!table) return true;
  ComPtr<IRelQueryTable> join = table.As<IRelQueryTable>();
  if (!join) return true;
  ComPtr<ITable> source;
  join->get_SourceTable(source.GetAddressOf());
  while (source) {
    ComPtr<IRelQueryTable> inner = source.As<IRelQueryTable>();
    if (!inner) break;
    ComPtr<ITable> next;
    inner->get_SourceTable(next.GetAddressOf());
    source = next;
  }
  const String name(field->c_str());
  if (!source || IsUnqualifiedFieldMissing(table.get(), source.get(), name)) return false;
  String unqualified;
  const bool found = FindUnqualifiedField(table.get(), source.get(), name, unqualified);
  if (!unqualified.IsEmpty()) *field = BString(unqualified.c_str());
  return found;
}

}  // namespace ovra
