// Standalone tables of the service description (one table info and one table
// description each, in the map's order) and the map's time extent.
#pragma once

#include <Carto/ServiceDescription.h>
#include <Servimo/MEMap.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

// Two new lists, aligned: a table the engine gives no id has neither entry. Always S_OK.
HRESULT CollectStandaloneTableInfos(Osmirex* service, ServiceInstance* instance, IMapTableInfos** infos,
                                    IStandaloneTableDescriptions** descriptions);

// The info and the description of one table. E_FAIL (nothing handed out) when the table
// cannot be opened or the engine knows no id for it.
HRESULT CreateMapTableInfo(Osmirex* service, ServiceInstance* instance, IMEStandaloneTable* table,
                           IMapTableInfo** info, IStandaloneTableDescription** description);

// True when the map has time: a time-enabled layer or table. `extent` is then the map
// definition's time extent when it has one, else the union of the extents of the
// time-aware layers and tables in the map's time reference (null when none could be
// found).
bool ComputeMapTimeExtent(IMEMap* map, IUnknown** extent);

}  // namespace ovra
