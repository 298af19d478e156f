// The attachment manager: attachments read from "<table>__ATTACH" by the rows they belong
// to or by their ids, and the attachment query.
#include "AttachmentManagerImpl.h"

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Variant.h>
#include <ole/errorinfo.h>
#include <ole/numbers.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <set>

#include "Tabulon/Attachments.h"
#include "Tabulon/ClassIds.h"
#include "Tabulon/GdbTypes.h"
#include "Tabulon/QueryFilter.h"
#include "Tabulon/Row.h"

namespace tabulon {
namespace {

// Read refuses an attachment table without this column, whereas without DATA the attachments
// merely come back with no data.
constexpr const wchar_t* kParentKey = L"REL_OBJECTID";
constexpr const wchar_t* kData = L"DATA";
// Ids per IN list: clauses stay far below the where-clause size limit.
constexpr size_t kIdsPerClause = 1000;
// Read looks up a column for each of these through the field mapping; a property without one never
// gets into Record::values.
constexpr int kProperties[] = {kAttachmentName, kAttachmentContentType, kAttachmentId, kAttachmentGlobalId,
                               kAttachmentSize, kAttachmentKeywords, kAttachmentExifInfo};

HRESULT Refuse(HRESULT hr, const std::wstring& text) {
  return ole::PostErrorInfo(IID_IAttachmentQuery, L"AttachmentManager", text.c_str(), hr);
}

// Content types, keywords and global ids are compared in this form, so that case does not matter.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = wchar_t(std::towlower(c));
  return text;
}

// Empty, null and inconvertible values all give an empty text; callers cannot tell them apart.
std::wstring TextOf(const VARIANT& v) {
  if (v.vt == VT_BSTR) return v.bstrVal ? v.bstrVal : L"";
  VARIANT text;
  VariantInit(&text);
  std::wstring out;
  if (v.vt != VT_EMPTY && v.vt != VT_NULL && SUCCEEDED(VariantChangeType(&text, &v, 0, VT_BSTR)) && text.bstrVal) out = text.bstrVal;
  VariantClear(&text);
  return out;
}

// Returns -1 when there is no number, which callers reading a size raise to 0.
LONGLONG NumberOf(const VARIANT& v) {
  VARIANT n;
  VariantInit(&n);
  LONGLONG out = -1;
  if (v.vt != VT_EMPTY && v.vt != VT_NULL && SUCCEEDED(VariantChangeType(&n, &v, 0, VT_I8))) out = n.llVal;
  VariantClear(&n);
  return out;
}

// Runs `each` over the rows of `table` that `where` selects.
template <class F>
HRESULT ForRows(ITable* table, const std::wstring& where, F each) {
  ComPtr<IQueryFilter> filter;
  if (FAILED(QzCreateInstance(CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, filter.OutVoid())) || !filter)
    return E_OUTOFMEMORY;
  HRESULT hr = filter->put_WhereClause(BString(where.c_str()));
  ComPtr<ICursor> cursor;
  if (SUCCEEDED(hr)) hr = table->Search(filter, VARIANT_FALSE, &cursor);
  if (FAILED(hr)) return hr;
  if (!cursor) return E_FAIL;
  ComPtr<IRow> row;
  // The walk ends at the first result other than S_OK; a success code such as S_FALSE is the
  // normal end and is returned as S_OK. A failure from `each` stops it at once and is passed on.
  while ((hr = cursor->NextRow(&row)) == S_OK && row)
    if (HRESULT stop = each(row.get()); FAILED(stop)) return stop;
  return FAILED(hr) ? hr : S_OK;
}

// "<field> IN (...)" clauses of at most kIdsPerClause ids each.
std::vector<std::wstring> InClauses(const std::wstring& field, const std::vector<LONGLONG>& ids) {
  // 2500 ids give three clauses, of 1000, 1000 and 500 ids. No ids give no clause, so callers then
  // run no query at all instead of one that selects everything.
  std::vector<std::wstring> clauses;
  for (size_t start = 0; start < ids.size(); start += kIdsPerClause) {
    std::wstring list;
    for (size_t i = start; i < std::min(ids.size(), start + kIdsPerClause); ++i)
      list += (list.empty() ? L"" : L",") + std::to_wstring(ids[i]);
    clauses.push_back(L"\"" + field + L"\" IN (" + list + L")");
  }
  return clauses;
}

std::wstring Joined(const std::wstring& a, const std::wstring& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  // The parentheses keep an OR inside one clause from escaping the other: without them, "a AND b
  // OR c" would also select rows that meet c alone.
  return L"(" + a + L") AND (" + b + L")";
}

// One attachment as Read collects it. The parent's global id is filled in afterwards by ByIds or
// QueryAttachments, since it lives in the parent table. A null data pointer means that the data
// was not asked for or has no column.
struct Record {
  LONGLONG id = -1, parent = -1;
  std::wstring parentGlobalId;
  std::map<int, Variant> values;  // by property
  ComPtr<IMemoryBlobStream> data;
};

// Presents one record through IAttachment. It holds its own copy, so it stays valid after the
// enumerator is gone, but the data stream is shared with the enumerator's record.
class Attachment final : public QzObject<IAttachment> {
 public:
  explicit Attachment(Record record) : r_(std::move(record)) {}
  HRESULT get_AttachmentID(LONGLONG* id) override { return id ? (*id = r_.id, S_OK) : E_POINTER; }
  HRESULT get_ParentID(LONGLONG* id) override { return id ? (*id = r_.parent, S_OK) : E_POINTER; }
  HRESULT get_ParentGlobalID(BSTR* id) override {
    if (!id) return E_POINTER;
    *id = SysAllocString(r_.parentGlobalId.c_str());
    return S_OK;
  }
  HRESULT get_Name(BSTR* name) override { return Text(kAttachmentName, name); }
  HRESULT get_ContentType(BSTR* type) override { return Text(kAttachmentContentType, type); }
  HRESULT get_Size(LONGLONG* size) override {
    if (!size) return E_POINTER;
    // A size that is missing, null or negative is reported as 0.
    auto found = r_.values.find(kAttachmentSize);
    *size = found == r_.values.end() ? 0 : std::max<LONGLONG>(0, NumberOf(found->second));
    return S_OK;
  }
  HRESULT get_Data(IMemoryBlobStream** data) override {
    if (!data) return E_POINTER;
    *data = nullptr;
    if (!r_.data) return S_FALSE;
    return r_.data.CopyTo(data);
  }
  HRESULT get_PropertyValue(LONG property, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    auto found = r_.values.find(int(property));
    // An unmapped property gives S_FALSE and an empty value, while the text getters give an empty
    // string and S_OK for the same case.
    if (found == r_.values.end()) return S_FALSE;
    return VariantCopy(value, &found->second);
  }

