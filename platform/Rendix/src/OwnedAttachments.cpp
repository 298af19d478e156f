// Which attachments of a table a user owns: those of the rows the user owns.
#include <map>
#include <string>
#include <vector>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/Row.h>

#include "Rendix/MapServiceHelpers.h"

namespace MapServiceHelpers {
namespace {

// The object id of the row whose `field` holds `globalId`; -1 when no row does.
HRESULT RowOfGlobalId(ITable* table, const std::wstring& field, const std::wstring& globalId, LONGLONG* oid) {
  *oid = -1;
  if (field.find(L'"') != std::wstring::npos) return E_INVALIDARG;
  ComPtr<IQueryFilter> filter;
  HRESULT hr = QzCreateInstance(tabulon::CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, filter.OutVoid());
  if (FAILED(hr) || !filter) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  const std::wstring where = L"\"" + field + L"\" = " + QuotedLiteral(globalId);
  ComPtr<ICursor> cursor;
  if (FAILED(hr = filter->put_WhereClause(BString(where.c_str()))) ||
      FAILED(hr = table->Search(filter, VARIANT_FALSE, &cursor)))
    return hr;
  ComPtr<IRow> row;
  if (cursor && (hr = cursor->NextRow(&row)) == S_OK && row) return row->get_OID(oid);
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace

HRESULT ComputeOwnedAttachments(IAttachmentManager* manager, ITable* table, ILongArray* ids, LONGLONG parentId,
                                const wchar_t* user, const wchar_t* globalIdField,
                                std::unordered_map<LONGLONG, bool>* owned) {
  if (!manager || !table || !ids || !owned) return E_POINTER;
  LONG count = 0;
  HRESULT hr = ids->get_Count(&count);
  if (FAILED(hr)) return hr;
  std::vector<LONGLONG> wanted;
  for (LONG i = 0; i < count; ++i) {
    LONG id = 0;
    if (FAILED(hr = ids->get_Element(i, &id))) return hr;
    wanted.push_back(id);
    owned->emplace(id, false);
  }
  if (wanted.empty()) return S_OK;

  // Each attachment's row.
  ComPtr<IEnumAttachment> attachments;
  if (FAILED(hr = manager->GetAttachmentsByAttachmentIDs(LONG(wanted.size()), wanted.data(), VARIANT_TRUE,
                                                         &attachments)))
    return hr;
  if (!attachments) return E_FAIL;
  const std::wstring field = globalIdField ? globalIdField : L"";
  std::map<LONGLONG, LONGLONG> rowOf;  // attachment id -> row
  attachments->Reset();
  ComPtr<IAttachment> attachment;
  while ((hr = attachments->Next(&attachment)) == S_OK && attachment) {
    LONGLONG id = -1, row = -1;
    if (FAILED(hr = attachment->get_AttachmentID(&id)) || FAILED(hr = attachment->get_ParentID(&row))) return hr;
    BString globalId;
    if (!field.empty() && SUCCEEDED(attachment->get_ParentGlobalID(globalId.Out())) && !globalId.IsEmpty() &&
        FAILED(hr = RowOfGlobalId(table, field, globalId.str(), &row)))
      return hr;
    rowOf[id] = row;
    attachment.Reset();
  }
  if (FAILED(hr)) return hr;

  // Which of those rows, and the row asked through, the user owns.
  ComPtr<IIdSet> rows;
  if (FAILED(hr = QzCreateInstance(tabulon::CLSID_IdSet, nullptr, CLSCTX_ALL, IID_IIdSet, rows.OutVoid())) || !rows)
    return FAILED(hr) ? hr : E_OUTOFMEMORY;
  for (const auto& [id, row] : rowOf)
    if (row >= 0 && FAILED(hr = rows->Add(LONG(row)))) return hr;
  if (parentId >= 0 && FAILED(hr = rows->Add(LONG(parentId)))) return hr;
  std::unordered_map<LONGLONG, bool> ownedRows;
  if (FAILED(hr = ComputeOwnedObjectIdsHashFromOids(rows, table, user, &ownedRows))) return hr;
  auto isOwned = [&](LONGLONG row) {
    auto found = ownedRows.find(row);
    return found != ownedRows.end() && found->second;
  };
  if (parentId >= 0 && !isOwned(parentId)) return S_OK;
  for (const auto& [id, row] : rowOf)
    if (owned->count(id)) (*owned)[id] = row >= 0 && isOwned(row);
  return S_OK;
}

}  // namespace MapServiceHelpers
