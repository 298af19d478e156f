#include "webmap/LayerTypeClassification.h"

#include <cwctype>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/MultidimensionalSource.h>
#include <Mervel/SceneServiceInfo.h>
#include <Mervel/ServiceURLInfo.h>
#include <Mervel/StreamServiceConnection.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "webmap/ConnectionStringTokens.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/WebMapLayerRules.h"

namespace ovra {
namespace {

// Workspace factories whose connection strings carry the service URL as a "URL" token.
constexpr LONG kFactoryURLAndDataset = 14;
constexpr LONG kFactoryOGC = 18;
constexpr LONG kFactoryURLOnly = 19;
// Map layer type of layers drawn as map notes.
constexpr LONG kMapNotesLayerType = 3;

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) { return QzCompareNoCase(a.c_str(), b) == 0; }

template <class I>
bool Answers(IUnknown* object) {
  return object && Kesh::As<I>(object) != nullptr;
}

bool IsClass(IUnknown* object, REFCLSID clsid) {
  auto cim = Kesh::As<ICIMObject>(object);
  CLSID own{};
  return cim && cim->get_ClassID(&own) == S_OK && own == clsid;
}

// `value` after the read whose result is `hr`; empty when the read failed.
BString Text(HRESULT hr, BString& value) { return SUCCEEDED(hr) ? std::move(value) : BString(); }

// The URL of a connection to one service: the server's, or the URL template of a tile source.
BString ServiceConnectionURL(ICIMDataConnection* connection) {
  BString url;
  if (auto service = Kesh::As<ICIMQVSServiceConnection>(connection)) return Text(service->get_URL(url.Out()), url);
  if (auto stream = Kesh::As<ICIMStreamServiceConnection>(connection)) return Text(stream->get_URL(url.Out()), url);
  if (auto tiled = Kesh::As<ICIMTiledServiceConnection>(connection))
    return Text(tiled->get_URLTemplate(url.Out()), url);
  ComPtr<ICIMServerConnection> server;
  if (auto wms = Kesh::As<ICIMWMSServiceConnection>(connection)) wms->get_ServerConnection(server.GetAddressOf());
  if (auto wmts = Kesh::As<ICIMWMTSServiceConnection>(connection)) wmts->get_ServerConnection(server.GetAddressOf());
  if (server) return Text(server->get_URL(url.Out()), url);
  return BString();
}

bool IsServiceConnection(ICIMDataConnection* connection) {
  return Answers<ICIMQVSServiceConnection>(connection) || Answers<ICIMStreamServiceConnection>(connection) ||
         Answers<ICIMTiledServiceConnection>(connection) || Answers<ICIMWMSServiceConnection>(connection) ||
         Answers<ICIMWMTSServiceConnection>(connection);
}

// A connection of a workspace: one that answers none of the service, tile, scene, KML or vector tile kinds.
bool IsWorkspaceConnection(ICIMDataConnection* connection) {
  return connection && !IsServiceConnection(connection) && !Answers<ICIMSceneDataConnection>(connection) &&
         !Answers<ICIMKMLDataConnection>(connection) && !Answers<ICIMVectorTileDataConnection>(connection) &&
         !Answers<ICIMXYEventDataConnection>(connection) && !Answers<ICIMSqlQueryDataConnection>(connection);
}

// The service type of a server service connection: its own, else the one its URL names.
std::wstring ServiceType(ICIMQVSServiceConnection* service) {
  BString type;
  if (service->get_ServiceType(type.Out()) == S_OK && !type.IsEmpty()) return type.str();
  BString url;
  if (FAILED(service->get_URL(url.Out())) || url.IsEmpty()) return {};
  return Kesh::ServiceURLInfo(url.c_str(), false).GetServiceType();
}

bool IsImageServiceLayer(ICIMLayerDefinition* layer) {
  return Answers<ICIMImageServiceLayerDefinition>(layer) || IsClass(layer, CLSID_CIMTiledServiceLayer);
}

WebLayerKind ClassifyServerService(ICIMLayerDefinition* layer, ICIMQVSServiceConnection* service) {
  const std::wstring type = ServiceType(service);
  if (EqualsNoCase(type, L"MapServer")) {
    if (Answers<ICIMMapServiceLayerDefinition>(layer)) return WebLayerKind::MapService;
    // A feature layer over one layer of a map service reads features, not tiles.
    if (Answers<ICIMFeatureLayerDefinition>(layer)) return WebLayerKind::Feature;
    return WebLayerKind::TiledMapService;
  }
  if (EqualsNoCase(type, L"FeatureServer")) return WebLayerKind::Feature;
  if (EqualsNoCase(type, L"StreamServer")) return WebLayerKind::Stream;
  if (EqualsNoCase(type, L"SceneServer")) return WebLayerKind::SceneService;
  if (!EqualsNoCase(type, L"ImageServer")) return WebLayerKind::Unrecognized;
  // The tiled image layer is a class of its own; the image service layer may draw a vector field.
  if (IsClass(layer, CLSID_CIMTiledServiceLayer)) return WebLayerKind::TiledImageService;
  auto image = Kesh::As<ICIMImageServiceLayerDefinition>(layer);
  if (!image) return WebLayerKind::ImageService;
  ComPtr<ICIMRenderer> renderer;
  image->get_Renderer(renderer.GetAddressOf());
  return Answers<ICIMVectorFieldRenderer>(renderer.get()) ? WebLayerKind::ImageServiceVector
                                                           : WebLayerKind::ImageService;
}

WebLayerKind ClassifyTileSource(ICIMTiledServiceConnection* tiled) {
  BString url, provider, styleCode;
  tiled->get_URLTemplate(url.Out());
  tiled->get_Provider(provider.Out());
  if (!url.IsEmpty() && provider.IsEmpty()) return WebLayerKind::WebTiled;
  const std::wstring name = provider.str();
  if (EqualsNoCase(name, L"OpenStreetMap")) return WebLayerKind::OpenStreetMap;
  if (EqualsNoCase(name, L"BingMapsAerial")) return WebLayerKind::BingMapsAerial;
  if (EqualsNoCase(name, L"BingMapsRoad")) return WebLayerKind::BingMapsRoad;
  if (EqualsNoCase(name, L"BingMapsHybrid")) return WebLayerKind::BingMapsHybrid;
  if (!EqualsNoCase(name, L"KeyedImageryTiles")) return WebLayerKind::Unrecognized;
  // The keyed imagery provider's style code says which of its three kinds the tiles are.
  tiled->get_StyleCode(styleCode.Out());
  if (styleCode == L"1") return WebLayerKind::BingMapsAerial;
  if (styleCode == L"2") return WebLayerKind::BingMapsHybrid;
  if (styleCode == L"0") return WebLayerKind::BingMapsRoad;
  return WebLayerKind::Unrecognized;
}

WebLayerKind ClassifyWorkspace(ICIMLayerDefinition* layer, ICIMDataConnection* connection) {
  LONG factory = -1;
  connection->get_WorkspaceFactory(&factory);
  if (factory != kFactoryOGC) {
    if (Kesh::LayerUtil::GetMapLayerType(layer) == kMapNotesLayerType) return WebLayerKind::MapNotes;
    if (Kesh::IsDataConnectionStreamService(layer)) return WebLayerKind::Stream;
    return WebLayerKind::Feature;
  }
  BString text;
  connection->get_WorkspaceConnectionString(text.Out());
  for (const auto& [name, value] : SplitConnectionTokens(text.c_str()))
    if (EqualsNoCase(name, L"OGCAPI") && EqualsNoCase(value, L"TRUE")) return WebLayerKind::OGCFeature;
  return WebLayerKind::WFS;
}

WebLayerKind ClassifyByConnection(ICIMLayerDefinition* layer, ICIMDataConnection* connection) {
  if (!connection) return WebLayerKind::Unrecognized;
  // A tile package is read from a file, yet it is the tiled map service layer it was made from.
  if (IsClass(layer, CLSID_CIMTilePackageLayer)) return WebLayerKind::TiledMapService;
  if (auto service = Kesh::As<ICIMQVSServiceConnection>(connection)) return ClassifyServerService(layer, service.get());
  if (auto tiled = Kesh::As<ICIMTiledServiceConnection>(connection)) return ClassifyTileSource(tiled.get());
  if (Answers<ICIMStreamServiceConnection>(connection)) return WebLayerKind::Stream;
  if (Answers<ICIMWMSServiceConnection>(connection)) return WebLayerKind::WMS;
  if (Answers<ICIMWMTSServiceConnection>(connection)) return WebLayerKind::WMTS;
  if (IsWorkspaceConnection(connection)) return ClassifyWorkspace(layer, connection);
  return WebLayerKind::Unrecognized;
}

constexpr const wchar_t* kLayerTypes[] = {
    L"Unknown",
    L"GeoRSS",
    L"WebTiledLayer",
    L"KML",
    L"WMS",
    L"WebTiledLayer",
    L"WFS",
    L"OGCFeatureLayer",
    L"CSV",
    L"BingMapsAerial",
    L"BingMapsRoad",
    L"BingMapsHybrid",
    L"OpenStreetMap",
    L"ZintarFeatureLayer",
    L"ZintarFeatureLayer",
    L"ZintarMapServiceLayer",
    L"ZintarSceneServiceLayer",
    L"ZintarTiledMapServiceLayer",
    L"ZintarImageServiceLayer",
    L"ZintarTiledImageServiceLayer",
    L"ZintarTiledElevationServiceLayer",
    L"ZintarImageServiceVectorLayer",
    L"GroupLayer",
    L"PointCloudLayer",
    L"VectorTileLayer",
    L"IntegratedMeshLayer",
    L"ZintarStreamLayer",
    L"RasterDataLayer",
    L"BuildingSceneLayer",
    L"ZintarAnnotationLayer",
    L"RasterDataElevationLayer",
    L"SubtypeGroupLayer",
    L"UtilityNetwork",
    L"Voxel",
    L"ZintarDimensionLayer",
    L"CatalogLayer",
};

}  // namespace

