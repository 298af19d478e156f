// The sources of dynamic layers: tables of declared workspaces and read-only query
// tables over them.
#include <cwctype>
#include <filesystem>

#include <Formix/ErrorReport.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/QzObject.h>
#include <Tabulon/Versions.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbCoreUtil.h>

#include "Rendix/DynamicDataSourceManager.h"
#include "Rendix/QuotedSelect.h"

namespace {

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Declared ahead of its definition because QueryTable::SelectFields uses it.
std::wstring Trim(const std::wstring& text);

// A table seen through a fixed where clause and field list; it cannot be written.
class QueryTable : public QzObject<ITable> {
 public:
  // Starts from the full schema of the table and narrows it unless the field list is "*". The
  // where clause is stored as given, so callers must have it checked first, as both makers of
  // query tables do.
  QueryTable(ITable* table, std::wstring fields, std::wstring where, std::wstring oidField)
      : table_(table), fields_(std::move(fields)), where_(std::move(where)), oidField_(std::move(oidField)) {
    table_->get_Fields(&schema_);
    if (fields_ != L"*") SelectFields();
  }
  HRESULT get_Fields(IFields** fields) override { return schema_.CopyTo(fields); }
  // Positions count within the query's own schema: for the field list "POP,NAME", POP is at 0 and
  // NAME at 1, whatever their places in the underlying table.
  HRESULT FindField(BSTR name, LONG* index) override {
    if (!schema_) return E_FAIL;
    return schema_->FindField(name, index);
  }
  HRESULT get_HasOID(VARIANT_BOOL* has) override { return table_->get_HasOID(has); }
  // A field name given by the caller takes precedence over the table's own object-id field, and
  // GetRow builds its clause from the answer.
  HRESULT get_OIDFieldName(BSTR* name) override {
    if (!name) return E_POINTER;
    if (oidField_.empty()) return table_->get_OIDFieldName(name);
    *name = SysAllocString(oidField_.c_str());
    return S_OK;
  }
  HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override {
    return WithQuery(filter, [&](IQueryFilter* f) { return table_->Search(f, recycling, cursor); });
  }
  HRESULT RowCount(IQueryFilter* filter, LONGLONG* count) override {
    return WithQuery(filter, [&](IQueryFilter* f) { return table_->RowCount(f, count); });
  }
  // Only a row the query selects.
  HRESULT GetRow(LONGLONG oid, IRow** row) override {
    // Looks the row up through Search rather than the table's own GetRow, so the query's where
    // clause applies too. A row that exists in the table but is excluded by the query gets the
    // same error as a missing one.
    if (!row) return E_POINTER;
    *row = nullptr;
    BString oidName;
    get_OIDFieldName(&oidName);
    ComPtr<IQueryFilter> filter;
    if (FAILED(QzCreateInstance(tabulon::CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, filter.OutVoid())))
      return E_FAIL;
    filter->put_WhereClause(BString(std::wstring(oidName.c_str()) + L" = " + std::to_wstring(oid)));
    ComPtr<ICursor> cursor;
    // Recycling is off because the row is handed to the caller and outlives this local cursor.
    HRESULT hr = Search(filter, VARIANT_FALSE, &cursor);
    if (FAILED(hr)) return hr;
    if (cursor && cursor->NextRow(row) == S_OK && *row) return S_OK;
    return formix::ReportError(E_INVALIDARG, IID_ITable, L"The query selects no row " + std::to_wstring(oid) + L".",
                               L"Rendix");
  }
  HRESULT CreateRow(IRow**) override { return Refuse(); }
  HRESULT AddField(IField*) override { return Refuse(); }
  HRESULT get_Indexes(IIndexes** indexes) override { return table_->get_Indexes(indexes); }

 private:
  static HRESULT Refuse() { return formix::ReportError(E_ACCESSDENIED, IID_ITable, L"A query table is read-only.", L"Rendix"); }

