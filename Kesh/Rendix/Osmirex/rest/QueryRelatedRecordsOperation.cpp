// queryRelatedRecords on layers/{id} and dynamicLayer: the rows a relationship of the map
// relates to chosen rows of the source, written by the engine.
#include "rest/QueryRelatedRecordsOperation.h"

#include <string>

#include <Formix/SpatialReference.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/QueryRecords.h>
#include <Servimo/RelateDescription.h>
#include <Tabulon/GDBGeodesyUtil.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/JSONHandlerHelpersGDB.h>
#include <Tabulon/QueryFilter.h>

#include "frame/TypedCreators.h"
#include "operations/DynamicDataSources.h"
#include "operations/QueryFilterValidation.h"
#include "operations/QueryRequestSupport.h"
#include "rest/QueryOperation.h"
#include "rest/QueryResultOptions.h"
#include "rest/RESTRequestContext.h"
#include "rest/HistoricMoment.h"
#include "rest/NumberParameters.h"
#include "rest/RequestFrame.h"
#include "rest/VersionSwitch.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using RESTSupport::HandleError;
using RESTSupport::RESTError;

// True when the two strings differ at most in letter case; a result of 0 from the comparison means
// equal.
bool NoCase(const wchar_t* a, const wchar_t* b) { return QzCompareNoCase(a, b) == 0; }

// The other end of the first relationship entry that joins the source; -1 when none does.
long RelatedIdOf(long sourceId, const std::vector<CRelationshipInfo>& infos) {
  for (const CRelationshipInfo& info : infos) {
    if (info.originId == sourceId) return info.destinationId;
    if (info.destinationId == sourceId) return info.originId;
  }
  // The caller treats any negative id as no related table and answers 400.
  return -1;
}

// The names of the table's date fields.
ComPtr<IStringArray> RelatedDateFields(ITable* table) {
  ComPtr<IStringArray> names = CreateStringArray();
  ComPtr<IFields> fields;
  // A missing table or unreadable field list gives the names gathered so far, which is none, so
  // the caller gets an empty list and no error.
  if (!names || !table || FAILED(table->get_Fields(&fields)) || !fields) return names;
  LONG count = 0;
  fields->get_FieldCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    LONG type = 0;
    BString name;
    // A field whose type or name cannot be read is skipped, and the loop goes on with the next
    // one.
    if (SUCCEEDED(fields->get_Field(i, &field)) && field && SUCCEEDED(field->get_Type(&type)) &&
        type == tabulon::kFieldDate && SUCCEEDED(field->get_Name(name.Out())))
      names->Add(name);
  }
  return names;
}

}  // namespace

String RelatedOutFields(const String& outFields, const String& displayField, const String& shapeField,
                        bool returnGeometry) {
  // Plain tables have an empty shapeField, so for them geometry never adds a field, whatever
  // returnGeometry says.
  const bool addShape = returnGeometry && !shapeField.IsEmpty();
  if (outFields.IsEmpty())
    return addShape ? String::Format(L"%s,%s", displayField.c_str(), shapeField.c_str()) : displayField;
  if (outFields.str() == L"*" || !addShape) return outFields;
  const std::wstring& text = outFields.str();
  size_t start = 0;
  // The bound is <= so that a list without a comma still gets its one pass: for "NAME", end
  // becomes 4, start becomes 5 and the loop stops. In "NAME, shape" the first comma is at 4, the
  // second item is " shape", and after trimming it matches a shape field "Shape", so the list is
  // returned unchanged.
  while (start <= text.size()) {
    size_t end = text.find(L',', start);
    if (end == std::wstring::npos) end = text.size();
    // Only spaces are trimmed, and only from this copy used for the comparison; the client's own
    // spacing stays in the returned list.
    std::wstring name = text.substr(start, end - start);
    while (!name.empty() && name.front() == L' ') name.erase(0, 1);
    while (!name.empty() && name.back() == L' ') name.pop_back();
    if (NoCase(name.c_str(), shapeField.c_str())) return outFields;
    start = end + 1;
  }
  // Reached only when no item named the shape field: "NAME,TYPE" with "Shape" becomes
  // "NAME,TYPE,Shape".
  return String::Format(L"%s,%s", outFields.c_str(), shapeField.c_str());
}

