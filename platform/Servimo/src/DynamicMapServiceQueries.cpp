// The engine's queries: counts, ids, rows in the answer formats, and extents.
#include "Servimo/DynamicMapService.h"
#include "Servimo/RequestDefinition.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <Bufora/PBFFeatureCollectionSerializer.h>
#include <Formix/GeoTransformation.h>
#include <Formix/OgrBridge.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/FIDSet.h>
#include <Tabulon/GDBGeodesyUtil.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/JSONConverterGdb.h>
#include <Tabulon/RecordSet.h>
#include <ole/errorinfo.h>

#include "GeoJSONFeatureWriter.h"
#include "KmzFeatureWriter.h"
#include "QuantizedJSON.h"
#include "QueryBytes.h"
#include "QueryIdList.h"
#include "QueryRowCursor.h"
#include "Servimo/ResultShapeOptions.h"
#include "SearchSupport.h"

namespace {

// The codes are what callers pass in `formatCode`, so their values must stay as they are.
// QueryData rejects other numbers before it touches a table; code 0 answers with a record set
// object, the rest with a byte array.
enum QueryFormat : int32_t {
  kFormatRecordSet = 0,
  kFormatKmz = 1,
  kFormatJson = 3,
  kFormatGeoJson = 7,
  kFormatPbf = 9,
};

// Posts the message as the thread's error info and hands back a failure code. QueryData later
// picks that text up through ErrorText, so a failure returned without posting may leave its caller
// with no explanation.
HRESULT Fail(HRESULT hr, const std::wstring& message) {
  return ole::PostErrorInfo(IID_IUnknown, L"DynamicMapService", message.c_str(), hr);
}

// The description of the thread's error info, which stays posted.
String ErrorText() {
  ComPtr<IErrorInfo> info;
  // GetErrorInfo takes the error object off the thread, which is why it is put back before
  // returning. Without that, a caller that asks COM for the error after this call would find
  // nothing.
  if (GetErrorInfo(0, &info) != S_OK || !info) return String();
  BSTR text = nullptr;
  info->GetDescription(&text);
  String out(text ? text : L"");
  SysFreeString(text);
  SetErrorInfo(0, info);
  return out;
}

// One query's table, its filter (the caller's copied, never changed) and its output.
struct QueryPlan {
  ComPtr<ITable> table;
  ComPtr<IQueryFilter> filter;
  String shapeField;  // empty for a table
  // `dataSr` comes from the table and `outputSr` from the filter. Either may stay null; a null
  // `outputSr` means the answer stays in the data's reference, as AnswerSr resolves it.
  ComPtr<ISpatialReference> dataSr, outputSr;
  ComPtr<IGeoTransformation> transformation;  // applied by the engine, not the cursor
  LONG direction = formix::kTransformForward;
};

// The table of `id`, or a failure saying why there is none.
HRESULT TableOfId(const DynamicMapService& engine, long id, ComPtr<ITable>& table) {
  // The cases run from best to worst: an open table, a layer whose data failed to open, a
  // standalone table whose data failed to open, and an unknown id. Only the last is E_INVALIDARG,
  // so a caller can tell a bad id from a broken data source.
  table = engine.Table(id);
  if (table) return S_OK;
  if (IMELayer* layer = engine.Layer(id)) {
    BSTR error = nullptr;
    layer->get_ConnectionError(&error);
    std::wstring why = error ? error : L"";
    SysFreeString(error);
    return Fail(E_FAIL, L"The data of layer " + std::to_wstring(id) + L" cannot be opened" + (why.empty() ? L"." : L": " + why));
  }
  if (engine.StandaloneTable(id)) {
    return Fail(E_FAIL, L"The data of table " + std::to_wstring(id) + L" cannot be opened.");
  }
  return Fail(E_INVALIDARG, L"There is no layer or table with id " + std::to_wstring(id) + L".");
}

// Builds the plan: the table of `id` and a copy of `filter` with `where` joined to its
// clause. The checks of the clauses, fields and order are the table's (at Search).
HRESULT Prepare(const DynamicMapService& engine, long id, const wchar_t* where, IQueryFilter* filter, QueryPlan* plan) {
  HRESULT hr = TableOfId(engine, id, plan->table);
  if (FAILED(hr)) return hr;
  if (filter) {
    // The clone lets later steps set the clause, subfields, page and output reference without the
    // caller seeing any of it. A filter that cannot be cloned, or whose clone is no query filter,
    // is refused, never used directly.
    ComPtr<IClone> source = ComPtr<IQueryFilter>(filter).As<IClone>();
    ComPtr<IClone> copy;
    if (!source || FAILED(source->Clone(&copy)) || !(plan->filter = copy.As<IQueryFilter>())) {
      return Fail(E_INVALIDARG, L"The query filter is not a filter of the geodatabase.");
    }
  } else {
    hr = QzCreateInstance(tabulon::CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, plan->filter.OutVoid());
    if (FAILED(hr) || !plan->filter) return Fail(FAILED(hr) ? hr : E_FAIL, L"A query filter cannot be created.");
  }
  BString own;
  // The filter's own clause is read before the combined one overwrites it. With `where` as `A > 1`
  // and a filter clause `B = 2`, a row must meet both.
  plan->filter->get_WhereClause(&own);
  // Query parameters the caller left unbound take their defaults.
  std::wstring bound;
  // Engine.Layer gives null for a standalone table, so this call has to cope with an id that has
  // no layer.
  if (FAILED(hr = servimo::BoundDefinitionExpression(engine.Layer(id), where, nullptr, &bound))) return hr;
  String combined = GdbCoreUtil::CombineWhereClausesByANDCondition({bound, own.str()});
  if (FAILED(hr = plan->filter->put_WhereClause(BString(combined.c_str())))) return hr;
  // A plain table skips this block and keeps an empty `shapeField`. The other functions test that
  // emptiness to decide whether there is geometry to project, write or measure.
  if (ComPtr<IFeatureClass> fc = plan->table.As<IFeatureClass>()) {
    BString shape;
    fc->get_ShapeFieldName(&shape);
    plan->shapeField = String(shape.c_str());
    if (ComPtr<IGeoDataset> geo = plan->table.As<IGeoDataset>()) geo->get_SpatialReference(&plan->dataSr);
  }
  return S_OK;
}

// The output reference of the plan's shapes and, with a transformation that joins the
// data's and the output's geographic systems, the engine's own projection through it.
HRESULT PlanOutput(QueryPlan* plan, const wchar_t* shapeField, IUnknown* transformation) {
  // A table has nothing to project, so a transformation passed for one is ignored, without even a
  // check of its type.
  if (plan->shapeField.IsEmpty()) return S_OK;
  BString field(shapeField && *shapeField ? shapeField : plan->shapeField.c_str());
  plan->filter->get_OutputSpatialReference(field, &plan->outputSr);
  // The reference may be set under the data's own shape field and not under the name the caller
  // gave, so that field is tried second.
  if (!plan->outputSr) plan->filter->get_OutputSpatialReference(BString(plan->shapeField.c_str()), &plan->outputSr);
  if (!transformation) return S_OK;
  ComPtr<IGeoTransformation> gt = ComPtr<IUnknown>(transformation).As<IGeoTransformation>();
  if (!gt) return Fail(E_INVALIDARG, L"The datum transformation is not a geographic transformation.");
  // A transformation needs a reference on both ends. With either one missing, the filter is left
  // as it is and no transformation is planned.
  if (!plan->outputSr || !plan->dataSr) return S_OK;
  LONG direction = 0;
  HRESULT hr = GDBGeodesyUtil::ValidateGeotransform(plan->outputSr, plan->dataSr, gt, &direction);
  if (FAILED(hr)) return hr;
  // A success code other than S_OK means the transformation does not fit this pair of references.
  // The filter keeps its output reference, so the table's cursor still does the projection.
  if (hr != S_OK) return S_OK;  // it joins other systems: a plain projection
  plan->transformation = gt;
  plan->direction = direction;
  // The cursor hands out the data's shapes; the engine projects them.
  return plan->filter->putref_OutputSpatialReference(BString(plan->shapeField.c_str()), nullptr);
}

// The most rows answered: the record limit, or the page size when smaller (negative: no
// limit). The filter then asks for one row more, which tells whether it was exceeded.
LONG ApplyLimit(const QueryPlan& plan, int32_t recordLimit, bool askOneMore) {
  ComPtr<IQueryFilterDefinition> definition = plan.filter.As<IQueryFilterDefinition>();
  LONG offset = 0, count = 0;
  if (definition) definition->GetPagination(&offset, &count);
  LONG limit = recordLimit > 0 ? recordLimit : -1;
  if (count > 0 && (limit < 0 || count < limit)) limit = count;
  // The comparison with the largest LONG keeps `limit + 1` from overflowing. The caller's offset
  // is passed back unchanged, so only the page's length differs.
  if (definition && limit >= 0 && limit < std::numeric_limits<LONG>::max()) definition->SetPagination(offset, askOneMore ? limit + 1 : limit);
  return limit;
}

// The plan's rows, through the engine's cursor (counting, and projecting when the plan
// has a transformation).
HRESULT OpenRows(const QueryPlan& plan, ComPtr<ICursor>& rows, servimo::QueryRowCursor** counted,
                 const servimo::ResultShapeOptions& shapes = {}) {
  ComPtr<ICursor> inner;
  // VARIANT_TRUE asks for a recycling cursor, which may reuse one row object. Whoever reads these
  // rows must finish with each row before fetching the next.
  HRESULT hr = plan.table->Search(plan.filter, VARIANT_TRUE, &inner);
  if (FAILED(hr)) return hr;
  rows = QzMakeObject<servimo::QueryRowCursor, ICursor>(inner.get(), plan.outputSr.get(), plan.transformation.get(),
                                                        plan.direction, shapes);
  if (!rows) return E_OUTOFMEMORY;
  *counted = static_cast<servimo::QueryRowCursor*>(rows.get());
  return S_OK;
}

// The reference the answer's shapes are in.
ISpatialReference* AnswerSr(const QueryPlan& plan) { return plan.outputSr ? plan.outputSr.get() : plan.dataSr.get(); }

// Densifies and generalizes the shapes of a record set's table as `shapes` asks.
HRESULT ApplyShapeOptions(ITable* table, const servimo::ResultShapeOptions& shapes) {
  if (!shapes.ChangesShapes()) return S_OK;
  ComPtr<ICursor> cursor;
  // A non-recycling search is used because each row is edited and stored; a recycled row is meant
  // for reading.
  HRESULT hr = table->Search(nullptr, VARIANT_FALSE, &cursor);
  if (FAILED(hr)) return hr;
  if (!cursor) return E_FAIL;
  ComPtr<IRow> row;
  while ((hr = cursor->NextRow(&row)) == S_OK) {
    ComPtr<IFeature> feature = row.As<IFeature>();
    ComPtr<IGeometry> shape;
    // Rows without a shape are left untouched. The others are changed on a copy, which reaches the
    // table only through putref_Shape and Store.
    if (!feature || feature->get_ShapeCopy(&shape) != S_OK || !shape) continue;
    if (FAILED(hr = shapes.Apply(shape)) || FAILED(hr = feature->putref_Shape(shape)) || FAILED(hr = row->Store()))
      return hr;
  }
  // The loop also ends on S_FALSE, the normal end of the rows, so success codes become S_OK and
  // failures pass through.
  return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT RecordSetOf(const QueryPlan& plan, const servimo::ResultShapeOptions& shapes, IUnknown** out, LONG* count) {
  // The rows here come from the table and filter directly, and PlanOutput has already taken the
  // output reference off the filter. Going on would yield unprojected shapes, so the request is
  // refused.
  if (plan.transformation) return Fail(E_INVALIDARG, L"Record set answers are not projected through a datum transformation.");
  ComPtr<IRecordSetInit> init;
  HRESULT hr = QzCreateInstance(tabulon::CLSID_RecordSet, nullptr, CLSCTX_ALL, IID_IRecordSetInit, init.OutVoid());
  if (FAILED(hr) || !init) return Fail(FAILED(hr) ? hr : E_FAIL, L"A record set cannot be created.");
  // The filter carries its clause, page and output reference into the record set, so Prepare,
  // PlanOutput and ApplyLimit must all have run by now.
  if (FAILED(hr = init->SetSourceTable(plan.table, plan.filter))) return hr;
  ComPtr<IRecordSet> records = init.As<IRecordSet>();
  ComPtr<ITable> table;
  LONGLONG rows = 0;
  // The rows are counted in the record set's own table, so the number already reflects the clause
  // and the page. Rewriting shapes afterwards does not change it.
  if (!records || FAILED(hr = records->get_Table(&table)) || FAILED(hr = table->RowCount(nullptr, &rows))) {
    return FAILED(hr) ? hr : Fail(E_FAIL, L"The record set holds no table.");
  }
  if (FAILED(hr = ApplyShapeOptions(table, shapes))) return hr;
  *count = static_cast<LONG>(rows);
  return records.As<IUnknown>().CopyTo(out);
}

// The layer's or table's display field and field aliases name the answer's, and the
// result options' precision rounds its coordinates.
HRESULT JsonOf(const DynamicMapService& engine, long id, const QueryPlan& plan, ICursor* rows,
               servimo::QueryRowCursor* counted, bool geometry, LONG limit, LONG precision, SAFEARRAY** bytes,
               LONG* count) {
  ComPtr<IJSONWriter> writer;
  ComPtr<IJSONConverterGdb> converter;
  ComPtr<IPropertySet> options;
  HRESULT hr = QzCreateInstance(CLSID_JSONWriter, nullptr, CLSCTX_ALL, IID_IJSONWriter, writer.OutVoid());
  if (SUCCEEDED(hr)) hr = QzCreateInstance(tabulon::CLSID_JSONConverterGdb, nullptr, CLSCTX_ALL, IID_IJSONConverterGdb, converter.OutVoid());
  if (SUCCEEDED(hr)) hr = QzCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_ALL, IID_IPropertySet, options.OutVoid());
  ComPtr<IJSONConverterGdbRows> rowWriter = converter.As<IJSONConverterGdbRows>();
  if (FAILED(hr) || !writer || !rowWriter || !options) return Fail(FAILED(hr) ? hr : E_FAIL, L"The JSON writers cannot be created.");
  options->SetProperty(BString(L"WriteGeometry"), Variant(geometry));
  // The writer gets the true limit while the cursor may deliver one row more. The property is left
  // out when there is no limit, as -1 is this file's marker for that.
  if (limit >= 0) options->SetProperty(BString(L"FeatureLimit"), Variant(static_cast<LONG>(limit)));
  if (precision >= 0) options->SetProperty(BString(L"GeometryPrecision"), Variant(static_cast<LONG>(precision)));
  options->SetProperty(BString(L"DisplayFieldName"), Variant(servimo::DisplayFieldOf(engine, id).c_str()));
  if (ComPtr<IPropertySet> aliases = servimo::FieldAliasesOf(engine, id)) {
    Variant held;
    held.vt = VT_UNKNOWN;
    // Detach moves the reference into the variant, so the `aliases` pointer must not be used after
    // this line.
    held.punkVal = aliases.Detach();
    options->SetProperty(BString(L"FieldAliases"), held);
  }
  // Init ties the converter to the writer and options, so all properties must be set before it.
  // The bytes can be taken from the writer only once WriteRows has finished.
  if (FAILED(hr = converter->Init(writer, options)) || FAILED(hr = rowWriter->WriteRows(rows, AnswerSr(plan)))) return hr;
  VARIANT out;
  VariantInit(&out);
  if (FAILED(hr = writer->GetBytes(&out))) return hr;
  // The array pointer is handed to the caller below without a copy, so the type is checked first.
  // On any other type the variant is cleared here, because nobody else will free it.
  if (out.vt != (VT_ARRAY | VT_UI1)) {
    VariantClear(&out);
    return Fail(E_FAIL, L"The JSON writer gave no bytes.");
  }
  *bytes = out.parray;
  *count = limit >= 0 ? std::min(counted->Handed(), limit) : counted->Handed();
  return S_OK;
}

// Sets up the serializer, lets it pull the rows through the counting cursor, then copies its
// output into a byte array the caller must free. The count is capped because of the extra row:
// with a limit of 1000 and 1001 rows handed out, it reports 1000.
HRESULT PbfOf(const QueryPlan& plan, ICursor* rows, servimo::QueryRowCursor* counted, bool geometry, LONG limit,
              IJSONObject* quantization, SAFEARRAY** bytes, LONG* count) {
  bufora::PBFFeatureCollectionSerializer serializer;
  serializer.SetTransferLimit(limit);
  serializer.SetWriteGeometry(geometry);
  serializer.SetSpatialReference(AnswerSr(plan));
  // The grid is handed over before encoding, so coordinates are quantized as they are written.
  // JSON answers are instead quantized after they are complete.
  if (quantization) {
    servimo::QuantizationGrid grid;
    HRESULT hr = servimo::ReadQuantizationGrid(quantization, &grid);
    if (FAILED(hr)) return hr;
    serializer.SetQuantization(grid.x0, grid.y0, grid.cell, grid.upper);
  }
  std::string encoded;
  HRESULT hr = serializer.Encode(rows, &encoded);
  if (FAILED(hr)) return hr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(encoded.size()));
  void* data = nullptr;
  if (!array || FAILED(SafeArrayAccessData(array, &data))) {
    if (array) SafeArrayDestroy(array);
    return E_OUTOFMEMORY;
  }
  // An empty encoding gives an array of length zero, with nothing to copy.
  if (!encoded.empty()) std::memcpy(data, encoded.data(), encoded.size());
  SafeArrayUnaccessData(array);
  *bytes = array;
  *count = limit >= 0 ? std::min(counted->Handed(), limit) : counted->Handed();
  return S_OK;
}