ComPtr<ICIMDataConnection> GetLayerDataConnection(ICIMLayerDefinition* layer) {
  ComPtr<ICIMDataConnection> connection;
  if (!layer) return nullptr;
  if (Kesh::GetDataConnectionFromDataElement(layer, connection.GetAddressOf()) == S_OK && connection) return connection;
  connection = nullptr;
  if (auto service = Kesh::As<ICIMServiceLayerDefinition>(layer)) service->get_DataConnection(connection.GetAddressOf());
  else if (auto scene = Kesh::As<ICIMIndexedSceneLayerDefinition>(layer))
    scene->get_DataConnection(connection.GetAddressOf());
  else if (auto vectorTile = Kesh::As<ICIMVectorTileLayer>(layer))
    vectorTile->get_DataConnection(connection.GetAddressOf());
  else if (auto kml = Kesh::As<ICIMKMLLayer>(layer)) kml->get_DataConnection(connection.GetAddressOf());
  else if (auto pointCloud = Kesh::As<ICIMPointCloudLayerDefinition>(layer))
    pointCloud->get_DataConnection(connection.GetAddressOf());
  else if (auto voxel = Kesh::As<ICIMVoxelLayerDefinition>(layer)) voxel->get_DataConnection(connection.GetAddressOf());
  else if (auto catalog = Kesh::As<ICIMCatalogLayerDefinition>(layer))
    catalog->get_DataConnection(connection.GetAddressOf());
  else if (auto network = Kesh::As<ICIMUtilityNetworkLayer>(layer))
    network->get_DataConnection(connection.GetAddressOf());
  return connection;
}