  // Runs `call` with the caller's filter narrowed to the query, then restores it.
  template <class Call>
  HRESULT WithQuery(IQueryFilter* filter, Call call) {
    // A null filter stands for every row of the query; a temporary one takes its place so that the
    // query's clause and fields can still be applied.
    ComPtr<IQueryFilter> own;
    if (!filter) {
      if (FAILED(QzCreateInstance(tabulon::CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, own.OutVoid())))
        return E_FAIL;
      filter = own.get();
    }
    BString where, fields;
    filter->get_WhereClause(&where);
    filter->get_SubFields(&fields);
    std::wstring combined = where_;
    // The parentheses keep an OR on either side from escaping the other condition: "A = 1 OR B =
    // 2" with the caller's "C = 3" becomes "(A = 1 OR B = 2) AND (C = 3)". If one side is empty,
    // the other is used alone.
    if (!where.IsEmpty()) combined = where_.empty() ? where.str() : L"(" + where_ + L") AND (" + where.str() + L")";
    filter->put_WhereClause(BString(combined));
    const bool allFields = fields.IsEmpty() || fields.str() == L"*";
    // The query's field list replaces an empty or "*" list; a caller who names subfields keeps
    // them as they are.
    if (allFields) filter->put_SubFields(BString(fields_));
    HRESULT hr = call(filter);
    // The filter belongs to the caller, so its texts are put back whether or not the call
    // succeeded. It holds the combined clause during the call and must not be used by another
    // thread meanwhile.
    filter->put_WhereClause(where);
    if (allFields) filter->put_SubFields(fields);
    return hr;
  }

  // The schema of the selected fields, in the order of the query.
  void SelectFields() {
    // If no field set can be created, the full schema stays in place.
    ComPtr<IFieldsEdit> selected;
    if (!schema_ || FAILED(QzCreateInstance(tabulon::CLSID_Fields, nullptr, CLSCTX_ALL, IID_IFieldsEdit,
                                            selected.OutVoid())))
      return;
    size_t start = 0;
    // For "NAME, POP" the first pass takes NAME and moves start past the comma; the second finds
    // no further comma, takes POP and ends. Names are trimmed, so blanks after commas do no harm.
    while (start <= fields_.size()) {
      const size_t comma = fields_.find(L',', start);
      const std::wstring name = Trim(fields_.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
      LONG index = -1;
      ComPtr<IField> field;
      // A name the schema does not know is skipped without an error, leaving a shorter schema.
      if (SUCCEEDED(schema_->FindField(BString(name), &index)) && index >= 0 && SUCCEEDED(schema_->get_Field(index, &field)))
        selected->AddField(field);
      if (comma == std::wstring::npos) break;
      start = comma + 1;
    }
    // Replaced after the loop has ended, because the lookups above still need the full schema.
    schema_ = ComPtr<IFieldsEdit>(selected).As<IFields>();
  }

  ComPtr<ITable> table_;
  std::wstring fields_, where_, oidField_;
  ComPtr<IFields> schema_;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// A text of blanks alone becomes empty, which the callers test for.
std::wstring Trim(const std::wstring& text) {
  size_t a = 0, b = text.size();
  while (a < b && std::iswspace(text[a])) ++a;
  while (b > a && std::iswspace(text[b - 1])) --b;
  return text.substr(a, b - a);
}

// Position of the keyword `word` (upper case) as a whole word, or npos.
size_t FindKeyword(const std::wstring& text, const wchar_t* word, size_t from = 0) {
  const std::wstring w(word);
  // Adding the word's length to i, instead of subtracting it from the text's size, avoids unsigned
  // wraparound when the text is shorter than the word.
  for (size_t i = from; i + w.size() <= text.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < w.size() && match; ++k) match = static_cast<wchar_t>(std::towupper(text[i + k])) == w[k];
    if (!match) continue;
    // A word's bounds are whitespace or the ends of the text, so "FROMAGE" and "FROM(" do not
    // match. Quotes are not considered: a FROM between blanks inside a quoted name matches as
    // well.
    const bool before = i == 0 || std::iswspace(text[i - 1]);
    const bool after = i + w.size() == text.size() || std::iswspace(text[i + w.size()]);
    if (before && after) return i;
  }
  return std::wstring::npos;
}

// Accepts a letter or underscore first, then letters, digits, underscores and dots, so a qualified
// "owner.cities" passes. Blanks, commas and parentheses fail, which is how aliases, joins and
// subqueries after FROM are turned away.
bool IsTableName(const std::wstring& name) {
  if (name.empty() || !(std::iswalpha(name[0]) || name[0] == L'_')) return false;
  for (wchar_t c : name)
    if (!(std::iswalnum(c) || c == L'_' || c == L'.')) return false;
  return true;
}

// Cuts the query to 200 characters so that a very long one does not flood the error text.
HRESULT RefuseQuery(const std::wstring& query, const wchar_t* why) {
  std::wstring shown = query.size() > 200 ? query.substr(0, 200) + L"..." : query;
  return formix::ReportError(E_INVALIDARG, IID_ITable, L"Invalid query \"" + shown + L"\": " + why + L".", L"Rendix");
}

// The workspace at `path` through the shapefile folder or the GeoPackage factory; null when
// it cannot be opened.
ComPtr<IWorkspace> OpenWorkspace(bool folder, BSTR path) {
  // The try is not counted here; GetWorkspaceInfo and OpenDataConnection report it to
  // CountConnection themselves.
  const CLSID& clsid = folder ? tabulon::CLSID_ShapefileWorkspaceFactory : tabulon::CLSID_GeoPackageWorkspaceFactory;
  ComPtr<IWorkspaceFactory> opener;
  ComPtr<IWorkspace> workspace;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IWorkspaceFactory, opener.OutVoid())) ||
      FAILED(opener->OpenFromFile(path, &workspace)))
    return nullptr;
  return workspace;
}

}  // namespace

