// Mobile map JSON from a CIM map document: the entry of slot 31, the document's top-level keys and the
// placement of layers into operational layers and base map group entries gathered by data path.
#include "webmap/MobileMapWriter.h"

#include <cmath>
#include <memory>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/RepositoryUtil.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Tabulon/JSONGeodatabaseNames.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "webmap/ApplicationPropertiesWriter.h"
#include "webmap/BookmarkWriter.h"
#include "webmap/ExportJSONMembers.h"
#include "webmap/FloorInfoWriter.h"
#include "webmap/JSONLayerHelper.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/MapDocumentDefinitions.h"
#include "webmap/MapSpatialReference.h"
#include "webmap/MobileDataReferences.h"
#include "webmap/MobileFloorLayerReferences.h"
#include "webmap/MobileItemDescription.h"
#include "webmap/MobileLayerWriter.h"
#include "webmap/SharedLayerExport.h"
#include "webmap/WebMapDocumentWriter.h"
#include "webmap/WidgetWriter.h"

namespace ovra {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace {

// Map layer types of the placement rules; other values are operational layers.
constexpr LONG kBaseMapLayer = Kesh::LayerUtil::ovraCIMMapLayerTypeBasemap;
// Reference layers share the base map with kBaseMapLayer but have their own group entry, and the
// entries of that type go to the end of the base map rather than the front.
constexpr LONG kBaseMapReferenceLayer = Kesh::LayerUtil::ovraCIMMapLayerTypeBasemapReference;
// A top-level group of this type gets no entry of its own: WriteMobileTopLevelLayer walks its
// members and places them one by one.
constexpr LONG kDissolvedGroupMembers = 3;
// The map type of a base map.
constexpr LONG kBaseMapMapType = 2;

bool IsBaseMapType(LONG mapLayerType) {
  return mapLayerType == kBaseMapLayer || mapLayerType == kBaseMapReferenceLayer;
}

bool IsGroupLayer(ICIMLayerDefinition* layer) { return static_cast<bool>(Kesh::As<ICIMGroupLayerDefinition>(layer)); }

// Groups and feature layers join group entries; other layers are written whole.
bool JoinsGroupEntry(ICIMLayerDefinition* layer) {
  return IsGroupLayer(layer) || Kesh::As<ICIMFeatureLayerDefinition>(layer);
}

// Returns the slot itself, not a copy, so callers can start or replace the current entry by
// assigning to it. Types other than the reference type, operational ones included, share the base
// slot.
JSONObj& GroupOfType(MobileLayerPlacement& placement, LONG mapLayerType) {
  return mapLayerType == kBaseMapReferenceLayer ? placement.referenceGroup : placement.baseGroup;
}

// A group that has not been started counts as having no sublayers, so callers can compare counts
// before and after a layer without testing for null.
LONG SubLayerCount(const JSONObj& group) {
  return group ? group.GetArray(WebMapConstants::c_subLayerIds).GetCount() : 0;
}

void MarkReference(const JSONObj& entry) {
  if (entry) entry.Get()->AddBoolean(BString(L"isReference"), VARIANT_TRUE);
}

bool HasTitle(const JSONObj& baseMap) { return !baseMap.GetString(L"title").IsEmpty(); }

// The first non-empty title stays: the top-level walk calls this repeatedly, and later names are
// ignored. The wrapper is copied only to get a non-const one; the copy refers to the same JSON
// object, so the title lands in the caller's base map.
void TitleBaseMapWhenUntitled(const JSONObj& baseMap, const std::wstring& title) {
  if (baseMap && !HasTitle(baseMap)) JSONObj(baseMap).AddProperty(L"title", title.c_str());
}

// Empty when no GUID can be made; the callers then write the entry without an "id" instead of
// failing.
BString NewGUIDText() {
  BString id;
  if (FAILED(Kesh::RepositoryUtil::CreateGUIDString(id.Out(), true))) id.Clear();
  return id;
}

// A later entry of the same data path: the group's members with a new "id" and no "subLayerIds" yet.
JSONObj ReopenedGroupEntry(const JSONObj& group) {
  // The copy keeps "path", "title" and the other members, "isReference" among them, so later
  // layers of the same data path still match it in PlaceMobileBasemapLayer.
  JSONObj copy(CreateJSONObject().get());
  if (!copy) return copy;
  for (LONG i = 0; i < group.GetMemberCount(); ++i) {
    BString name;
    const Variant value = group.GetMemberAt(i, name.Out());
    if (name.str() == L"id") {
      const BString id = NewGUIDText();
      if (!id.IsEmpty()) copy.AddProperty(L"id", id.c_str());
    } else if (name.str() == WebMapConstants::c_subLayerIds) {
      // Left empty on purpose: a sublayer count of 0 is what marks the copy as not yet placed.
      CreateChildArray(copy, WebMapConstants::c_subLayerIds);
    } else {
      copy.Get()->AddVariant(name, value);
    }
  }
  return copy;
}

// Tests for S_OK rather than success, so S_FALSE also gives an empty list, and the walks over it
// then do nothing.
std::vector<std::wstring> MapLayerList(ICIMMap* map) {
  SAFEARRAY* list = nullptr;
  if (!map || map->get_Layers(&list) != S_OK) return {};
  return Kesh::TextsOf(list);
}

ComPtr<IArrayOfCIMDefinition> LayerDefinitionsOf(ICIMMapDocument* document) {
  ComPtr<IArrayOfCIMDefinition> definitions;
  if (!document || document->get_LayerDefinitions(definitions.GetAddressOf()) != S_OK) return nullptr;
  return definitions;
}

ComPtr<IArrayOfCIMDefinition> TableDefinitionsOf(ICIMMapDocument* document) {
  ComPtr<IArrayOfCIMDefinition> definitions;
  if (!document || document->get_TableDefinitions(definitions.GetAddressOf()) != S_OK) return nullptr;
  return definitions;
}

// Keeps the deque's order, so whatever was pushed to the front last becomes index 0 of the array.
// Null entries are skipped.
void AppendAll(const JSONArr& array, const std::deque<JSONObj>& entries) {
  if (!array) return;
  for (const JSONObj& entry : entries)
    if (entry) array.Get()->AddObject(entry.Get());
}

// The standalone tables of the document in definition order, each through the mobile table writer.
JSONArr WriteMobileTables(JSONWebConverter& converter, IArrayOfCIMDefinition* tables) {
  JSONArr written(CreateJSONArray().get());
  LONG count = 0;
  if (!written || !tables || FAILED(tables->get_Count(&count))) return written;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    // A table that cannot be fetched, or is not a standalone table, is passed over; the rest are
    // still written.
    if (FAILED(tables->get_Item(i, definition.GetAddressOf()))) continue;
    ComPtr<ICIMStandaloneTableDefinition> table = Kesh::As<ICIMStandaloneTableDefinition>(definition.get());
    if (!table) continue;
    const JSONObj json(CreateJSONObject().get());
    if (!json) continue;
    WriteMobileTableJSON(converter, table.get(), json);
    // A table for which the writer produced no members would be an empty object in the array, so
    // it is dropped.
    if (!json.IsEmpty()) written.Get()->AddObject(json.Get());
  }
  return written;
}

// The spatial reference member: the map's in maps; in scenes the first base map layer's data, else the
// map's. Returns the reference written.
ComPtr<ISpatialReference> WriteMobileSpatialReference(MobileLayerPlacement& placement, const JSONObj& map) {
  JSONWebConverter& converter = placement.converter;
  ComPtr<ISpatialReference> reference = ReadMapSpatialReference(converter, placement.map);
  // The scene reference is collected during the top-level layer walk, so this has to run after
  // that walk; before it, scenes would fall back to the map's reference.
  if (converter.WebSceneFlag() && placement.sceneSpatialReference) reference = placement.sceneSpatialReference;
  if (reference)
    WriteSpatialReferenceMember(converter, reference.get(), GetOrCreateChild(map, JSONGeodatabaseNames::gSpatialRefName));
  return reference;
}

}  // namespace

