// Pixel values of a raster layer at columns and rows of the raster.
#include <Servimo/DynamicMapService.h>

#include "operations/LayerIdRemapping.h"
#include "operations/LookupRequestSupport.h"
#include "operations/MapServerMethodFrame.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/RestoreScopes.h"

namespace ovra {
namespace {

// Looks up raster values by leasing the service instance of the map, working out the layer id and
// passing both the id and the raster ids to the engine. The second entry point routes the request
// through LookupWithDescription and then calls the first, so both end in the same checks and the
// same engine call. The output pointer is cleared early and filled only after the engine has
// succeeded, so a failed engine call leaves it null.
constexpr wchar_t kContext[] = L"Osmirex::QueryRasterValue";
constexpr wchar_t kContext2[] = L"Osmirex::QueryRasterValue2";
constexpr wchar_t kSource[] = L"MapServer.QueryRasterValue";

// Asks for the layer interface first and for the table interface only when that one is not there.
// A description that offers neither yields -1, the same id the caller uses when there is no
// description.
LONG LayerIdOf(IUnknown* description) {
  LONG id = -1;
  if (ComPtr<ILayerDescription> layer = ComPtr<IUnknown>(description).As<ILayerDescription>())
    layer->get_ID(&id);
  else if (ComPtr<IStandaloneTableDescription> table = ComPtr<IUnknown>(description).As<IStandaloneTableDescription>())
    table->get_ID(&id);
  return id;
}

}  // namespace

HRESULT Osmirex::QueryRasterValue(BSTR mapName, IUnknown* tableDescription, ILongArray* ids, BSTR fieldName,
                                  IUnknown* imageType, IUnknown** results) {
  RequestScope scope(this);
  if (!results) return E_POINTER;
  *results = nullptr;
  if (!ids) return E_INVALIDARG;
  CurrentOperationScope operation(this, kContext);
  LookupLogScope log(this, kSource, L"QueryRasterValue", logmsg::kRasterValueBegin, logmsg::kRasterValueEnd, kContext);
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) {
    LogMapNotFound(this, kSource);
    return E_FAIL;
  }
  DynamicMapService* engine = instance->engine.get();
  engine->RefreshDatabaseVersions(-1, nullptr, -1);
  long id = tableDescription ? LayerIdOf(tableDescription) : -1;
  // For an instance created on demand the id goes through RemapLayerID together with the front
  // instance's engine. It is passed by address, so this has to happen before the engine query
  // reads it.
  if (instance->createdOnDemand && !instances.instances.empty()) {
    instances.currentIndex = 0;
    RemapLayerID(mapName, instances.instances.front()->engine.get(), engine, &id);
  }
  if (instance->AccessInternalObjects == 0) return E_ACCESSDENIED;
  IUnknown* type = imageType ? imageType : defaultImageType.As<IUnknown>().get();
  log.PreparationDone();

  ComPtr<IImageResults> answer;
  // A null field name reaches the engine as an empty string.
  HRESULT hr = engine->QueryRasterValue(id, ids, String(fieldName ? fieldName : L""), type, instance->MaxRecordCount,
                                        &answer);
  if (FAILED(hr)) return hr;
  *results = answer.As<IUnknown>().Detach();
  return S_OK;
}

HRESULT Osmirex::QueryRasterValue2(BSTR mapName, IUnknown* tableDescription, ILongArray* ids, BSTR fieldName,
                                   IUnknown* imageType, IUnknown** results) {
  RequestScope scope(this);
  if (!results) return E_POINTER;
  *results = nullptr;
  CurrentOperationScope operation(this, kContext2);
  // The description itself goes on: its id is the layer's (or the dynamic layer's).
  return LookupWithDescription(this, mapName, tableDescription, kContext2, [&](LONG, BSTR map) {
    // Uses the map name handed to the callback, not the outer mapName, and ignores the callback's
    // id.
    return QueryRasterValue(map, tableDescription, ids, fieldName, imageType, results);
  });
}

}  // namespace ovra
