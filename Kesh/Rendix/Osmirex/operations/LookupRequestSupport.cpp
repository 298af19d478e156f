/*
 * Shared groundwork for lookups that address a layer by id or by description.
 * LookupWithDescription leases the instance for the map, prepares the description to obtain a
 * layer id, and then runs the caller's function with that id and a map name. LookupLogScope runs
 * beside this and logs the operation at level 4 and the preparation time at level 5.
 */
#include "operations/LookupRequestSupport.h"

#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/DynamicMapService.h>

#include "operations/MapServerInfoBuilder.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/OperationMessages.h"
#include "operations/PrepareRequestDescriptions.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/RestoreScopes.h"
#include "service/ServiceInstance.h"

namespace ovra {

using logmsg::kLookupPreparationBegin;
using logmsg::kLookupPreparationEnd;

// The two levels are tested separately, so the preparation messages do not depend on the scope
// having been opened. The names are kept in members because PreparationDone needs them later.
LookupLogScope::LookupLogScope(Osmirex* service, const wchar_t* source, const wchar_t* operation, LogMessageId begin,
                               LogMessageId end, const wchar_t* context)
    : service_(service), operation_(operation), context_(context) {
  const ServerLogger& logger = service->Logger();
  if (logger.WillLog(4)) {
    scope_.Open(&logger, service->requestStatistics.get(), source, begin.code,
                String::Format(ModuleMessage(begin.textId).c_str(), operation).c_str(), end.code,
                String::Format(ModuleMessage(end.textId).c_str(), operation).c_str(), 4);
  }
  if (logger.WillLog(5)) {
    LogModuleMessage(logger, 5, context, kLookupPreparationBegin, operation);
    preparing_ = true;
    started_ = std::chrono::steady_clock::now();
  }
}

void LookupLogScope::PreparationDone() {
  // Returns at once when level 5 was off at construction or the end was already written, which
  // makes repeated calls harmless. If it is not called, no end message for the preparation
  // appears.
  if (!preparing_) return;
  preparing_ = false;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  service_->Logger().LogMessage(5, context_.c_str(), kLookupPreparationEnd.code, seconds,
                                String::Format(ModuleMessage(kLookupPreparationEnd.textId).c_str(), operation_.c_str()).c_str());
}

// Needs an instance with an engine, which LookupWithDescription checks beforehand. The layer id is
// written on success only.
HRESULT PrepareLookupDescription(Osmirex* service, ServiceInstance* instance, IUnknown* description,
                                 const wchar_t* context, LONG* layerId) {
  DynamicMapService* engine = instance->engine.get();
  HRESULT hr = engine->RefreshDatabaseVersions(-1, nullptr, -1);
  if (FAILED(hr)) return hr;
  ComPtr<ILayerDescription> layer;
  if (description) layer = ComPtr<IUnknown>(description).As<ILayerDescription>();
  if (!layer) return E_INVALIDARG;
  DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager();
  if (!manager) return E_POINTER;
  HRESULT built = S_OK;
  CachedMapServerInfo* info = GetCachedMapServerInfo(service, instance, true, &built);
  LayerDescription record;
  // The cached layer infos are optional: without them the preparation gets null and still runs.
  if (FAILED(hr = PrepareLayerDescription(instance, layer, context, manager, service->Logger(),
                                          info ? &info->layerInfos : nullptr, record)))
    return hr;
  *layerId = static_cast<LONG>(record.layerId);
  return S_OK;
}

// An on-demand instance is found by its own name rather than the requested one; a null request
// name is replaced before the string is built.
BString InstanceMapName(const ServiceInstance* instance, BSTR mapName) {
  if (instance && instance->createdOnDemand && !instance->mapName.IsEmpty()) return BString(instance->mapName.c_str());
  return BString(mapName ? mapName : L"");
}

HRESULT LookupWithDescription(Osmirex* service, BSTR mapName, IUnknown* description, const wchar_t* context,
                              const std::function<HRESULT(LONG, BSTR)>& lookup) {
  ServiceInstanceLease lease(InstanceForMap(service, mapName, description), &service->instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) {
    LogMapNotFound(service, context);
    return E_FAIL;
  }
  // Declared after the lease, so it is destroyed first and the view is reset while the instance is
  // still leased. Both outlive the lookup call below.
  ResetViewScope reset(instance);
  LONG id = -1;
  HRESULT hr = PrepareLookupDescription(service, instance, description, context, &id);
  if (FAILED(hr)) return hr;
  BString name = InstanceMapName(instance, mapName);
  return lookup(id, name.get());
}

}  // namespace ovra
