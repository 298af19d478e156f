// Mobile map JSON from a CIM map document: {"map", "item"}, with base map layers gathered by data path
// into group entries, local tables and transportation networks.
#pragma once

#include <deque>
#include <string>

#include <ole/comptr.h>
#include <Formix/SpatialReference.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// The body of slot 31: E_POINTER for a null document or out-pointer.
HRESULT ConvertCIMMapToMobileMapImpl(JSONWebConverter& converter, ICIMMapDocument* document, IUnknown* mapResolver,
                                     IJSONObject** mobileMap);

// Fills `map` (maps and, with the converter's scene flag, scenes); `spatialReferenceOut` (may be null)
// receives the spatial reference written, with a reference.
void WriteMobileMapDocument(JSONWebConverter& converter, ICIMMapDocument* document, IUnknown* mapResolver,
                            const Kesh::JSONWrapper::JSONObj& map, ISpatialReference** spatialReferenceOut);

// Where the top-level layer walk of a mobile map puts each layer. Entries placed at index 0 go to the front
// of the deques, which become the arrays once the walk is over.
struct MobileLayerPlacement {
  explicit MobileLayerPlacement(JSONWebConverter& owner) : converter(owner) {}
  JSONWebConverter& converter;
  IUnknown* mapResolver = nullptr;
  ICIMMapDefinition* map = nullptr;
  LONG mapType = 0;
  Kesh::JSONWrapper::JSONObj baseMap;
  std::deque<Kesh::JSONWrapper::JSONObj> baseMapLayers;
  std::deque<Kesh::JSONWrapper::JSONObj> operationalLayers;
  // The current base map group entry (map layer type 1 and others) and reference group entry (type 2).
  Kesh::JSONWrapper::JSONObj baseGroup;
  Kesh::JSONWrapper::JSONObj referenceGroup;
  // A new group entry was started and is placed when it receives its first member.
  bool groupReopened = false;
  // Titles new group entries.
  std::wstring layerName;
  // Scenes: the spatial reference of the data of the first top-level base map or reference layer with one.
  ComPtr<ISpatialReference> sceneSpatialReference;
};

// One entry of the map's top-level layer list.
void WriteMobileTopLevelLayer(MobileLayerPlacement& placement, ICIMLayerDefinition* layer);
// Joins the layer to the current group entry of `mapLayerType` or starts a new entry for its data path.
void PlaceMobileBasemapLayer(MobileLayerPlacement& placement, ICIMLayerDefinition* layer, LONG mapLayerType);
// A group or feature layer added to the group entry of its own map layer type (operational layers are
// written whole).
void AddMobileBasemapGroupMember(MobileLayerPlacement& placement, ICIMLayerDefinition* layer);
// A plain layer written whole, at the front of the base map or operational layers.
void AddMobileLayer(MobileLayerPlacement& placement, ICIMLayerDefinition* layer);
// A new base map group entry for the layer: "id", "layerType", "path", "visibility", "title", "opacity" and,
// with `scaleRange`, the layer's scale range.
Kesh::JSONWrapper::JSONObj WriteMobileBasemapLayer(ICIMLayerDefinition* layer, const wchar_t* title, bool scaleRange);

}  // namespace ovra
