/*
 * Checks, filters, sorts and writes answers that were computed in memory as columns, rows and
 * optional shapes. Select lets a temporary table evaluate the where and order-by text and maps the
 * object ids found back to the rows; Write then turns what is left into JSON or protocol buffer
 * bytes. NameAfter and Select change state that Write reads, so they belong before it. The helpers
 * for names, clauses and formats refuse bad request text and put the reason both in the
 * QueryResult and in the thread's error info. The bytes written belong to the holder in
 * `result.result`, and `result.bytes` merely points into it.
 */
#include "ResultRows.h"

#include "QuantizedJSON.h"

#include "ResultCursor.h"

#include <Bufora/PBFFeatureCollectionSerializer.h>
#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/PropertySet.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/JSONConverterGdb.h>
#include <Tabulon/JSONHandlerHelpersGDB.h>
#include <Tabulon/RecordSet.h>
#include <Tabulon/StatisticsSession.h>
#include <ole/errorinfo.h>
#include <ole/refcounted.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cwctype>

#include "SearchSupport.h"
#include "StatisticsText.h"

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace servimo {
namespace {

// The row index column of the in-memory copy (its object ids count from 1 in insertion order).
constexpr wchar_t kRowColumn[] = L"SERVIMO_ROW_";

// Ignores case; field and column lookups here depend on it, so two columns differing only in case
// count as one name.
bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

// Accepts letters, underscores and, after the first character, digits: `a1` passes, while `1a`, `a
// b` and `t.a` do not.
bool PlainName(const std::wstring& s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    wchar_t c = s[i];
    if (!(c == L'_' || std::iswalpha(c) || (i > 0 && std::iswdigit(c)))) return false;
  }
  return true;
}

// Holds the answer bytes for the result record.
class ResultBytes final : public ole::RefCounted<IUnknown> {
 public:
  // Takes over the array inside the variant without copying it. The code that made the variant
  // must not clear it afterwards, as the destructor does so.
  explicit ResultBytes(VARIANT bytes) : bytes_(bytes) {}
  ~ResultBytes() override { VariantClear(&bytes_); }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  SAFEARRAY* Array() const { return bytes_.parray; }

 private:
  VARIANT bytes_;
};

// Drops the error code: a null pointer is the only sign of failure, so test the result before
// using it.
template <class T>
ComPtr<T> Make(const CLSID& clsid, const IID& iid) {
  ComPtr<T> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, object.OutVoid());
  return object;
}

// Dates as milliseconds since 1970-01-01 UTC, like the record sets.
Variant JsonValue(const Variant& v) {
  // 25569 is the day number of 1970-01-01 when days are counted from 1899-12-30. A date of 25570.5
  // gives 1.5 days, or 129600000 milliseconds.
  if (v.vt == VT_DATE) return Variant(static_cast<LONGLONG>(std::llround((v.date - 25569.0) * 86400000.0)));
  // JSON has no form for NaN or infinity, so such a number becomes an empty value.
  if (v.vt == VT_R8 && !std::isfinite(v.dblVal)) return Variant();
  return v;
}

}  // namespace

// `bytes` can point into the array that `result` owns, so the two are always reset together.
void ClearResult(QueryResult& result) {
  result.result = nullptr;
  result.bytes = nullptr;
  result.text = String();
  result.errorText = String();
  result.recordCount = 0;
}

