// Geometries and record sets written through a JSON writer.
#include "Tabulon/JSONConverterGdb.h"

#include <Qzbase/BString.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Variant.h>
#include <Formix/ClassIds.h>
#include <Formix/ErrorReport.h>
#include <Formix/JSONConverterGeometry.h>

#include "Tabulon/JSONHandlerHelpersGDB.h"
#include "Tabulon/JSONSerializerGdbImpl.h"
#include "Tabulon/RecordSet.h"

#include "RecordSetAddedField.h"

#include <cwctype>
#include <string>
#include <vector>

namespace tabulon {
namespace {

// The OLE date of 1 January 1970, counted in days from 30 December 1899. Subtracting it gives days
// since the Unix epoch.
constexpr double kOleDateOf1970 = 25569.0;

// Streams rows, fields and geometries to the writer given to Init, which must be called first: the
// write methods report an error without one. The options read there hold for later calls until the
// next Init.
class JSONConverterGdb final : public QzObject<IJSONConverterGdb, IJSONConverterGdbRows> {
 public:
  // May be called again for another writer. The options are read afresh each time, while the
  // geometry converter is created once and kept.
  HRESULT Init(IJSONWriter* writer, IPropertySet* options) override {
    if (!writer) return E_POINTER;
    writer_ = writer;
    skipSr_ = Flag(options, L"SkipSpatialRef", false);
    writeGeometry_ = Flag(options, L"WriteGeometry", true);
    precision_ = Number(options, L"GeometryPrecision", -1);
    // A negative limit, the default, means that all rows are written.
    limit_ = Number(options, L"FeatureLimit", -1);
    displayField_ = Text(options, L"DisplayFieldName");
    // Cleared first, so that aliases from an earlier Init do not survive options that give none.
    aliases_ = nullptr;
    Variant aliases;
    if (options && SUCCEEDED(options->GetProperty(BString(L"FieldAliases"), &aliases)) && aliases.vt == VT_UNKNOWN &&
        aliases.punkVal)
      aliases.punkVal->QueryInterface(IID_IPropertySet, aliases_.OutVoid());
    if (!geometry_) QzCreateInstance(formix::CLSID_GeometryJSONConverter, nullptr, 23, IID_IJSONConverterGeometry, geometry_.OutVoid());
    if (!geometry_) return E_FAIL;
    // Geometries go straight into the answer where the writer takes JSON text: looked up
    // once, not for each row.
    raw_ = nullptr;
    utf8_ = nullptr;
    // The direct path needs both sides. If the geometry converter cannot write UTF-8 text, the raw
    // writer is dropped too and WriteGeometry goes through a JSON object.
    if (SUCCEEDED(writer_->QueryInterface(IID_IJSONRawWriter, raw_.OutVoid())) &&
        FAILED(geometry_->QueryInterface(IID_IJSONGeometryUtf8Writer, utf8_.OutVoid())))
      raw_ = nullptr;
    return S_OK;
  }
  HRESULT WriteGeometry(BSTR name, IGeometry* geometry) override {
    if (!writer_) return formix::ReportError(E_FAIL, IID_IJSONConverterGdb, L"The converter has no writer.", L"Tabulon");
    if (!geometry) return E_POINTER;
    // Written once, straight into the answer, where the writer takes JSON text.
    if (raw_ && utf8_) {
      // Clearing keeps the buffer's memory, so a run of features does not allocate anew for each
      // shape.
      text_.clear();
      HRESULT hr = utf8_->WriteGeometryUtf8(geometry, precision_, skipSr_ ? VARIANT_FALSE : VARIANT_TRUE, &text_);
      if (FAILED(hr)) return hr;
      // The raw writer takes a 32-bit length, and the cast below would cut off a larger size.
      if (text_.size() > 0xFFFFFFFFu) return E_OUTOFMEMORY;
      return raw_->WriteRawValue(name, text_.data(), static_cast<ULONG>(text_.size()));
    }
    ComPtr<IJSONObject> json;
    HRESULT hr = geometry_->QueryJSONGeometry(geometry, precision_, &json);
    if (FAILED(hr)) return hr;
    // This route has no argument for leaving out the spatial reference, as the text route has, so
    // the member is taken out afterwards.
    if (skipSr_) json->RemoveProperty(BString(L"spatialReference"));
    return writer_->WriteObject(name, json);
  }
  HRESULT WriteRecordSet(IRecordSet* records) override {
    if (!writer_) return formix::ReportError(E_FAIL, IID_IJSONConverterGdb, L"The converter has no writer.", L"Tabulon");
    if (!records) return E_POINTER;
    ComPtr<ITable> table;
    HRESULT hr = records->get_Table(&table);
    if (FAILED(hr)) return hr;
    ComPtr<ICursor> cursor;
    if (FAILED(hr = table->Search(nullptr, VARIANT_TRUE, &cursor))) return hr;
    // An object id field the record set added to the caller's fields is not written.
    BString added;
    // Record sets without this interface leave the name empty, and then no field is skipped.
    if (ComPtr<IRecordSetAddedField> own = ComPtr<IRecordSet>(records).As<IRecordSetAddedField>())
      own->get_AddedObjectIdField(added.Out());
    return WriteRowsWithout(cursor, nullptr, added);
  }
  // The given spatial reference, when not null, is written in place of the geometry field's own.
  HRESULT WriteRows(ICursor* cursor, ISpatialReference* rowsSr) override { return WriteRowsWithout(cursor, rowsSr, {}); }

