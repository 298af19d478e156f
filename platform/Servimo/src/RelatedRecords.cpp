// Related records: the rows a relationship of the map links to rows of a layer or table.
#include "Servimo/DynamicMapService.h"

#include <Formix/GeoTransformation.h>
#include <Formix/OgrBridge.h>
#include <Mervel/CIMValues.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/Streams.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/Variant.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GDBGeodesyUtil.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/JSONConverterGdb.h>
#include <Tabulon/JSONHandlerHelpersGDB.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/RelationshipClass.h>
#include <ole/refcounted.h>

#include <cmath>
#include <cwctype>
#include <set>

#include "Servimo/ResultShapeOptions.h"
#include "SearchLookups.h"
#include "SearchSupport.h"

using servimo::EngineError;
using servimo::Joined;

namespace {

// Returns an empty variant when there is no row or no such field, so callers treat a missing field
// like a missing value. The caller must clear the variant.
VARIANT ValueOf(IRow* row, const std::wstring& field) {
  VARIANT v;
  VariantInit(&v);
  ComPtr<IFields> fields;
  LONG index = -1;
  BString name(field.c_str());
  if (row && SUCCEEDED(row->get_Fields(&fields)) && fields && SUCCEEDED(fields->FindField(name, &index)) && index >= 0)
    row->get_Value(index, &v);
  return v;
}

// The values of `field` of the rows of `table` where `where` holds.
HRESULT Values(ITable* table, const std::wstring& where, const std::wstring& field, std::vector<std::wstring>* literals,
               std::vector<LONGLONG>* oids) {
  // Either output list may be null and is then not filled; `field` matters just when `literals` is
  // wanted.
  ComPtr<ICursor> cursor;
  HRESULT hr = servimo::SearchWhere(table, where, cursor);
  if (FAILED(hr)) return hr;
  if (!cursor) return E_FAIL;
  ComPtr<IRow> row;
  while ((hr = cursor->NextRow(&row)) == S_OK && row) {
    if (literals) {
      VARIANT v = ValueOf(row, field);
      // Null keys are left out, as in SQL a null matches nothing.
      if (v.vt != VT_EMPTY && v.vt != VT_NULL) literals->push_back(servimo::SqlLiteral(v));
      VariantClear(&v);
    }
    if (oids) {
      LONGLONG oid = -1;
      row->get_OID(&oid);
      oids->push_back(oid);
    }
  }
  // The loop also ends on a success code other than S_OK, which is reported to the caller as S_OK.
  return FAILED(hr) ? hr : S_OK;
}

// Builds a test such as "KEY" IN (1,2). The literals must already be in SQL form, as SqlLiteral
// gives them, and the list must not be empty, since IN () is not valid SQL; RelatedObjectIds
// returns early in that case.
std::wstring InList(const std::wstring& field, const std::vector<std::wstring>& literals) {
  std::wstring list;
  for (const auto& l : literals) list += (list.empty() ? L"" : L",") + l;
  return L"\"" + field + L"\" IN (" + list + L")";
}

// Ties the life of the byte array to a COM reference. QueryRelatedRecords stores this object
// beside the bare array pointer, which stays valid as long as this object is held.
class ResultBytes final : public ole::RefCounted<IUnknown> {
 public:
  explicit ResultBytes(SAFEARRAY* bytes) : bytes_(bytes) {}
  ~ResultBytes() override {
    if (bytes_) SafeArrayDestroy(bytes_);
  }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }

 private:
  SAFEARRAY* bytes_;
};

}  // namespace

