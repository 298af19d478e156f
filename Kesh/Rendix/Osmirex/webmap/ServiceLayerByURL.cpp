/*
 * Builds one CIM layer from the URL in a layer's JSON, in a fixed order: connection, custom
 * parameters, factory options with the token, then the call that makes the layer. The service type
 * read from the URL and the layer type in the JSON choose that call. The first matching branch
 * wins: whole map service, scene, stream, image service, and last a single layer of a service. The
 * flags are filled along the way and can be set although the result is null, so a caller has to
 * test the result as well.
 */
#include "webmap/ServiceLayerByURL.h"

#include <algorithm>
#include <cwctype>

#include <Mervel/CIMValues.h>
#include <Mervel/FeatureLayerUtil.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/RasterColorizerXUtils.h>
#include <Mervel/ServiceConnections.h>
#include <Mervel/ServiceURLInfo.h>
#include <Mervel/WebMapConstants.h>
#include <Modelra/CIMLayerFactory.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/UrlComponent.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "webmap/ConverterCurrentMap.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/ServiceURLAccess.h"
#include "webmap/WebMapLayerRules.h"

namespace ovra {
namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) { return Lower(a) == Lower(b); }

bool AllDigits(const std::wstring& text) {
  // The test for empty text is needed because all_of is true for an empty range; without it a URL
  // that gives no candidate would count as naming a layer.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Completes the connection first and then hands it to the factory, so URL and version must be set
// before the create call. A connection that is no ICIMQVSServiceConnection goes to the factory as
// it is. The 3D and elevation defaults come after creation, as they are set on the finished layer
// with the current map.
ComPtr<ICIMLayerDefinition> FeatureLayerForLayerURL(JSONWebConverter& converter, const JSONObj& layer,
                                                    ICIMLayerFactory* factory, ICIMDataConnection* connection,
                                                    bool mapService) {
  const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
  auto service = Kesh::As<ICIMQVSServiceConnection>(connection);
  if (service) {
    // Only a map service whose layer definition has a non-empty source gets the definition in its
    // URL; other layers keep the plain URL.
    if (mapService && !definition.GetChild(WebMapConstants::c_source).IsEmpty()) {
      // The connection's URL, which holds no token, carries the dynamic layer's definition.
      BString url;
      if (service->get_URL(url.Out()) == S_OK)
        service->put_URL(AppendLayerParameter(url.str(), definition.ToJSONString().str()).c_str());
    }
    service->put_GDBVersion(definition.GetString(L"gdbVersion").c_str());
  }
  ComPtr<IUnknown> second;
  ComPtr<ICIMLayerDefinition> result;
  if (FAILED(factory->CreateLayerWithDefinitions(connection, nullptr, &second, &result)) || !result) return nullptr;
  ComPtr<ICIMMap> map = CurrentMap(converter);
  auto feature = Kesh::As<ICIMFeatureLayerDefinition>(result.get());
  Kesh::LayerUtil::SetDefault3DLayerProperties(feature.get(), map.get());
  Kesh::LayerUtil::SetDefaultElevationProperties(feature.get(), map.get());
  return result;
}

}  // namespace

bool IsLayerNamingURL(const std::wstring& url) {
  const Kesh::ServiceURLInfo info(url.c_str(), false);
  if (info.GetLayerPart() == L"dynamicLayer") return true;
  std::wstring candidate;
  if (!info.GetLayerPart().empty()) {
    // A layer part without elements leaves the candidate empty, which gives false; the service URL
    // is not tried in that case.
    if (!info.GetLayerPartElements().empty()) candidate = info.GetLayerPartElements().back();
  } else if (!info.GetServiceURL().empty()) {
    const std::wstring& serviceURL = info.GetServiceURL();
    // The text after the last slash is the candidate: a service URL ending in "/FeatureServer/3"
    // gives "3" and true, one ending in "/MapServer" gives "MapServer" and false. Without a slash,
    // npos + 1 wraps to 0 and the whole text is taken.
    candidate = serviceURL.substr(serviceURL.find_last_of(L'/') + 1);
  }
  return AllDigits(candidate);
}

std::wstring AppendLayerParameter(const std::wstring& url, const std::wstring& layerJSON) {
  // A URL ending in "/3" goes on as "/3?layer=...", one ending in "/3?f=json" as
  // "/3?f=json&layer=...". Encoding keeps a "&" or "=" inside the JSON from being read as part of
  // the query.
  return url + (url.find(L'?') == std::wstring::npos ? L"?" : L"&") + L"layer=" + QzEncodeUrlComponent(layerJSON);
}

