// The subtypes of the layers and standalone tables of a map, as clients see them.
#include <Carto/SubtypeInfo.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "operations/DynamicDataSources.h"
#include "operations/LayerIdRemapping.h"
#include "operations/LookupRequestSupport.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/OperationMessages.h"
#include "operations/TableInfoFields.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/RestoreScopes.h"

namespace ovra {
namespace {

constexpr wchar_t kContext[] = L"Osmirex::GetMapTableSubtypeInfos";
constexpr wchar_t kContext2[] = L"Osmirex::GetMapTableSubtypeInfos2";
constexpr wchar_t kSource[] = L"MapServer.GetMapTableSubtypeInfos";

// Adds the subtype info of the layer or table `id` when its data has subtypes.
void AddSubtypeInfo(ServiceInstance* instance, long id, IArray* infos) {
  ComPtr<IMapTableSubtypeInfoImpl> info = CreateAs<IMapTableSubtypeInfoImpl>(carto::CLSID_MapTableSubtypeInfo);
  if (!info) return;
  info->put_ID(static_cast<LONG>(id));
  ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(*instance->engine, id);
  ComPtr<ITable> table = GetQueryTable(instance, id);
  // The info is dropped when no table is found or the populate step returns false, so the answer
  // can hold fewer entries than there were ids. Readers have to match an entry by its ID, not by
  // its position.
  if (!table || !PopulateTableSubtypeInfo(display, table, info)) return;
  infos->Add(info.As<IUnknown>());
}

}  // namespace

HRESULT Osmirex::GetMapTableSubtypeInfos(BSTR mapName, ILongArray* tableIds, IUnknown** infos) {
  RequestScope scope(this);
  if (!infos) return E_POINTER;
  *infos = nullptr;
  CurrentOperationScope operation(this, kContext);
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) {
    LogMapNotFound(this, kSource);
    return E_FAIL;
  }
  DynamicMapService* engine = instance->engine.get();
  // The ids the client sent belong to the map of the first instance. An instance made on demand
  // has its own engine, so the ids are translated from the first engine to this one before the
  // loop below reads the same array.
  if (instance->createdOnDemand && !instances.instances.empty()) {
    instances.currentIndex = 0;
    if (tableIds) RemapLayerIDs(mapName, instances.instances.front()->engine.get(), engine, tableIds);
  }
  ComPtr<IArray> answer = CreateArray();
  if (!answer) return E_OUTOFMEMORY;

  LONG count = 0;
  if (tableIds) tableIds->get_Count(&count);
  // A null array leaves the count at 0, so null and empty both mean the whole map: the layers
  // first, then the standalone tables.
  if (count < 1) {
    for (long id : engine->LayerIds()) AddSubtypeInfo(instance, id, answer);
    for (long id : engine->TableIds()) AddSubtypeInfo(instance, id, answer);
  } else {
    for (LONG i = 0; i < count; ++i) {
      LONG id = -1;
      if (FAILED(tableIds->get_Element(i, &id))) continue;
      // An unknown id is logged and passed over without failing the request. For ids 3 and 99,
      // with 99 unknown, the answer holds at most the info of 3 and the result is S_OK.
      if (!engine->Table(id) && !engine->Layer(id)) {
        LogModuleMessage(Logger(), 2, kContext, logmsg::kTableOrLayerNotFound, static_cast<int>(id));
        continue;
      }
      AddSubtypeInfo(instance, id, answer);
    }
  }
  *infos = answer.As<IUnknown>().Detach();
  return S_OK;
}

HRESULT Osmirex::GetMapTableSubtypeInfos2(BSTR mapName, IUnknown* tableDescriptions, IUnknown** infos) {
  RequestScope scope(this);
  if (!tableDescriptions || !infos) return E_POINTER;
  *infos = nullptr;
  CurrentOperationScope operation(this, kContext2);
  ServiceInstanceLease lease(InstanceForMap(this, mapName, tableDescriptions), &instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) {
    LogMapNotFound(this, kContext2);
    return E_FAIL;
  }
  ResetViewScope reset(instance);
  ComPtr<ILayerDescriptions> descriptions = ComPtr<IUnknown>(tableDescriptions).As<ILayerDescriptions>();
  if (!descriptions) return E_INVALIDARG;
  LONG count = 0;
  descriptions->get_Count(&count);
  // An empty description list differs from an empty id list: it gives S_FALSE with a null answer
  // and does not stand for the whole map.
  if (count < 1) return S_FALSE;
  ComPtr<ILongArray> ids = CreateLongArray();
  if (!ids) return E_OUTOFMEMORY;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayerDescription> description;
    descriptions->get_Element(i, &description);
    LONG id = -1;
    // One description that cannot be prepared ends the whole request with its code, unlike an
    // unknown id, which is skipped.
    HRESULT hr = PrepareLookupDescription(this, instance, description.As<IUnknown>().get(), kContext2, &id);
    if (FAILED(hr)) return hr;
    ids->Add(id);
  }
  // The nested call looks its instance up again by name, so it gets the name worked out for this
  // instance instead of the request's own.
  return GetMapTableSubtypeInfos(InstanceMapName(instance, mapName).get(), ids, infos);
}

}  // namespace ovra
