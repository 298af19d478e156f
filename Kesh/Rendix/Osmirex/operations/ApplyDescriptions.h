// A client's map description applied to the service's own map engine (instead of a view
// of its own): the map's spatial reference, extent, background and time, then each
// layer description, then the ownership restriction of every layer the request did not
// describe. Also the map's default time window and the layer ids find and identify ask
// for.
#pragma once

#include <map>
#include <set>
#include <vector>

#include <Carto/RequestDescriptions.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/CXMapView.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/SQLCheck.h>

#include "operations/MapLayerInfoBuilder.h"

class DynamicDataSourceManager;

namespace ovra {

class Osmirex;
struct ServiceInstance;

using HandledLayerSet = std::set<int32_t>;

// Applies the description to the instance's engine. E_INVALIDARG without a description
// or instance; the failure of a layer description or of the ownership pass is returned
// (what was applied before it stays applied until the caller resets the engine).
HRESULT ApplyMapDescriptionToService(IMapDescription* mapDescription, ServiceInstance* instance,
                                     const wchar_t* methodName, IImageDisplay* imageDisplay, Osmirex* service,
                                     const LayerInfoMap* layerInfos, DynamicDataSourceManager* dataSources);

// Makes every layer invisible, then applies each description in order, a group's
// members' descriptions after the group's; the first layer description that cannot be
// prepared ends the walk with its failure.
HRESULT ApplyLayerDescriptions(ILayerDescriptions* descriptions, DynamicMapService* engine, ServiceInstance* instance,
                               const wchar_t* methodName, DynamicDataSourceManager* dataSources, Osmirex* service,
                               const LayerInfoMap* layerInfos, HandledLayerSet& handled);

// Rewrites the layer's definition expression into the clause of `user`'s features when
// its table tells owners apart (`restricted`), the clause checked as a where clause first.
HRESULT RestrictToOwner(ServiceInstance* instance, ISQLCheck* checker, const wchar_t* user, LayerDescription& layer,
                        bool* restricted);
// Gives every layer not in `handled` the ownership clause of the logged-in user, each
// clause checked as a where clause first; the first refusal ends the walk.
HRESULT ApplyOwnershipAccessControl(ServiceInstance* instance, ISQLCheck* checker, const HandledLayerSet& handled);

// The map's default time for requests that give none: null when the map has no time or
// its time is off; the instant now for no offset; else a window of the offset before now
// (kind 0), after now (kind 1) or half of it on either side (kind 2), the kind being the
// live mode offset direction of the map's time dimension.
ComPtr<ITimeValue> GetMapTimeExtent(IMEMap* map);
// The window of GetMapTimeExtent around `now` (not changed), in a time unit code
// (1 ms, 2 s, 3 min, 4 h, 5 days, 6 weeks, 7 months, 8 years, 9 decades, 10 centuries).
ComPtr<ITimeExtent> MapTimeWindow(ITime* now, double offset, long units, long kind);

// The engine ids of the requested layers (through the view's layers when there is a
// view; -1 and unknown ids are left out) and the request's layer descriptions by id.
void ResolveRequestedLayerIds(CXMapView* view, ILayerDescriptions* descriptions, ILongArray* requestedIds,
                              std::vector<int32_t>& ids, std::map<int32_t, ComPtr<ILayerDescription>>& byId);

// Fills the map record's background colour from the description's background symbol
// (CIM RGB colour; alpha is the transparency byte as a percentage).
void CopyBackgroundColor(IMapDescription* mapDescription, MapDescription& record);
// The values the record takes from the map description unchanged: the export object of
// its export interface and its rotation.
void CopyMapDescriptionValues(IMapDescription* mapDescription, MapDescription& record);
// Copies the description's time value (the map's default time when it has none), time
// reference and time relation into the record.
void CopyTimeSettings(IMapDescription* mapDescription, IMEMap* map, MapDescription& record);

}  // namespace ovra
