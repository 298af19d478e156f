// The document of a standalone table: identity, time, display field, subtypes, fields,
// indexes, relationships, query support and the service's time references.
#include <memory>

#include <Qzbase/RESTSupport.h>
#include <Qzbase/TimeConversion.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"
#include "json/TableSchema.h"
#include "operations/MapLayerInfoBuilder.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

bool SameObject(IUnknown* a, IUnknown* b) {
  ComPtr<IUnknown> left, right;
  if (!a || !b || FAILED(a->QueryInterface(IID_IUnknown, left.OutVoid())) ||
      FAILED(b->QueryInterface(IID_IUnknown, right.OutVoid())))
    return false;
  return left.get() == right.get();
}

// The service's id of the table whose definition is `definition`; -1 when none.
long TableIdOf(const DynamicMapService* engine, ICIMStandaloneTableDefinition* definition) {
  for (long id : engine->TableIds()) {
    ComPtr<ICIMStandaloneTableDefinition> candidate;
    if (IMEStandaloneTable* table = engine->StandaloneTable(id))
      if (SUCCEEDED(table->get_Definition(&candidate)) && SameObject(candidate, definition)) return id;
  }
  return -1;
}

bool IsSet(HRESULT hr) { return hr == S_OK; }

// "timeInfo" of a time-aware table; true when the table's time has no time reference
// (the document's "preferredTimeReference" is then null).
bool WriteTableTimeInfo(ICIMTimeDimension* time, IJSONObject* out) {
  if (!time) return false;
  VARIANT_BOOL useTime = VARIANT_FALSE, liveData = VARIANT_FALSE;
  time->get_UseTime(&useTime);
  time->get_HasLiveData(&liveData);
  ComPtr<IJSONObject> info = CreateJSONObject();
  ComPtr<IJSONObject> exportOptions = CreateJSONObject();
  if (!info || !exportOptions) return false;
  exportOptions->AddBoolean(LiteralBSTR(L"useTime"), useTime ? VARIANT_TRUE : VARIANT_FALSE);
  if (useTime == VARIANT_FALSE) return false;
  out->AddObject(LiteralBSTR(L"timeInfo"), info);

  VARIANT_BOOL cumulative = VARIANT_FALSE;
  double offset = 0, interval = 0;
  LONG offsetUnits = 0, intervalUnits = 0;
  bool display = IsSet(time->get_TimeDataCumulative(&cumulative));
  display = IsSet(time->get_TimeOffset(&offset)) || display;
  display = IsSet(time->get_TimeOffsetUnits(&offsetUnits)) || display;
  display = IsSet(time->get_TimeInterval(&interval)) || display;
  display = IsSet(time->get_TimeIntervalUnits(&intervalUnits)) || display;
  if (display) {
    exportOptions->AddBoolean(LiteralBSTR(L"timeDataCumulative"), cumulative ? VARIANT_TRUE : VARIANT_FALSE);
    exportOptions->AddDouble(LiteralBSTR(L"timeOffset"), offset);
    exportOptions->AddString(LiteralBSTR(L"timeOffsetUnits"), JSONSerializerRendix::GetTimeUnitsName(offsetUnits));
  }

  BString start, end, track;
  bool fields = IsSet(time->get_StartTimeField(start.Out()));
  fields = IsSet(time->get_EndTimeField(end.Out())) || fields;
  fields = IsSet(time->get_TrackIdField(track.Out())) || fields;
  if (fields) {
    const std::pair<const wchar_t*, BString*> names[] = {
        {L"startTimeField", std::addressof(start)},
        {L"endTimeField", std::addressof(end)},
        {L"trackIdField", std::addressof(track)}};
    for (const auto& [member, value] : names) {
      if (value->IsEmpty()) info->AddNull(BString(member));
      else info->AddString(BString(member), *value);
    }
  }

  BString extentText;
  time->get_TimeExtent(extentText.Out());
  ComPtr<ITimeExtent> extent = ParseCIMTimeExtent(extentText.c_str()).As<ITimeExtent>();
  if (extent) extent->ToUTC();
  ComPtr<IJSONArray> span = CreateJSONArray();
  if (!extent || !span || JSONSerializerRendix::AppendJSONTimeExtent(extent, span) != S_OK)
    info->AddNull(LiteralBSTR(L"timeExtent"));
  else
    info->AddArray(LiteralBSTR(L"timeExtent"), span);

  bool suppressPreferred = false;
  BString zone;
  if (!IsSet(time->get_TimeZone(zone.Out()))) {
    info->AddNull(LiteralBSTR(L"timeReference"));
    suppressPreferred = true;
  } else {
    ComPtr<IJSONObject> reference;
    if (SUCCEEDED(info->CreateMemberObject(LiteralBSTR(L"timeReference"), &reference)) && reference) {
      VARIANT_BOOL respects = VARIANT_FALSE;
      time->get_RespectsDaylightSavingTime(&respects);
      reference->AddString(LiteralBSTR(L"timeZone"), BString(zone.c_str()));
      reference->AddBoolean(LiteralBSTR(L"respectsDaylightSaving"), respects ? VARIANT_TRUE : VARIANT_FALSE);
    } else {
      info->SetNull(LiteralBSTR(L"timeReference"));
    }
  }
  if (display) {
    info->AddDouble(LiteralBSTR(L"timeInterval"), interval);
    if (interval == 0) info->AddNull(LiteralBSTR(L"timeIntervalUnits"));
    else info->AddString(LiteralBSTR(L"timeIntervalUnits"), JSONSerializerRendix::GetTimeUnitsName(intervalUnits));
  }
  info->AddObject(LiteralBSTR(L"exportOptions"), exportOptions);
  info->AddBoolean(LiteralBSTR(L"hasLiveData"), liveData ? VARIANT_TRUE : VARIANT_FALSE);
  return suppressPreferred;
}

