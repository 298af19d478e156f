// Layer infos of the service description: one per layer of the map, built recursively,
// entered in the description's id map and listed in depth-first pre-order; the map's
// visible scale range is aggregated over the leaves on the way.
#pragma once

#include <map>

#include <Carto/ServiceDescription.h>
#include <Servimo/MEMap.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

using LayerInfoMap = std::map<long, ComPtr<IMapLayerInfo>>;

// The info of `layer` and of every layer below it. E_INVALIDARG for a missing service,
// layer, out pointer, instance or engine; S_OK without an info for a layer that is not valid or
// has no extent (such a layer is in `ids` but not in `list`).
HRESULT CreateMapLayerInfo(Osmirex* service, ServiceInstance* instance, IMELayer* layer, IMapLayerInfos* list,
                           bool dynamicLayers, LayerInfoMap& ids, IMapLayerInfo* parent, double& minScale,
                           double& maxScale, IMapLayerInfo** out);

// Whether the classic drawing conversion supports the layer's renderer.
bool HasConvertibleRenderer(IMELayer* layer);

// The CIM time extent text {"startTime": ms, "endTime": ms} (JavaScript times, either may
// be missing) as a time extent; null for an empty or unreadable text.
ComPtr<IUnknown> ParseCIMTimeExtent(const wchar_t* json);

// The time reference of a CIM time setting's time zone; null when it names none.
ComPtr<IUnknown> TimeReferenceOf(ICIMTimeDimension* time);

// Sets the time settings of a time-enabled layer or table on its info: time enabled, the
// time extent, the start, end and track id fields, the interval and its units, the time
// reference. False when the settings name no time zone.
bool SetTimeSettingsOfInfo(ICIMTimeDimension* time, IMapTableInfo* info);

// The table access flag of a layer's or table's display table: whether its rows may be edited.
VARIANT_BOOL TableAccessFlag(ICIMDisplayTableDefinition* display);

// Copies the time options of a time-aware layer or table (use time, cumulative, offset and
// its units) to its layer or table description.
void CopyTimeOptions(ICIMTimeDimension* time, IUnknown* description);

}  // namespace ovra