ComPtr<ICIMLayerDefinition> CreateLayerFromServiceURL(JSONWebConverter& converter, const JSONObj& layer,
                                                      ServiceURLLayerFlags& flags) {
  const std::wstring url = layer.GetString(WebMapConstants::c_url).str();
  std::wstring connectionURL = url;
  // The parameters join the URL only when it has no "/rest/services/" in any case. They go to the
  // copy used for the connection; `url` stays unchanged for the token registration and the choice
  // of kind below.
  if (Lower(connectionURL).find(L"/rest/services/") == std::wstring::npos)
    AppendCustomParametersToURL(layer.GetChild(WebMapConstants::c_customParameters), connectionURL);

  ComPtr<ICIMDataConnection> connection = Kesh::CreateServiceConnectionForPortalItem(connectionURL.c_str());
  if (!connection) return nullptr;
  ApplyCustomParametersToConnection(layer, connection.get());

  auto factory = CreateAs<ICIMLayerFactory>(CLSID_CIMLayerFactory);
  auto options = CreateAs<IPropertySet>(CLSID_PropertySet);
  if (!factory || !options || FAILED(factory->putref_Options(options.get()))) return nullptr;
  Variant forPrint;
  forPrint.vt = VT_BOOL;
  forPrint.boolVal = ServerEnvHelpers::IsRunningInServer() ? VARIANT_TRUE : VARIANT_FALSE;
  options->SetProperty(BString(L"forPrintService"), forPrint);

  if (ComPtr<IPropertySet> token = CreateExternalTokenProperties(layer, converter.Referer().c_str())) {
    // Registered under the URL as the layer's JSON gives it, and before any layer is built below.
    RegisterTokenProperties(token.get(), url.c_str(), converter.ConnectionRegistrations());
    Variant properties;
    properties.vt = VT_UNKNOWN;
    properties.punkVal = token.get();
    // The variant needs a reference of its own beside the one that `token` holds.
    properties.punkVal->AddRef();
    options->SetProperty(BString(L"connectionProperties"), properties);
  }

  const Kesh::ServiceURLInfo info(url.c_str(), false);
  const std::wstring& serviceType = info.GetServiceType();
  const std::wstring layerType = layer.GetString(WebMapConstants::c_layerType).str();

  // Either source is enough, so a URL that shows no service type can still be placed by its layer
  // type. The flag is set before the branches and reaches the caller even when no layer is made.
  flags.mapService = EqualsNoCase(serviceType, L"MapServer") || EqualsNoCase(layerType, L"ZintarMapServiceLayer") ||
                     EqualsNoCase(layerType, L"ZintarTiledMapServiceLayer");
  const bool sceneService = EqualsNoCase(serviceType, L"SceneServer") || EqualsNoCase(layerType, L"ZintarSceneServiceLayer");
  const bool streamService = EqualsNoCase(serviceType, L"StreamServer") || EqualsNoCase(layerType, L"ZintarStreamLayer");
  const bool namesLayer = IsLayerNamingURL(url);

  ComPtr<ICIMLayerDefinition> result;
  // A map service URL that names a layer, such as one ending in "/MapServer/3", does not stop
  // here; unless the scene or stream test fits, it ends in the last branch as a single layer.
  if (flags.mapService && !namesLayer) {
    if (FAILED(factory->CreateServiceLayer(connection.get(), &result))) result = nullptr;
    // For a layer with base map layers both scales are reset to 0, so limits set by the factory do
    // not stay on it.
    if (result && !layer.GetArray(L"baseMapLayers").IsEmpty()) {
      result->put_MinScale(0);
      result->put_MaxScale(0);
    }
  } else if (sceneService && !info.GetWholeURL().empty()) {
    ComPtr<ICIMMap> map = CurrentMap(converter);
    // Any layer type other than these two, a missing one included, is built as a plain scene
    // layer.
    HRESULT hr = EqualsNoCase(layerType, L"Voxel")
                     ? factory->CreateVoxelLayer(converter.Repository().get(), connection.get(), &result)
                 : EqualsNoCase(layerType, L"PointCloudLayer")
                     ? factory->CreatePointCloudLayer(connection.get(), &result)
                     : factory->CreateSceneLayer(connection.get(), map.get(), converter.Repository().get(), &result);
    if (FAILED(hr)) result = nullptr;
    flags.singleLayer = true;
  } else if (streamService) {
    ComPtr<ICIMMap> map = CurrentMap(converter);
    // This layer does not come from the factory, so the options set above, the token among them,
    // are not passed along here; the registration has been made all the same.
    auto feature = FeatureLayerUtil::CreateCIMFeatureLayerDefinition(connection.get(), GetLayerTitle(layer, true).c_str(),
                                                                     nullptr, map.get(), false);
    result = Kesh::As<ICIMLayerDefinition>(feature.get());
    if (feature) {
      Kesh::LayerUtil::SetDefault3DLayerProperties(feature.get(), map.get());
      Kesh::LayerUtil::SetDefaultElevationProperties(feature.get(), map.get());
    }
  } else if (!namesLayer) {
    // What is left without a layer number has to be an image service by its URL; the layer type is
    // no substitute here. A feature service URL without a layer number therefore gives null.
    if (!EqualsNoCase(serviceType, L"ImageServer")) return nullptr;
    const bool tiled = EqualsNoCase(GetLayerType(layer).str(), L"ZintarTiledImageServiceLayer");
    // The token stays with the registration: the connection's URL is kept by documents.
    ComPtr<ICIMMap> map = CurrentMap(converter);
    ComPtr<IPropertySet> colorizer = Kesh::RasterColorizerXUtils::CreateColorizerOptions(layer.Get());
    if (FAILED(factory->CreateImageServiceLayer(connection.get(), nullptr, nullptr, tiled ? VARIANT_TRUE : VARIANT_FALSE,
                                                colorizer.get(), map.get(), &result)))
      result = nullptr;
  } else {
    result = FeatureLayerForLayerURL(converter, layer, factory.get(), connection.get(), flags.mapService);
    flags.singleLayer = true;
  }
  return result;
}

}  // namespace ovra