// Makes the entry but does not place it: the caller keeps it as the current group, and it enters
// the base map once a member is written into it.
JSONObj WriteMobileBasemapLayer(ICIMLayerDefinition* layer, const wchar_t* title, bool scaleRange) {
  JSONObj entry(CreateJSONObject().get());
  if (!entry || !layer) return entry;
  const BString id = NewGUIDText();
  if (!id.IsEmpty()) entry.AddProperty(L"id", id.c_str());
  // The first matching interface decides, and anything that is neither a vector tile nor a raster
  // layer becomes "MobileBasemapLayer".
  const wchar_t* layerType = Kesh::As<ICIMVectorTileLayer>(layer)         ? L"VectorTileLayer"
                             : Kesh::As<ICIMRasterLayerDefinition>(layer) ? L"RasterDataLayer"
                                                                          : L"MobileBasemapLayer";
  entry.AddProperty(L"layerType", layerType);
  BString path;
  // A path that cannot be read is written as an empty string. PlaceMobileBasemapLayer does not
  // compare against an empty group path, so later layers join such an entry whatever their own
  // path.
  if (FAILED(layer->get_DataPath(path.Out()))) path.Clear();
  entry.AddProperty(L"path", path.c_str());
  VARIANT_BOOL visible = VARIANT_FALSE;
  // A layer whose visibility cannot be read is written as hidden.
  if (FAILED(layer->get_Visibility(&visible))) visible = VARIANT_FALSE;
  entry.Get()->AddBoolean(BString(L"visibility"), visible ? VARIANT_TRUE : VARIANT_FALSE);
  entry.AddProperty(L"title", title ? title : L"");
  double transparency = 0;
  // An unreadable, NaN or infinite transparency counts as 0, which gives full opacity.
  if (FAILED(layer->get_Transparency(&transparency)) || !std::isfinite(transparency)) transparency = 0;
  // Transparency is a percentage and opacity a fraction: a transparency of 30 gives 1 - 30 / 100 =
  // 0.7.
  entry.Get()->AddDoubleWithPrecision(BString(L"opacity"), 1 - transparency / 100, WebMapConstants::c_defaultPrecision);
  if (scaleRange)
    if (ComPtr<IJSONLayerHelper> helper = CreateJSONLayerHelper())
      helper->WriteScaleRange(layer, VARIANT_FALSE, VARIANT_TRUE, entry.Get());
  return entry;
}

