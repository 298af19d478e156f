/*
 * Turns the JSON of group and subtype group layers into CIM layer documents. Each converter builds
 * the container, sends its members through ConvertOperationalLayer, stores their URIs on the
 * container and wraps everything in one document. Nested containers come back through the same two
 * functions, so a depth counter per thread limits them. The subtype variant also builds a feature
 * table from the service URL, which its members share.
 */
#include "webmap/GroupLayerReaders.h"

#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/ServiceConnections.h>
#include <Mervel/ServiceURLInfo.h>
#include <Mervel/WebMapConstants.h>

#include "frame/TypedCreators.h"
#include "webmap/CommonLayerProperties.h"
#include "webmap/FeatureLayerProperties.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/WebMapLayerRules.h"

namespace ovra {
namespace {

constexpr LONG kServiceWorkspaceFactory = 14;
constexpr LONG kFeatureClassDatasetType = 5;

// How many containers are being converted around the current one, per thread: one converter
// serves one caller at a time.
thread_local int containerDepth = 0;

// Counts one container for as long as it is being converted, whichever return ends the conversion.
struct ContainerScope {
  ContainerScope() { ++containerDepth; }
  ~ContainerScope() { --containerDepth; }
  ContainerScope(const ContainerScope&) = delete;
  ContainerScope& operator=(const ContainerScope&) = delete;
};

// The caller's own scope is already counted, so the outermost container has depth 1. With a limit
// of 3, depths 1 to 3 are converted and the fourth is refused, the same depth the group writer
// allows.
bool TooDeep(JSONWebConverter& converter) { return containerDepth > GroupNestingLimit(converter.Settings()); }

// Converts the container's members from the last to the first: their definitions go to
// `definitions`, their URIs to `uris` in that order.
void ConvertMembers(JSONWebConverter& converter, const JSONObj& container, const BString* subtypeURL,
                    IArrayOfCIMDefinition* definitions, std::vector<std::wstring>& uris) {
  const BString mode = container.GetString(L"visibilityMode");
  const auto visibility = container.GetBool(L"visibility");
  // Needs an explicit false: without a "visibility" value the members keep their own.
  const bool showMembers = mode.str() == L"inherited" && visibility && *visibility == VARIANT_FALSE;
  const JSONArr members = container.GetArray(L"layers");
  // Three members are taken as 2, 1, 0, which undoes the reversal made when "layers" is written.
  for (LONG i = members.GetCount() - 1; i >= 0; --i) {
    JSONObj member = members.GetObj(i);
    if (!member) continue;
    // Has to be in place before the conversion, which reads the member's data source from it.
    if (subtypeURL) member.AddProperty(WebMapConstants::c_url, subtypeURL->c_str());
    ComPtr<ICIMLayerDocument> document = ConvertOperationalLayer(converter, member, true);
    // A member that cannot be converted, such as a container nested too deep, is dropped and the
    // others go on.
    if (!document) continue;
    ComPtr<ICIMLayerDefinition> main = GetFirstLayerDefinition(document.get());
    if (!main) continue;
    main->put_Expanded(Kesh::LayerUtil::GetDefaultExpansion(main.get()) ? VARIANT_TRUE : VARIANT_FALSE);
    if (subtypeURL)
      if (ComPtr<ICIMDisplayTableDefinition> table = Kesh::GetDisplayTableFromLayer(main.get()))
        table->put_UseSubtypeValue(VARIANT_TRUE);
    // Comes after the conversion so that it overrides the visibility found in the member itself.
    if (showMembers) main->put_Visibility(VARIANT_TRUE);
    if (subtypeURL)
      if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(main.get())) PutFixedFeatureSettings(feature.get());
    BString uri;
    main->get_URI(uri.Out());
    uris.push_back(uri.str());
    // The walk covers the layers inside a nested group too, so the outer document ends up with a
    // flat list of all definitions.
    Kesh::LayerUtil::ForEachLayer(document.get(), [&](ICIMLayerDefinition* layer) {
      if (auto definition = Kesh::As<ICIMDefinition>(layer)) definitions->Add(definition.get());
      return true;
    });
  }
}

// The text array belongs to this function and is destroyed whether or not the container accepts
// it. False makes the caller give up the whole container.
bool StoreMembers(ICIMGroupLayerDefinition* container, const std::vector<std::wstring>& uris) {
  SAFEARRAY* list = Kesh::NewTextsArray(uris);
  if (!list) return false;
  const HRESULT hr = container->put_Layers(list);
  SafeArrayDestroy(list);
  return SUCCEEDED(hr);
}

}  // namespace

