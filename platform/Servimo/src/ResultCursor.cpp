/*
 * Presents the rows of a computed answer through the cursor and feature interfaces, without a
 * table behind them. CreateResultCursor first builds the field set from the columns, then makes a
 * cursor that hands out one new feature for each row. Cursor and features share that field set and
 * hold a plain reference to the same ResultRows, so the rows must stay alive and unchanged while
 * any of them is in use. Calls that would change a row end in an error.
 */
#include "ResultCursor.h"

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbTypes.h>
#include <ole/errorinfo.h>
#include <ole/refcounted.h>

#include <cwctype>

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace servimo {
namespace {

HRESULT ReadOnly() { return ole::PostErrorInfo(GUID_NULL, L"Servimo", L"The rows of a query answer cannot be changed.", E_FAIL); }

// One row seen as a feature. It holds only the row's index and reads values and shape from the
// shared rows when asked, so reordering the rows would make it show another row.
class ResultFeature final : public ole::RefCounted<IFeature> {
 public:
  ResultFeature(const ResultRows& rows, IFields* fields, size_t index, LONG shapeIndex)
      : rows_(rows), fields_(fields), index_(index), shapeIndex_(shapeIndex) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // One pointer serves all three ids, since IFeature extends IRow and IUnknown.
    if (iid != IID_IUnknown && iid != IID_IRow && iid != IID_IFeature) return E_NOINTERFACE;
    *out = static_cast<IFeature*>(this);
    AddRef();
    return S_OK;
  }
  // The feature claims no object id even if a column is typed as one; that column's number is read
  // with get_Value like any other.
  HRESULT get_HasOID(VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    *has = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_OID(LONGLONG* oid) override {
    if (!oid) return E_POINTER;
    *oid = -1;
    return S_OK;
  }
  HRESULT get_Fields(IFields** fields) override {
    if (!fields) return E_POINTER;
    *fields = fields_.get();
    (*fields)->AddRef();
    return S_OK;
  }
  HRESULT get_Value(LONG index, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    // The shape's index is one past the last column and has no entry in the row, so it must be
    // handled before the range check below, which would reject it.
    if (index == shapeIndex_) {
      ComPtr<IGeometry> shape;
      if (get_Shape(&shape) != S_OK) {
        value->vt = VT_NULL;
        return S_OK;
      }
      value->vt = VT_UNKNOWN;
      // Detach passes the reference taken by get_Shape on to the variant, whose clearing releases
      // it.
      value->punkVal = shape.Detach();
      return S_OK;
    }
    const auto& row = rows_.rows[index_];
    if (index < 0 || static_cast<size_t>(index) >= row.size())
      return ole::PostErrorInfo(GUID_NULL, L"Servimo", (L"No field at index " + std::to_wstring(index) + L".").c_str(), E_INVALIDARG);
    return VariantCopy(value, &row[size_t(index)]);
  }
  HRESULT put_Value(LONG, VARIANT) override { return ReadOnly(); }
  HRESULT get_Table(ITable** table) override {
    if (table) *table = nullptr;
    return ole::PostErrorInfo(GUID_NULL, L"Servimo", L"The rows of a query answer belong to no table.", E_FAIL);
  }
  HRESULT Store() override { return ReadOnly(); }
  HRESULT Delete() override { return ReadOnly(); }
  HRESULT get_Shape(IGeometry** shape) override {
    if (!shape) return E_POINTER;
    *shape = nullptr;
    // A row without a shape is no error: the answer is S_FALSE with a null pointer, which
    // get_Value turns into VT_NULL and get_Extent passes on as S_FALSE.
    if (shapeIndex_ < 0 || index_ >= rows_.shapes.size() || !rows_.shapes[index_]) return S_FALSE;
    *shape = rows_.shapes[index_].get();
    (*shape)->AddRef();
    return S_OK;
  }
  HRESULT get_ShapeCopy(IGeometry** shape) override { return get_Shape(shape); }
  HRESULT putref_Shape(IGeometry*) override { return ReadOnly(); }
  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    ComPtr<IGeometry> shape;
    if (get_Shape(&shape) != S_OK) return S_FALSE;
    return shape->get_Envelope(extent);
  }

 private:
  const ResultRows& rows_;
  ComPtr<IFields> fields_;
  size_t index_;
  LONG shapeIndex_;
};

// Runs forward only: `next_` counts up from 0 and nothing sets it back, so a second pass needs a
// new cursor.
class ResultCursor final : public ole::RefCounted<ICursor> {
 public:
  ResultCursor(const ResultRows& rows, IFields* fields, LONG shapeIndex) : rows_(rows), fields_(fields), shapeIndex_(shapeIndex) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_ICursor) return E_NOINTERFACE;
    *out = static_cast<ICursor*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT NextRow(IRow** row) override {
    if (!row) return E_POINTER;
    *row = nullptr;
    if (next_ >= rows_.rows.size()) return S_FALSE;
    *row = new ResultFeature(rows_, fields_, next_++, shapeIndex_);
    return S_OK;
  }
  HRESULT get_Fields(IFields** fields) override {
    if (!fields) return E_POINTER;
    *fields = fields_.get();
    (*fields)->AddRef();
    return S_OK;
  }
  HRESULT FindField(BSTR name, LONG* index) override { return fields_->FindField(name, index); }

 private:
  const ResultRows& rows_;
  ComPtr<IFields> fields_;
  LONG shapeIndex_;
  size_t next_ = 0;
};