// Transportation networks are skipped here because WriteMobileMapDocument writes them in a walk of
// its own under "transportationNetworks". Other layers are pushed to the front, so layers walked
// as A, B, C end up as C, B, A.
void AddMobileLayer(MobileLayerPlacement& placement, ICIMLayerDefinition* layer) {
  if (!layer || IsTransportationNetworkLayer(layer)) return;
  const JSONObj json = WriteMobileLayerEntry(placement.converter, layer, placement.mapResolver);
  if (!json || json.IsEmpty()) return;
  if (IsBaseMapType(Kesh::LayerUtil::GetMapLayerType(layer)))
    placement.baseMapLayers.push_front(json);
  else
    placement.operationalLayers.push_front(json);
}

void AddMobileBasemapGroupMember(MobileLayerPlacement& placement, ICIMLayerDefinition* layer) {
  if (!layer || IsTransportationNetworkLayer(layer)) return;
  const LONG mapLayerType = Kesh::LayerUtil::GetMapLayerType(layer);
  // The layer's own type decides here, not that of the group it came from: an operational layer
  // inside a base map group still goes to the operational layers.
  if (!IsBaseMapType(mapLayerType)) {
    const JSONObj json = WriteMobileLayerEntry(placement.converter, layer, placement.mapResolver);
    if (json && !json.IsEmpty()) placement.operationalLayers.push_front(json);
    return;
  }
  JSONObj& group = GroupOfType(placement, mapLayerType);
  bool unplaced = false;
  // The first member of its type starts the entry itself, titled with the current layer name and
  // without a scale range.
  if (!group) {
    group = WriteMobileBasemapLayer(layer, placement.layerName.c_str(), false);
    if (mapLayerType == kBaseMapReferenceLayer) MarkReference(group);
    unplaced = true;
  }
  if (!group) return;
  // Counted before the sublayer is written, since writing it can raise the count. An entry made
  // earlier by the top-level walk or by a change of path has no sublayers yet and so is not in the
  // base map either.
  unplaced = unplaced || SubLayerCount(group) == 0;
  WriteMobileSublayer(placement.converter, layer, group);
  // An entry already in the base map needs nothing more: the deque holds a wrapper of the same
  // JSON object, so the sublayer just written appears there too.
  if (!(unplaced || placement.groupReopened)) return;
  // Outside scenes an entry that still has no sublayers is held back, and the next member gets a
  // chance to place it. Scenes place it even without sublayers.
  if (SubLayerCount(group) < 1 && !placement.converter.WebSceneFlag()) return;
  // Reference entries keep their walk order at the end of the base map, while base entries are
  // stacked at the front like plain layers.
  if (mapLayerType == kBaseMapReferenceLayer)
    placement.baseMapLayers.push_back(group);
  else
    placement.baseMapLayers.push_front(group);
  // Placed once: later members of the entry must not place it again.
  placement.groupReopened = false;
}