// A query with quoted names: each quoted name stays one name. A field list of plain names
// selects those fields; one naming a field that no plain list can name reads all fields.
HRESULT WorkspaceInfo::QuotedQueryTable(const std::wstring& text, const wchar_t* oidFields, IUnknown** table) const {
  std::vector<std::wstring> names;
  std::wstring name, where;
  // The names found here are checked against the opened table below, before any of them reaches a
  // query.
  if (!QuotedSelect::Parse(text, &names, &name, &where))
    return RefuseQuery(text, L"only SELECT <fields> FROM <table> is accepted");
  ComPtr<ITable> base;
  HRESULT hr = workspace_ ? workspace_->OpenTable(BString(name), &base) : E_FAIL;
  if (FAILED(hr) || !base) return FAILED(hr) ? hr : E_FAIL;
  std::wstring fields;
  for (const auto& field : names) {
    LONG index = -1;
    if (FAILED(base->FindField(BString(field), &index)) || index < 0)
      return RefuseQuery(text, L"it names a field the table does not have");
    fields += (fields.empty() ? L"" : L",") + field;
  }
  // An empty list, which is how the parser reports "*", and a joined list that the check refuses
  // both fall back to all fields. The names were still looked up above, so an unknown field has
  // already been refused.
  if (fields.empty() || FAILED(GdbCoreUtil::CheckFieldList(fields.c_str()))) fields = L"*";
  String safe;
  // The check needs the table, so it comes after the opening. The query table gets the text it
  // returns, not the raw clause.
  if (FAILED(hr = GdbCoreUtil::ValidateWhereClauseEx(false, nullptr, base, where.c_str(), safe))) return hr;
  ComPtr<ITable> result = QzMakeObject<QueryTable, ITable>(base.get(), fields, safe.str(), oidFields ? oidFields : L"");
  if (!result) return E_OUTOFMEMORY;
  return result->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(table));
}

