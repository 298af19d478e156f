// Layer ids of a request translated from the service's first map onto the map of the
// instance that serves it (an on-demand instance has its own copy of the map), by layer
// name.
#pragma once

#include <ole/comptr.h>

class DynamicMapService;

namespace ovra {

// Leaves the id alone when both engines are one, when the target map already bears
// `mapName` (any case), or when no layer of the target map has the source layer's name;
// otherwise the id of the first target layer of that name.
void RemapLayerID(const wchar_t* mapName, const DynamicMapService* source, const DynamicMapService* target,
                  long* layerId);

// Every layer id inside a request object: a layer description, a list of them, a map
// description holding one, or a long array of ids. Other objects are left alone.
void RemapLayerIDs(const wchar_t* mapName, const DynamicMapService* source, const DynamicMapService* target,
                   IUnknown* request);

}  // namespace ovra
