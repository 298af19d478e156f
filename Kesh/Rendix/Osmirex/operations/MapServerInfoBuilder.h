// The service description of a map: built once per service instance on first use and
// read by every later request, or built afresh for one caller.
#pragma once

#include <cfloat>

#include <Carto/ServiceDescription.h>
#include <Servimo/MEMap.h>

#include "operations/MapLayerInfoBuilder.h"

namespace ovra {

class Osmirex;
struct ServiceInstance;

// The record kept on a service instance. The scales are the map's visible range over
// its leaf layers after a completed build (0: no limit).
struct CachedMapServerInfo {
  ComPtr<IMapServerInfo> description;  // null when the build stopped early
  LayerInfoMap layerInfos;
  double minScale = DBL_MAX;
  double maxScale = -1.0;
};

// The instance's record, built on the first call only (also when that build fails or
// stops early; later calls return it unchanged and leave `result` untouched). Called by
// the request the instance's service object is serving, one at a time, so without a lock.
// Null for a null instance.
CachedMapServerInfo* GetCachedMapServerInfo(Osmirex* service, ServiceInstance* instance, bool fullInformation,
                                            HRESULT* result);

// Builds the description of the instance's map into `description` (an added reference).
// E_INVALIDARG for a null instance, service or out pointer; S_OK with no description
// when the map has no layer container; otherwise S_OK, or S_FALSE without full
// information (every layer and table info then has -1 as its detail setting).
HRESULT BuildMapServerInfo(ServiceInstance* instance, Osmirex* service, bool fullInformation, LayerInfoMap& layerInfos,
                           double& minScale, double& maxScale, IMapServerInfo** description);

// Adds the default layer description of `layer` and of every layer below it, groups
// before their members.
void BuildDefaultLayerDescriptions(Osmirex* service, ServiceInstance* instance, IMELayer* layer,
                                   ILayerDescriptions* list);

}  // namespace ovra
