/*
 * Two converters each turn one web map entry with a service URL into a layer document: they open a
 * service connection from the URL and hand it to the CIM layer factory. For a building scene the
 * factory returns a whole document, whose definitions are then walked and matched by id with the
 * entry's "sublayers". For a utility network it returns a bare layer and its definitions, so name,
 * URI, common properties and trace configurations are filled in here before the layer is wrapped.
 * Failures come back as a null document.
 */
#include "webmap/CompositeServiceLayerReaders.h"

#include <string>
#include <utility>
#include <vector>

#include <Mervel/BuildingSceneLayerUtil.h>
#include <Mervel/CIMValues.h>
#include <Mervel/IndexedSceneLayerUtil.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/ServiceConnections.h>
#include <Mervel/ServiceURLInfo.h>
#include <Mervel/WebMapConstants.h>
#include <Modelra/CIMLayerFactory.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "webmap/CommonLayerProperties.h"
#include "webmap/ConverterCurrentMap.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/ServiceURLAccess.h"
#include "webmap/WebMapLayerRules.h"

namespace ovra {
namespace {

// Compares COM identity: both sides are asked for IUnknown first, because two interface pointers
// to one object can differ in value. Two nulls count as the same object.
bool SameObject(IUnknown* a, IUnknown* b) {
  ComPtr<IUnknown> ia, ib;
  if (a) a->QueryInterface(IID_IUnknown, ia.OutVoid());
  if (b) b->QueryInterface(IID_IUnknown, ib.OutVoid());
  return ia.get() == ib.get();
}

// The sublayer id of a building scene layer's definition; nothing for other kinds.
std::optional<LONG> BuildingSublayerId(ICIMLayerDefinition* definition) {
  // The scene layer kind is tried first. Without a readable connection its id stays -1, which
  // still counts as an id here but matches no entry, since the matching passes over entries with
  // id -1.
  if (auto scene = Kesh::As<ICIMIndexedSceneLayerDefinition>(definition)) {
    ComPtr<ICIMDataConnection> connection;
    std::wstring url;
    LONG layerId = -1, sublayerId = -1;
    bool isService = false;
    if (scene->get_DataConnection(connection.GetAddressOf()) == S_OK && connection)
      Kesh::IndexedSceneLayerUtil::GetConnectionInfo(connection.get(), url, layerId, isService, sublayerId);
    return sublayerId;
  }
  if (auto building = Kesh::As<ICIMBuildingSubLayer>(definition)) {
    LONG id = -1;
    building->get_SublayerID(&id);
    return id;
  }
  return std::nullopt;
}

// Does nothing when the entry yields no token properties; otherwise the token is registered for
// the entry's own URL.
void RegisterToken(JSONWebConverter& converter, const JSONObj& json) {
  if (ComPtr<IPropertySet> token = CreateExternalTokenProperties(json, converter.Referer().c_str()))
    RegisterTokenProperties(token.get(), json.GetString(WebMapConstants::c_url).c_str(),
                            converter.ConnectionRegistrations());
}

}  // namespace

void ApplyBuildingSublayerProperties(JSONWebConverter& converter, ICIMLayerDefinition* definition,
                                     ICIMLayerDefinition* mainLayer, const JSONObj& layer) {
  // The main layer is left out by object identity, so a sublayer entry can't overwrite it even if
  // the ids happen to agree.
  if (!definition || SameObject(definition, mainLayer)) return;
  const std::optional<LONG> id = BuildingSublayerId(definition);
  if (!id) return;
  JSONObj match;
  layer.GetArray(L"sublayers").ForEachObject([&](const JSONObj& entry) {
    const auto entryId = entry.GetLong(WebMapConstants::c_id);
    // Testing match first makes the earliest entry win: with ids 3, 5, 3 and a definition of id 3,
    // the first entry is read and the third ignored. An entry without a numeric id, or with -1, is
    // passed over.
    if (!match && entryId && *entryId != -1 && *entryId == *id) match = entry;
  });
  if (match) ReadCommonLayerProperties(converter, match, definition);
}

ComPtr<ICIMLayerDocument> ConvertBuildingSceneLayer(JSONWebConverter& converter, const JSONObj& layer) {
  const BString url = layer.GetString(WebMapConstants::c_url);
  const Kesh::ServiceURLInfo info(url.c_str(), false);
  if (QzCompareNoCase(info.GetServiceType().c_str(), L"SceneServer") != 0 || info.GetWholeURL().empty())
    return nullptr;
  // May be null when the converter has no current map; the factory is called all the same.
  ComPtr<ICIMMap> map = CurrentMap(converter);
  ComPtr<ICIMDataConnection> connection = Kesh::CreateServiceConnectionForPortalItem(url.c_str());
  auto factory = CreateAs<ICIMLayerFactory>(CLSID_CIMLayerFactory);
  ComPtr<ICIMLayerDocument> document;
  if (!connection || !factory ||
      FAILED(factory->CreateBuildingSceneLayerDocument(connection.get(), map.get(), nullptr, document.GetAddressOf())) ||
      !document)
    return nullptr;
  // Taken before the walk below, which needs it to recognise and skip the main layer.
  ComPtr<ICIMLayerDefinition> main = GetFirstLayerDefinition(document.get());
  if (auto filters = Kesh::As<ICIMObject3DRenderingFilters>(main.get()))
    Kesh::BuildingSceneLayerUtil::ReadFilters(layer.Get(), filters.get());
  Kesh::LayerUtil::ForEachLayer(document.get(), [&](ICIMLayerDefinition* definition) {
    ApplyBuildingSublayerProperties(converter, definition, main.get(), layer);
    return true;
  });
  return document;
}

ComPtr<ICIMLayerDocument> ConvertUtilityNetworkLayer(JSONWebConverter& converter, const JSONObj& network) {
  ComPtr<ICIMDataConnection> connection =
      Kesh::CreateServiceConnectionForPortalItem(network.GetString(WebMapConstants::c_url).c_str());
  auto factory = CreateAs<ICIMLayerFactory>(CLSID_CIMLayerFactory);
  if (!connection || !factory) return nullptr;
  // The connection must carry the dataset type before the factory sees it, as the layer is built
  // from this connection.
  connection->put_DatasetType(ovraCIMDatasetTypeUtilityNetwork);
  ComPtr<IArrayOfCIMDefinition> definitions;
  ComPtr<IUnknown> second;
  ComPtr<ICIMLayerDefinition> layer;
  // A failed call may still have set the out pointer, so the layer is dropped and one null test
  // covers both cases.
  if (FAILED(factory->CreateLayerWithDefinitions(connection.get(), definitions.GetAddressOf(), second.GetAddressOf(),
                                                 layer.GetAddressOf())))
    layer = nullptr;
  second = nullptr;
  if (!layer) {
    // The token is registered even though no layer came out, so both outcomes of the factory call
    // leave it with the converter. Only the earlier return, without a connection or factory, skips
    // it.
    RegisterToken(converter, network);
    return nullptr;
  }
  layer->put_Name(GetLayerTitle(network, true).c_str());
  // The URI is newly generated, not taken from the web map; the web map's own id is kept
  // separately as the web map layer id.
  layer->put_URI(NewRepositoryURI().c_str());
  layer->put_WebMapLayerID(network.GetString(WebMapConstants::c_id).c_str());
  ReadCommonLayerProperties(converter, network, layer.get());
  // Asked only after the common properties are read, because the default is worked out from the
  // layer as it stands at that point.
  layer->put_Expanded(Kesh::LayerUtil::GetDefaultExpansion(layer.get()) ? VARIANT_TRUE : VARIANT_FALSE);
  auto configurations = CreateAs<IArrayOfCIMTraceConfiguration>(CLSID_ArrayOfCIMTraceConfiguration);
  if (configurations) {
    network.GetArray(L"traceConfigurations").ForEachObject([&](const JSONObj& entry) {
      auto configuration = CreateAs<ICIMTraceConfiguration>(CLSID_CIMTraceConfiguration);
      // Leaves only this entry out; the remaining configurations are still read.
      if (!configuration) return;
      configuration->put_Id(entry.GetString(WebMapConstants::c_id).c_str());
      configuration->put_Name(entry.GetString(L"title").c_str());
      configurations->Add(configuration.get());
    });
    // The array is attached even when no entry was added, so it replaces whatever trace
    // configurations the factory gave the layer.
    if (auto utilityNetwork = Kesh::As<ICIMUtilityNetworkLayer>(layer.get()))
      utilityNetwork->putref_TraceConfigurations(configurations.get());
  }
  RegisterToken(converter, network);
  return Kesh::LayerUtil::WrapInLayerDocument(layer.get(), definitions.get());
}

}  // namespace ovra