HRESULT REST_QueryRelatedRecords(Osmirex* object, ServiceInstance* instance, long sourceId, IJSONObject* input,
                                 const wchar_t* outputFormat, IJSONObject* requestProperties,
                                 IJSONObject** responseProperties, VARIANT* response) {
  if (!responseProperties || !response || !instance || !instance->engine) return E_INVALIDARG;
  SetMeteringName(object, requestProperties, L"queryRelatedRecords");
  DynamicMapService* engine = instance->engine.get();
  IMEMap* map = engine->GetMap();
  if (!map) return E_FAIL;

  LONG relationshipId = -1;
  // An id of -1 is refused just like a missing or unreadable one, since -1 is the starting value.
  if (!ReadLong(input, L"relationshipId", &relationshipId) || relationshipId == -1) return E_INVALIDARG;
  std::vector<CRelationshipInfo> infos = engine->GetRelationshipInfos(relationshipId);
  if (infos.empty()) return E_INVALIDARG;
  // A request's copy of a map layer (a dynamic layer of source mapLayer) has the map
  // layer's relationships.
  const long relationshipEnd = engine->RelationshipEndId(sourceId);
  if (!engine->HasRelationship(relationshipEnd))
    return HandleError(400, L"Unable to perform query operation.", responseProperties, response);
  // The relationship is matched with the mapped relationshipEnd; the source's table, version,
  // moment and final query keep using sourceId, so the two ids must not be swapped.
  const long relatedId = RelatedIdOf(relationshipEnd, infos);
  if (relatedId < 0) return HandleError(400, L"Unable to perform query operation.", responseProperties, response);
  ITable* related = engine->Table(relatedId);
  if (!related) return E_FAIL;

  // Both tables and the relationship read in the requested version until the answer.
  BString version;
  ReadText(input, L"gdbVersion", version);
  std::unique_ptr<Kesh::DatabaseVersionChanger> relatedVersion;
  bool refused = false;
  // Only the refused flag ends the request here, with versionAnswer as its result. relatedVersion
  // is a local of this function, so what it holds lasts until the function returns, past the
  // query.
  HRESULT versionAnswer = ChangeToRequestVersion(related, input, &relatedVersion, responseProperties, response, &refused);
  if (refused) return versionAnswer;
  Kesh::DatabaseVersionChanger sourceVersion(ComPtr<ITable>(engine->Table(sourceId)).As<IDataset>(), version.c_str());
  // This receives the address of a pointer inside infos, so infos must not grow or be reassigned
  // while relationshipVersion lives. Being declared earlier, infos is destroyed after it.
  // std::addressof yields the member's real address even if its type overloads the & operator.
  OpenRelationshipInVersion relationshipVersion(std::addressof(infos.front().relationship), version.c_str());
  // A moment that cannot be read is refused, not answered with the current rows.
  if (HistoricMomentUnreadable(input)) return HandleError(400, L"Error parsing input.", responseProperties, response);
  const int64_t moment = ReadHistoricMoment(input);
  BString gdbVersion;
  ReadText(input, L"gdbVersion", gdbVersion);
  // An empty version is passed as null rather than as an empty string.
  engine->RefreshDatabaseVersions(sourceId, gdbVersion.IsEmpty() ? nullptr : gdbVersion.c_str(), moment);
  std::vector<long> momentIds;
  // A negative moment means none was asked for, and the id list then stays empty. Otherwise both
  // ends of the relationship are listed, so that source and related rows are read at the same
  // moment.
  if (moment >= 0) momentIds = {relatedId, sourceId};
  HistoricMomentScope historicMoment(engine, moment, momentIds);

  // Conditional requests on the related table: a matching tag answers without a query.
  ComPtr<IJSONObject> properties;
  String tag;
  if (GetTableEntityTag(related, tag)) {
    BString requestedTag;
    ReadText(requestProperties, L"ETAG", requestedTag);
    // S_FALSE means go on with the query; any other result is final and is returned at once. The
    // properties object set up here is kept for the successful answer at the end.
    const HRESULT tagged = EntityTagProperties(tag.c_str(), requestedTag, properties, responseProperties);
    if (tagged != S_FALSE) return tagged;
  }

  ComPtr<IFIDSet> sourceIds;
  BString objectIds;
  LONG single = 0;
  // One id may come as a number.
  if (!ReadText(input, L"objectIds", objectIds) && ReadLong(input, L"objectIds", &single))
    objectIds = BString(std::to_wstring(single).c_str());
  // Without objectIds the set stays null and is handed to the engine that way. A list that does
  // not parse is an error and is not taken as no list.
  if (!objectIds.IsEmpty()) {
    if (FAILED(JSONHandlerHelpersGDB::ConstructFIDSet(objectIds.c_str(), &sourceIds)) || !sourceIds)
      return HandleError(RESTError::InvalidArgs, responseProperties, response);
  }

  BString outFields, requested;
  ReadText(input, L"outFields", outFields);
  ReadText(input, L"definitionExpression", requested);
  bool returnGeometry = true, returnZ = false, returnM = false, returnTrueCurves = false;
  ReadBoolean(input, L"returnGeometry", &returnGeometry);
  ReadBoolean(input, L"returnZ", &returnZ);
  ReadBoolean(input, L"returnM", &returnM);
  ReadBoolean(input, L"returnTrueCurves", &returnTrueCurves);
  double maxAllowableOffset = 0.0;
  // -2 marks a precision the request did not give; it is turned into -1 when the result options
  // are made.
  long precision = -2;
  if (std::wstring bad = ReadGeneralization(input, &maxAllowableOffset, &precision); !bad.empty())
    return RESTSupport::HandleError(400, bad.c_str(), responseProperties, response);

  // The request's field list and clause pass the service's checks before anything is
  // built from them.
  ComPtr<IQueryFilter> check = CreateQueryFilter();
  if (!check) return E_OUTOFMEMORY;
  check->put_WhereClause(requested);
  // An empty list or "*" names no single field to check, so the filter's field list is left as
  // created.
  if (!outFields.IsEmpty() && outFields.str() != L"*") check->put_SubFields(outFields);
  if (FAILED(ValidateQueryFilter(object, instance, relatedId, check, false)))
    return HandleError(RESTError::InvalidArgs, responseProperties, response);
  String safe;
  // From here on only the clause in safe is used; the requested text must not be put into the
  // query directly.
  if (FAILED(SafeClause(object, related, requested.c_str(), safe)))
    return HandleError(RESTError::InvalidArgs, responseProperties, response);

  // The related table's own expression always bounds the request's, and ownership then
  // bounds both.
  BString definition, displayField;
  if (ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(*engine, relatedId)) {
    display->get_DefinitionExpression(definition.Out());
    display->get_DisplayField(displayField.Out());
  }
  // Both sides need their parentheses. With definition "A=1 OR B=2" and request "C=3" the result
  // is "(A=1 OR B=2) AND (C=3)"; without them AND would bind first and rows with A=1 would pass
  // whatever C holds.
  String where = safe;
  if (!definition.IsEmpty())
    where = safe.IsEmpty() ? String(definition.c_str())
                           : String::Format(L"(%s) AND (%s)", definition.c_str(), safe.c_str());
  // The rule works on the already combined clause in where, so it has to run before where is
  // copied into the relate description.
  HRESULT hr = ApplyOwnershipRule(instance, related, where);
  if (FAILED(hr)) return hr;

  BString shapeField;
  // A table that is not a layer leaves shapeField empty, and RelatedOutFields then adds no shape
  // field.
  if (IMELayer* layer = engine->Layer(relatedId)) {
    ComPtr<IFeatureClass> featureClass;
    if (SUCCEEDED(layer->get_FeatureClass(&featureClass)) && featureClass) featureClass->get_ShapeFieldName(shapeField.Out());
  }

  RelateDescription relate;
  relate.outFields = RelatedOutFields(String(outFields.c_str()), String(displayField.c_str()),
                                      String(shapeField.c_str()), returnGeometry);
  relate.whereClause = where;
  ComPtr<ISpatialReference> outSR;
  ComPtr<IJSONConverterGeometry> converter = ComPtr<IUnknown>(object->geometryConverters[0]).As<IJSONConverterGeometry>();
  ComPtr<ISpatialReferenceFactory2> factory = ComPtr<IUnknown>(object->spatialReferenceFactory).As<ISpatialReferenceFactory2>();
  if (FAILED(JSONHandlerHelpersGDB::ParseSpatialReference(converter, input, L"outSR", factory, &outSR)))
    return HandleError(RESTError::InvalidArgs, responseProperties, response);
  // No outSR, or one with an unknown coordinate system, falls back to the map's spatial reference;
  // text that fails to parse was already refused above.
  if (!outSR || outSR.As<IUnknownCoordinateSystem>()) {
    outSR = nullptr;
    map->get_SpatialReference(&outSR);
  }
  relate.outputSpatialReference = outSR.As<IUnknown>();
  relate.resultFormat = 1;
  relate.returnGeometry = returnGeometry ? VARIANT_TRUE : VARIANT_FALSE;
  // Bit 1 asks for Z and bit 2 for M, so both together give 3 and neither gives 0.
  relate.returnZM = (returnZ ? 1 : 0) | (returnM ? 2 : 0);
  relate.returnTrueCurves = returnTrueCurves ? VARIANT_TRUE : VARIANT_FALSE;
  relate.resultOptions = MakeQueryResultOptions(returnTrueCurves, maxAllowableOffset, precision != -2 ? precision : -1);
  if (!relate.resultOptions) return E_OUTOFMEMORY;
  {
    ComPtr<IGeoTransformation> transformation;
    ComPtr<IJSONConverterGeometry> second = ComPtr<IUnknown>(object->geometryConverters[1]).As<IJSONConverterGeometry>();
    // The second converter is preferred, with the first as a fallback when the second is not
    // available.
    if (FAILED(hr = GDBGeodesyUtil::ParseGeoTransformation(input, second ? second.get() : converter.get(),
                                                           L"datumTransformation", &transformation)))
      return hr;
    relate.datumTransformation = transformation.As<IUnknown>();
  }
  relate.dateFields = RelatedDateFields(related).As<IUnknown>();
  ComPtr<ITimeReference> holder, utc;
  // If the UTC zone cannot be created, timeZone is left unset and the query still runs.
  if (SUCCEEDED(CreateUTCTimeZone(holder, &utc)) && utc) relate.timeZone = utc.As<IUnknown>();
  if (outputFormat && NoCase(outputFormat, L"amf"))
    return HandleError(RESTError::BadOutputFormat, responseProperties, response);

  QueryResult answer;
  hr = engine->QueryRelatedRecords(sourceId, sourceIds, relationshipId, relate, answer, instance->MaxRecordCount,
                                   static_cast<IMapServer*>(object), false);
  if (FAILED(hr)) return hr;
  if (!answer.bytes) return E_FAIL;
  SAFEARRAY* bytes = nullptr;
  // The response gets its own copy of the array, because whoever clears the VARIANT also frees the
  // array in it. The copy is made before VariantClear, so a failed copy leaves the response as it
  // was.
  if (FAILED(hr = SafeArrayCopy(answer.bytes, &bytes)) || !bytes) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  VariantClear(response);
  response->vt = 27;
  response->parray = bytes;
  // Metering happens only after the answer is in place, at the records returned times the cost per
  // object: 20 records at a cost of 2 count as 40.
  MeterQuery(object, answer.recordCount * object->costPerQueryObject);
  // properties is null when the related table gave no entity tag; a plain content type is then all
  // the answer needs.
  if (!properties) {
    SetContentType(responseProperties, L"text/plain");
    return S_OK;
  }
  properties->AddString(BString(L"Content-Type"), BString(L"text/plain"));
  // What the caller's pointer holds is released before it is overwritten; Detach then hands over
  // the reference without releasing it.
  ReleaseResponseProperties(responseProperties);
  *responseProperties = properties.Detach();
  return S_OK;
}

