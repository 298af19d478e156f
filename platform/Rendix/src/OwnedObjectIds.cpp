// Which rows of a set of object ids a user owns.
#include <algorithm>
#include <string>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/IdSet.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/Row.h>

#include "Rendix/MapServiceHelpers.h"

namespace MapServiceHelpers {

HRESULT ComputeOwnedObjectIdsHashFromOids(IIdSet* ids, ITable* table, const wchar_t* user,
                                          std::unordered_map<LONGLONG, bool>* owned) {
  if (!ids || !table || !owned) return E_POINTER;
  LONG count = 0;
  HRESULT hr = ids->get_Count(&count);
  if (FAILED(hr)) return hr;
  BString oidField;
  if (FAILED(hr = table->get_OIDFieldName(oidField.Out()))) return hr;
  if (oidField.IsEmpty()) return E_INVALIDARG;
  // Ids in lists of a thousand, each list restricted to the user's rows.
  for (LONG start = 0; start < count; start += 1000) {
    std::wstring list;
    for (LONG i = start; i < std::min<LONG>(count, start + 1000); ++i) {
      LONG id = 0;
      if (FAILED(hr = ids->get_Element(i, &id))) return hr;
      owned->emplace(id, false);
      list += (list.empty() ? L"" : L",") + std::to_wstring(id);
    }
    const std::wstring in = L"\"" + oidField.str() + L"\" IN (" + list + L")";
    String where(in.c_str());
    String restricted;
    if (UpdateWhereClauseForOwnershipAccessControl(table, in.c_str(), user ? user : L"", restricted, false))
      where = restricted;
    ComPtr<IQueryFilter> filter;
    if (FAILED(hr = QzCreateInstance(tabulon::CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter,
                                     filter.OutVoid())) ||
        !filter)
      return FAILED(hr) ? hr : E_OUTOFMEMORY;
    ComPtr<ICursor> cursor;
    if (FAILED(hr = filter->put_WhereClause(BString(where.c_str()))) ||
        FAILED(hr = table->Search(filter, VARIANT_FALSE, &cursor)))
      return hr;
    ComPtr<IRow> row;
    while (cursor && (hr = cursor->NextRow(&row)) == S_OK && row) {
      LONGLONG oid = -1;
      if (SUCCEEDED(row->get_OID(&oid))) (*owned)[oid] = true;
      row.Reset();
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace MapServiceHelpers