// Reads the query by keyword positions first. When the start, the field list or the table name
// does not fit and the text holds a quoting character, the whole text goes to QuotedQueryTable
// instead; without one it is refused with the reason.
HRESULT WorkspaceInfo::GetQueryTable(const wchar_t* query, const wchar_t* oidFields, long, IUnknown*, IUnknown** table,
                                     const wchar_t*) const {
  if (!table) return E_POINTER;
  *table = nullptr;
  const std::wstring text = Trim(query ? query : L"");
  // Quoted names are read by their own parser when the plain reading refuses the query.
  const bool quoted = text.find_first_of(L"\"[`") != std::wstring::npos;
  const size_t select = FindKeyword(text, L"SELECT");
  const size_t from = FindKeyword(text, L"FROM");
  // The text is trimmed, so a valid query has SELECT at position 0; anything before it, or a
  // missing FROM, ends the plain reading.
  if (select != 0 || from == std::wstring::npos) {
    if (quoted) return QuotedQueryTable(text, oidFields, table);
    return RefuseQuery(text, L"only SELECT <fields> FROM <table> is accepted");
  }
  // In "SELECT NAME, POP FROM cities WHERE POP > 5" FROM is at 17, so 11 characters from position
  // 6 give "NAME, POP" once trimmed. WHERE is at 29, so the 8 characters from 21 give "cities",
  // and the text from 34 gives "POP > 5".
  const std::wstring fields = Trim(text.substr(6, from - 6));
  if (fields.empty() || FAILED(GdbCoreUtil::CheckFieldList(fields.c_str()))) {
    if (quoted) return QuotedQueryTable(text, oidFields, table);
    return RefuseQuery(text, L"the field list must name fields only");
  }
  // Searching from behind FROM keeps the position at or above from + 4, so the length computed for
  // the table name cannot wrap below zero.
  const size_t whereAt = FindKeyword(text, L"WHERE", from + 4);
  const std::wstring name = Trim(text.substr(from + 4, whereAt == std::wstring::npos ? std::wstring::npos : whereAt - from - 4));
  if (!IsTableName(name)) {
    if (quoted) return QuotedQueryTable(text, oidFields, table);
    return RefuseQuery(text, L"it must read one table");
  }
  // The quoted parser is no longer tried from here on, so quotes inside the where clause alone do
  // not change the route.
  const std::wstring where = whereAt == std::wstring::npos ? L"" : Trim(text.substr(whereAt + 5));
  // A WHERE with nothing behind it is an error, whereas a query without the keyword goes on with
  // an empty clause.
  if (whereAt != std::wstring::npos && where.empty()) return RefuseQuery(text, L"the where clause is empty");
  ComPtr<ITable> base;
  HRESULT hr = workspace_ ? workspace_->OpenTable(BString(name), &base) : E_FAIL;
  if (FAILED(hr) || !base) return FAILED(hr) ? hr : E_FAIL;
  String safe;
  if (FAILED(hr = GdbCoreUtil::ValidateWhereClauseEx(false, nullptr, base, where.c_str(), safe))) return hr;
  ComPtr<ITable> result = QzMakeObject<QueryTable, ITable>(base.get(), fields, safe.str(), oidFields ? oidFields : L"");
  if (!result) return E_OUTOFMEMORY;
  // QueryInterface gives the caller a reference of its own before the local pointer drops its one.
  return result->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(table));
}

std::shared_ptr<WorkspaceInfo> DynamicDataSourceManager::GetWorkspaceInfo(const wchar_t* workspaceId) {
  // Copies the declarations under the lock, then parses and opens without it. CountConnection
  // takes the same non-recursive mutex, so holding it across this method would deadlock.
  const std::wstring declared = Workspaces();
  ComPtr<IJSONArray> list;
  if (!workspaceId || FAILED(QzCreateInstance(CLSID_JSONArray, nullptr, CLSCTX_ALL, IID_IJSONArray, list.OutVoid())) ||
      FAILED(list->FromJSONString(BString(declared))))
    return nullptr;
  LONG count = 0;
  list->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> entry;
    VARIANT_BOOL found = VARIANT_FALSE;
    // Array elements that cannot be read as objects are passed over, and the search goes on.
    if (FAILED(list->GetObject(i, &entry, &found)) || !entry) continue;
    BString id, factory, path;
    entry->GetString(BString(L"id"), &id, &found);
    // Ids are compared with exact letter case. The first match decides: if its workspace cannot be
    // opened the answer is null, even when a later entry repeats the id.
    if (id.str() != workspaceId) continue;
    entry->GetString(BString(L"WorkspaceFactory"), &factory, &found);
    // Any other factory name, or none, is treated as a GeoPackage and read from "path".
    const bool folder = String(factory.c_str()).EqualsNoCase(L"folderWorkspace");
    entry->GetString(BString(folder ? L"folderPath" : L"path"), &path, &found);
    ComPtr<IWorkspace> workspace = OpenWorkspace(folder, path);
    const bool ok = static_cast<bool>(workspace);
    // The workspace is opened anew on each successful lookup and counted in the process's figures;
    // there is no caller's count to update.
    CountConnection(ok, nullptr);
    if (!ok) return nullptr;
    return std::make_shared<WorkspaceInfo>(id.str(), workspace);
  }
  return nullptr;
}