  // The rows, leaving out the field named `skipped` (none when empty).
  HRESULT WriteRowsWithout(ICursor* cursor, ISpatialReference* rowsSr, const BString& skipped) {
    if (!writer_) return formix::ReportError(E_FAIL, IID_IJSONConverterGdb, L"The converter has no writer.", L"Tabulon");
    if (!cursor) return E_POINTER;
    HRESULT hr = S_OK;
    ComPtr<IFields> fields;
    cursor->get_Fields(&fields);
    if (!fields) return formix::ReportError(E_FAIL, IID_IJSONConverterGdb, L"The rows have no fields.", L"Tabulon");
    LONG count = 0, shape = -1;
    fields->get_FieldCount(&count);
    // The three lists share the field's position as their index, which is also the position used
    // to read values from each row.
    std::vector<ComPtr<IField>> list(count);
    std::vector<BString> names(count);
    std::vector<LONG> types(count);
    for (LONG i = 0; i < count; ++i) {
      fields->get_Field(i, &list[i]);
      list[i]->get_Name(&names[i]);
      list[i]->get_Type(&types[i]);
      if (types[i] == kFieldGeometry) shape = i;
    }
    // Stays at -1 when nothing is skipped, which no field position can equal.
    LONG left = -1;
    for (LONG i = 0; i < count && !skipped.IsEmpty(); ++i)
      if (names[i].str() == skipped.str()) left = i;
    // Decides whether geometry is written at all. The geometry field itself is kept out of the
    // attributes either way.
    bool shapes = writeGeometry_ && shape >= 0;
    writer_->StartObject(nullptr);
    writer_->WriteString(BString(L"displayFieldName"), BString(displayField_.c_str()));
    // Worked out once, as both the fieldAliases object and the fields array need them.
    std::vector<BString> aliases(count);
    for (LONG i = 0; i < count; ++i) aliases[i] = AliasOf(list[i], names[i]);
    writer_->StartObject(BString(L"fieldAliases"));
    for (LONG i = 0; i < count; ++i) {
      if (i == shape || i == left) continue;
      writer_->WriteString(names[i], aliases[i]);
    }
    writer_->EndObject();
    if (shapes) {
      LONG kind = 0;
      list[shape]->get_GeometryType(&kind);
      static const wchar_t* const kinds[] = {L"ovraGeometryNull", L"ovraGeometryPoint", L"ovraGeometryMultipoint",
                                             L"ovraGeometryPolyline", L"ovraGeometryPolygon", L"ovraGeometryEnvelope"};
      // Kinds 0 to 5 are positions in the table, so 3 gives ovraGeometryPolyline. The check keeps
      // other kinds from reading past its end; they are written as ovraGeometryNull.
      writer_->WriteString(BString(L"geometryType"), BString(kind >= 0 && kind <= 5 ? kinds[kind] : kinds[0]));
      ComPtr<ISpatialReference> sr = rowsSr;
      if (!sr) list[shape]->get_SpatialReference(&sr);
      ComPtr<IJSONObject> srJson;
      if (sr && !skipSr_ && SUCCEEDED(geometry_->QueryJSONSpatialReference(sr, &srJson))) {
        writer_->WriteObject(BString(L"spatialReference"), srJson);
      }
    }
    writer_->StartArray(BString(L"fields"));
    for (LONG i = 0; i < count; ++i) {
      if (i == shape || i == left) continue;
      ComPtr<IJSONObject> json;
      QzCreateInstance(CLSID_JSONObject, nullptr, 23, IID_IJSONObject, json.OutVoid());
      if (!json) return E_OUTOFMEMORY;
      JSONSerializerGdbImpl::QueryJSONField(list[i], json);
      json->AddString(BString(L"alias"), aliases[i]);
      writer_->WriteObject(nullptr, json);
    }
    writer_->EndArray();
    writer_->StartArray(BString(L"features"));
    ComPtr<IRow> row;
    LONG written = 0;
    bool exceeded = false;
    const BString attributesKey(L"attributes"), geometryKey(L"geometry");
    // Any result but S_OK ends the loop. Whether it was the plain end of the rows or a failure is
    // sorted out after it.
    while ((hr = cursor->NextRow(&row)) == S_OK) {
      // Tested after a row has been fetched, so the flag means that more rows exist. With a limit
      // of 2, two rows leave it false; a third is fetched, not written, and sets it.
      if (limit_ >= 0 && written >= limit_) {
        exceeded = true;
        break;
      }
      ++written;
      writer_->StartObject(nullptr);
      writer_->StartObject(attributesKey);
      for (LONG i = 0; i < count; ++i) {
        if (i == shape || i == left) continue;
        Variant value;
        row->get_Value(i, &value);
        if (value.vt == VT_DATE) {
          // Dates go out as milliseconds since 1970: 25570.5 is 1.5 days after the epoch and
          // becomes 129600000.
          writer_->WriteDouble(names[i], (value.date - kOleDateOf1970) * 86400000.0);
        } else if (value.vt == (VT_ARRAY | VT_UI1) || value.IsEmpty()) {
          // Byte arrays are not written out. They and empty values become null, so each feature
          // still has the same attribute names.
          writer_->WriteNull(names[i]);
        } else {
          writer_->WriteVariant(names[i], value);
        }
      }
      writer_->EndObject();
      ComPtr<IGeometry> geometry;
      if (shapes) {
        ComPtr<IFeature> feature = row.As<IFeature>();
        // A row that is no feature, or that yields no shape, gets no geometry member.
        if (feature && feature->get_Shape(&geometry) == S_OK) WriteGeometry(geometryKey, geometry);
      }
      writer_->EndObject();
    }
    // Returns before the array and the outer object are closed, so after a failure the writer
    // holds incomplete JSON that the caller must not use.
    if (FAILED(hr)) return hr;
    writer_->EndArray();
    // Follows the features because it is known only after the loop, and is left out when the rows
    // fit the limit.
    if (exceeded) writer_->WriteBoolean(BString(L"exceededTransferLimit"), VARIANT_TRUE);
    return writer_->EndObject();
  }