// Decides between joining the current entry and starting a new one, then hands the layer on:
// groups and feature layers as members, others to be written whole. mapLayerType picks the entry
// and can differ from the layer's own type, because members of a top-level group are passed with
// the group's type.
void PlaceMobileBasemapLayer(MobileLayerPlacement& placement, ICIMLayerDefinition* layer, LONG mapLayerType) {
  if (!layer || IsTransportationNetworkLayer(layer)) return;
  // A reference into the placement: the calls below may start the entry in this same slot, and the
  // counts taken afterwards must see it.
  JSONObj& group = GroupOfType(placement, mapLayerType);
  const BString groupPath = group ? group.GetString(L"path") : BString();
  BString layerPath;
  if (FAILED(layer->get_DataPath(layerPath.Out()))) layerPath.Clear();
  const bool member = JoinsGroupEntry(layer);

  // Paths are compared without regard to case, so "Data\Base.gdb" and "data\base.gdb" belong to
  // one entry. With no entry yet the group path is empty and the layer goes on to the joining
  // branch.
  if (!groupPath.IsEmpty() && QzCompareNoCase(groupPath.c_str(), layerPath.c_str()) != 0) {
    // Another data path: a new entry under the current title.
    group = WriteMobileBasemapLayer(layer, group.GetString(L"title").c_str(), true);
    if (mapLayerType == kBaseMapReferenceLayer) MarkReference(group);
    // Stays set after this call when the layer did not use the new entry, so the next member of
    // the path can still place it.
    placement.groupReopened = true;
    member ? AddMobileBasemapGroupMember(placement, layer) : AddMobileLayer(placement, layer);
    return;
  }

  // Both counts are taken before the layer is added; comparing them afterwards is the only way to
  // tell whether it joined the group or went in beside it.
  const LONG membersBefore = SubLayerCount(group);
  const size_t baseMapLayersBefore = placement.baseMapLayers.size();
  member ? AddMobileBasemapGroupMember(placement, layer) : AddMobileLayer(placement, layer);
  const LONG membersAfter = SubLayerCount(group);
  // The flag does not outlive this layer unless the entry is reopened below. An entry still
  // without sublayers is not lost by this, as AddMobileBasemapGroupMember also tests the count.
  placement.groupReopened = false;
  // The layer went into the base map beside the group: later layers of the path go into a new entry
  // above it, so the drawing order holds.
  if (membersBefore >= 1 && membersAfter == membersBefore && placement.baseMapLayers.size() != baseMapLayersBefore) {
    // Example: the entry holds 2 sublayers and a raster layer of the same path is written whole,
    // so the base map grows from 1 to 2 entries while the count stays at 2. The next feature layer
    // of that path then goes into this copy, which is pushed in front of the raster.
    group = ReopenedGroupEntry(group);
    placement.groupReopened = true;
  }
}