// Compares without regard to case, one character at a time, so names of different length never
// match.
bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

}  // namespace

HRESULT CreateResultCursor(const ResultRows& rows, const std::wstring& oidField, bool shapes, long geometryType, ISpatialReference* sr,
                           ICursor** cursor) {
  if (!cursor) return E_POINTER;
  *cursor = nullptr;
  ComPtr<IFieldsEdit> fields;
  HRESULT hr = QzCreateInstance(tabulon::CLSID_Fields, nullptr, CLSCTX_ALL, IID_IFieldsEdit, fields.OutVoid());
  // Success without an object is reported as out of memory, so the code below can rely on
  // `fields`.
  if (FAILED(hr) || !fields) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  auto add = [&](const std::wstring& name, long type, long length, bool shape) -> HRESULT {
    ComPtr<IFieldEdit> field;
    HRESULT h = QzCreateInstance(tabulon::CLSID_Field, nullptr, CLSCTX_ALL, IID_IFieldEdit, field.OutVoid());
    if (FAILED(h) || !field) return FAILED(h) ? h : E_OUTOFMEMORY;
    field->put_Name(BString(name));
    field->put_AliasName(BString(name));
    field->put_Type(type);
    // Text columns with no positive length are declared with 255.
    if (type == tabulon::kFieldString) field->put_Length(length > 0 ? length : 255);
    if (shape) {
      field->put_GeometryType(geometryType);
      field->putref_SpatialReference(sr);
    }
    return fields->AddField(field.As<IField>());
  };
  for (const auto& c : rows.columns) {
    // Only the declared type changes; the values of the object id column stay as they are in the
    // rows.
    long type = !oidField.empty() && SameName(c.name, oidField) ? long(tabulon::kFieldOID) : c.type;
    if (FAILED(hr = add(c.name, type, c.length, false))) return hr;
  }
  LONG shapeIndex = -1;
  if (shapes && !rows.shapes.empty()) {
    // Fields are added in column order, so field index and row position agree: three columns take
    // 0 to 2 and the shape gets 3. Adding a field before them would break get_Value.
    shapeIndex = static_cast<LONG>(rows.columns.size());
    if (FAILED(hr = add(L"SHAPE", tabulon::kFieldGeometry, 0, true))) return hr;
  }
  *cursor = new ResultCursor(rows, fields.As<IFields>(), shapeIndex);
  return S_OK;
}

}  // namespace servimo