VARIANT_BOOL Flag(VARIANT_BOOL value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONTable(ServiceInstance* instance, ICIMStandaloneTableDefinition* table,
                                             const wchar_t* capabilities, IJSONObject* out, bool limitToLeftTable,
                                             bool domainNamesOnly) const {
  if (!instance || !table || !out) return E_POINTER;
  ComPtr<IMETableDataSource> source = schema::DataSourceOf(table);
  if (!source) return E_FAIL;
  ComPtr<IJSONObject> hold(out);
  ComPtr<ITable> data;
  if (FAILED(source->get_DataTable(&data)) || !data || !instance->engine) return E_FAIL;
  const DynamicMapService* engine = instance->engine.get();
  const long id = TableIdOf(engine, table);
  if (id == -1) return E_FAIL;

  RESTSupport::AddRESTCurrentVersion(out, L"currentVersion", true);
  QueryJSONCimVersion(out);
  out->AddLong(LiteralBSTR(L"id"), id);
  BString name, description;
  table->get_Name(name.Out());
  if (name.IsEmpty())
    if (ComPtr<IDataset> dataset = ComPtr<ICIMStandaloneTableDefinition>(table).As<IDataset>())
      dataset->get_Name(name.Out());
  out->AddString(LiteralBSTR(L"name"), BString(name.c_str()));
  out->AddString(LiteralBSTR(L"type"), BString(L"Table"));
  table->get_Description(description.Out());
  if (description.IsEmpty()) out->AddNull(LiteralBSTR(L"description"));
  else out->AddString(LiteralBSTR(L"description"), description);

  ComPtr<ICIMDisplayTableDefinition> display = ComPtr<ICIMStandaloneTableDefinition>(table).As<ICIMDisplayTableDefinition>();
  ComPtr<ICIMTimeDimension> time;
  table->get_TimeDimension(&time);
  const bool suppressPreferred = WriteTableTimeInfo(time, out);
  VARIANT_BOOL attachments = VARIANT_FALSE;
  source->get_HasAttachments(&attachments);
  out->AddBoolean(LiteralBSTR(L"hasAttachments"), Flag(attachments));
  out->AddString(LiteralBSTR(L"htmlPopupType"), BString(L"ovraServerHTMLPopupTypeNone"));
  QueryJSONDisplayField(display, data, out);

  ComPtr<IJSONArray> types = CreateJSONArray(), subtypes = CreateJSONArray();
  bool domainSwitch = false;
  engine->get_EnableDomain(&domainSwitch);
  HRESULT subtypeResult = S_FALSE;
  if (domainNamesOnly || domainSwitch) {
    BString subtypeField;
    LONG defaultCode = -1;
    if (types && subtypes)
      subtypeResult = QueryJSONTypesAndSubtypes(engine, display, std::addressof(subtypeField), domainNamesOnly, types, subtypes,
                                                &defaultCode, L"", L"", L"");
    for (const wchar_t* member : {L"typeIdField", L"subtypeFieldName", L"subtypeField"}) {
      if (subtypeResult == S_OK) out->AddString(BString(member), subtypeField);
      else out->AddNull(BString(member));
    }
    if (subtypeResult == S_OK) out->AddLong(LiteralBSTR(L"defaultSubtypeCode"), defaultCode);
    else out->AddNull(LiteralBSTR(L"defaultSubtypeCode"));
  }
  ComPtr<IJSONArray> fields, indexes;
  out->CreateMemberArray(LiteralBSTR(L"fields"), &fields);
  out->CreateMemberArray(LiteralBSTR(L"indexes"), &indexes);
  bool hasIndexes = false;
  QueryJSONFields(instance, display, fields, indexes, &hasIndexes, limitToLeftTable, domainNamesOnly, L"", nullptr);
  if (!hasIndexes) out->SetNull(LiteralBSTR(L"indexes"));
  if (types && (domainNamesOnly || (domainSwitch && subtypeResult == S_OK))) out->AddArray(LiteralBSTR(L"types"), types);
  if (subtypes) out->AddArray(LiteralBSTR(L"subtypes"), subtypes);
  else out->CreateMemberArray(LiteralBSTR(L"subtypes"), &subtypes);

  ComPtr<IJSONArray> relationships;
  if (SUCCEEDED(out->CreateMemberArray(LiteralBSTR(L"relationships"), &relationships)) && relationships)
    QueryJSONRelationships(instance, id, source, relationships);

  out->AddString(LiteralBSTR(L"capabilities"), BString(capabilities ? capabilities : L""));
  out->AddLong(LiteralBSTR(L"maxRecordCount"), engine->GetMaxRecordCount());
  const VARIANT_BOOL statistics = Flag(engine->SupportsStatistics(id));
  out->AddBoolean(LiteralBSTR(L"supportsStatistics"), statistics);
  out->AddBoolean(LiteralBSTR(L"supportsExceedsLimitStatistics"), statistics);
  out->AddBoolean(LiteralBSTR(L"supportsAdvancedQueries"), Flag(engine->SupportsAdvancedQueries(id)));
  out->AddString(LiteralBSTR(L"supportedQueryFormats"), BString(L"JSON, PBF"));
  out->AddBoolean(LiteralBSTR(L"isDataVersioned"), Flag(engine->IsDataVersioned(data)));
  const bool standardized = instance->StandardizedQueries;
  if (standardized) out->AddBoolean(LiteralBSTR(L"useStandardizedQueries"), VARIANT_TRUE);
  VARIANT_BOOL analytic = VARIANT_FALSE, percentile = VARIANT_FALSE;
  ComPtr<IJSONObject> advanced;
  if (SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"advancedQueryCapabilities"), &advanced)) && advanced) {
    advanced->AddBoolean(LiteralBSTR(L"useStandardizedQueries"), Flag(standardized));
    for (const wchar_t* member : {L"supportsStatistics", L"supportsPercentileStatistics", L"supportsHavingClause",
                                  L"supportsOrderBy", L"supportsDistinct", L"supportsCountDistinct"})
      advanced->AddBoolean(BString(member), statistics);
    advanced->AddBoolean(LiteralBSTR(L"supportsPagination"), Flag(engine->SupportsPagination(id)));
    advanced->AddBoolean(LiteralBSTR(L"supportsTrueCurve"), VARIANT_FALSE);
    advanced->AddBoolean(LiteralBSTR(L"supportsReturningQueryExtent"), VARIANT_TRUE);
    advanced->AddBoolean(LiteralBSTR(L"supportsQueryWithDistance"), VARIANT_TRUE);
    advanced->AddBoolean(LiteralBSTR(L"supportsSqlExpression"), Flag(engine->SupportsSqlExpression(id)));
    advanced->AddBoolean(LiteralBSTR(L"supportsTimeRelation"), VARIANT_TRUE);
    advanced->AddBoolean(LiteralBSTR(L"supportsSqlFormat"), Flag(!standardized));
    engine->SupportsAnalyticAndPercentileAnalytic(id, &analytic, &percentile);
    advanced->AddBoolean(LiteralBSTR(L"supportsQueryAnalytic"), Flag(analytic));
  }
  ComPtr<IJSONObject> analytics;
  if (analytic && SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"advancedQueryAnalyticCapabilities"), &analytics)) &&
      analytics) {
    analytics->AddBoolean(LiteralBSTR(L"supportsLinearRegression"), VARIANT_TRUE);
    analytics->AddBoolean(LiteralBSTR(L"supportsAsync"), VARIANT_FALSE);
    analytics->AddBoolean(LiteralBSTR(L"supportsPercentileAnalytic"), Flag(percentile));
  }
  QueryJSONDateFieldsTimeReference(out, instance, false, false);
  QueryJSONDateFieldsTimeReference(out, instance, true, suppressPreferred);
  out->AddBoolean(LiteralBSTR(L"datesInUnknownTimezone"), Flag(instance->DatesInUnknownTimezone));
  VARIANT_BOOL metadata = VARIANT_TRUE;
  engine->DocumentSupportsMetadata(&metadata);
  out->AddBoolean(LiteralBSTR(L"hasMetadata"), Flag(instance->EnableLayerMetadata != 0 && metadata != 0));
  const bool archived = engine->IsDataArchived(data.get());
  out->AddBoolean(LiteralBSTR(L"isDataArchived"), Flag(archived));
  ComPtr<IJSONObject> archiving;
  if (SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"archivingInfo"), &archiving)) && archiving) {
    archiving->AddBoolean(LiteralBSTR(L"supportsQueryWithHistoricMoment"), Flag(archived));
    const LONGLONG moment = engine->GetStartArchivingMoment(data);
    if (ComPtr<IJSONObjectEx> extended = archiving.As<IJSONObjectEx>())
      extended->AddInt64(LiteralBSTR(L"startArchivingMoment"), moment);
    else
      archiving->AddDouble(LiteralBSTR(L"startArchivingMoment"), static_cast<double>(moment));
  }
  return S_OK;
}

}  // namespace ovra