HRESULT Osmirex::HandleREST_QueryRelatedRecordsOperation(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                                         const RESTSupport::PathValues& pathValues,
                                                         const wchar_t* operationInput, const wchar_t* outputFormat,
                                                         IJSONObject* requestProperties,
                                                         IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  long id = -1;
  if (!ParseLayerPathId(pathValues, &id) || (outputFormat && NoCase(outputFormat, L"kmz"))) return E_INVALIDARG;
  object->request.methodName = BString(L"Osmirex::HandleREST_QueryRelatedRecordsOperation");
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  // On input that cannot be parsed, hr carries the result to return.
  if (!ParseOperationInput(operationInput, input, &hr)) return hr;
  // The lambda captures the locals by reference, so it may only run during this call and must not
  // be stored.
  return AnswerOnInternalInstance(object, pathValues, input, L"MapServer.QueryRelatedRecords",
                                  [&](ServiceInstance* instance) {
                                    return REST_QueryRelatedRecords(object, instance, id, input, outputFormat,
                                                                    requestProperties, responseProperties, response);
                                  });
}

HRESULT Osmirex::HandleREST_DynamicLayerQueryRelatedRecordsOperation(
    void* context, const wchar_t*, RESTSupport::RESTResource*, const RESTSupport::PathValues& pathValues,
    const wchar_t* operationInput, const wchar_t* outputFormat, IJSONObject* requestProperties,
    IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  // Checked before anything else is answered, because the errors below are written through these
  // two pointers.
  if (!responseProperties || !response) return E_INVALIDARG;
  // The instance whose settings decide: the current dynamic service's, else the first.
  const ServiceInstanceList& list = object->instances;
  // The current instance counts only when dynamicServices is set; otherwise the front of the list
  // is used, and an empty list gives null, which skips the check below.
  ServiceInstance* deciding =
      list.dynamicServices && list.current ? list.current : (list.instances.empty() ? nullptr : list.instances.front());
  if (deciding && !deciding->EnableDynamicLayers)
    return HandleError(400, L"'dynamicLayers' is not enabled on this MapService.", responseProperties, response);
  RESTRequestContext request(object, pathValues, operationInput, L"MapServer.QueryRelatedRecords");
  // A REST error is answered with its own response; a plain failure code is returned as it is.
  // Both tests come before Instance() and Input() are used.
  if (const RESTSupport::RESTError* error = request.Error()) return HandleError(*error, responseProperties, response);
  if (FAILED(request.Result())) return request.Result();
  // The same gate as the layer route: a dynamic layer over the map's data is no way
  // around it.
  if (request.Instance()->AccessInternalObjects == 0) return E_ACCESSDENIED;
  return REST_QueryRelatedRecords(object, request.Instance(), request.DynamicLayerId(), request.Input(), outputFormat,
                                  requestProperties, responseProperties, response);
}

}  // namespace ovra
