// The layer descriptions one request changes: each layer any parameter touches is
// fetched from the engine once, changed by every parameter in turn and applied once at
// the end. Also the walks over the layer tree of the cached service description.
#pragma once

#include <map>
#include <memory>
#include <set>

#include <Servimo/EngineRecords.h>

#include "operations/MapLayerInfoBuilder.h"

class CXMapView;
class DynamicMapService;
struct IMEMap;

namespace ovra {

using LayerDescriptionMap = std::map<int32_t, std::unique_ptr<LayerDescription>>;

// The map's entry for `layerId`; else the engine's current description, stored and
// returned. Null, nothing stored, for a layer the engine does not know.
LayerDescription* LookupLayerDescription(DynamicMapService* engine, long layerId, LayerDescriptionMap& map);
// The same with the id as text: its leading digits, 0 for text not starting with a number.
LayerDescription* LookupLayerDescriptionByText(DynamicMapService* engine, const wchar_t* idText,
                                               LayerDescriptionMap& map);

// Leading digits of `text` as a layer id (0 when it does not start with a number).
long LayerIdFromText(const wchar_t* text);

// Adds the ancestors of `layerId` (not the layer itself) to `ids`. Always S_OK.
HRESULT CollectAncestorLayerIds(const LayerInfoMap& layerInfos, long layerId, std::set<long>& ids);
// Adds every sub-layer of `layerId` at any depth, depth first; negative ids and their
// subtrees are left out. Always S_OK.
HRESULT CollectDescendantLayerIds(const LayerInfoMap& layerInfos, long layerId, std::set<long>& ids);

// Seeds the map description's layer ranges with an open placeholder range for each range
// every layer of `map` declares (nested layers included); the description keeps no array
// when no layer declares one. `engine` gives the ids of layers keyed by id. E_POINTER
// without a map.
HRESULT AddRangeBindVariableRanges(IMEMap* map, MapDescription& mapDescription, DynamicMapService* engine = nullptr);

// Applies every entry in ascending id to the view (when given) or the engine, then
// empties the map. The first failure is returned; the remaining entries are still applied.
HRESULT ApplyLayerDescriptions(DynamicMapService* engine, CXMapView* view, LayerDescriptionMap& map);

}  // namespace ovra