// Sorts one top-level layer into three cases: a base map group that becomes a single entry, a
// layer placed by itself, or a group whose members are placed separately. Every case ends in
// PlaceMobileBasemapLayer.
void WriteMobileTopLevelLayer(MobileLayerPlacement& placement, ICIMLayerDefinition* layer) {
  if (!layer) return;
  JSONWebConverter& converter = placement.converter;
  BString name;
  if (FAILED(layer->get_Name(name.Out()))) name.Clear();
  // Set before any placement, because AddMobileBasemapGroupMember titles the entries it starts
  // with it.
  placement.layerName = name.str();
  const LONG mapLayerType = Kesh::LayerUtil::GetMapLayerType(layer);
  const bool group = IsGroupLayer(layer);

  // Asked only until one base map or reference layer yields a reference; after that the first one
  // found is kept for the whole scene.
  if (converter.WebSceneFlag() && !placement.sceneSpatialReference && IsBaseMapType(mapLayerType))
    GetLayerDataSpatialReference(converter, placement.sceneSpatialReference.GetAddressOf(), layer);

  const ComPtr<IArrayOfCIMDefinition> definitions = converter.GetDocumentDefinitions();
  if (IsBaseMapType(mapLayerType) && (placement.mapType == 0 || placement.mapType == 1) && group) {
    // The group is one entry; its members join it by data path.
    JSONObj entry = WriteMobileBasemapLayer(layer, name.c_str(), true);
    if (mapLayerType == kBaseMapReferenceLayer) MarkReference(entry);
    // Replaces the entry of an earlier top-level group. That one stays in the base map if it was
    // placed, but takes no further members.
    GroupOfType(placement, mapLayerType) = entry;
    Kesh::LayerUtil::ForEachLayer(Kesh::LayerUtil::GetGroupLayerURIs(layer), definitions.get(), false,
                                  [&](ICIMLayerDefinition* memberLayer) {
                                    // Members are placed under the group's type, so the first one
                                    // is compared with the path written into the entry above; a
                                    // different path starts a new entry with the same title.
                                    PlaceMobileBasemapLayer(placement, memberLayer, mapLayerType);
                                    return true;
                                  });
    TitleBaseMapWhenUntitled(placement.baseMap, name.str());
    return;
  }
  if (mapLayerType != kDissolvedGroupMembers) {
    // In a base map the entries carry the map's name instead of the single layer's, and the base
    // map takes the same title.
    if (placement.mapType == kBaseMapMapType) {
      BString mapName;
      if (!placement.map || FAILED(placement.map->get_Name(mapName.Out()))) mapName.Clear();
      placement.layerName = mapName.str();
      TitleBaseMapWhenUntitled(placement.baseMap, placement.layerName);
    }
    PlaceMobileBasemapLayer(placement, layer, mapLayerType);
    return;
  }
  if (!group) {
    PlaceMobileBasemapLayer(placement, layer, kDissolvedGroupMembers);
    return;
  }
  // Members are placed as if they stood at the top level, and the name of the group remains the
  // title of entries they start.
  Kesh::LayerUtil::ForEachLayer(Kesh::LayerUtil::GetGroupLayerURIs(layer), definitions.get(), true,
                                [&](ICIMLayerDefinition* memberLayer) {
                                  PlaceMobileBasemapLayer(placement, memberLayer, kDissolvedGroupMembers);
                                  return true;
                                });
}

