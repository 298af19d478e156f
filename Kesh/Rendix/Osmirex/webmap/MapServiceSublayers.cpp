/*
 * Builds the sublayer tree of a map service layer from the web map's JSON and the service's REST
 * description. ReadMapServiceLayerProperties obtains the REST object and passes it to
 * ReadMapServiceLayerPropertiesWith, which chooses between a tree made of the web map's dynamic
 * entries and one that mirrors the service. Either builder fills a SublayerIndex, and the steps
 * after it find their sublayers through that index, so building comes first. The visibility list
 * is applied next, and on a service tree the entries' overrides follow.
 */
#include "webmap/MapServiceSublayers.h"

#include <cwctype>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/MapServerConnection.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "webmap/ExpressionPaths.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/PortalItemData.h"
#include "webmap/ServiceURLAccess.h"
#include <Osmirex/MapServerInterfaces.h>

namespace ovra {
namespace {

// The expression paths of a sublayer's popup, registered as a layer's are.
void RegisterSublayerPopupExpressions(JSONWebConverter& converter, ICIMServiceSubLayer* sublayer) {
  // Reads the popup back from the sublayer, so it has to run after ReadPopupInfo has stored one
  // there.
  ComPtr<ICIMPopupInfo> popup;
  if (sublayer->get_PopupInfo(popup.GetAddressOf()) == S_OK && popup)
    ConvertLayerPopupExpressions(converter, popup.get(), sublayer);
}

// Deepest sublayer nesting built; deeper children are left out.
constexpr int kMaxSublayerDepth = 256;

// Compares character by character, so "Roads" equals "ROADS", and texts of different length are
// never equal.
bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

Variant LongVariant(LONG value) {
  Variant v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// The sublayer list of a service layer or a group sublayer, created and stored when it has none.
template <class Holder>
ComPtr<IArrayOfCIMSubLayerBase> SublayerListOf(Holder* holder) {
  // The list returned is already held by the layer or group, so adding to it is enough to attach a
  // sublayer. If storing a new list fails, null is returned, as sublayers added to it would belong
  // to no one.
  ComPtr<IArrayOfCIMSubLayerBase> list;
  if (!holder) return list;
  if (holder->get_SubLayers(list.GetAddressOf()) == S_OK && list) return list;
  list = CreateAs<IArrayOfCIMSubLayerBase>(CLSID_ArrayOfCIMSubLayerBase);
  if (list && FAILED(holder->putref_SubLayers(list.get()))) list = nullptr;
  return list;
}

// The class follows from the child ids: a non-empty list makes a group, an empty or missing one a
// plain sublayer. A group stays a group even if none of its children can be built.
ComPtr<ICIMSubLayer> NewSublayer(const JSONArr& subLayerIds) {
  return CreateAs<ICIMSubLayer>(subLayerIds.GetCount() > 0 ? CLSID_CIMMapServiceGroupSubLayer
                                                           : CLSID_CIMMapServiceSubLayer);
}

// What one tree walk shares: ids are built once per tree.
struct TreeState {
  JSONWebConverter& converter;
  const ServiceLayerIndex& services;
  SublayerIndex& sublayers;
  // Ids are entered before their children are built, which stops both repeats and loops such as 3
  // holding 5 holding 3.
  std::set<LONG> built;
};

// ---- dynamic tree ----

using EntryIndex = std::unordered_map<LONG, JSONObj>;

// Moves the converter's counter forward to the next number that no service layer uses: with
// service ids 0, 1 and 2 a counter at 1 goes to 3. The number is not taken here;
// ApplyDynamicSublayerProperties does that.
void AdvanceCounter(TreeState& state) {
  LONG& counter = state.converter.SublayerIdCounter();
  while (state.services.count(counter)) ++counter;
}

// Fills a sublayer from its web map entry, with the matching service layer as fallback for name
// and visibility. Scales, popup and the stored JSON need the ICIMServiceSubLayer interface and are
// skipped without it; name, visibility and id are set on any sublayer.
void ApplyDynamicSublayerProperties(TreeState& state, ICIMSubLayer* sublayer, const JSONObj& entry) {
  if (!sublayer || entry.IsEmpty()) return;
  auto service = Kesh::As<ICIMServiceSubLayer>(sublayer);
  const auto id = entry.GetLong(WebMapConstants::c_id);
  const BString name = entry.GetString(WebMapConstants::c_name);
  auto minScale = entry.GetDouble(WebMapConstants::c_minScale);
  auto maxScale = entry.GetDouble(WebMapConstants::c_maxScale);
  const auto parent = entry.GetLong(L"parentLayerId");
  const auto defaultVisibility = entry.GetBool(L"defaultVisibility");
  const JSONObj definition = entry.GetChild(WebMapConstants::c_layerDefinition);

  JSONObj source, drawingInfo;
  BString expression;
  std::optional<LONG> mapLayerId;
  if (!definition.IsEmpty()) {
    source = definition.GetChild(WebMapConstants::c_source);
    expression = definition.GetString(WebMapConstants::c_definitionExpression);
    drawingInfo = definition.GetChild(WebMapConstants::c_drawingInfo);
    // A scale in the entry itself wins; the definition only fills in one that is missing.
    if (!maxScale) maxScale = definition.GetDouble(WebMapConstants::c_maxScale);
    if (!minScale) minScale = definition.GetDouble(WebMapConstants::c_minScale);
    if (!source.IsEmpty()) mapLayerId = source.GetLong(WebMapConstants::c_mapLayerId);
  }

  // The dynamic layer's JSON, under an id of its own that no service layer has.
  if (ComPtr<IJSONObject> created = CreateJSONObject()) {
    JSONObj dynamic(created.get());
    dynamic.AddProperty(WebMapConstants::c_id, LongVariant(state.converter.SublayerIdCounter()++));
    if (source) dynamic.AddProperty(WebMapConstants::c_source, source);
    if (!drawingInfo.IsEmpty()) dynamic.AddProperty(WebMapConstants::c_drawingInfo, drawingInfo);
    if (id) dynamic.AddProperty(L"clientSubLayerId", LongVariant(*id));
    if (!expression.IsEmpty()) dynamic.AddProperty(WebMapConstants::c_definitionExpression, expression.c_str());
    if (parent) dynamic.AddProperty(L"parentLayerId", LongVariant(*parent));
    const BString text = dynamic.ToJSONString();
    // This text is what the export later parses, and its presence is what makes the export treat
    // the sublayer as dynamic.
    if (!text.IsEmpty() && service) service->put_DynamicLayerDefinition(text.c_str());
  }

  JSONObj serviceLayer;
  // The index may hold a service entry without an id under -1, so negative ids are not looked up.
  if (mapLayerId && *mapLayerId >= 0)
    if (auto found = state.services.find(*mapLayerId); found != state.services.end()) serviceLayer = found->second;
  const std::wstring serviceName = serviceLayer ? serviceLayer.GetString(WebMapConstants::c_name).str() : L"";

  const std::wstring entryName = name.str();
  // The entry's name is kept only if it really differs from the service's. "roads" against "Roads"
  // becomes "Roads", while "Main roads" stays; an empty name also takes the service's.
  sublayer->put_Name(!entryName.empty() && !EqualsNoCase(entryName, serviceName) ? entryName.c_str()
                                                                                  : serviceName.c_str());
  if (service) {
    if (maxScale) service->put_MaxScale(*maxScale);
    if (minScale) service->put_MinScale(*minScale);
  }
  if (defaultVisibility) {
    sublayer->put_Visible(*defaultVisibility);
  } else if (serviceLayer) {
    if (auto visible = serviceLayer.GetBool(WebMapConstants::c_defaultVisibility)) sublayer->put_Visible(*visible);
  }
  // The sublayer's Id names the service layer it draws, unlike the index key below. An entry 7
  // whose source is service layer 2 gets Id "2" but is indexed under 7. Without a service layer
  // the entry's id is used.
  const LONG serviceId = serviceLayer ? serviceLayer.GetLong(WebMapConstants::c_id).value_or(-1) : id.value_or(-1);
  sublayer->put_Id(std::to_wstring(serviceId).c_str());

  const JSONObj popup = entry.GetChild(L"popupInfo");
  if (service && !popup.IsEmpty()) {
    state.converter.JSONReader().ReadPopupInfo(popup.Get(), service.get());
    RegisterSublayerPopupExpressions(state.converter, service.get());
  }
  // Indexed by the entry's own id: the visibility list names the entries (several may draw one
  // service layer), and the export writes these ids back into it.
  state.sublayers[id.value_or(-1)] = sublayer;
}

// Adds the children of a group in the order of its id list. A child without an entry, or one built
// before, is skipped together with what only it would lead to. The list of the parent decides
// membership; the child's own parentLayerId is not compared.
void BuildDynamicChildSublayers(TreeState& state, ICIMSubLayer* group, const JSONObj& parent,
                                const EntryIndex& entries, const JSONArr& subLayerIds, int depth) {
  auto composite = Kesh::As<ICIMCompositeSubLayer>(group);
  if (!composite || parent.IsEmpty() || subLayerIds.GetCount() == 0 || depth > kMaxSublayerDepth) return;
  ComPtr<IArrayOfCIMSubLayerBase> list = SublayerListOf(composite.get());
  if (!list) return;
  subLayerIds.ForEachLong([&](LONG childId) {
    if (childId == -1) return;
    auto found = entries.find(childId);
    if (found == entries.end() || found->second.IsEmpty() || !state.built.insert(childId).second) return;
    const JSONObj& entry = found->second;
    AdvanceCounter(state);
    const JSONArr grandchildren = entry.GetArray(WebMapConstants::c_subLayerIds);
    ComPtr<ICIMSubLayer> sublayer = NewSublayer(grandchildren);
    if (!sublayer) return;
    // Children are finished before their group, so they take their numbers first. With the counter
    // at 10 and no service ids near it, two children get 10 and 11 and their group 12.
    BuildDynamicChildSublayers(state, sublayer.get(), entry, entries, grandchildren, depth + 1);
    ApplyDynamicSublayerProperties(state, sublayer.get(), entry);
    list->Add(sublayer.get());
  });
}

// ---- service tree ----

void SetServiceSublayerProperties(ICIMSubLayer* sublayer, const JSONObj& layer) {
  // Copies the service's own description of one layer. Scales and visibility it does not mention
  // keep the values the new sublayer was created with.
  auto service = Kesh::As<ICIMServiceSubLayer>(sublayer);
  sublayer->put_Name(layer.GetString(WebMapConstants::c_name).c_str());
  if (service) {
    if (auto maxScale = layer.GetDouble(WebMapConstants::c_maxScale)) service->put_MaxScale(*maxScale);
    if (auto minScale = layer.GetDouble(WebMapConstants::c_minScale)) service->put_MinScale(*minScale);
  }
  if (auto visible = layer.GetBool(WebMapConstants::c_defaultVisibility)) sublayer->put_Visible(*visible);
  sublayer->put_Id(std::to_wstring(layer.GetLong(WebMapConstants::c_id).value_or(0)).c_str());
  if (service)
    if (JSONObj options = layer.GetNestedChild(L"timeInfo.exportOptions"); !options.IsEmpty())
      Kesh::JSONDeserializerRendix::ReadTimeOptions(options.Get(), service.get());
}

// The layer JSON of a service layer id; empty when the service has none.
bool LayerJSONOf(IMapServerRESTImpl* rest, LONG id, JSONObj& layer) {
  ComPtr<IJSONObject> json;
  if (rest->GetLayerJSON(id, json.GetAddressOf()) != S_OK || !json) return false;
  layer = JSONObj(json.get());
  return true;
}

// Takes the structure from the index of the root description but the properties from each layer's
// own JSON, which is requested once per child. The sublayers are indexed by service id.
void BuildServiceChildSublayers(TreeState& state, ICIMSubLayer* group, IMapServerRESTImpl* rest,
                                const JSONArr& subLayerIds, int depth) {
  auto composite = Kesh::As<ICIMCompositeSubLayer>(group);
  if (!composite || subLayerIds.GetCount() == 0 || depth > kMaxSublayerDepth) return;
  ComPtr<IArrayOfCIMSubLayerBase> list = SublayerListOf(composite.get());
  if (!list) return;
  subLayerIds.ForEachLong([&](LONG childId) {
    if (childId == -1) return;
    auto found = state.services.find(childId);
    if (found == state.services.end() || found->second.IsEmpty() || state.built.count(childId)) return;
    // A layer the service does not describe is left out with everything below it.
    JSONObj layer;
    if (!LayerJSONOf(rest, childId, layer)) return;
    // Entered only after the layer's JSON has arrived, so an id that failed is not marked as
    // built.
    state.built.insert(childId);
    const JSONArr grandchildren = found->second.GetArray(WebMapConstants::c_subLayerIds);
    ComPtr<ICIMSubLayer> sublayer = NewSublayer(grandchildren);
    if (!sublayer) return;
    BuildServiceChildSublayers(state, sublayer.get(), rest, grandchildren, depth + 1);
    if (!layer.IsEmpty()) SetServiceSublayerProperties(sublayer.get(), layer);
    list->Add(sublayer.get());
    state.sublayers[childId] = sublayer.get();
  });
}

void BuildServiceRootSublayer(TreeState& state, IMapServerRESTImpl* rest, IArrayOfCIMSubLayerBase* list,
                              const JSONObj& entry) {
  // A root must state -1. A missing parent reads as -2 and is passed over, whereas the dynamic
  // tree takes such an entry as a root.
  if (entry.GetLong(L"parentLayerId").value_or(-2) != -1) return;
  const auto id = entry.GetLong(WebMapConstants::c_id);
  if (!id || state.built.count(*id)) return;
  JSONObj layer;
  if (!LayerJSONOf(rest, *id, layer)) return;
  state.built.insert(*id);
  const JSONArr children = entry.GetArray(WebMapConstants::c_subLayerIds);
  ComPtr<ICIMSubLayer> sublayer = NewSublayer(children);
  if (!sublayer) return;
  BuildServiceChildSublayers(state, sublayer.get(), rest, children, 1);
  if (!layer.IsEmpty()) SetServiceSublayerProperties(sublayer.get(), layer);
  list->Add(sublayer.get());
  state.sublayers[*id] = sublayer.get();
}

// An empty list means no statement about visibility and leaves the sublayers as built. Otherwise
// the list is complete: everything is switched off first, then the listed ids and their groups are
// switched on. If 5 lies in group 2, the list [5] shows 5 and 2 only.
void ApplyVisibilityList(const JSONArr& visible, const SublayerIndex& sublayers, const ServiceLayerIndex& parents) {
  if (visible.GetCount() == 0 || sublayers.empty()) return;
  for (const auto& [id, sublayer] : sublayers) sublayer->put_Visible(VARIANT_FALSE);
  visible.ForEachLong([&](LONG id) { ShowSublayerAndAncestors(id, sublayers, parents); });
}

// Applies popups and definitions to sublayers that already exist; entries whose id is not in the
// index are ignored, so it never adds to the tree.
void ApplySublayerOverrides(JSONWebConverter& converter, const JSONArr& layerList, const SublayerIndex& sublayers) {
  layerList.ForEachObject([&](const JSONObj& entry) {
    if (entry.IsEmpty()) return;
    const auto id = entry.GetLong(WebMapConstants::c_id);
    const JSONObj definition = entry.GetChild(WebMapConstants::c_layerDefinition);
    const JSONObj popup = entry.GetChild(L"popupInfo");
    if (definition.IsEmpty() && popup.IsEmpty()) return;
    auto found = id ? sublayers.find(*id) : sublayers.end();
    if (found == sublayers.end()) return;
    auto service = Kesh::As<ICIMServiceSubLayer>(found->second);
    if (!service) return;
    if (!popup.IsEmpty()) {
      service->put_ShowPopups(VARIANT_TRUE);
      converter.JSONReader().ReadPopupInfo(popup.Get(), service.get());
      RegisterSublayerPopupExpressions(converter, service.get());
    }
    if (!definition.IsEmpty()) {
      // Set whenever there is a definition, even one without an expression, while time and floor
      // settings are read only if their object is present.
      service->put_DefinitionExpression(definition.GetString(WebMapConstants::c_definitionExpression).c_str());
      if (JSONObj time = definition.GetChild(WebMapConstants::c_layerTimeOptions); time)
        Kesh::JSONDeserializerRendix::ReadTimeOptions(time.Get(), service.get());
      if (JSONObj floor = definition.GetChild(WebMapConstants::c_layerFloorInfo); floor)
        Kesh::JSONDeserializerRendix::ReadFloorInfo(floor.Get(), service.get());
    }
  });
}

// The web map's entries by id: the parents of a dynamic tree are theirs, not the service's.
ServiceLayerIndex EntriesById(const JSONArr& layerList) {
  // With a repeated id the last entry wins, as in BuildDynamicSublayers, so parents are read from
  // the same entries the tree was built from.
  ServiceLayerIndex entries;
  layerList.ForEachObject([&](const JSONObj& entry) {
    if (const auto id = entry.GetLong(WebMapConstants::c_id)) entries[*id] = entry;
  });
  return entries;
}

LONG SublayerCount(ICIMServiceLayerDefinition* layer) {
  ComPtr<IArrayOfCIMSubLayerBase> list;
  LONG count = 0;
  if (layer->get_SubLayers(list.GetAddressOf()) == S_OK && list) list->get_Count(&count);
  return count;
}

}  // namespace

// Climbs by parentLayerId and shows each sublayer on the way, since a visible sublayer in a hidden
// group would not be drawn. With 5 under 2 under -1 it shows 5, then 2, and ends at the negative
// id. The set ends a loop of parents, and an id without a sublayer ends the climb early.
void ShowSublayerAndAncestors(LONG id, const SublayerIndex& sublayers, const ServiceLayerIndex& parents) {
  std::set<LONG> seen;
  while (id >= 0 && seen.insert(id).second) {
    auto sublayer = sublayers.find(id);
    if (sublayer == sublayers.end()) return;
    sublayer->second->put_Visible(VARIANT_TRUE);
    auto layer = parents.find(id);
    if (layer == parents.end()) return;
    const auto parent = layer->second.GetLong(L"parentLayerId");
    if (!parent) return;
    id = *parent;
  }
}

// Returns true when the list was taken as dynamic, even if some sublayers could not be created.
// Each false return comes before the first sublayer is built, so the caller can go on to build the
// service tree.
bool BuildDynamicSublayers(JSONWebConverter& converter, ICIMServiceLayerDefinition* serviceLayer,
                           const JSONArr& layerList, const ServiceLayerIndex& services, SublayerIndex& sublayers) {
  if (!serviceLayer || layerList.GetCount() == 0) return false;
  EntryIndex entries;
  std::vector<LONG> ids;
  const LONG count = layerList.GetCount();
  for (LONG i = 0; i < count; ++i) {
    const JSONObj entry = layerList.GetObj(i);
    if (entry.IsEmpty()) continue;
    const JSONObj definition = entry.GetChild(WebMapConstants::c_layerDefinition);
    if (definition.IsEmpty()) continue;
    // One definition without a source means the list holds overrides for ordinary sublayers, so
    // the whole list is refused and not just this entry.
    if (definition.GetChild(WebMapConstants::c_source).IsEmpty()) return false;
    const auto id = entry.GetLong(WebMapConstants::c_id);
    if (!id) continue;
    // Order comes from the first appearance of an id, content from the last. Entries 3, 1, 3 give
    // the order 3, 1 with the second version of 3.
    if (entries.find(*id) == entries.end()) ids.push_back(*id);
    entries[*id] = entry;
  }
  if (ids.empty()) return false;

  ComPtr<IArrayOfCIMSubLayerBase> list = SublayerListOf(serviceLayer);
  if (!list) return false;
  TreeState state{converter, services, sublayers, {}};
  for (LONG id : ids) {
    const JSONObj& entry = entries[id];
    // Entries with a parent are reached only through the id list of their group.
    if (const auto parent = entry.GetLong(L"parentLayerId"); parent && *parent != -1) continue;
    if (!state.built.insert(id).second) continue;
    AdvanceCounter(state);
    const JSONArr children = entry.GetArray(WebMapConstants::c_subLayerIds);
    ComPtr<ICIMSubLayer> sublayer = NewSublayer(children);
    if (!sublayer) continue;
    BuildDynamicChildSublayers(state, sublayer.get(), entry, entries, children, 1);
    ApplyDynamicSublayerProperties(state, sublayer.get(), entry);
    // Has to follow the properties, which may have hidden the root by its default visibility.
    // Roots start visible, and only a visibility list can switch them off again.
    sublayer->put_Visible(VARIANT_TRUE);
    list->Add(sublayer.get());
  }
  return true;
}

// Roots come from the root description read here, children from `services`, so that index must be
// made from the same service; with an empty one the groups stay without members.
void BuildServiceSublayers(JSONWebConverter& converter, ICIMServiceLayerDefinition* serviceLayer,
                           IMapServerRESTImpl* rest, const ServiceLayerIndex& services, SublayerIndex& sublayers) {
  if (!serviceLayer || !rest) return;
  ComPtr<IJSONObject> root;
  if (rest->GetRootJSON(root.GetAddressOf()) != S_OK || !root) return;
  ComPtr<IArrayOfCIMSubLayerBase> list = SublayerListOf(serviceLayer);
  if (!list) return;
  TreeState state{converter, services, sublayers, {}};
  JSONObj(root.get()).GetArray(L"layers").ForEachObject(
      [&](const JSONObj& entry) { BuildServiceRootSublayer(state, rest, list.get(), entry); });
}

void ReadMapServiceLayerPropertiesWith(JSONWebConverter& converter, const JSONObj& layer,
                                       ICIMServiceLayerDefinition* serviceLayer, IMapServerRESTImpl* rest) {
  if (!serviceLayer) return;
  const auto timeAnimation = layer.GetBool(WebMapConstants::c_timeAnimation);
  const auto refreshInterval = layer.GetDouble(WebMapConstants::c_refreshInterval);
  // Time animation is taken over only when the layer has no refresh interval of its own, meaning
  // none or 0.
  if (auto mapService = Kesh::As<ICIMMapServiceLayerDefinition>(serviceLayer);
      mapService && timeAnimation && (!refreshInterval || *refreshInterval == 0)) {
    mapService->put_TimeAnimation(*timeAnimation);
    if (auto common = Kesh::As<ICIMLayerDefinition>(serviceLayer)) {
      double rate = -1.0;
      common->get_RefreshRate(&rate);
      // Only the sign changes: 30 becomes -30, and a negative rate is left alone. The initial -1
      // keeps a failed read from writing anything.
      if (rate >= 0) common->put_RefreshRate(-rate);
    }
  }
  ComPtr<ICIMDataConnection> connection;
  serviceLayer->get_DataConnection(connection.GetAddressOf());
  if (auto service = Kesh::As<ICIMQVSServiceConnection>(connection.get())) {
    const BString version = layer.GetString(L"gdbVersion");
    if (!version.IsEmpty()) service->put_GDBVersion(version.c_str());
  }
  // A layer that has its sublayers keeps them.
  if (SublayerCount(serviceLayer) > 0) return;

  // Without a REST object the index stays empty and dynamic layers count as unsupported, so no
  // sublayers are built below.
  ServiceLayerIndex services;
  bool dynamicLayers = false;
  ComPtr<IJSONObject> root;
  if (rest && rest->GetRootJSON(root.GetAddressOf()) == S_OK && root) {
    const JSONObj description(root.get());
    dynamicLayers = description.GetBool(L"supportsDynamicLayers").value_or(VARIANT_FALSE) != VARIANT_FALSE;
    description.GetArray(L"layers").ForEachObject([&](const JSONObj& entry) {
      services[entry.GetLong(WebMapConstants::c_id).value_or(-1)] = entry;
    });
  }

  JSONArr layerList = layer.GetArray(WebMapConstants::c_wmsLayers);
  JSONArr visible;
  const BString itemId = layer.GetString(WebMapConstants::c_itemId);
  // The layer's own entries, or the lack of an item, make the web map the source. Otherwise the
  // entries come from the portal item, and `visible` stays empty, so the built sublayers keep
  // their default visibility.
  if (itemId.IsEmpty() || layerList.GetCount() > 0) {
    visible = layer.GetArray(WebMapConstants::c_wmsVisibleLayers);
  } else {
    const JSONObj data = FetchPortalItemData(converter, itemId.c_str());
    if (auto common = Kesh::As<ICIMLayerDefinition>(serviceLayer)) common->put_SourceItemID(itemId.c_str());
    layerList = data.GetArray(WebMapConstants::c_wmsLayers);
  }

  if (layerList.GetCount() > 0 && dynamicLayers) {
    SublayerIndex dynamic;
    const bool built = BuildDynamicSublayers(converter, serviceLayer, layerList, services, dynamic);
    // If the list was refused, `dynamic` is still empty and this call does nothing before the
    // service tree is tried.
    ApplyVisibilityList(visible, dynamic, EntriesById(layerList));
    if (built) return;
  }
  SublayerIndex sublayers;
  BuildServiceSublayers(converter, serviceLayer, rest, services, sublayers);
  ApplyVisibilityList(visible, sublayers, services);
  ApplySublayerOverrides(converter, layerList, sublayers);
}

void ReadMapServiceLayerProperties(JSONWebConverter& converter, const JSONObj& layer,
                                   ICIMServiceLayerDefinition* serviceLayer) {
  if (!serviceLayer) return;
  ComPtr<IMapServerRESTImpl> rest;
  // The connection is opened only when sublayers have to be built. For a layer that has them,
  // `rest` stays null and just the time animation and the version are read.
  if (SublayerCount(serviceLayer) == 0) {
    ComPtr<ICIMDataConnection> connection;
    serviceLayer->get_DataConnection(connection.GetAddressOf());
    // The description is asked for with the layer's token: its own, else one registered for its URL.
    ComPtr<IPropertySet> access = CreateExternalTokenProperties(layer, converter.Referer().c_str());
    if (!access) access = converter.ConnectionRegistrations().Find(layer.GetString(WebMapConstants::c_url).c_str());
    long serverType = 0;
    Kesh::ObtainMapServerREST(true, connection.get(), access.get(), &serverType, rest.GetAddressOf(), false);
    if (!rest) {
      // The server's and the service's names only: no map server object answers for a remote service.
      ComPtr<IMapServer> mapServer;
      ComPtr<IQVSServerConnectionName> serverName;
      ComPtr<IQVSServerObjectName> objectName;
      Kesh::GetMapServer(connection.get(), mapServer.GetAddressOf(), serverName.GetAddressOf(), objectName.GetAddressOf(), &serverType,
                         ovraSVCServiceTypeMapServer);
    }
  }
  ReadMapServiceLayerPropertiesWith(converter, layer, serviceLayer, rest.get());
}

}  // namespace ovra