// Leaves the clause trimmed and without its leading ORDER BY, which Select puts back itself: `
// order by POP desc, NAME ` becomes `POP desc, NAME`, and `known` is asked about `POP` and `NAME`.
// The clause is rewritten even if it is then refused. An empty clause is accepted.
HRESULT CheckOrderByNames(std::wstring* clause, const std::function<bool(std::wstring& name)>& known, QueryResult& result) {
  std::wstring text = Trim(*clause);
  if (Upper(text).rfind(L"ORDER BY", 0) == 0) text = Trim(text.substr(8));
  *clause = text;
  if (text.empty()) return S_OK;
  // Must come before the split below, which simply cuts at commas and at the first blank and so
  // suits only a plain list of names.
  if (!StatisticsSession::IsPlainOrderByClause(text.c_str()))
    return Refuse(result, E_INVALIDARG, L"The order-by clause \"" + text + L"\" is not a list of names with ASC or DESC.");
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(L',', start);
    std::wstring item = Trim(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    size_t space = item.find_first_of(L" \t");
    std::wstring name = space == std::wstring::npos ? item : item.substr(0, space);
    // `known` gets a local copy: a change it makes to the name shows up in the message but not in
    // the clause.
    if (!known(name)) return Refuse(result, E_INVALIDARG, L"The order-by clause names \"" + name + L"\", which is no output field.");
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return S_OK;
}

// Find does the lookup, so a column name may be given in double quotes and in any case.
HRESULT CheckOrderBy(const ResultRows& rows, std::wstring* clause, QueryResult& result) {
  return CheckOrderByNames(clause, [&](std::wstring& name) { return rows.Find(name) >= 0; }, result);
}

// The message goes to two places, so a reader of the QueryResult and a reader of the thread's
// error info see the same text.
HRESULT Refuse(QueryResult& result, HRESULT hr, const std::wstring& message) {
  result.errorText = String(message.c_str());
  return ole::PostErrorInfo(GUID_NULL, L"Servimo", message.c_str(), hr);
}

HRESULT CheckJsonOrProtobuf(const QueryResultFormat& format, const wchar_t* answers, QueryResult& result) {
  if (format.formatCode == 3 || format.formatCode == 9) return S_OK;
  return Refuse(result, E_INVALIDARG,
                std::wstring(answers) + L" are answered as JSON (format code 3) or protocol buffers (9), not in format code " +
                    std::to_wstring(format.formatCode) + L".");
}

// An empty string means that nothing was posted, or that the description is empty; Failed then
// uses its general message.
std::wstring LastErrorText() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return std::wstring();
  BString text;
  info->GetDescription(&text);
  // Reading took the info from the thread: post it again for the caller.
  ComPtr<IErrorInfo> keep = info;
  SetErrorInfo(0, keep.get());
  return text.c_str();
}

// Keeps the more exact text that a failed call has already posted, and replaces it only if there
// is none.
HRESULT Failed(QueryResult& result, HRESULT hr) {
  std::wstring text = LastErrorText();
  if (text.empty()) return Refuse(result, hr, L"The query failed.");
  result.errorText = String(text.c_str());
  return hr;
}

// Reads a comma-separated list whose names are plain or in double quotes: `a, "b c"` gives `a` and
// `b c`. Blank text is an empty list and succeeds, but an empty item, as in `a,,b`, fails. The cut
// at commas comes before the quotes are looked at, so a quoted name holding a comma is refused.
// After a failure `names` may hold the items read so far.
bool SplitNames(const std::wstring& text, std::vector<std::wstring>* names) {
  names->clear();
  if (Trim(text).empty()) return true;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(L',', start);
    std::wstring item = Trim(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    if (item.size() > 2 && item.front() == L'"' && item.back() == L'"') {
      item = item.substr(1, item.size() - 2);
      if (item.find(L'"') != std::wstring::npos || item.empty()) return false;
    } else if (!PlainName(item)) {
      return false;
    }
    names->push_back(item);
    if (comma == std::wstring::npos) return true;
    start = comma + 1;
  }
}

// The first field that matches wins, and fields that cannot be read are passed over. When false is
// returned the outputs are untouched. `realName` may be null and otherwise gets the table's own
// spelling.
bool FindTableField(ITable* table, const std::wstring& name, long* index, long* type, std::wstring* realName) {
  ComPtr<IFields> fields;
  if (!table || FAILED(table->get_Fields(&fields)) || !fields) return false;
  LONG count = 0;
  fields->get_FieldCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> f;
    BString n;
    if (FAILED(fields->get_Field(i, &f)) || !f || FAILED(f->get_Name(&n))) continue;
    if (!SameName(n.c_str(), name)) continue;
    LONG t = 0;
    f->get_Type(&t);
    *index = i;
    *type = t;
    if (realName) *realName = n.c_str();
    return true;
  }
  return false;
}

// Only the JSON branch of Write uses these two; the protocol buffer branch names its fields by
// column name alone.
void ResultRows::NameAfter(const MapLayerIDs& ids, long id) {
  displayField = DisplayFieldOf(ids, id);
  aliases = FieldAliasesOf(ids, id);
}

// Strips one pair of double quotes before comparing. Answers the first matching position, or -1.
long ResultRows::Find(const std::wstring& name) const {
  std::wstring bare = name.size() > 2 && name.front() == L'"' && name.back() == L'"' ? name.substr(1, name.size() - 2) : name;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (SameName(columns[i].name, bare)) return static_cast<long>(i);
  }
  return -1;
}