 private:
  // Falls back when there are no options, or the value is missing, empty or cannot be converted to
  // a boolean.
  static bool Flag(IPropertySet* options, const wchar_t* name, bool fallback) {
    Variant v;
    if (!options || FAILED(options->GetProperty(BString(name), &v)) || v.IsEmpty() || !v.ChangeType(VT_BOOL)) return fallback;
    return v.boolVal != VARIANT_FALSE;
  }
  // Unlike Flag and Number, this does not convert: a value that is not a string reads as empty
  // text.
  static std::wstring Text(IPropertySet* options, const wchar_t* name) {
    Variant v;
    if (!options || FAILED(options->GetProperty(BString(name), &v)) || v.vt != VT_BSTR || !v.bstrVal) return std::wstring();
    return v.bstrVal;
  }
  // The alias the options give for the field (by its name in upper case), else its own.
  BString AliasOf(IField* field, const BString& name) const {
    BString alias;
    if (aliases_) {
      // The lookup needs keys in upper case: a field named City is found under CITY. The copy
      // leaves the written name as it is.
      std::wstring key = name.c_str();
      for (wchar_t& c : key) c = std::towupper(c);
      Variant given;
      // An empty alias in the options counts as none, so the field's own is used.
      if (SUCCEEDED(aliases_->GetProperty(BString(key.c_str()), &given)) && given.vt == VT_BSTR && given.bstrVal &&
          *given.bstrVal)
        return BString(given.bstrVal);
    }
    field->get_AliasName(&alias);
    return alias;
  }
  static LONG Number(IPropertySet* options, const wchar_t* name, LONG fallback) {
    Variant v;
    if (!options || FAILED(options->GetProperty(BString(name), &v)) || v.IsEmpty() || !v.ChangeType(VT_I4)) return fallback;
    return v.lVal;
  }

  ComPtr<IJSONWriter> writer_;
  ComPtr<IJSONConverterGeometry> geometry_;
  ComPtr<IJSONRawWriter> raw_;               // the writer's raw side, when it has one
  ComPtr<IJSONGeometryUtf8Writer> utf8_;     // the geometry converter's text side
  std::string text_;  // the last geometry's JSON, kept for its capacity
  bool skipSr_ = false, writeGeometry_ = true;
  LONG precision_ = -1, limit_ = -1;
  std::wstring displayField_;
  // Null when the options hold no alias set; AliasOf then asks the field.
  ComPtr<IPropertySet> aliases_;
};

QZ_REGISTER_CLASS(JSONConverterGdb, "{69BFD577-1F8A-44AE-9EF0-FDD580C01A62}");

}  // namespace
}  // namespace tabulon