// Collects the layers into the placement's deques first and builds the arrays only when the walk
// is over, since entries are still being added at both ends until then. The spatial reference,
// bookmarks and scene reference handed back all depend on that walk being finished.
void WriteMobileMapDocument(JSONWebConverter& converter, ICIMMapDocument* document, IUnknown* mapResolver,
                            const JSONObj& map, ISpatialReference** spatialReferenceOut) {
  // Cleared before the early returns below, so the caller sees null when nothing is written.
  if (spatialReferenceOut) *spatialReferenceOut = nullptr;
  if (!map) return;
  // Writing layers adds to these paths, so those of an earlier conversion have to go before the
  // first layer is written.
  converter.TolvexPaths().Reset();

  const ComPtr<ICIMMapDefinition> mapDefinition = FirstMapDefinition(document);
  const ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(mapDefinition.get());
  // Without a map there is nothing to describe: "map" keeps its "version" alone.
  if (!mapDefinition || !view) return;
  const bool scene = converter.WebSceneFlag();

  MobileLayerPlacement placement(converter);
  placement.mapResolver = mapResolver;
  placement.map = mapDefinition.get();
  // An unreadable map type counts as 0, which still lets base map groups become single entries.
  if (FAILED(view->get_MapType(&placement.mapType))) placement.mapType = 0;
  placement.baseMap = JSONObj(CreateJSONObject().get());
  const JSONArr baseMapLayers = CreateChildArray(placement.baseMap, L"baseMapLayers");
  const std::vector<std::wstring> layerList = MapLayerList(view.get());
  const ComPtr<IArrayOfCIMDefinition> definitions = LayerDefinitionsOf(document);
  const ComPtr<IArrayOfCIMDefinition> tableDefinitions = TableDefinitionsOf(document);

  Kesh::LayerUtil::ForEachLayer(layerList, definitions.get(), false, [&](ICIMLayerDefinition* layer) {
    WriteMobileTopLevelLayer(placement, layer);
    return true;
  });

  // A second walk over the same list, because the placement functions skip network layers wherever
  // they meet them.
  const JSONArr networks(CreateJSONArray().get());
  Kesh::LayerUtil::ForEachLayer(layerList, definitions.get(), true, [&](ICIMLayerDefinition* layer) {
    if (!IsTransportationNetworkLayer(layer)) return true;
    const JSONObj network = WriteMobileTransportationNetwork(converter, layer);
    if (networks && network && !network.IsEmpty()) networks.Get()->AddObject(network.Get());
    return true;
  });

  const JSONArr tables = WriteMobileTables(converter, tableDefinitions.get());

  // Only after the walk, so that a title taken from a layer, group or map name wins over this
  // resource text.
  if (placement.baseMap && !HasTitle(placement.baseMap))
    placement.baseMap.AddProperty(L"title", String(7123, ResourceModule()).c_str());
  AppendAll(baseMapLayers, placement.baseMapLayers);

  // Another wrapper of the caller's object, needed because `map` is const; what is added here
  // shows up in the caller's JSON.
  JSONObj target(map);
  AppendAll(CreateChildArray(target, L"operationalLayers"), placement.operationalLayers);
  // Tables, networks, bookmarks and widgets are written only when there is at least one, whereas
  // "operationalLayers" is there even when empty.
  if (tables.GetCount() > 0) target.AddProperty(L"tables", tables);
  if (placement.baseMap) target.AddProperty(L"baseMap", placement.baseMap);
  if (networks.GetCount() > 0) target.AddProperty(L"transportationNetworks", networks);

  ComPtr<ISpatialReference> reference = WriteMobileSpatialReference(placement, target);

  const JSONObj initialState = GetOrCreateChild(target, WebMapConstants::c_initialState);
  if (initialState) WriteMapInitialViewpoint(converter, mapDefinition.get(), initialState);

  // Scenes carry slides instead, which the scene writer adds after this function returns.
  if (!scene) {
    const JSONArr bookmarks = WriteBookmarks(converter, mapDefinition.get(), mapResolver, reference.get());
    if (bookmarks.GetCount() > 0) target.AddProperty(L"bookmarks", bookmarks);
  }

  const JSONObj widgets =
      WriteWidgets(converter, mapDefinition.get(), definitions.get(), mapResolver, false, initialState);
  if (widgets && widgets.GetMemberCount() > 0) target.AddProperty(WebMapConstants::c_widgets, widgets);

  BString searchWarnings;
  const JSONObj applicationProperties = WriteApplicationProperties(
      converter, mapDefinition.get(), definitions.get(), tableDefinitions.get(), std::addressof(searchWarnings));
  if (applicationProperties && applicationProperties.GetMemberCount() > 0)
    target.AddProperty(L"applicationProperties", applicationProperties);

  if (ComPtr<IJSONObject> range = JSONSerializerRendix::QueryJSONMapRangeInfo(mapDefinition.get(), definitions.get()))
    target.AddProperty(L"mapRangeInfo", JSONObj(range.get()));

  ComPtr<ICIMFloorAwareMapProperties> floors;
  // The second call is given only the converter and the JSON, so it follows the one that puts the
  // floor information into that JSON.
  if (view->get_FloorAwareMapProperties(floors.GetAddressOf()) == S_OK && floors) {
    WriteMapFloorInfo(floors, target.Get());
    WriteMobileFloorLayerReferences(converter, target.Get());
  }

  if (!scene) WriteBackground(converter, mapDefinition.get(), target);

  double referenceScale = 0;
  // A scale of 0 means the map has no reference scale, so the member is left out, as it is for a
  // value that is not finite.
  if (SUCCEEDED(mapDefinition->get_ReferenceScale(&referenceScale)) && referenceScale != 0 &&
      std::isfinite(referenceScale))
    target.Get()->AddDouble(BString(L"referenceScale"), referenceScale);

  ConvertDocumentPopupExpressions(converter, document);
  // Detach passes the reference held here to the caller, who must release it.
  if (spatialReferenceOut && reference) *spatialReferenceOut = reference.Detach();
}

