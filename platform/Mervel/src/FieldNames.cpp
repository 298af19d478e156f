/*
 * Strips a table qualifier from a field name, so a joined field is left with its bare name. The
 * qualifiers come from the table's own dataset name first, then from the join's source and
 * destination sides, depth first. The first one that matches as a prefix is removed, and a name
 * without a match is returned as it came.
 */
#include "Mervel/FieldNames.h"

#include <string>
#include <vector>

#include <Qzbase/BString.h>
#include <Tabulon/RelQueryTable.h>

namespace Kesh {
namespace {

// The dataset names of `table` and, for a join, of every table it joins.
void CollectNames(ITable* table, std::vector<std::wstring>& names, int depth) {
  // Stops the recursion for a null side and beyond 32 nested joins.
  if (!table || depth > 32) return;
  ComPtr<IDataset> dataset;
  BString name;
  if (SUCCEEDED(table->QueryInterface(IID_IDataset, dataset.OutVoid())) && dataset &&
      SUCCEEDED(dataset->get_Name(name.Out())) && !name.IsEmpty())
    names.push_back(name.str());
  ComPtr<IRelQueryTable> join;
  if (FAILED(table->QueryInterface(IID_IRelQueryTable, join.OutVoid())) || !join) return;
  ComPtr<ITable> source, destination;
  if (SUCCEEDED(join->get_SourceTable(&source))) CollectNames(source.get(), names, depth + 1);
  if (SUCCEEDED(join->get_DestinationTable(&destination))) CollectNames(destination.get(), names, depth + 1);
}

}  // namespace

HRESULT UnqualifyFieldName(ITable* table, const wchar_t* name, BSTR* unqualified) {
  if (!unqualified) return E_POINTER;
  std::wstring text = name ? name : L"";
  std::vector<std::wstring> names;
  CollectNames(table, names, 0);
  for (const std::wstring& qualifier : names) {
    const std::wstring prefix = qualifier + L".";
    // With the qualifier "Roads", "roads.WIDTH" has 11 characters against the prefix's 6 and
    // becomes "WIDTH". A bare "Roads." is not longer than its prefix, so it stays.
    if (text.size() > prefix.size() && QzCompareNoCase(text.substr(0, prefix.size()).c_str(), prefix.c_str()) == 0) {
      text = text.substr(prefix.size());
      break;
    }
  }
  *unqualified = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *unqualified ? S_OK : E_OUTOFMEMORY;
}

}  // namespace Kesh