BString GetConnectionURIText(ICIMDataConnection* connection) {
  BString uri;
  if (auto kml = Kesh::As<ICIMKMLDataConnection>(connection)) return Text(kml->get_URI(uri.Out()), uri);
  if (auto tile = Kesh::As<ICIMVectorTileDataConnection>(connection)) return Text(tile->get_URI(uri.Out()), uri);
  if (auto scene = Kesh::As<ICIMSceneDataConnection>(connection)) return Text(scene->get_URI(uri.Out()), uri);
  return ServiceConnectionURL(connection);
}

bool IsSubtypeGroupLayer(ICIMLayerDefinition* layer) { return IsClass(layer, CLSID_CIMSubtypeGroupLayer); }

bool IsBuildingSceneLayer(ICIMLayerDefinition* layer) { return IsClass(layer, CLSID_CIMBuildingSceneLayer); }

bool IsCatalogDynamicGroupLayer(IUnknown* layer) { return IsClass(layer, CLSID_CIMCatalogDynamicGroupLayer); }

WebLayerKind ClassifyLayer(ICIMLayerDefinition* layer, IArrayOfCIMDefinition* definitions) {
  if (!layer) return WebLayerKind::Unrecognized;
  ComPtr<ICIMDataConnection> connection = GetLayerDataConnection(layer);

  if (Answers<ICIMIndexedSceneLayerDefinition>(layer))
    return IsIntegratedMeshConnection(connection.get()) ? WebLayerKind::IntegratedMesh : WebLayerKind::SceneService;
  if (Answers<ICIMPointCloudLayerDefinition>(layer)) return WebLayerKind::PointCloud;
  if (Answers<ICIMKMLLayer>(layer)) return WebLayerKind::KML;
  // A subtype group layer answers the group interface too; it is a kind of its own.
  if (auto group = Kesh::As<ICIMGroupLayerDefinition>(layer); group && !IsSubtypeGroupLayer(layer))
    return AreAllLayersOfMapLayerType(group.get(), definitions, kMapNotesLayerType) ? WebLayerKind::MapNotes
                                                                                     : WebLayerKind::Group;
  if (Answers<ICIMVectorTileLayer>(layer)) return WebLayerKind::VectorTile;
  if (Answers<ICIMRasterLayerDefinition>(layer) && !IsImageServiceLayer(layer)) return WebLayerKind::RasterData;
  if (IsBuildingSceneLayer(layer)) return WebLayerKind::BuildingScene;
  if (Answers<ICIMVoxelLayerDefinition>(layer)) return WebLayerKind::Voxel;
  if (Answers<ICIMAnnotationLayerDefinition>(layer)) return WebLayerKind::Annotation;
  if (Answers<ICIMGraphicsLayer>(layer)) return WebLayerKind::MapNotes;
  if (IsSubtypeGroupLayer(layer)) return WebLayerKind::SubtypeGroup;
  if (Answers<ICIMUtilityNetworkLayer>(layer)) return WebLayerKind::UtilityNetwork;
  if (Answers<ICIMDimensionLayerDefinition>(layer)) return WebLayerKind::Dimension;
  if (Answers<ICIMCatalogLayerDefinition>(layer)) return WebLayerKind::Catalog;
  return ClassifyByConnection(layer, connection.get());
}