// Gives an empty string when the table is not a dataset; QueryData uses the result to name the KMZ
// answer.
String DatasetName(ITable* table) {
  BString name;
  if (ComPtr<IDataset> dataset = ComPtr<ITable>(table).As<IDataset>()) dataset->get_Name(&name);
  return String(name.c_str());
}

}  // namespace

HRESULT DynamicMapService::QueryRowCount(long id, const wchar_t* where, IQueryFilter* filter, LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  QueryPlan plan;
  HRESULT hr = Prepare(*this, id, where, filter, &plan);
  if (FAILED(hr)) return hr;
  LONGLONG rows = 0;
  if (FAILED(hr = plan.table->RowCount(plan.filter, &rows))) return hr;
  // The table counts in 64 bits but the caller's count has 32. A count of 2,147,483,648 is
  // refused, as the cast would otherwise turn it negative.
  if (rows > std::numeric_limits<LONG>::max()) return Fail(E_FAIL, L"The row count does not fit 32 bits.");
  *count = static_cast<LONG>(rows);
  return S_OK;
}

HRESULT DynamicMapService::QueryRowIDs(const wchar_t*, long id, const wchar_t* where, IQueryFilter* filter, long format,
                                       IUnknown** ids) {
  if (!ids) return E_POINTER;
  *ids = nullptr;
  if (format != 0 && format != 1) return Fail(E_INVALIDARG, L"The id list format " + std::to_wstring(format) + L" is not one of 0 and 1.");
  QueryPlan plan;
  HRESULT hr = Prepare(*this, id, where, filter, &plan);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL hasOid = VARIANT_FALSE;
  BString oidField;
  plan.table->get_HasOID(&hasOid);
  // A table may lack an object id column, and then there is nothing to list. The field's name is
  // also needed below.
  if (hasOid == VARIANT_FALSE || FAILED(plan.table->get_OIDFieldName(&oidField))) {
    return Fail(E_INVALIDARG, L"The layer or table " + std::to_wstring(id) + L" has no object ids.");
  }
  // Fetching just the id field spares reading shapes and attributes for every row. The change is
  // made on the plan's copy of the filter.
  if (FAILED(hr = plan.filter->put_SubFields(oidField))) return hr;
  ComPtr<IFIDSet> set;
  if (format == 1) {
    set = QzMakeObject<servimo::QueryIdList, IFIDSet>();
  } else {
    // The creation result is not kept; a set that is still null below reports the failure for both
    // formats.
    QzCreateInstance(tabulon::CLSID_FIDSet, nullptr, CLSCTX_ALL, IID_IFIDSet, set.OutVoid());
  }
  if (!set) return Fail(E_OUTOFMEMORY, L"The id set cannot be created.");
  ComPtr<ICursor> cursor;
  if (FAILED(hr = plan.table->Search(plan.filter, VARIANT_TRUE, &cursor))) return hr;
  ComPtr<IRow> row;
  while ((hr = cursor->NextRow(&row)) == S_OK) {
    LONGLONG oid = -1;
    row->get_OID(&oid);
    if (FAILED(hr = set->Add(oid))) return hr;
  }
  // S_FALSE ends the loop at the last row and is no failure. A real error is returned instead of a
  // partial list.
  if (FAILED(hr)) return hr;
  return set.As<IUnknown>().CopyTo(ids);
}