// Copies the rows into a temporary table, searches it, and rebuilds `rows` and `shapes` in the
// order found. The shapes are not copied into the table, so a clause cannot refer to them. Treat
// the rows as gone if this fails, since the reading loop moves them out one by one.
HRESULT ResultRows::Select(const std::wstring& where, const std::wstring& orderBy) {
  if (Trim(where).empty() && Trim(orderBy).empty()) return S_OK;
  auto fields = Make<IFieldsEdit>(tabulon::CLSID_Fields, IID_IFieldsEdit);
  auto records = Make<IRecordSetInit>(tabulon::CLSID_RecordSet, IID_IRecordSetInit);
  if (!fields || !records) return E_OUTOFMEMORY;
  auto add = [&](const std::wstring& name, long type, long length) -> HRESULT {
    auto field = Make<IFieldEdit>(tabulon::CLSID_Field, IID_IFieldEdit);
    if (!field) return E_OUTOFMEMORY;
    field->put_Name(BString(name));
    field->put_AliasName(BString(name));
    field->put_Type(type);
    if (type == tabulon::kFieldString) field->put_Length(length > 0 ? length : 255);
    return fields->AddField(field.As<IField>());
  };
  // Gives the copy its own object id field, which is what leads from a found record back to its
  // row.
  HRESULT hr = add(kRowColumn, tabulon::kFieldOID, 0);
  std::vector<long> types;
  for (const auto& c : columns) {
    long t = c.type;
    // The copy knows five column types. An object id column becomes a plain integer because the
    // row column already takes that role; small integers and singles are widened, and whatever
    // remains is held as text.
    if (t == tabulon::kFieldOID || t == tabulon::kFieldSmallInteger) t = tabulon::kFieldInteger;
    if (t == tabulon::kFieldSingle) t = tabulon::kFieldDouble;
    if (t != tabulon::kFieldInteger && t != tabulon::kFieldBigInteger && t != tabulon::kFieldDouble && t != tabulon::kFieldString &&
        t != tabulon::kFieldDate)
      t = tabulon::kFieldString;
    types.push_back(t);
    if (SUCCEEDED(hr)) hr = add(c.name, t, c.length);
  }
  if (FAILED(hr)) return hr;
  ComPtr<ITable> table;
  if (FAILED(hr = records->CreateTable(fields.As<IFields>(), &table))) return hr;
  std::vector<LONG> index(columns.size(), -1);
  // Positions are looked up by name because the row column was added first and shifts the others.
  for (size_t c = 0; c < columns.size(); ++c) table->FindField(BString(columns[c].name), &index[c]);
  for (const auto& row : rows) {
    ComPtr<IRow> stored;
    if (FAILED(hr = table->CreateRow(&stored))) return hr;
    for (size_t c = 0; c < columns.size(); ++c) {
      Variant v = row[c];
      // An empty value is not written, so its field in the copy stays as CreateRow left it.
      if (v.IsEmpty()) continue;
      // Columns that were turned into text need their values converted as well.
      if (types[c] == tabulon::kFieldString && v.vt != VT_BSTR) v = Variant(v.ToString());
      if (FAILED(hr = stored->put_Value(index[c], v))) return hr;
    }
    if (FAILED(hr = stored->Store())) return hr;
  }
  auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter, IID_IQueryFilter);
  if (!filter) return E_OUTOFMEMORY;
  // Only the object id is read back; the values themselves come from `rows`.
  filter->put_SubFields(BString(kRowColumn));
  filter->put_WhereClause(BString(Trim(where)));
  if (!Trim(orderBy).empty()) {
    ComPtr<IQueryFilterDefinition> definition = filter.As<IQueryFilterDefinition>();
    if (!definition) return E_NOINTERFACE;
    // The words ORDER BY are added here, so `orderBy` must arrive without them, as
    // CheckOrderByNames leaves it.
    definition->put_PostfixClause(BString(L"ORDER BY " + Trim(orderBy)));
  }
  ComPtr<ICursor> cursor;
  if (FAILED(hr = table->Search(filter, VARIANT_TRUE, &cursor))) return hr;
  std::vector<std::vector<Variant>> kept;
  std::vector<ComPtr<IGeometry>> keptShapes;
  ComPtr<IRow> row;
  while ((hr = cursor->NextRow(&row)) == S_OK && row) {
    LONGLONG oid = -1;
    row->get_OID(&oid);
    // Ids count from 1 while `rows` counts from 0, so id 3 means rows[2]. The check keeps an
    // unexpected id from indexing outside the vector.
    if (oid < 1 || oid > static_cast<LONGLONG>(rows.size())) return ole::PostErrorInfo(GUID_NULL, L"Servimo", L"A selected row is lost.", E_FAIL);
    kept.push_back(std::move(rows[size_t(oid - 1)]));
    // Shapes must keep the same order as the rows, since Write pairs them by index.
    if (!shapes.empty()) keptShapes.push_back(shapes[size_t(oid - 1)]);
  }
  // The normal end of the cursor is S_FALSE, which is not a failure.
  if (FAILED(hr)) return hr;
  rows = std::move(kept);
  shapes = std::move(keptShapes);
  return S_OK;
}