namespace servimo {

// Appends to `oids` the ids of the rows at the other end that belong to `source`. `fromId` must be
// one of the two ends: whatever is not the origin is taken as the destination. When both ends are
// the same table, the relationship is followed from origin to destination. A source without a key
// gives S_OK and adds nothing.
HRESULT RelatedObjectIds(const MapLayerIDs& ids, const CRelationshipInfo& info, long fromId, IRow* source,
                         const std::wstring& where, std::vector<LONGLONG>* oids) {
  const bool forward = fromId == info.originId;
  ITable* target = ids.Table(forward ? info.destinationId : info.originId);
  ComPtr<IRelationshipClass> relationship = ComPtr<IUnknown>(info.relationship).As<IRelationshipClass>();
  if (!target || !relationship || !source) return E_INVALIDARG;
  const std::wstring originPrimary = info.originPrimaryKey.c_str(), originForeign = info.originForeignKey.c_str();
  const std::wstring destinationPrimary = info.destinationPrimaryKey.c_str(),
                     destinationForeign = info.destinationForeignKey.c_str();
  std::vector<std::wstring> keys;
  ComPtr<ITable> mapping;
  std::wstring targetField;
  // Two steps from origin to destination: with a source key of 7, the mapping rows whose origin
  // foreign key is 7 supply the destination foreign keys, and these are then looked up in the
  // target's destination primary key. The other way round, the two sides swap roles.
  if (relationship->get_RelationshipTable(&mapping) == S_OK && mapping) {
    // Through the relationship table: its rows hold both sides' keys.
    VARIANT key = ValueOf(source, forward ? originPrimary : destinationPrimary);
    // Noted before VariantClear empties the key, which would make every key look missing.
    const bool none = key.vt == VT_EMPTY || key.vt == VT_NULL;
    std::wstring test = L"\"" + (forward ? originForeign : destinationForeign) + L"\" = " + SqlLiteral(key);
    VariantClear(&key);
    if (none) return S_OK;
    HRESULT hr = Values(mapping, test, forward ? destinationForeign : originForeign, &keys, nullptr);
    if (FAILED(hr)) return hr;
    targetField = forward ? destinationPrimary : originPrimary;
  } else {
    // Without a relationship table just the origin's key pair counts: the destination rows
    // themselves carry the origin foreign key. From the origin, its primary key is looked for
    // there; from the destination, its foreign key is looked for in the origin's primary key.
    VARIANT key = ValueOf(source, forward ? originPrimary : originForeign);
    if (key.vt != VT_EMPTY && key.vt != VT_NULL) keys.push_back(SqlLiteral(key));
    VariantClear(&key);
    targetField = forward ? originForeign : originPrimary;
  }
  if (keys.empty()) return S_OK;
  // Several mapping rows may name the same key; the set puts each one into the IN list once.
  std::set<std::wstring> unique(keys.begin(), keys.end());
  return Values(target, Joined(InList(targetField, {unique.begin(), unique.end()}), where), L"", nullptr, oids);
}

}  // namespace servimo

// The id may stand at either end, so both are compared.
bool MapLayerRelationships::HasRelationship(long id) const {
  for (const auto& entry : relationships_)
    if (entry.second.originId == id || entry.second.destinationId == id) return true;
  return false;
}