HRESULT DynamicMapService::QueryData(const wchar_t*, long id, const wchar_t* where, IQueryFilter* filter,
                                     const QueryResultFormat& format, IUnknown*, QueryResult& result, bool) {
  // The result is cleared first, so a failed call leaves no rows or bytes from an earlier use of
  // the same object.
  result.result = nullptr;
  result.bytes = nullptr;
  result.text = String();
  result.errorText = String();
  result.recordCount = 0;
  // Every failure return goes through this lambda, which copies the posted message into
  // `errorText`. Keep new failure paths on it as well.
  auto failed = [&](HRESULT hr) {
    result.errorText = ErrorText();
    return hr;
  };
  const int32_t code = format.formatCode;
  if (code != kFormatRecordSet && code != kFormatKmz && code != kFormatJson && code != kFormatGeoJson && code != kFormatPbf) {
    return failed(Fail(E_INVALIDARG, L"The query format code " + std::to_wstring(code) +
                                         L" is not supported (0 record set, 1 KMZ, 3 JSON, 7 GeoJSON, 9 protocol buffer)."));
  }
  ComPtr<IJSONObject> quantization = ComPtr<IUnknown>(format.object).As<IJSONObject>();
  // The request is refused when an object comes with any other format, and also when the object is
  // not a JSON object. Past this point, a set `quantization` implies JSON or protocol buffer.
  if (format.object && ((code != kFormatJson && code != kFormatPbf) || !quantization))
    return failed(Fail(E_INVALIDARG, L"Coordinate quantization is applied to JSON and protocol buffer answers only."));
  if (code == kFormatPbf && format.encoding != 1) {
    return failed(Fail(E_INVALIDARG, L"The feature encoding " + std::to_wstring(format.encoding) +
                                         L" is not supported; protocol buffer answers use encoding 1."));
  }
  QueryPlan plan;
  HRESULT hr = Prepare(*this, id, where, filter, &plan);
  if (SUCCEEDED(hr)) hr = PlanOutput(&plan, nullptr, format.secondTransformation);
  if (FAILED(hr)) return failed(hr);
  // Geometry is written when the caller asks for it and the data has shapes, so asking for
  // geometry from a table is not an error.
  const bool geometry = format.flag && !plan.shapeField.IsEmpty();
  const servimo::ResultShapeOptions shapes = servimo::ResultShapeOptions::From(format.resultOptions);
  if (code == kFormatRecordSet) {
    // No extra row is requested, since the record set itself is the answer and a probing row would
    // show up in it.
    ApplyLimit(plan, format.recordLimit, false);
    ComPtr<IUnknown> records;
    LONG count = 0;
    if (FAILED(hr = RecordSetOf(plan, shapes, &records, &count))) return failed(hr);
    result.result = records;
    result.recordCount = count;
    return S_OK;
  }
  // The extra row reaches the writers, which therefore all receive `limit` to know where the
  // answer ends.
  LONG limit = ApplyLimit(plan, format.recordLimit, true);
  ComPtr<ICursor> rows;
  servimo::QueryRowCursor* counted = nullptr;
  if (FAILED(hr = OpenRows(plan, rows, &counted, shapes))) return failed(hr);
  SAFEARRAY* bytes = nullptr;
  LONG count = 0;
  switch (code) {
    case kFormatKmz:
      hr = servimo::KmzFeatureWriter::Write(rows, DatasetName(plan.table).c_str(), AnswerSr(plan), geometry, limit, &bytes, &count);
      break;
    case kFormatJson:
      hr = JsonOf(*this, id, plan, rows, counted, geometry, limit, shapes.precision, &bytes, &count);
      // The finished JSON is replaced through `bytes`, so the step is skipped if writing failed.
      if (SUCCEEDED(hr) && quantization) hr = servimo::QuantizeFeatureJSON(quantization, &bytes);
      break;
    case kFormatGeoJson: hr = servimo::GeoJSONFeatureWriter::Write(rows, geometry, limit, &bytes, &count); break;
    // The format check above leaves protocol buffer as the one code that can arrive here.
    default: hr = PbfOf(plan, rows, counted, geometry, limit, quantization, &bytes, &count); break;
  }
  if (FAILED(hr)) {
    // A step can fail after an array was already made, for instance when quantizing finished JSON,
    // so it is freed here.
    if (bytes) SafeArrayDestroy(bytes);
    return failed(hr);
  }
  auto* holder = new (std::nothrow) servimo::QueryBytes(bytes);
  if (!holder) {
    SafeArrayDestroy(bytes);
    return failed(Fail(E_OUTOFMEMORY, L"The answer cannot be kept."));
  }
  // `result.result` holds the holder and `result.bytes` points to the same array. Before this
  // point a failure has to destroy the array by hand.
  result.result.Attach(holder);
  result.bytes = bytes;
  result.recordCount = count;
  return S_OK;
}