ComPtr<ICIMLayerDocument> ConvertGroupLayer(JSONWebConverter& converter, const JSONObj& layer) {
  ContainerScope scope;
  if (!layer || TooDeep(converter)) return nullptr;
  ComPtr<ICIMLayerDefinition> group = Kesh::LayerUtil::CreateGroupLayer(nullptr, nullptr);
  auto container = Kesh::As<ICIMGroupLayerDefinition>(group.get());
  ComPtr<IArrayOfCIMDefinition> definitions = CreateCIMDefinitionArray();
  if (!group || !container || !definitions) return nullptr;
  // Every conversion gives the container a new URI, so reading the same JSON twice yields distinct
  // layers.
  group->put_URI(NewRepositoryURI().c_str());
  std::vector<std::wstring> uris;
  ConvertMembers(converter, layer, nullptr, definitions.get(), uris);
  if (!StoreMembers(container.get(), uris)) return nullptr;
  EnsureLayer3DProperties(group.get());
  ReadCommonLayerProperties(converter, layer, group.get());
  // Set after the common properties, so the default expansion is the value that stays.
  group->put_Expanded(Kesh::LayerUtil::GetDefaultExpansion(group.get()) ? VARIANT_TRUE : VARIANT_FALSE);
  return Kesh::LayerUtil::WrapInLayerDocument(group.get(), definitions.get());
}

ComPtr<ICIMLayerDocument> ConvertSubtypeGroupLayer(JSONWebConverter& converter, const JSONObj& layer) {
  ContainerScope scope;
  // The table and every member depend on this URL, so nothing is built without it.
  const BString url = layer.GetString(WebMapConstants::c_url);
  if (url.IsEmpty() || TooDeep(converter)) return nullptr;
  const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
  const Kesh::ServiceURLInfo info(url.c_str(), false);
  const std::wstring version = definition.GetString(L"gdbVersion").str();
  if (info.GetServiceURL().find(L';') != std::wstring::npos || version.find(L';') != std::wstring::npos)
    return nullptr;

  auto subtypeGroup = CreateAs<ICIMLayerDefinition>(CLSID_CIMSubtypeGroupLayer);
  auto feature = Kesh::As<ICIMFeatureLayerDefinition>(subtypeGroup.get());
  auto container = Kesh::As<ICIMGroupLayerDefinition>(subtypeGroup.get());
  ComPtr<IArrayOfCIMDefinition> definitions = CreateCIMDefinitionArray();
  if (!subtypeGroup || !feature || !container || !definitions) return nullptr;

  // With a version the text reads URL=service;VERSION=name; without one the second key is left out
  // altogether.
  std::wstring connectionText = L"URL=" + info.GetServiceURL();
  if (!version.empty()) connectionText += L";VERSION=" + version;
  auto connection = CreateAs<ICIMDataConnection>(CLSID_CIMStandardDataConnection);
  auto table = CreateAs<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  // If either object cannot be made, the group is still converted, just without a table from this
  // step.
  if (connection && table) {
    connection->put_WorkspaceConnectionString(connectionText.c_str());
    connection->put_WorkspaceFactory(kServiceWorkspaceFactory);
    connection->put_DatasetType(kFeatureClassDatasetType);
    connection->put_Dataset(info.GetLayerPart().c_str());
    table->putref_DataConnection(connection.get());
    feature->putref_FeatureTable(table.get());
  }
  // Runs once the table is attached, so the feature properties are read onto a layer that already
  // has its data source.
  ReadFeatureLayerProperties(converter, layer, feature.get());
  subtypeGroup->put_URI(NewRepositoryURI().c_str());
  std::vector<std::wstring> uris;
  ConvertMembers(converter, layer, &url, definitions.get(), uris);
  if (!StoreMembers(container.get(), uris)) return nullptr;
  EnsureLayer3DProperties(subtypeGroup.get());
  ReadCommonLayerProperties(converter, layer, subtypeGroup.get());
  subtypeGroup->put_Expanded(Kesh::LayerUtil::GetDefaultExpansion(subtypeGroup.get()) ? VARIANT_TRUE : VARIANT_FALSE);
  // Applied last, so the fixed settings win over anything the property readers above have set.
  PutFixedFeatureSettings(feature.get());
  return Kesh::LayerUtil::WrapInLayerDocument(subtypeGroup.get(), definitions.get());
}

}  // namespace ovra
