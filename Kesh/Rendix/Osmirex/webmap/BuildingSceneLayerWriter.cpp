/*
 * Writes a building scene layer as one flat list of sublayer entries followed by the building's
 * filters. WriteBuildingSceneLayer flattens the layer tree found in the converter's document
 * definitions and asks WriteBuildingSublayer for each entry, dropping layers that have no sublayer
 * id. Each entry gets the common members; scene sublayers also get a layer definition and, unless
 * they are meshes, a popup. The filters are stored on the building as JSON text, which is parsed
 * and then converted filter by filter.
 */
#include "webmap/BuildingSceneLayerWriter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <Mervel/BuildingSceneLayerUtil.h>
#include <Mervel/CIMValues.h>
#include <Mervel/IndexedSceneLayerUtil.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/WebMapConstants.h>

#include "frame/TypedCreators.h"
#include "webmap/FeatureLayerDefinitionWriter.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/LayerTypeClassification.h"
#include "webmap/PopupInfoWriter.h"
#include "webmap/WebMapResolver.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

ComPtr<ICIMDataConnection> SceneConnection(ICIMIndexedSceneLayerDefinition* scene) {
  ComPtr<ICIMDataConnection> connection;
  if (!scene || scene->get_DataConnection(connection.GetAddressOf()) != S_OK) return nullptr;
  return connection;
}

// The id the import matches sublayer entries by: a scene sublayer's id among its building's sublayers
// (the second integer of its connection information), a building sublayer's own id; nothing for other
// layers.
std::optional<LONG> SublayerId(ICIMLayerDefinition* sublayer) {
  // An id that cannot be read stays -1, which still counts as an id and gives an entry. Only
  // nullopt, for a layer of neither kind, makes WriteBuildingSublayer return nothing.
  if (auto scene = Kesh::As<ICIMIndexedSceneLayerDefinition>(sublayer)) {
    std::wstring url;
    LONG layerId = -1, sublayerId = -1;
    bool isService = false;
    if (ComPtr<ICIMDataConnection> connection = SceneConnection(scene.get()))
      Kesh::IndexedSceneLayerUtil::GetConnectionInfo(connection.get(), url, layerId, isService, sublayerId);
    return sublayerId;
  }
  if (auto building = Kesh::As<ICIMBuildingSubLayer>(sublayer)) {
    LONG id = -1;
    building->get_SublayerID(&id);
    return id;
  }
  return std::nullopt;
}

// The new array already belongs to `json`, so callers just add to it and need no step to attach it
// afterwards.
ComPtr<IJSONArray> CreateArray(const JSONObj& json, const wchar_t* key) {
  ComPtr<IJSONArray> created;
  if (!json.Get() || FAILED(json.Get()->CreateMemberArray(BString(key), created.GetAddressOf())) || !created)
    return nullptr;
  return created;
}

// The stored filter list parsed (the JSON component bounds its depth); empty when it holds no filter.
JSONArr StoredFilters(ICIMObject3DRenderingFilters* filters) {
  BString text;
  if (!filters || filters->get_Filters(text.Out()) != S_OK || text.IsEmpty()) return JSONArr();
  // The stored text is a bare list, so it is parsed as a member of a scratch object and read back
  // from there: [{"id":"a"}] becomes {"filters":[{"id":"a"}]}.
  auto scratch = CreateAs<IJSONObjectEx>(CLSID_JSONObject);
  if (!scratch || FAILED(scratch->AddMemberFromString(BString(L"filters"), text.get()))) return JSONArr();
  return JSONObj(scratch.get()).GetArray(L"filters");
}

void WriteFilters(ICIMLayerDefinition* building, JSONObj& layerJSON) {
  auto filters = Kesh::As<ICIMObject3DRenderingFilters>(building);
  const JSONArr stored = StoredFilters(filters.get());
  // Without stored filters neither "filters" nor "activeFilterId" is written. Past this line
  // `filters` cannot be null, because StoredFilters gives an empty list for null.
  if (!stored || stored.GetCount() < 1) return;
  ComPtr<IJSONArray> list = CreateArray(layerJSON, L"filters");
  if (!list) return;
  // A filter that cannot be converted is left out; the others are still written.
  stored.ForEachObject([&](const JSONObj& filter) {
    ComPtr<IJSONObject> made;
    if (SUCCEEDED(Kesh::BuildingSceneLayerUtil::ToFilter(filter.Get(), made.GetAddressOf())) && made)
      list->AddObject(made.get());
  });
  BString active;
  if (filters->get_ActiveFilterID(active.Out()) == S_OK && !active.IsEmpty())
    layerJSON.AddProperty(L"activeFilterId", active.c_str());
}