HRESULT ConvertCIMMapToMobileMapImpl(JSONWebConverter& converter, ICIMMapDocument* document, IUnknown* mapResolver,
                                     IJSONObject** mobileMap) {
  if (!document || !mobileMap) return E_POINTER;
  *mobileMap = nullptr;
  if (converter.CurrentMapDocument().get() != document) converter.CurrentMapDocument() = document;
  // The flag and the output mode live on the converter and survive a call, so a scene converted
  // before would otherwise steer this map down the scene branches.
  converter.WebSceneFlag() = false;
  converter.JSONWriter().outputMode = 2;

  const JSONObj result(CreateJSONObject().get());
  JSONObj map = GetOrCreateChild(result, L"map");
  if (map) map.AddProperty(L"version", WebMapConstants::c_supportedMobileMapVersion);
  WriteMobileMapDocument(converter, document, mapResolver, map, nullptr);
  const JSONObj item = GetOrCreateChild(result, L"item");
  if (item) WriteMobileItemDescription(converter, document, item, true);

  // Cleared before the result is tested, so the converter lets go of the document on the failure
  // path as well.
  converter.CurrentMapDocument() = nullptr;
  if (!result) return E_OUTOFMEMORY;
  // QueryInterface gives the caller a reference of its own, which outlives the local wrapper.
  return result.Get()->QueryInterface(IID_IJSONObject, reinterpret_cast<void**>(mobileMap));
}

}  // namespace ovra
