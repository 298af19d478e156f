// Record sets on private in-memory tables.
#include <unordered_set>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Variant.h>
#include <Formix/ErrorReport.h>

#include "GdalData.h"
#include "RecordSetAddedField.h"
#include "Tabulon/RecordSet.h"

namespace tabulon {
namespace {

// Gives a record set rows of its own in a private in-memory table. CreateTable and SetSourceTable
// both go through Create, which replaces table_; until one of them has succeeded, get_Fields and
// get_Table fail. CreateTable leaves the rows to the caller and notes in added_ any object id
// field the table supplied itself, while SetSourceTable copies the rows of a query and clears that
// note.
HRESULT Fail(HRESULT hr, const std::wstring& message) { return formix::ReportError(hr, IID_IRecordSet, message, L"Tabulon"); }

class RecordSet final : public QzObject<IRecordSet, IRecordSetInit, IRecordSetAddedField> {
 public:
  HRESULT get_Fields(IFields** fields) override {
    if (!fields) return E_POINTER;
    *fields = nullptr;
    if (!table_) return Fail(E_FAIL, L"The record set holds no rows yet.");
    return table_->get_Fields(fields);
  }
  HRESULT get_Table(ITable** table) override {
    if (!table) return E_POINTER;
    *table = nullptr;
    if (!table_) return Fail(E_FAIL, L"The record set holds no rows yet.");
    return table_.CopyTo(table);
  }
  HRESULT CreateTable(IFields* fields, ITable** table) override {
    if (!fields || !table) return E_POINTER;
    *table = nullptr;
    HRESULT hr = Create(fields, formix::kGeometryNull, nullptr);
    if (FAILED(hr)) return hr;
    // The object id field the table adds when the caller's fields have none.
    added_ = BString();
    if (!HasObjectIdField(fields)) table_->get_OIDFieldName(added_.Out());
    return table_.CopyTo(table);
  }
  HRESULT get_AddedObjectIdField(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    // Empty means that the caller's fields had an id field, or that no table was made by
    // CreateTable since the last SetSourceTable.
    if (added_.IsEmpty()) return S_FALSE;
    *name = SysAllocString(added_.c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT SetSourceTable(ITable* source, IQueryFilter* filter) override {
    if (!source) return E_POINTER;
    ComPtr<ICursor> cursor;
    // The cursor is recycling and may reuse one row object, so the values are copied out before
    // the next step.
    HRESULT hr = source->Search(filter, VARIANT_TRUE, &cursor);
    if (FAILED(hr)) return hr;
    ComPtr<IFields> fields;
    // The fields are taken from the cursor, not the source, so that index i fits the rows it
    // returns.
    cursor->get_Fields(&fields);
    // A source that is no feature class keeps this value, and Create then makes a plain table.
    LONG shapeType = formix::kGeometryNull;
    ComPtr<ISpatialReference> sr;
    if (auto fc = ComPtr<ITable>(source).As<IFeatureClass>()) fc->get_ShapeType(&shapeType);
    if (auto geo = ComPtr<ITable>(source).As<IGeoDataset>()) geo->get_SpatialReference(&sr);
    // Shapes the filter projects stay in its output reference.
    if (auto fc = ComPtr<ITable>(source).As<IFeatureClass>(); fc && filter) {
      BString shapeField;
      fc->get_ShapeFieldName(&shapeField);
      ComPtr<ISpatialReference> output;
      if (!shapeField.IsEmpty() && filter->get_OutputSpatialReference(shapeField, &output) == S_OK && output) sr = output;
    }
    added_ = BString();
    if (FAILED(hr = Create(fields, shapeType, sr))) return hr;
    LONG count = 0;
    fields->get_FieldCount(&count);
    ComPtr<IFields> own;
    table_->get_Fields(&own);
    // The rows keep their ids and the cursor's order; a repeated id (a joined source)
    // gets a free one rather than replacing the row stored under it.
    std::unordered_set<LONGLONG> ids;
    ComPtr<IRow> row;
    while ((hr = cursor->NextRow(&row)) == S_OK) {
      ComPtr<IRow> copy;
      if (FAILED(hr = table_->CreateRow(&copy)) || !copy) return FAILED(hr) ? hr : E_FAIL;
      LONGLONG oid = -1;
      if (SUCCEEDED(row->get_OID(&oid)) && oid >= 0 && !ids.count(oid)) SetNewRowOid(copy, oid);
      for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
        ComPtr<IField> field;
        fields->get_Field(i, &field);
        LONG type = 0, target = -1;
        field->get_Type(&type);
        BString name;
        field->get_Name(&name);
        // The new table may order its fields differently, so the target is found by name. The id
        // field is skipped, since SetNewRowOid deals with it, and so is a field the new table
        // lacks.
        own->FindField(name, &target);
        if (type == kFieldOID || target < 0) continue;
        Variant value;
        row->get_Value(i, &value);
        hr = copy->put_Value(target, value);
      }
      if (SUCCEEDED(hr)) hr = copy->Store();
      // The id is read back after storing, so ids the table chose are remembered too. With source
      // ids 7, 7, 8, if the second 7 is stored as 8, the last row is not given 8 again.
      if (SUCCEEDED(hr)) hr = copy->get_OID(&oid);
      if (FAILED(hr)) return hr;
      ids.insert(oid);
    }
    // The loop also ends on an error from the cursor, which is passed on; the rows copied so far
    // stay in the table.
    return SUCCEEDED(hr) ? S_OK : hr;
  }

 private:
  // Goes by field type, not name, so an id field may be called anything.
  static bool HasObjectIdField(IFields* fields) {
    LONG count = 0;
    fields->get_FieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IField> field;
      LONG type = -1;
      if (SUCCEEDED(fields->get_Field(i, &field)) && field && SUCCEEDED(field->get_Type(&type)) && type == kFieldOID)
        return true;
    }
    return false;
  }

  // The old table is dropped first, so after a failure the record set is empty rather than left
  // with its former rows.
  HRESULT Create(IFields* fields, LONG shapeType, ISpatialReference* sr) {
    table_ = nullptr;
    ComPtr<IWorkspace> ws;
    HRESULT hr = CreatePrivateMemoryWorkspace(&ws);
    if (FAILED(hr)) return hr;
    if (shapeType == formix::kGeometryNull) return ws->CreateTable(BString(L"records"), fields, &table_);
    ComPtr<IFeatureClass> fc;
    hr = ws->CreateFeatureClass(BString(L"records"), fields, shapeType, sr, &fc);
    // Shapes need a feature class, but table_ holds the ITable side of it, so the other methods
    // treat both kinds alike.
    if (SUCCEEDED(hr)) hr = fc->QueryInterface(IID_ITable, table_.OutVoid());
    return hr;
  }

  ComPtr<ITable> table_;
  BString added_;
};

QZ_REGISTER_CLASS(RecordSet, "{B9B0B1E8-3F1C-4C35-8A3E-5D6A7C8E9F05}");

}  // namespace
}  // namespace tabulon
