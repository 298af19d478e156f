// HTML popups of rows of a layer or standalone table, from its popup settings.
#include <Servimo/DynamicMapService.h>

#include "operations/LayerIdRemapping.h"
#include "operations/LookupRequestSupport.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/QueryFilterValidation.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/RestoreScopes.h"

namespace ovra {
namespace {

constexpr wchar_t kContext[] = L"Osmirex::QueryHTMLPopups";
constexpr wchar_t kContext2[] = L"Osmirex::QueryHTMLPopups2";
constexpr wchar_t kSource[] = L"MapServer.QueryHTMLPopups";

}  // namespace

// Works on the instance leased for the map name. Without ownership-based access control the
// caller's ids go straight to the engine. With it they are first narrowed to a visible list, and
// that list is queried instead.
HRESULT Osmirex::QueryHTMLPopups(BSTR mapName, LONG tableId, ILongArray* objectIds, IStringArray** popups) {
  RequestScope scope(this);
  if (!popups) return E_POINTER;
  *popups = nullptr;
  CurrentOperationScope operation(this, kContext);
  LookupLogScope log(this, kSource, L"QueryHTMLPopups", logmsg::kHTMLPopupsBegin, logmsg::kHTMLPopupsEnd, kContext);
  // instance and engine are plain pointers into what the lease holds, so the lease has to live
  // until the return.
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) {
    LogMapNotFound(this, kSource);
    return E_FAIL;
  }
  // Popups carry row values: hidden like every other row-reading answer.
  if (instance->AccessInternalObjects == 0) return E_ACCESSDENIED;
  DynamicMapService* engine = instance->engine.get();
  engine->RefreshDatabaseVersions(-1, nullptr, -1);
  long id = tableId;
  // An instance created on demand may number its layers differently from the first instance, so
  // from here on id is used, not tableId.
  if (instance->createdOnDemand && !instances.instances.empty()) {
    instances.currentIndex = 0;
    RemapLayerID(mapName, instances.instances.front()->engine.get(), engine, &id);
  }
  log.PreparationDone();

  ComPtr<IStringArray> answer;
  HRESULT hr = S_OK;
  if (!instance->ownershipBasedAccessControl) {
    hr = engine->QueryHTMLPopups(id, objectIds, &answer);
  } else {
    LayerDescription defaults;
    // The filter and the query below must name the same layer, so the default description's
    // layerId replaces id before either runs.
    if (engine->QueryDefaultLayerDescription(id, defaults)) id = defaults.layerId;
    ComPtr<ILongArray> visible;
    if (FAILED(hr = BuildObjectIdWhereClause(instance, id, this, objectIds, &visible))) return hr;
    hr = engine->QueryHTMLPopups(id, visible.get(), &answer);
  }
  // Metering depends on an answer object having come back, not on hr. A null answer leaves the
  // request's metering untouched.
  if (answer) {
    MeteringOperationName = BString(L"htmlPopup");
    request.meteringUnits = 1;
    request.meteringCost = costPerRequestUnit[kCostHtmlPopup];
  }
  *popups = answer.Detach();
  return hr;
}

// LookupWithDescription turns the description into an id and a map name, and the lambda hands
// these to QueryHTMLPopups, which does the access check, filtering and metering. popups is nulled
// first, so a description that can't be resolved still leaves a defined output.
HRESULT Osmirex::QueryHTMLPopups2(BSTR mapName, IUnknown* tableDescription, ILongArray* objectIds,
                                  IStringArray** popups) {
  RequestScope scope(this);
  if (!popups) return E_POINTER;
  *popups = nullptr;
  CurrentOperationScope operation(this, kContext2);
  return LookupWithDescription(this, mapName, tableDescription, kContext2,
                               [&](LONG id, BSTR map) { return QueryHTMLPopups(map, id, objectIds, popups); });
}

}  // namespace ovra
