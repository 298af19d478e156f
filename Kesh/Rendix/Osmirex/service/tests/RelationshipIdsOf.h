// The relationship ids a client of the map server interface sees on one layer.
#pragma once

#include <vector>

#include <Carto/ServiceDescription.h>
#include <Qzbase/BString.h>

#include "service/Osmirex.h"

namespace ovra::test {

// The ids of the layer's relate infos in the service description of `map` (null: the
// default map), in order.
inline std::vector<LONG> RelationshipIdsOf(IUnknown* service, const wchar_t* map, const wchar_t* layerName) {
  std::vector<LONG> ids;
  ComPtr<IMapServer> server;
  ComPtr<IMapServerInfo> info;
  ComPtr<IMapLayerInfos> layers;
  if (FAILED(service->QueryInterface(IID_IMapServer, server.OutVoid())) ||
      FAILED(server->GetServerInfo(map ? BString(map) : BString(), &info)) || !info ||
      FAILED(info->get_MapLayerInfos(&layers)) || !layers)
    return ids;
  LONG count = 0;
  layers->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMapLayerInfo> layer;
    layers->get_Element(i, &layer);
    ComPtr<IMapTableInfo> table = layer.As<IMapTableInfo>();
    BString name;
    if (table) table->get_Name(name.Out());
    if (name.str() != layerName) continue;
    ComPtr<IRelateInfos> relates;
    table->get_RelateInfos(&relates);
    LONG n = 0;
    if (relates) relates->get_Count(&n);
    for (LONG j = 0; j < n; ++j) {
      ComPtr<IRelateInfo> relate;
      LONG id = -1;
      if (SUCCEEDED(relates->get_Element(j, &relate)) && relate) relate->get_RelationshipID(&id);
      ids.push_back(id);
    }
  }
  return ids;
}

}  // namespace ovra::test