 private:
  HRESULT Text(int property, BSTR* out) {
    if (!out) return E_POINTER;
    auto found = r_.values.find(property);
    *out = SysAllocString(found == r_.values.end() ? L"" : TextOf(found->second).c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  Record r_;
};

class EnumAttachment final : public QzObject<IEnumAttachment> {
 public:
  explicit EnumAttachment(std::vector<Record> records) : records_(std::move(records)) {}
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Next(IAttachment** attachment) override {
    if (!attachment) return E_POINTER;
    *attachment = nullptr;
    // Past the end the answer stays S_FALSE with a null attachment until Reset. Records are copied
    // out, not moved, so that a second pass finds them whole.
    if (next_ >= records_.size()) return S_FALSE;
    *attachment = QzMakeObject<Attachment, IAttachment>(records_[next_++]).Detach();
    return *attachment ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<Record> records_;
  size_t next_ = 0;
};

// One page of query results, addressed by index from 0. Its records carry no data, because
// QueryAttachments reads them without it.
class ResultList final : public QzObject<IAttachmentResultList> {
 public:
  explicit ResultList(std::vector<Record> records) : records_(std::move(records)) {}
  HRESULT get_Count(LONG* count) override { return count ? (*count = LONG(records_.size()), S_OK) : E_POINTER; }
  HRESULT GetRecord(LONG index, LONGLONG* attachmentId, LONGLONG* parentId, BSTR* parentGlobalId) override {
    if (index < 0 || size_t(index) >= records_.size()) return E_INVALIDARG;
    const Record& r = records_[size_t(index)];
    // Each output may be null when the caller does not want it.
    if (attachmentId) *attachmentId = r.id;
    if (parentId) *parentId = r.parent;
    if (parentGlobalId) *parentGlobalId = SysAllocString(r.parentGlobalId.c_str());
    return S_OK;
  }
  HRESULT GetValue(LONG index, LONG property, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    if (index < 0 || size_t(index) >= records_.size()) return E_INVALIDARG;
    auto found = records_[size_t(index)].values.find(int(property));
    // A property without a value is S_OK with an empty variant here, not S_FALSE as in
    // Attachment::get_PropertyValue.
    return found == records_[size_t(index)].values.end() ? S_OK : VariantCopy(value, &found->second);
  }

 private:
  std::vector<Record> records_;
};

// Works on two tables: parent_, whose rows own the attachments, and table_, which holds them. The
// field mapping and the name of the global id field are determined once, in the constructor, so
// later changes to the parent's fields are not noticed.
class AttachmentManager final : public QzObject<IAttachmentManager, IAttachmentQuery> {
 public:
  AttachmentManager(ITable* parent, ITable* attachments) : parent_(parent), table_(attachments) {
    ComPtr<IAttachmentInfo> info;
    ComPtr<ITableAttachments> own = parent_.As<ITableAttachments>();
    // The mapping stays null if the parent offers no attachment info. GetField then answers
    // S_FALSE and Read finds no property columns, though ids and data can still be read.
    if (own && own->get_AttachmentInfo(&info) == S_OK) mapping_ = info.As<IAttachmentFieldMapping>();
    // The parent's global ids: a field of the global id type.
    ComPtr<IFields> fields;
    LONG count = 0;
    if (SUCCEEDED(parent_->get_Fields(&fields)) && fields) fields->get_FieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IField> field;
      LONG type = 0;
      BSTR name = nullptr;
      // The first field of the type wins; with none, globalIdField_ stays empty and the table
      // counts as having no global ids.
      if (SUCCEEDED(fields->get_Field(i, &field)) && field && SUCCEEDED(field->get_Type(&type)) && type == kFieldGlobalID &&
          SUCCEEDED(field->get_Name(&name)) && name) {
        globalIdField_ = name;
        SysFreeString(name);
        break;
      }
    }
  }

  HRESULT get_HasGlobalIDs(VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    *has = globalIdField_.empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT GetAttachmentsByParentIDs(LONG count, const LONGLONG* ids, VARIANT_BOOL infoOnly, IEnumAttachment** out) override {
    return ByIds(kParentKey, count, ids, infoOnly, out);
  }
  HRESULT GetAttachmentsByAttachmentIDs(LONG count, const LONGLONG* ids, VARIANT_BOOL infoOnly, IEnumAttachment** out) override {
    // An attachment's id is the object id of its row in the attachment table, so that table's own
    // id field is the key.
    BSTR oid = nullptr;
    table_->get_OIDFieldName(&oid);
    std::wstring field = oid ? oid : L"";
    SysFreeString(oid);
    return ByIds(field, count, ids, infoOnly, out);
  }
  HRESULT GetField(LONG property, IField** field) override {
    if (!field) return E_POINTER;
    *field = nullptr;
    return mapping_ ? mapping_->get_Field(property, field) : S_FALSE;
  }
  // Works in stages: pick the parent rows, read their attachments without data, filter these in
  // memory by type, size and keywords, then cut out the page. Paging must come last, because
  // offset and count refer to attachments that passed every filter.
  HRESULT QueryAttachments(IFIDSet* objectIds, IStringArray* globalIds, BSTR where, BSTR attachmentsWhere,
                           IStringArray* contentTypes, BSTR minSize, BSTR maxSize, BSTR keywords, LONG offset, LONG count,
                           LONG maxRecordCount, IAttachmentResultList** result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    if (offset < 0 || count < 0) return Refuse(E_INVALIDARG, L"The result offset and count must not be negative.");
    // A bound of -1 means that no limit was given.
    double bounds[2] = {-1, -1};
    const BSTR sizes[2] = {minSize, maxSize};
    for (int i = 0; i < 2; ++i) {
      if (!sizes[i] || !*sizes[i]) continue;
      wchar_t* end = nullptr;
      bounds[i] = ole::ParseDouble(sizes[i], &end);
      // The whole text must be a number. Writing !(x >= 0) instead of x < 0 also refuses NaN.
      if (end == sizes[i] || *end || !(bounds[i] >= 0))
        return Refuse(E_INVALIDARG, std::wstring(L"The attachment size \"") + sizes[i] + L"\" is not a number of bytes.");
    }
    // The rows: the clause, narrowed to the ids given.
    std::set<LONGLONG> wantedIds;
    std::set<std::wstring> wantedGlobal;
    // Stays false for empty id lists, which therefore leave all rows of the clause selected
    // instead of none.
    bool narrowed = false;
    if (objectIds) {
      LONG n = 0;
      objectIds->Count(&n);
      objectIds->Reset();
      LONGLONG id;
      while (objectIds->Next(&id) == S_OK) wantedIds.insert(id);
      narrowed = narrowed || n > 0;
    }
    LONG globals = 0;
    if (globalIds) globalIds->get_Count(&globals);
    if (globals > 0 && globalIdField_.empty()) return Refuse(E_INVALIDARG, L"The table has no global ids.");
    for (LONG i = 0; i < globals; ++i) {
      BSTR g = nullptr;
      globalIds->get_Element(i, &g);
      wantedGlobal.insert(Lower(g ? g : L""));
      SysFreeString(g);
      narrowed = true;
    }
    std::map<LONGLONG, std::wstring> parents;  // object id to global id
    HRESULT hr = ForRows(parent_, where ? where : L"", [&](IRow* row) {
      LONGLONG oid = -1;
      row->get_OID(&oid);
      std::wstring global = GlobalIdOf(row);
      // Either kind of id is enough, but the row must also meet the clause: object ids 1 and 2
      // with the global id of row 5 select rows 1, 2 and 5 if `where` lets them through. Keying by
      // object id makes the ids unique.
      if (!narrowed || wantedIds.count(oid) || (!global.empty() && wantedGlobal.count(Lower(global)))) parents[oid] = global;
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    std::vector<LONGLONG> parentIds;
    for (const auto& entry : parents) parentIds.push_back(entry.first);
    std::vector<Record> records;
    // When no parent row was selected, the id list is empty and Read returns no records without
    // querying.
    if (FAILED(hr = Read(kParentKey, parentIds, attachmentsWhere ? attachmentsWhere : L"", true, &records))) return hr;
    std::set<std::wstring> types;
    LONG typeCount = 0;
    if (contentTypes) contentTypes->get_Count(&typeCount);
    for (LONG i = 0; i < typeCount; ++i) {
      BSTR t = nullptr;
      contentTypes->get_Element(i, &t);
      types.insert(Lower(t ? t : L""));
      SysFreeString(t);
    }
    const std::wstring words = Lower(keywords ? keywords : L"");
    std::vector<Record> kept;
    for (Record& r : records) {
      auto value = [&](int property) { return r.values.count(property) ? TextOf(r.values[property]) : std::wstring(); };
      if (!types.empty() && !types.count(Lower(value(kAttachmentContentType)))) continue;
      // An unknown size counts as 0, so a minimum of 1 drops the attachment while a maximum alone
      // keeps it. Both bounds are inclusive.
      const double size = double(std::max<LONGLONG>(0, NumberOf(r.values[kAttachmentSize])));
      if ((bounds[0] >= 0 && size < bounds[0]) || (bounds[1] >= 0 && size > bounds[1])) continue;
      // The keywords are searched as one piece of text, not word by word: "road sign" does not
      // match "sign, road".
      if (!words.empty() && Lower(value(kAttachmentKeywords)).find(words) == std::wstring::npos) continue;
      r.parentGlobalId = parents[r.parent];
      kept.push_back(std::move(r));
    }
    std::vector<Record> page;
    for (size_t i = size_t(offset); i < kept.size(); ++i) {
      // A limit of 0 is no limit, and the smaller of two positive ones wins. With 10 attachments
      // kept, offset 4, count 5 and a maximum of 3, the page holds indexes 4 to 6; an offset past
      // the end gives an empty page.
      if ((count > 0 && page.size() >= size_t(count)) || (maxRecordCount > 0 && page.size() >= size_t(maxRecordCount))) break;
      page.push_back(std::move(kept[i]));
    }
    *result = QzMakeObject<ResultList, IAttachmentResultList>(std::move(page)).Detach();
    return *result ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::wstring GlobalIdOf(IRow* row) const {
    if (globalIdField_.empty()) return L"";
    ComPtr<IFields> fields;
    LONG index = -1;
    // The field is looked up by name in the row's own field list, so its position there need not
    // match the parent table's.
    if (FAILED(row->get_Fields(&fields)) || !fields || FAILED(fields->FindField(BString(globalIdField_.c_str()), &index)) || index < 0)
      return L"";
    VARIANT v;
    VariantInit(&v);
    row->get_Value(index, &v);
    std::wstring text = TextOf(v);
    VariantClear(&v);
    return text;
  }

  // Shared by both lookups by id, which differ only in the key field. A count of 0 yields an empty
  // enumerator, not an error.
  HRESULT ByIds(const std::wstring& field, LONG count, const LONGLONG* ids, VARIANT_BOOL infoOnly, IEnumAttachment** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (count < 0 || (count > 0 && !ids)) return E_INVALIDARG;
    std::vector<Record> records;
    HRESULT hr = Read(field, std::vector<LONGLONG>(ids, ids + count), L"", infoOnly != VARIANT_FALSE, &records);
    if (FAILED(hr)) return hr;
    // The parents' global ids.
    if (!globalIdField_.empty() && !records.empty()) {
      std::vector<LONGLONG> parents;
      // A parent with several attachments is listed several times; this does no harm, as the
      // results are keyed by its id.
      for (const Record& r : records) parents.push_back(r.parent);
      std::map<LONGLONG, std::wstring> globals;
      BSTR oid = nullptr;
      parent_->get_OIDFieldName(&oid);
      const std::wstring oidField = oid ? oid : L"";
      SysFreeString(oid);
      for (const std::wstring& clause : InClauses(oidField, parents)) {
        hr = ForRows(parent_, clause, [&](IRow* row) {
          LONGLONG id = -1;
          row->get_OID(&id);
          globals[id] = GlobalIdOf(row);
          return S_OK;
        });
        if (FAILED(hr)) return hr;
      }
      // A parent row that was not found leaves the global id empty.
      for (Record& r : records) r.parentGlobalId = globals[r.parent];
    }
    *out = QzMakeObject<EnumAttachment, IEnumAttachment>(std::move(records)).Detach();
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  // The attachments whose `field` is one of `ids` and that pass `where`, by parent then id.
  HRESULT Read(const std::wstring& field, const std::vector<LONGLONG>& ids, const std::wstring& where, bool infoOnly,
               std::vector<Record>* out) {
    out->clear();
    // Maps each property to its column in the attachment table, resolved once before any row is
    // read.
    std::map<int, LONG> columns;
    ComPtr<IFields> fields;
    if (FAILED(table_->get_Fields(&fields)) || !fields) return E_FAIL;
    for (int property : kProperties) {
      ComPtr<IField> f;
      BSTR name = nullptr;
      LONG index = -1;
      if (GetField(property, &f) == S_OK && f && SUCCEEDED(f->get_Name(&name)) && SUCCEEDED(fields->FindField(name, &index)) &&
          index >= 0)
        columns[property] = index;
      SysFreeString(name);
    }
    LONG parentColumn = -1, dataColumn = -1;
    fields->FindField(BString(kParentKey), &parentColumn);
    fields->FindField(BString(kData), &dataColumn);
    if (parentColumn < 0) return Refuse(E_FAIL, L"The attachment table has no field " + std::wstring(kParentKey) + L".");
    for (const std::wstring& clause : InClauses(field, ids)) {
      // One query runs per clause, and the caller's condition is joined to each. The first failure
      // ends the whole read.
      HRESULT hr = ForRows(table_, Joined(clause, where), [&](IRow* row) {
        Record r;
        row->get_OID(&r.id);
        VARIANT v;
        VariantInit(&v);
        row->get_Value(parentColumn, &v);
        r.parent = NumberOf(v);
        VariantClear(&v);
        for (const auto& [property, index] : columns) {
          VariantInit(&v);
          // A property that cannot be read is simply left out, whereas a failure to read the data
          // below fails the call.
          if (SUCCEEDED(row->get_Value(index, &v))) r.values[property] = Variant(v);
          VariantClear(&v);
        }
        if (!infoOnly && dataColumn >= 0) {
          VariantInit(&v);
          HRESULT read = row->get_Value(dataColumn, &v);
          ComPtr<IMemoryBlobStream> data;
          if (SUCCEEDED(read)) read = QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IMemoryBlobStream, data.OutVoid());
          // Only a byte array is imported; a row with null data still gets a stream, with nothing
          // in it.
          if (SUCCEEDED(read) && v.vt == (VT_ARRAY | VT_UI1)) read = data->ImportFromVariant(v);
          // Cleared before the result is checked, so the value is released on the failing path
          // too.
          VariantClear(&v);
          if (FAILED(read)) return read;
          r.data = data;
        }
        out->push_back(std::move(r));
        return S_OK;
      });
      if (FAILED(hr)) return hr;
    }
    // Sorting waits until all clauses have run, since each query returns only its own share of the
    // rows. The fixed order also lets successive offsets of QueryAttachments line up.
    std::sort(out->begin(), out->end(),
              [](const Record& a, const Record& b) { return a.parent != b.parent ? a.parent < b.parent : a.id < b.id; });
    return S_OK;
  }

  ComPtr<ITable> parent_, table_;
  ComPtr<IAttachmentFieldMapping> mapping_;
  std::wstring globalIdField_;
};

}  // namespace

HRESULT CreateAttachmentManager(ITable* parent, ITable* attachments, IAttachmentManager** manager) {
  if (!manager) return E_POINTER;
  *manager = nullptr;
  // Both tables are required, because the manager uses them later without testing for null.
  if (!parent || !attachments) return E_INVALIDARG;
  *manager = QzMakeObject<AttachmentManager, IAttachmentManager>(parent, attachments).Detach();
  return *manager ? S_OK : E_OUTOFMEMORY;
}

}  // namespace tabulon