// Writes the related rows, grouped by source row, as JSON into a memory stream and hands them out
// as text, bytes or both. Fields, source rows and options are settled before the first JSON is
// written, and `result` is not touched until the writer has been flushed.
HRESULT DynamicMapService::QueryRelatedRecords(long sourceId, IFIDSet* sourceIds, long relationshipId,
                                               const RelateDescription& relate, QueryResult& result,
                                               long maxRecordCount, IUnknown*, bool) {
  std::vector<CRelationshipInfo> infos = GetRelationshipInfos(relationshipId);
  if (infos.empty())
    return EngineError(E_INVALIDARG, L"There is no relationship with the id " + std::to_wstring(relationshipId) + L".");
  // A reference into `infos`, which must therefore stay alive and unchanged to the end of the
  // method.
  const CRelationshipInfo& info = infos.front();
  // A request's copy of a map layer takes part in the map layer's relationships.
  const long end = RelationshipEndId(sourceId);
  if (info.originId != end && info.destinationId != end)
    return EngineError(E_INVALIDARG, L"The layer or table " + std::to_wstring(sourceId) + L" takes no part in the relationship " +
                                         std::to_wstring(relationshipId) + L".");
  if (relate.resultFormat < 0 || relate.resultFormat > 2)
    return EngineError(E_INVALIDARG, L"The related records format " + std::to_wstring(relate.resultFormat) + L" is not 0, 1 or 2.");
  // For a relationship of a table with itself this picks the destination, matching the direction
  // RelatedObjectIds takes.
  const long relatedId = info.originId == end ? info.destinationId : info.originId;
  // The rows are read through the id the request gave, while the relationship's direction is
  // worked out from `end`, the id that the relationship knows.
  ITable* source = Table(sourceId);
  ITable* related = Table(relatedId);
  if (!source || !related) return EngineError(E_FAIL, L"The relationship's tables cannot be read.");

  // The output fields, each a field of the related table.
  ComPtr<IFields> fields;
  if (FAILED(related->get_Fields(&fields)) || !fields) return EngineError(E_FAIL, L"The related table has no fields.");
  LONG fieldCount = 0;
  fields->get_FieldCount(&fieldCount);
  std::wstring requested = relate.outFields.c_str();
  // With no fields requested, the related table's display field is returned beside its object id.
  if (requested.empty()) requested = servimo::DisplayFieldOf(*this, relatedId);
  std::vector<LONG> chosen;
  LONG shapeIndex = -1;
  // Finds the shape field and puts the object id in front, so that it is returned whether or not
  // the request names it.
  for (LONG i = 0; i < fieldCount; ++i) {
    ComPtr<IField> field;
    LONG type = 0;
    if (SUCCEEDED(fields->get_Field(i, &field)) && field && SUCCEEDED(field->get_Type(&type))) {
      if (type == tabulon::kFieldGeometry) shapeIndex = i;
      else if (type == tabulon::kFieldOID) chosen.push_back(i);
    }
  }
  // The list starts afresh so that the object id takes its place in table order and does not
  // appear twice. The shape is left out because it is written as "geometry", apart from the
  // attributes.
  if (requested == L"*") {
    chosen.clear();
    for (LONG i = 0; i < fieldCount; ++i)
      if (i != shapeIndex) chosen.push_back(i);
  } else {
    size_t start = 0;
    // After the last name `start` is set one past the text's length, which ends the loop. In
    // "NAME, TYPE" the comma at 4 moves `start` to 5, " TYPE" is trimmed to "TYPE", and `start`
    // then becomes 11 for a length of 10. Blank names, as after a trailing comma, are skipped.
    while (start <= requested.size()) {
      size_t comma = requested.find(L',', start);
      std::wstring name = requested.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
      start = comma == std::wstring::npos ? requested.size() + 1 : comma + 1;
      size_t b = name.find_first_not_of(L" \t"), e = name.find_last_not_of(L" \t");
      name = b == std::wstring::npos ? L"" : name.substr(b, e - b + 1);
      if (name.empty()) continue;
      LONG index = -1;
      BString key(name.c_str());
      if (FAILED(fields->FindField(key, &index)) || index < 0)
        return EngineError(E_INVALIDARG, L"The related table has no field \"" + name + L"\".");
      // A field named twice, or the object id named again, is listed once; a request for the shape
      // field is passed over, as `returnGeometry` decides on that.
      if (index != shapeIndex && std::find(chosen.begin(), chosen.end(), index) == chosen.end()) chosen.push_back(index);
    }
  }
  // Both conditions restrict the related rows, not the source rows; RelatedObjectIds adds them to
  // the key test of each source row.
  const std::wstring where = Joined(servimo::DefinitionExpressionOf(*this, relatedId), relate.whereClause.c_str());

  // The source rows.
  std::vector<LONGLONG> sources;
  // An id set is read from its start, wherever an earlier reader left it. Without one, all rows
  // that the source's definition expression admits serve as sources.
  if (sourceIds) {
    sourceIds->Reset();
    LONGLONG oid = -1;
    while (sourceIds->Next(&oid) == S_OK) sources.push_back(oid);
  } else {
    HRESULT hr = Values(source, servimo::DefinitionExpressionOf(*this, sourceId), L"", nullptr, &sources);
    if (FAILED(hr)) return hr;
  }

  // Shapes: densified, generalized and rounded as the result options ask, and taken into
  // the output spatial reference through the datum transformation when it joins the two.
  const servimo::ResultShapeOptions shapeOptions = servimo::ResultShapeOptions::From(relate.resultOptions);
  ComPtr<IJSONWriter> writer;
  ComPtr<IMemoryBlobStream> stream;
  ComPtr<IJSONConverterGdb> converter;
  ComPtr<IPropertySet> options = servimo::NewPropertySet();
  // Each step runs just if the ones before it succeeded, so the single check after Init covers the
  // whole chain.
  HRESULT hr = options ? S_OK : E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = QzCreateInstance(CLSID_JSONWriter, nullptr, CLSCTX_ALL, IID_IJSONWriter, writer.OutVoid());
  if (SUCCEEDED(hr)) hr = QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IMemoryBlobStream, stream.OutVoid());
  if (SUCCEEDED(hr)) hr = QzCreateInstance(tabulon::CLSID_JSONConverterGdb, nullptr, CLSCTX_ALL, IID_IJSONConverterGdb, converter.OutVoid());
  if (SUCCEEDED(hr)) hr = writer->SetOutput(stream.As<IStream>());
  // Set before Init is handed the options; a negative precision leaves the property out.
  if (SUCCEEDED(hr) && shapeOptions.precision >= 0)
    hr = options->SetProperty(BString(L"GeometryPrecision"), Variant(static_cast<LONG>(shapeOptions.precision)));
  if (SUCCEEDED(hr)) hr = converter->Init(writer, options);
  if (FAILED(hr)) return EngineError(hr, L"The related records writer could not be made.");
  ComPtr<ISpatialReference> outSr = ComPtr<IUnknown>(relate.outputSpatialReference).As<ISpatialReference>();
  const bool geometry = relate.returnGeometry != VARIANT_FALSE && shapeIndex >= 0;
  ComPtr<IGeoTransformation> transformation;
  LONG direction = formix::kTransformForward;
  if (geometry && relate.datumTransformation && outSr) {
    transformation = ComPtr<IUnknown>(relate.datumTransformation).As<IGeoTransformation>();
    if (!transformation) return EngineError(E_INVALIDARG, L"The datum transformation is not a geographic transformation.");
    ComPtr<ISpatialReference> dataSr;
    if (ComPtr<IGeoDataset> geo = ComPtr<ITable>(related).As<IGeoDataset>()) geo->get_SpatialReference(&dataSr);
    LONG way = 0;
    // A transformation that does not join the data's reference to the output's is dropped without
    // an error, and the shapes are then projected without it. Otherwise `way` records the
    // direction in which it must be applied.
    if (!dataSr || GDBGeodesyUtil::ValidateGeotransform(outSr, dataSr, transformation, &way) != S_OK) transformation = nullptr;
    else direction = way;
  }
  // Dates: milliseconds since 1970 in UTC; those of the listed date fields are first taken
  // from the description's time zone to UTC.
  std::set<std::wstring> zoned;
  // Names are kept in upper case, and the field names are raised the same way before the lookup,
  // so case does not matter.
  if (ComPtr<IStringArray> names = ComPtr<IUnknown>(relate.dateFields).As<IStringArray>()) {
    LONG n = 0;
    names->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      BSTR name = nullptr;
      if (SUCCEEDED(names->get_Element(i, &name)) && name) {
        std::wstring upper = name;
        for (wchar_t& c : upper) c = std::towupper(c);
        zoned.insert(upper);
      }
      SysFreeString(name);
    }
  }
  ComPtr<ITimeReference> timeZone = ComPtr<IUnknown>(relate.timeZone).As<ITimeReference>();
  writer->StartObject(nullptr);
  writer->StartArray(BString(L"fields"));
  // The same list, in the same order, drives the attributes of each record below.
  for (LONG index : chosen) {
    ComPtr<IField> field;
    fields->get_Field(index, &field);
    BSTR name = nullptr, alias = nullptr;
    LONG type = 0;
    field->get_Name(&name);
    field->get_AliasName(&alias);
    field->get_Type(&type);
    writer->StartObject(nullptr);
    writer->WriteString(BString(L"name"), name);
    writer->WriteString(BString(L"type"), BString(JSONHandlerHelpersGDB::FieldsTypeToString(type)));
    writer->WriteString(BString(L"alias"), alias);
    writer->EndObject();
    SysFreeString(name);
    SysFreeString(alias);
  }
  writer->EndArray();
  writer->StartArray(BString(L"relatedRecordGroups"));
  long total = 0;
  bool exceeded = false;
  for (LONGLONG oid : sources) {
    ComPtr<IRow> row;
    if (FAILED(source->GetRow(oid, &row)) || !row) continue;  // ids that name no row relate nothing
    std::vector<LONGLONG> oids;
    if (FAILED(hr = servimo::RelatedObjectIds(*this, info, end, row, where, &oids))) return hr;
    // Source rows without related records get no group at all.
    if (oids.empty()) continue;
    writer->StartObject(nullptr);
    writer->WriteInt64(BString(L"objectId"), oid);
    writer->StartArray(BString(L"relatedRecords"));
    for (LONGLONG relatedOid : oids) {
      // The limit covers all groups together and is tested before a record is written, so the flag
      // is raised just when another record was waiting. With a limit of 3 and two groups of 2, the
      // second group gets one record and its next one sets the flag; exactly 3 records in total
      // leave it unset.
      if (maxRecordCount > 0 && total >= maxRecordCount) {
        exceeded = true;
        break;
      }
      ComPtr<IRow> item;
      if (FAILED(hr = related->GetRow(relatedOid, &item)) || !item) return FAILED(hr) ? hr : E_FAIL;
      writer->StartObject(nullptr);
      writer->StartObject(BString(L"attributes"));
      for (LONG index : chosen) {
        ComPtr<IField> field;
        fields->get_Field(index, &field);
        BSTR name = nullptr;
        field->get_Name(&name);
        VARIANT v;
        VariantInit(&v);
        item->get_Value(index, &v);
        if (v.vt == VT_DATE) {
          std::wstring upper = name ? name : L"";
          for (wchar_t& c : upper) c = std::towupper(c);
          DATE utc = v.date;
          // The stored value is used unchanged when the conversion to UTC fails.
          if (timeZone && zoned.count(upper) && FAILED(timeZone->ToUTC(v.date, &utc))) utc = v.date;
          // A DATE counts days, and 25569 is the day 1970-01-01. The value 25570.5 is 1.5 days
          // later and gives 129600000 milliseconds. Rounding removes the small error a fraction of
          // a day carries as a double.
          writer->WriteInt64(name, static_cast<LONGLONG>(std::llround((utc - 25569.0) * 86400000.0)));
        } else {
          writer->WriteVariant(name, v);
        }
        VariantClear(&v);
        SysFreeString(name);
      }
      writer->EndObject();
      ComPtr<IFeature> feature = item.As<IFeature>();
      ComPtr<IGeometry> shape;
      // A copy is taken because the projection below changes the shape in place.
      if (geometry && feature && feature->get_ShapeCopy(&shape) == S_OK && shape) {
        ComPtr<IGeometry> shown;
        if (transformation) {
          if (SUCCEEDED(formix::ProjectWithTransformation(shape, outSr, transformation, direction))) shown = shape;
        } else {
          shown = servimo::Projected(shape, outSr);
        }
        if (!shown) return EngineError(E_FAIL, L"A related feature cannot be projected into the output spatial reference.");
        // Applied after the projection, so the result options work on output coordinates.
        if (FAILED(hr = shapeOptions.Apply(shown))) return hr;
        converter->WriteGeometry(BString(L"geometry"), shown);
      }
      writer->EndObject();
      ++total;
    }
    // The break at the limit leaves just the inner loop, so the open array and group are still
    // closed here before the outer loop stops. Otherwise the JSON would be unbalanced.
    writer->EndArray();
    writer->EndObject();
    if (exceeded) break;
  }
  writer->EndArray();
  // Follows the groups because it is not known earlier whether the limit cut them short.
  if (exceeded) writer->WriteBoolean(BString(L"exceededTransferLimit"), VARIANT_TRUE);
  writer->EndObject();
  // The flush must come before the export, so that whatever the writer still holds reaches the
  // stream.
  if (FAILED(hr = writer->Flush())) return EngineError(hr, L"The related records could not be written.");
  BYTE* bytes = nullptr;
  ULONG length = 0;
  if (FAILED(hr = stream->ExportMemory(&bytes, &length))) return hr;
  if (relate.resultFormat == 0 || relate.resultFormat == 2)
    result.text = String(ole::FromUtf8(std::string(reinterpret_cast<const char*>(bytes), length)));
  // Format 0 gives the text, 1 the bytes, and 2 both from the same JSON.
  if (relate.resultFormat == 1 || relate.resultFormat == 2) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, length);
    void* raw = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, &raw))) {
      // Nothing owns the array yet, so this path has to destroy it itself.
      if (array) SafeArrayDestroy(array);
      return E_OUTOFMEMORY;
    }
    if (length) memcpy(raw, bytes, length);
    SafeArrayUnaccessData(array);
    ComPtr<IUnknown> holder;
    // From here the holder destroys the array; `result.bytes` is a plain pointer into it and must
    // not be freed separately.
    holder.Attach(new ResultBytes(array));
    result.result = holder;
    result.bytes = array;
  }
  // Counts the related records written over all groups, not the source rows.
  result.recordCount = int32_t(total);
  return S_OK;
}
