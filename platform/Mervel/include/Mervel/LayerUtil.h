// Layer documents and the layers of a definitions array: wrapping a layer with its companion
// definitions, finding layers by URI, walking layer lists (into groups) and the layer rules
// the web map import relies on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <ole/comptr.h>
#include <Modelra/CIM.h>

namespace Kesh::LayerUtil {

// Return false to stop a walk.
using LayerVisitor = std::function<bool(ICIMLayerDefinition* layer)>;

// A new layer document whose layer list is the layer's URI and whose definitions are the
// layer followed by those of `extras` (may be null), in order. Null without a layer or when
// the document cannot be made.
ComPtr<ICIMLayerDocument> WrapInLayerDocument(ICIMLayerDefinition* layer, IArrayOfCIMDefinition* extras);

// The first layer of `definitions` whose URI is `uri`; null when none.
ComPtr<ICIMLayerDefinition> FindLayerDefinition(const wchar_t* uri, IArrayOfCIMDefinition* definitions);

// Visits the layers that `uris` names in `definitions`, in list order; with `recursive` the
// members of a group layer follow the group. A group met again inside itself is not entered
// twice. Returns false when the visitor stopped the walk.
bool ForEachLayer(const std::vector<std::wstring>& uris, IArrayOfCIMDefinition* definitions, bool recursive,
                  const LayerVisitor& visit);
// Every layer among the document's definitions, in array order.
bool ForEachLayer(ICIMLayerDocument* document, const LayerVisitor& visit);

// The URIs of a group layer's member list (top first).
std::vector<std::wstring> GetGroupLayerURIs(ICIMLayerDefinition* group);

// The sublayer URIs of a building scene layer or a building group sublayer, in order.
std::vector<std::wstring> GetSublayerURIs(ICIMLayerDefinition* layer);
// Visits the sublayers of `layer` that `definitions` holds, in list order; with `recursive` the
// sublayers of a group sublayer follow it. Each sublayer is visited once, however often the tree
// lists it, and the walk ends past a fixed depth. Returns false when the visitor stopped the walk.
bool ForEachSublayer(IArrayOfCIMDefinition* definitions, ICIMLayerDefinition* layer, bool recursive,
                     const LayerVisitor& visit);
// The sublayers of `layer` at any depth, in walk order.
std::vector<ComPtr<ICIMLayerDefinition>> Flatten(IArrayOfCIMDefinition* definitions, ICIMLayerDefinition* layer);

// The map layer types (ovraCIMMapLayerType) of GetMapLayerType; other values are the map's own kinds.
inline constexpr LONG ovraCIMMapLayerTypeOperational = 0;
inline constexpr LONG ovraCIMMapLayerTypeBasemap = 1;
inline constexpr LONG ovraCIMMapLayerTypeBasemapReference = 2;

// 0 operational, 1 basemap, 2 basemap reference; 0 when unset or without a layer.
LONG GetMapLayerType(ICIMLayerDefinition* layer);

// Whether a new layer is shown expanded in a table of contents: basemap and reference layers
// are collapsed, other layers expanded.
bool GetDefaultExpansion(ICIMLayerDefinition* layer);

// A new visible, empty group layer with the name and URI.
ComPtr<ICIMLayerDefinition> CreateGroupLayer(const wchar_t* name, const wchar_t* uri);

// The renderer a layer draws with: a feature layer's (its renderer holder) or an indexed scene
// layer's; null for other layers, a layer without one and a null layer.
ComPtr<ICIMRenderer> GetRenderer(ICIMLayerDefinition* layer);

// The tree layer tests of TreeLayers.h, for a geo-feature layer.
bool IsRealisticTreeLayer(ICIMGeoFeatureLayerDefinition* layer);
bool IsThematicTreeLayer(ICIMGeoFeatureLayerDefinition* layer);
LONG GetPresetLayerType(ICIMGeoFeatureLayerDefinition* layer);

// Scene distance = scale denominator / c_magicDistanceToScaleFactor.
inline constexpr double c_magicDistanceToScaleFactor = 3.5;

// A new 3D layer properties object with the defaults of web map layers (no distance limits,
// metres); null when it cannot be made.
ComPtr<ICIM3DLayerProperties> Create3DLayerProperties();
// Gives the layer these 3D properties when it has none. `map` is kept for callers.
void SetDefault3DLayerProperties(ICIMFeatureLayerDefinition* layer, ICIMMap* map);
// Puts the layer on the ground (elevation mode 0) when it has no elevation. `map` is kept.
void SetDefaultElevationProperties(ICIMFeatureLayerDefinition* layer, ICIMMap* map);

}  // namespace Kesh::LayerUtil