HRESULT DynamicMapService::QueryExtent(const wchar_t*, long id, const wchar_t* where, IQueryFilter* filter, LONG* count,
                                       const wchar_t* shapeField, IUnknown* datumTransformation, IEnvelope** extent) {
  if (!count || !extent) return E_POINTER;
  *count = 0;
  *extent = nullptr;
  QueryPlan plan;
  HRESULT hr = Prepare(*this, id, where, filter, &plan);
  if (FAILED(hr)) return hr;
  if (plan.shapeField.IsEmpty()) return Fail(E_INVALIDARG, L"The layer or table " + std::to_wstring(id) + L" has no shapes.");
  if (FAILED(hr = PlanOutput(&plan, shapeField, datumTransformation))) return hr;
  // Only shapes are needed to find the extent, so other fields are not fetched.
  if (FAILED(hr = plan.filter->put_SubFields(BString(plan.shapeField.c_str())))) return hr;
  ComPtr<ICursor> rows;
  servimo::QueryRowCursor* counted = nullptr;
  if (FAILED(hr = OpenRows(plan, rows, &counted))) return hr;
  OGREnvelope box;
  bool any = false;
  ComPtr<IRow> row;
  while ((hr = rows->NextRow(&row)) == S_OK) {
    ComPtr<IFeature> feature = row.As<IFeature>();
    ComPtr<IGeometry> shape;
    const OGRGeometry* g = nullptr;
    if (feature && feature->get_Shape(&shape) == S_OK && shape) g = formix::GetOgrGeometry(shape);
    // Rows with a missing or empty shape add nothing to the box. They do not lower the count,
    // which comes from the cursor.
    if (!g || g->IsEmpty()) continue;
    OGREnvelope e;
    g->getEnvelope(&e);
    // Boxes (0,0)-(2,3) and (5,1)-(6,9) merge into (0,0)-(6,9).
    box.Merge(e);
    any = true;
  }
  if (FAILED(hr)) return hr;
  std::unique_ptr<OGRGeometry> rectangle;
  // Without any shape, `rectangle` stays null, so the untouched bounds of `box` are never used as
  // coordinates.
  if (any) {
    auto polygon = std::make_unique<OGRPolygon>();
    auto* ring = new OGRLinearRing();
    // Two opposite corners are enough to fix the bounds, so the ring is not a closed rectangle; it
    // serves here just to carry the envelope's extremes.
    ring->addPoint(box.MinX, box.MinY);
    ring->addPoint(box.MaxX, box.MaxY);
    // The polygon takes ownership of the ring, so it must not be deleted here.
    polygon->addRingDirectly(ring);
    rectangle = std::move(polygon);
  }
  ComPtr<IGeometry> envelope;
  // The box was built from shapes that were already projected, so it is labelled with the answer's
  // reference and not the data's.
  if (FAILED(hr = formix::CreateGeometry(std::move(rectangle), AnswerSr(plan), &envelope, formix::kGeometryEnvelope))) return hr;
  if (FAILED(hr = envelope->QueryInterface(IID_IEnvelope, reinterpret_cast<void**>(extent)))) return hr;
  *count = counted->Handed();
  return S_OK;
}
