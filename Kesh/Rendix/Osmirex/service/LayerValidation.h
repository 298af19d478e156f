// Finding the layers and standalone tables of a map whose data the service cannot reach:
// the host's map validation, and the check run over every map as instances are loaded.
#pragma once

#include <ole/oleauto.h>

class ErrorCollectionHelper;
struct IMEMap;
struct IStringArray;

namespace ovra {

class Osmirex;

// The broken layers (named ones) and tables of the map served under `mapName`: four
// parallel lists handed out only when some item is broken. E_INVALIDARG for a map no
// instance serves.
HRESULT CollectInvalidLayers(Osmirex* object, BSTR mapName, IStringArray** names, IStringArray** connections,
                             IStringArray** workspaceTypes, IStringArray** datasets, VARIANT_BOOL* valid);

// Reconnects every broken layer and table of the map; those that stay broken are
// reported to `errors` (may be null) and the log, and recorded in the object's
// validation error list. 1 when something stayed broken, else 0.
int CheckForInvalidLayersAndTables(Osmirex* object, IMEMap* map, ErrorCollectionHelper* errors);

}  // namespace ovra