void WriteScenePopup(JSONWebConverter& converter, ICIMLayerDefinition* sublayer, IUnknown* mapResolver,
                     JSONObj& entry) {
  // The lambda holds a plain pointer to the resolver without a reference of its own, so it must
  // not be kept beyond the caller's hold on the resolver.
  const PopupDatasetSource source = [mapResolver](ICIMLayerDefinition* layer) -> ComPtr<IUnknown> {
    ComPtr<IWebMapLiveLayer> live = ResolveLiveLayer(mapResolver, layer);
    return ComPtr<IUnknown>(live.get());
  };
  WriteSourceLayerPopupInfo(converter, sublayer, source, entry);
}

}  // namespace

JSONObj WriteBuildingSublayer(JSONWebConverter& converter, ICIMLayerDefinition* sublayer, IUnknown* mapResolver) {
  if (!sublayer) return JSONObj();
  // The id is settled before any JSON is made, as it decides whether the layer gets an entry at
  // all.
  const std::optional<LONG> id = SublayerId(sublayer);
  if (!id) return JSONObj();
  auto made = CreateAs<IJSONObject>(CLSID_JSONObject);
  if (!made) return JSONObj();
  JSONObj entry(made.get());

  BString name;
  // The start values are what a failing getter leaves behind: a visible, fully opaque sublayer.
  VARIANT_BOOL visible = VARIANT_TRUE;
  double transparency = 0.0;
  sublayer->get_Name(name.Out());
  sublayer->get_Visibility(&visible);
  sublayer->get_Transparency(&transparency);
  // Has to come before the clamp, because std::clamp lets NaN through and the opacity would become
  // NaN too.
  if (!std::isfinite(transparency)) transparency = 0.0;
  transparency = std::clamp(transparency, 0.0, 100.0);
  made->AddLong(BString(WebMapConstants::c_id), *id);
  made->AddString(BString(WebMapConstants::c_title), name.get());
  made->AddBoolean(BString(L"visibility"), visible ? VARIANT_TRUE : VARIANT_FALSE);
  // Transparency in percent becomes opacity from 1 to 0: 30 gives 0.7, and 150, clamped to 100,
  // gives 0.
  made->AddDoubleWithPrecision(BString(L"opacity"), 1.0 - transparency / 100.0, WebMapConstants::c_defaultPrecision);

  auto scene = Kesh::As<ICIMIndexedSceneLayerDefinition>(sublayer);
  // A building sublayer is complete here, with id, title, visibility and opacity only.
  if (!scene) return entry;
  // The layer definition part (drawing info, expression, elevation, floors, excluded ids) is the one
  // of every scene layer; a mesh draws without drawing info and has no popup.
  WriteIndexedSceneLayerDefinition(converter, scene.get(), mapResolver, entry, false);
  ComPtr<ICIMDataConnection> connection = SceneConnection(scene.get());
  // Without a connection the sublayer counts as no mesh, so a popup is still tried.
  const bool mesh = connection && IsIntegratedMeshConnection(connection.get());
  if (!mesh && mapResolver) WriteScenePopup(converter, sublayer, mapResolver, entry);
  return entry;
}

void WriteBuildingSceneLayer(JSONWebConverter& converter, ICIMLayerDefinition* building, IUnknown* mapResolver,
                             JSONObj layerJSON) {
  if (!building || !layerJSON) return;
  // Created before the walk, so the member is present even when no sublayer yields an entry.
  ComPtr<IJSONArray> sublayers = CreateArray(layerJSON, L"sublayers");
  if (!sublayers) return;
  ComPtr<IArrayOfCIMDefinition> definitions = converter.GetDocumentDefinitions();
  // Nesting is lost on purpose of the format: nested sublayers become neighbours in one array and
  // are told apart by their ids.
  for (const ComPtr<ICIMLayerDefinition>& sublayer : Kesh::LayerUtil::Flatten(definitions.get(), building)) {
    const JSONObj entry = WriteBuildingSublayer(converter, sublayer.get(), mapResolver);
    if (entry) sublayers->AddObject(entry.Get());
  }
  WriteFilters(building, layerJSON);
}

}  // namespace ovra
