// The "dynamicLayers" parameter of export, identify, find, the layers and legend
// resources and queryLegends: its definitions built into the engine and put, in their
// order and under their group layers, into a map view of the request's own.
#pragma once

#include <map>
#include <memory>
#include <set>

#include <Qzbase/IJSONObject.h>
#include <Qzbase/ServerLogger.h>

#include "rest/DynamicLayerSources.h"

class CXMapView;
class DynamicMapService;

namespace ovra {

class Osmirex;
struct ServiceInstance;

// No view and no error when "dynamicLayers" is absent or null. `dynamicIds` gets the
// engine id of each built layer or table -> its definition's "id" (-1 without one); with
// `skipTables` tables are built but left out of the view. On an error no view is handed
// out (ids already recorded stay).
RESTErrorPtr ParseDynamicLayers(Osmirex* service, ServiceInstance* instance, IJSONObject* input,
                                std::map<long, long>& dynamicIds, const wchar_t* method, const ServerLogger& logger,
                                std::unique_ptr<CXMapView>& view, bool skipTables);

// Puts the ancestors of `id` (top first) and then `id` itself into `view`, each visible
// (with transparency 0 when `zeroTransparency`), skipping those in `inserted`.
void InsertAncestorLayerDescriptions(const DynamicMapService& engine, CXMapView& view, long id, bool zeroTransparency,
                                     std::set<long>& inserted);

}  // namespace ovra
