// The layer and table descriptions of a request turned into the engine's records: their
// dynamic sources applied, the definition expression made safe (SQL-92 form, ownership,
// the map's own expression), and the request's settings copied.
#pragma once

#include <Carto/RequestDescriptions.h>
#include <Qzbase/ServerLogger.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/EngineRecords.h>

#include "operations/MapLayerInfoBuilder.h"

namespace ovra {

struct ServiceInstance;

// Fills `record` for the request's layer. E_INVALIDARG for a null description; the
// failure of a source, of the where-clause step (the record is then half filled and must
// not be used) or of an ownership restriction that cannot be applied.
HRESULT PrepareLayerDescription(ServiceInstance* instance, ILayerDescription* request, const wchar_t* method,
                                DynamicDataSourceManager* manager, const ServerLogger& logger,
                                const LayerInfoMap* layerInfos, LayerDescription& record);

// Applies a table description's dynamic source. S_OK without one.
HRESULT PrepareTableDescription(IStandaloneTableDescription* request, ServiceInstance* instance,
                                DynamicDataSourceManager* manager, const wchar_t* method, const ServerLogger& logger);

}  // namespace ovra
