// The map engine's find and identify results turned into the client's result lists: the
// client's layer ids, geometries in the client's spatial reference and shaped by the
// layers' result options, and the related rows of identify results. Also the engine's
// identify option for the client's.
#pragma once

#include <cstdint>
#include <map>

#include <Carto/RequestDescriptions.h>
#include <Carto/SearchResults.h>
#include <Servimo/CXMapView.h>
#include <Servimo/SearchResults.h>

class DynamicMapService;

namespace ovra {

// The request's layer descriptions by layer id.
using LayerDescriptionMap = std::map<int32_t, ComPtr<ILayerDescription>>;

// -1 all layers 0, -2 visible 1, -3 top-most 2, -4 top-most with a popup 3, -5 visible
// with popups 4; any other code 2.
long ToMapIdentifyOption(long option);

// Each result in order; `view` (may be null) gives back the ids the client used. A result
// whose objects cannot be made is left out; E_OUTOFMEMORY (and null) when the list cannot
// be made.
HRESULT ConvertFindResults(DynamicMapService* engine, IMapDescription* mapDescription, CXMapView* view,
                           EnumSearchResult* results, const LayerDescriptionMap& layers, IFindResults** out);
HRESULT ConvertIdentifyResults(DynamicMapService* engine, IMapDescription* mapDescription, CXMapView* view,
                               EnumSearchResult* results, const LayerDescriptionMap& layers, IIdentifyResults** out);

}  // namespace ovra