HRESULT DynamicDataSourceManager::GetDatasource(const wchar_t* workspaceId, const wchar_t* version, const wchar_t*,
                                                const ServerLogger*, long type, const wchar_t* name, IUnknown** source) {
  if (!source) return E_POINTER;
  *source = nullptr;
  // Types other than 0 are refused before any workspace is opened, so they leave the connection
  // figures unchanged.
  if (type != 0) return E_INVALIDARG;
  std::shared_ptr<WorkspaceInfo> info = GetWorkspaceInfo(workspaceId);
  // An undeclared id and a declared workspace that fails to open both arrive as null and share
  // this error.
  if (!info) return formix::ReportError(E_INVALIDARG, IID_ITable, L"Unknown workspace.", L"Rendix");
  ComPtr<ITable> table;
  HRESULT hr = info->Workspace()->OpenTable(BString(name ? name : L""), &table);
  // A call that succeeds but yields no table is turned into E_FAIL, so success is not reported
  // with a null source.
  if (FAILED(hr) || !table) return FAILED(hr) ? hr : E_FAIL;
  // A null or empty version keeps the table as the workspace opened it.
  if (version && *version) {
    ComPtr<ITable> versioned;
    if (FAILED(hr = OpenTableInVersion(table, BString(version), &versioned)) || !versioned) return FAILED(hr) ? hr : E_FAIL;
    table = versioned;
  }
  return table->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(source));
}

HRESULT DynamicDataSourceManager::GetVersionedDatasource(const wchar_t*, const ServerLogger*, long, ITable* table,
                                                         const wchar_t* version, IUnknown** source) {
  if (!source) return E_POINTER;
  *source = nullptr;
  if (!table) return E_INVALIDARG;
  ComPtr<ITable> versioned;
  // Unlike GetDatasource, an empty version is not skipped here but passed on, and
  // OpenTableInVersion decides on it.
  HRESULT hr = OpenTableInVersion(table, BString(version ? version : L""), &versioned);
  if (FAILED(hr) || !versioned) return FAILED(hr) ? hr : E_FAIL;
  return versioned->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(source));
}

// Past the null check on the output, a try is counted once: either at the missing path or after
// the feature class was tried.
HRESULT DynamicDataSourceManager::OpenDataConnection(const wchar_t* workspace, const wchar_t* dataset,
                                                     IUnknown** source, DataConnectionCounts* own,
                                                     std::map<std::wstring, ComPtr<IWorkspace>>* opened) {
  if (!source) return E_POINTER;
  *source = nullptr;
  const std::wstring path = workspace ? workspace : L"";
  const std::wstring name = dataset ? dataset : L"";
  std::error_code ec;
  // The overloads with an error code answer false instead of throwing, so an unreadable path ends
  // as a missing workspace.
  const bool folder = !path.empty() && std::filesystem::is_directory(path, ec);
  if (path.empty() || (!folder && !std::filesystem::is_regular_file(path, ec))) {
    CountConnection(false, own);
    return formix::ReportError(E_INVALIDARG, IID_IWorkspace, L"The workspace " + path + L" does not exist.", L"Rendix");
  }
  ComPtr<IWorkspace> workspaceObject;
  if (opened) {
    auto found = opened->find(path);
    // The path text is the key, so two spellings of one file are opened separately.
    if (found != opened->end()) workspaceObject = found->second;
  }
  if (!workspaceObject) {
    workspaceObject = OpenWorkspace(folder, BString(path));
    // Failed openings are not stored, so the next layer with this path tries again.
    if (workspaceObject && opened) opened->emplace(path, workspaceObject);
  }
  ComPtr<IFeatureClass> featureClass;
  // A workspace that opens without the requested feature class counts as a failed connection, and
  // so does a workspace taken from the map when its dataset is missing.
  const bool ok = workspaceObject &&
                  SUCCEEDED(workspaceObject->OpenFeatureClass(BString(name), &featureClass)) && featureClass;
  CountConnection(ok, own);
  if (!ok)
    return formix::ReportError(E_INVALIDARG, IID_IWorkspace,
                               L"The dataset " + name + L" of " + path + L" could not be opened.", L"Rendix");
  return featureClass->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(source));
}
