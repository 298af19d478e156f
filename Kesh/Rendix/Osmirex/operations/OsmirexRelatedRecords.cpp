// The records related to given features of a layer or table, through one of the map's
// relationships.
#include <Carto/RelateDescription.h>
#include <Carto/RequestDescriptions.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/RelateDescription.h>

#include "operations/MapServerInfoBuilder.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/PrepareRequestDescriptions.h"
#include "operations/QueryRequestSupport.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/RestoreScopes.h"

namespace ovra {
namespace {

// Finds the rows related to a set of source features and packs the engine's answer into a result
// object. The client's relate description is copied into an engine record, the table at the other
// end of the relationship is looked up, and the where clause is built for that table and not for
// the source. The variant for layer descriptions first prepares the layer on the instance and then
// calls the plain method while that preparation is still in force. Metering and the result object
// come only after a successful engine call.
constexpr wchar_t kRelated[] = L"Osmirex::QueryRelatedRecords";
constexpr wchar_t kRelated2[] = L"Osmirex::QueryRelatedRecords2";

// Stays at -1 when the description is neither a layer's nor a standalone table's; the layer
// interface wins if both are offered.
long SourceIdOf(IUnknown* description) {
  LONG id = -1;
  if (ComPtr<ILayerDescription> layer = ComPtr<IUnknown>(description).As<ILayerDescription>())
    layer->get_ID(&id);
  else if (ComPtr<IStandaloneTableDescription> table = ComPtr<IUnknown>(description).As<IStandaloneTableDescription>())
    table->get_ID(&id);
  return id;
}

// The other end of `relationshipId` from `sourceId`: the table the related rows come
// from, -1 when the relationship does not join the source.
long RelatedIdOf(const DynamicMapService& engine, long sourceId, long relationshipId) {
  // With origin 3 and destination 7, source 3 gives 7 and source 7 gives 3, while source 5 matches
  // neither end and gives -1. A relationship from a table to itself returns the source id.
  for (const CRelationshipInfo& info : engine.GetRelationshipInfos(relationshipId)) {
    if (info.originId == sourceId) return info.destinationId;
    if (info.destinationId == sourceId) return info.originId;
  }
  return -1;
}

}  // namespace

HRESULT Osmirex::QueryRelatedRecords(BSTR mapName, IUnknown* sourceDescription, IFIDSet* sourceIds,
                                     IUnknown* relateDescription, IUnknown** result) {
  RequestScope scope(this);
  if (!result) return E_POINTER;
  *result = nullptr;
  if (!sourceIds || !relateDescription) return E_INVALIDARG;
  CurrentOperationScope operation(this, kRelated);
  ComPtr<IRelateDescription> client = ComPtr<IUnknown>(relateDescription).As<IRelateDescription>();
  if (!client) return E_INVALIDARG;

  // The record, read in the description's order; the form is checked before the engine
  // is touched.
  RelateDescription relate;
  BString text;
  LONG relationshipId = -1, resultFormat = 0;
  client->get_OutFields(text.Out());
  relate.outFields = String(text.c_str());
  client->get_RelationshipID(&relationshipId);
  // Kept as the client sent it, because it is both the input of the clause building and the text
  // the finished clause is compared with.
  BString requested;
  client->get_DefinitionExpression(requested.Out());
  client->get_ResultOptions(&relate.resultOptions);
  client->get_ReturnGeometry(&relate.returnGeometry);
  client->get_OutputSpatialReference(&relate.outputSpatialReference);
  client->get_GeoTransformation(&relate.datumTransformation);
  client->get_TimeZone(&relate.timeZone);
  client->get_ResultFormat(&resultFormat);
  // Only the formats 0, 1 and 2 pass; 3 or -1 ends the request here, before an instance is leased.
  if (resultFormat < 0 || resultFormat > 2) return E_INVALIDARG;
  relate.resultFormat = resultFormat;
  HRESULT hr = S_OK;
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  long sourceId = SourceIdOf(sourceDescription);
  // The source id goes in by address, so the preparation can change it. The related table and the
  // engine query must therefore use the value found after this call.
  if (FAILED(hr = PrepareQueryInstance(this, instance, L"MapServer.QueryRelatedRecords", E_FAIL, mapName, nullptr,
                                       &sourceId)))
    return hr;
  DynamicMapService* engine = instance->engine.get();
  // A request without an output reference gets the map's own; one that names a reference keeps it.
  if (!relate.outputSpatialReference)
    if (IMEMap* map = engine->GetMap()) {
      ComPtr<ISpatialReference> reference;
      map->get_SpatialReference(&reference);
      relate.outputSpatialReference = reference.As<IUnknown>();
    }

  // The related rows' clause as every row query builds it, for the table they come from.
  const long relatedId = RelatedIdOf(*engine, sourceId, relationshipId);
  String safe, where;
  // Two steps in fixed order: the client's text is first turned into its safe form, and only that
  // form goes into the finished clause. Either failure ends the request before the engine runs.
  if (FAILED(hr = SafeClause(this, GetQueryTable(instance, relatedId), requested.c_str(), safe))) return hr;
  if (FAILED(hr = FinishTableQueryClause(instance, relatedId, safe, where))) return hr;
  // The description belongs to the caller, so after the call it carries the finished clause
  // whenever that differs from the text sent in.
  if (where.str() != requested.str()) client->put_DefinitionExpression(BString(where));
  relate.whereClause = where;

  QueryResult answer;
  hr = engine->QueryRelatedRecords(sourceId, sourceIds, relationshipId, relate, answer, instance->MaxRecordCount,
                                   static_cast<IMapServer*>(this), true);
  if (FAILED(hr)) return hr;
  // The charge follows the rows returned: 40 records cost 40 times costPerQueryObject, and a
  // failed query costs nothing.
  MeterQuery(this, answer.recordCount * costPerQueryObject);
  if (FAILED(hr = CreateQueryResultObject(answer, result))) return hr;
  return S_OK;
}

HRESULT Osmirex::QueryRelatedRecords2(BSTR mapName, IUnknown* tableDescription, IFIDSet* sourceIds,
                                      IUnknown* relateDescription, IUnknown** result) {
  RequestScope scope(this);
  if (!result) return E_POINTER;
  *result = nullptr;
  CurrentOperationScope operation(this, kRelated2);
  ComPtr<ILayerDescription> layer;
  // Only noted here; the test for a missing layer follows the instance check, so an unknown map
  // gives E_FAIL even when the description is not a layer's.
  if (tableDescription) layer = ComPtr<IUnknown>(tableDescription).As<ILayerDescription>();
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) {
    LogMapNotFound(this, kRelated2);
    return E_FAIL;
  }
  if (!layer) return E_INVALIDARG;
  HRESULT hr = PrepareQueryInstance(this, instance, kRelated2, E_FAIL, mapName, tableDescription, nullptr);
  if (FAILED(hr)) return hr;
  // Declared after the lease and so destroyed before it: the view is reset while the instance is
  // still held, and on every return below.
  ResetViewScope reset(instance);  // drops the dynamic layer the preparation may make
  DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager();
  if (!manager) return E_POINTER;
  HRESULT built = S_OK;
  CachedMapServerInfo* info = GetCachedMapServerInfo(this, instance, true, &built);
  LayerDescription record;
  // The record is not read afterwards. The call matters for its failure code and for what it sets
  // up on the instance; without cached map information it gets a null list of layer infos.
  if (FAILED(hr = PrepareLayerDescription(instance, layer, kRelated2, manager, Logger(),
                                          info ? &info->layerInfos : nullptr, record)))
    return hr;
  // The related rows' clause (ownership included) is built by QueryRelatedRecords.
  return QueryRelatedRecords(mapName, tableDescription, sourceIds, relateDescription, result);
}

}  // namespace ovra