BString LayerKindToLayerType(WebLayerKind kind) {
  const auto index = static_cast<LONG>(kind);
  if (index < 0 || index >= static_cast<LONG>(std::size(kLayerTypes))) throw std::invalid_argument("Invalid layer type");
  return BString(kLayerTypes[index]);
}

bool IsIntegratedMeshConnection(ICIMDataConnection* connection) {
  // Only the scene service's own description tells a mesh: its layer's store profile and type.
  ComPtr<ISceneServiceInfo> info;
  if (FAILED(QzCreateInstance(CLSID_SceneServiceInfo, nullptr, CLSCTX_ALL, IID_ISceneServiceInfo, info.OutVoid())) ||
      !info)
    return false;
  BString profile, layerType;
  if (FAILED(info->GetLayerProfile(connection, profile.Out(), layerType.Out()))) {
    // An unreadable service is a plain scene layer, not an error of the export.
    SetErrorInfo(0, nullptr);
    return false;
  }
  return EqualsNoCase(profile.str(), L"meshpyramids") && EqualsNoCase(layerType.str(), L"IntegratedMesh");
}

BString GetDataConnectionURL(ICIMDataConnection* connection) {
  if (!connection) return BString();
  if (IsServiceConnection(connection)) return ServiceConnectionURL(connection);
  if (!IsWorkspaceConnection(connection)) return BString();
  LONG factory = -1;
  connection->get_WorkspaceFactory(&factory);
  if (factory != kFactoryURLAndDataset && factory != kFactoryOGC && factory != kFactoryURLOnly) return BString();
  BString text;
  connection->get_WorkspaceConnectionString(text.Out());
  const std::vector<std::pair<std::wstring, std::wstring>> tokens = SplitConnectionTokens(text.c_str());
  std::wstring url;
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
    if (EqualsNoCase(it->first, L"URL")) {
      url = it->second;
      break;
    }
  if (factory == kFactoryURLAndDataset) {
    BString dataset;
    connection->get_Dataset(dataset.Out());
    url += L"/" + dataset.str();
  }
  return BString(url);
}

bool IsHTTPOrHTTPSURL(const wchar_t* url) {
  if (!url) return false;
  const std::wstring text(url);
  for (const wchar_t* scheme : {L"http://", L"https://"}) {
    const size_t length = std::char_traits<wchar_t>::length(scheme);
    // A scheme alone is no URL: a host must follow.
    if (text.size() > length && QzCompareNoCase(text.substr(0, length).c_str(), scheme) == 0 &&
        text[length] != L'/' && !std::iswspace(text[length]))
      return true;
  }
  return false;
}

bool IsAcceptedLayerURL(JSONWebConverter& converter, const wchar_t* url) {
  if (!converter.ValidateLayers()) return true;
  return IsHTTPOrHTTPSURL(url);
}

}  // namespace ovra