// Format code 9 is written as protocol buffers and every other code as JSON, so codes must be
// checked beforehand, as CheckJsonOrProtobuf does. `recordLimit` caps the output only when
// positive. Select must have run already, because the cap takes rows from the front.
HRESULT ResultRows::Write(const QueryResultFormat& format, const std::wstring& oidField, ISpatialReference* sr,
                          QueryResult& result) const {
  // The quantization parameters put the shapes on their grid unless the request asked for
  // the standard result (the format's final flag cleared).
  ComPtr<IJSONObject> quantization =
      format.finalFlag && format.flag ? ComPtr<IUnknown>(format.object).As<IJSONObject>() : nullptr;
  // Refused even when the shapes are not wanted or the final flag is cleared, and before any
  // output is made.
  if (format.object && !ComPtr<IUnknown>(format.object).As<IJSONObject>())
    return ole::PostErrorInfo(GUID_NULL, L"Servimo", L"The quantization parameters are no JSON object.", E_INVALIDARG);
  if (format.formatCode == 9) {
    ComPtr<ICursor> cursor;
    // The cursor refers to this object instead of copying it, which holds here because it is
    // released before Write returns.
    HRESULT hr = CreateResultCursor(*this, oidField, format.flag, shapeKind, sr, &cursor);
    if (FAILED(hr)) return hr;
    bufora::PBFFeatureCollectionSerializer serializer;
    serializer.SetTransferLimit(format.recordLimit > 0 ? format.recordLimit : -1);
    serializer.SetWriteGeometry(format.flag);
    if (sr) serializer.SetSpatialReference(sr);
    if (quantization) {
      QuantizationGrid grid;
      if (FAILED(hr = ReadQuantizationGrid(quantization, &grid))) return hr;
      serializer.SetQuantization(grid.x0, grid.y0, grid.cell, grid.upper);
    }
    std::string encoded;
    if (FAILED(hr = serializer.Encode(cursor, &encoded))) return hr;
    VARIANT bytes;
    VariantInit(&bytes);
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(encoded.size()));
    void* raw = nullptr;
    if (!bytes.parray || FAILED(SafeArrayAccessData(bytes.parray, &raw))) {
      // Also frees the array when it was created but could not be accessed.
      VariantClear(&bytes);
      return E_OUTOFMEMORY;
    }
    if (!encoded.empty()) memcpy(raw, encoded.data(), encoded.size());
    SafeArrayUnaccessData(bytes.parray);
    // From here the holder owns the array, and `result.bytes` is valid only while `result.result`
    // holds it.
    auto* holder = new ResultBytes(bytes);
    result.result.Attach(holder);
    result.bytes = holder->Array();
    size_t limit = format.recordLimit > 0 ? static_cast<size_t>(format.recordLimit) : rows.size();
    // Counts the rows within the limit: 10 rows under a limit of 4 give 4.
    result.recordCount = static_cast<int32_t>(std::min(rows.size(), limit));
    return S_OK;
  }
  auto writer = Make<IJSONWriter>(CLSID_JSONWriter, IID_IJSONWriter);
  if (!writer) return E_OUTOFMEMORY;
  HRESULT hr = writer->SetOutput(nullptr);
  // When true, `shapes` must have an entry, possibly null, for each row, because the feature loop
  // indexes both with `r`.
  bool geometry = format.flag && !shapes.empty();
  ComPtr<IJSONConverterGdb> converter;
  if (geometry) {
    converter = Make<IJSONConverterGdb>(tabulon::CLSID_JSONConverterGdb, IID_IJSONConverterGdb);
    auto options = Make<IPropertySet>(CLSID_PropertySet, IID_IPropertySet);
    if (!converter || !options) return E_OUTOFMEMORY;
    // The spatial reference is written once at the top level, so the converter is told not to
    // repeat it in each geometry.
    options->SetProperty(BString(L"SkipSpatialRef"), Variant(true));
    if (FAILED(hr = converter->Init(writer, options))) return hr;
  }
  // Keeps the first failure and ignores later results. The writer calls in its arguments still run
  // after a failure, so `hr` is tested at the feature loop and again before the bytes are taken.
  auto check = [&](HRESULT h) {
    if (SUCCEEDED(hr)) hr = h;
  };
  check(writer->StartObject(nullptr));
  // The keys of `aliases` are looked up in upper case. A missing, non-text or empty alias falls
  // back to the column name.
  auto aliasOf = [&](const std::wstring& name) {
    Variant given;
    if (aliases && SUCCEEDED(aliases->GetProperty(BString(Upper(name)), &given)) && given.vt == VT_BSTR && given.bstrVal &&
        *given.bstrVal)
      return std::wstring(given.bstrVal);
    return name;
  };
  check(writer->WriteString(BString(L"displayFieldName"), BString(displayField)));
  check(writer->StartObject(BString(L"fieldAliases")));
  for (const auto& c : columns) check(writer->WriteString(BString(c.name), BString(aliasOf(c.name))));
  check(writer->EndObject());
  if (geometry) {
    check(writer->WriteString(BString(L"geometryType"), BString(geometryType)));
    if (sr) {
      auto geometryJson = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter, IID_IJSONConverterGeometry);
      ComPtr<IJSONObject> srJson;
      // A spatial reference that cannot be converted is left out and does not fail the answer.
      if (geometryJson && SUCCEEDED(geometryJson->QueryJSONSpatialReference(sr, &srJson)))
        check(writer->WriteObject(BString(L"spatialReference"), srJson));
    }
  }
  check(writer->StartArray(BString(L"fields")));
  for (const auto& c : columns) {
    // Same typing and same default text length as in CreateResultCursor, so both formats describe
    // the columns alike.
    long type = !oidField.empty() && SameName(c.name, oidField) ? long(tabulon::kFieldOID) : c.type;
    check(writer->StartObject(nullptr));
    check(writer->WriteString(BString(L"name"), BString(c.name)));
    check(writer->WriteString(BString(L"type"), BString(JSONHandlerHelpersGDB::FieldsTypeToString(type))));
    check(writer->WriteString(BString(L"alias"), BString(aliasOf(c.name))));
    if (type == tabulon::kFieldString) check(writer->WriteLong(BString(L"length"), c.length > 0 ? c.length : 255));
    check(writer->EndObject());
  }
  check(writer->EndArray());
  check(writer->StartArray(BString(L"features")));
  size_t limit = format.recordLimit > 0 ? static_cast<size_t>(format.recordLimit) : rows.size();
  for (size_t r = 0; r < rows.size() && r < limit && SUCCEEDED(hr); ++r) {
    check(writer->StartObject(nullptr));
    check(writer->StartObject(BString(L"attributes")));
    for (size_t c = 0; c < columns.size(); ++c) check(writer->WriteVariant(BString(columns[c].name), JsonValue(rows[r][c])));
    check(writer->EndObject());
    // A row without a shape gets attributes and no geometry member.
    if (geometry && shapes[r]) check(converter->WriteGeometry(BString(L"geometry"), shapes[r]));
    check(writer->EndObject());
  }
  check(writer->EndArray());
  // Written only when rows were cut off: with a limit of 5, six rows set it and five do not.
  if (rows.size() > limit) check(writer->WriteBoolean(BString(L"exceededTransferLimit"), VARIANT_TRUE));
  check(writer->EndObject());
  if (FAILED(hr)) return hr;
  VARIANT bytes;
  VariantInit(&bytes);
  if (FAILED(hr = writer->GetBytes(&bytes))) return hr;
  if (bytes.vt != (VT_ARRAY | VT_UI1) || !bytes.parray) {
    VariantClear(&bytes);
    return ole::PostErrorInfo(GUID_NULL, L"Servimo", L"The JSON writer gave no bytes.", E_FAIL);
  }
  // The JSON is first written with full coordinates and then put on the grid as finished bytes;
  // the protocol buffer branch gives the grid to its serializer instead.
  if (quantization && geometry) {
    SAFEARRAY* array = bytes.parray;
    hr = QuantizeFeatureJSON(quantization, &array);
    // The call takes the array by address and may exchange it, so the variant is updated before
    // the error check; clearing then frees the array that is current.
    bytes.parray = array;
    if (FAILED(hr)) {
      VariantClear(&bytes);
      return hr;
    }
  }
  auto* holder = new ResultBytes(bytes);
  result.result.Attach(holder);
  result.bytes = holder->Array();
  result.recordCount = static_cast<int32_t>(std::min(rows.size(), limit));
  return S_OK;
}

}  // namespace servimo
