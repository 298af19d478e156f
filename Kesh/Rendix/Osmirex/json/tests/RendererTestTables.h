// Layer data for the renderer writer tests: named tables with their fields, joins of
// them, and a layer over a table (with an extent for the heat map).
#pragma once

#include <cwchar>
#include <string>
#include <vector>

#include <Formix/Geometry.h>
#include <Qzbase/QzObject.h>
#include <Servimo/MEMap.h>
#include <Tabulon/RelQueryTable.h>
#include <Tabulon/Table.h>

namespace json_test {

// A table that knows its name and its field names and nothing else. The remaining methods return
// E_NOTIMPL without touching their output, so a writer that starts to need rows or field objects
// will fail in these tests until they are filled in.
class NamedTable : public QzObject<ITable, IDataset> {
 public:
  NamedTable(std::wstring name, std::vector<std::wstring> fields) : name_(std::move(name)), fields_(std::move(fields)) {}
  HRESULT get_Name(BSTR* name) override { return BString(name_).CopyTo(name); }
  HRESULT get_Type(LONG*) override { return E_NOTIMPL; }
  HRESULT get_Workspace(IWorkspace**) override { return E_NOTIMPL; }
  // The comparison is case-sensitive and a null name counts as empty text. An unknown field is no
  // error: the result is S_OK with index -1, so callers must look at the index. The loop runs to
  // the end, so of two equal names the later one wins.
  HRESULT FindField(BSTR name, LONG* index) override {
    *index = -1;
    for (size_t i = 0; i < fields_.size(); ++i)
      if (std::wcscmp(fields_[i].c_str(), name ? name : L"") == 0) *index = static_cast<LONG>(i);
    return S_OK;
  }
  HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
  HRESULT get_HasOID(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_OIDFieldName(BSTR*) override { return E_NOTIMPL; }
  HRESULT Search(IQueryFilter*, VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
  HRESULT RowCount(IQueryFilter*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetRow(LONGLONG, IRow**) override { return E_NOTIMPL; }
  HRESULT CreateRow(IRow**) override { return E_NOTIMPL; }
  HRESULT AddField(IField*) override { return E_NOTIMPL; }
  HRESULT get_Indexes(IIndexes**) override { return E_NOTIMPL; }

 private:
  std::wstring name_;
  std::vector<std::wstring> fields_;
};

// A join: its fields are those of both sides, qualified by their table names.
class JoinedTable : public QzObject<ITable, IRelQueryTable> {
 public:
  JoinedTable(ITable* source, ITable* destination) : source_(source), destination_(destination) {}
  HRESULT get_SourceTable(ITable** table) override { return source_.CopyTo(table); }
  HRESULT get_DestinationTable(ITable** table) override { return destination_.CopyTo(table); }
  // Reports each name as not found, even one that a side of the join has. Code that wants to
  // resolve a field has to go through the source and destination tables.
  HRESULT FindField(BSTR, LONG* index) override {
    *index = -1;
    return S_OK;
  }
  HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
  HRESULT get_HasOID(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_OIDFieldName(BSTR*) override { return E_NOTIMPL; }
  HRESULT Search(IQueryFilter*, VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
  HRESULT RowCount(IQueryFilter*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetRow(LONGLONG, IRow**) override { return E_NOTIMPL; }
  HRESULT CreateRow(IRow**) override { return E_NOTIMPL; }
  HRESULT AddField(IField*) override { return E_NOTIMPL; }
  HRESULT get_Indexes(IIndexes**) override { return E_NOTIMPL; }

 private:
  ComPtr<ITable> source_, destination_;
};

// Stands for a layer's data in two roles: the data source gives the table, the geographic dataset
// gives the extent. Both may be null, which is how the tests build a layer without a table.
class LayerData : public QzObject<IMEStandaloneTable, IGeoDataset> {
 public:
  LayerData(ITable* table, IEnvelope* extent = nullptr) : table_(table), extent_(extent) {}
  HRESULT get_DataSource(ITable** table) override { return table_.CopyTo(table); }
  HRESULT get_Definition(ICIMStandaloneTableDefinition**) override { return E_NOTIMPL; }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_TimeDimension(ICIMTimeDimension**) override { return E_NOTIMPL; }
  HRESULT Reconnect() override { return E_NOTIMPL; }
  HRESULT get_Extent(IEnvelope** extent) override {
    // A missing extent is a failure, not S_OK with a null pointer, so callers can rely on the
    // result code.
    if (!extent_) return E_FAIL;
    return extent_.CopyTo(extent);
  }
  HRESULT get_SpatialReference(ISpatialReference**) override { return E_NOTIMPL; }

 private:
  ComPtr<ITable> table_;
  ComPtr<IEnvelope> extent_;
};

// The three factories below hand out interface pointers, which keeps the concrete classes out of
// the tests. Join(Table(...), Table(...)) builds a join that Layer() accepts like a plain table.
inline ComPtr<ITable> Table(const wchar_t* name, std::vector<std::wstring> fields) {
  return QzMakeObject<NamedTable, ITable>(name, std::move(fields));
}
inline ComPtr<ITable> Join(ITable* source, ITable* destination) {
  return QzMakeObject<JoinedTable, ITable>(source, destination);
}
inline ComPtr<IUnknown> Layer(ITable* table, IEnvelope* extent = nullptr) {
  // Returned as IUnknown, the form in which the tests pass layer data to the serializer; the
  // serializer has to query for the interfaces it wants.
  return QzMakeObject<LayerData, IMEStandaloneTable>(table, extent).As<IUnknown>();
}

}  // namespace json_test
