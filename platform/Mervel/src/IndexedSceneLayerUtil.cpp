/*
 * Derives a hidden feature layer from a scene layer by rewriting its scene service URL to the
 * matching feature service URL. A scene layer to which this does not apply gives S_FALSE and no
 * layer, while a failure to build the new objects gives E_FAIL.
 */
#include "Mervel/IndexedSceneLayerUtil.h"

#include <cwctype>
#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/RepositoryUtil.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "InstanceCreation.h"

namespace Kesh::IndexedSceneLayerUtil {
namespace {

using Kesh::instance::Create;

// Nine digits at most keep the id within a 32-bit integer; the largest accepted is 999999999.
bool AllDigits(const std::wstring& text) {
  if (text.empty() || text.size() > 9) return false;
  for (wchar_t c : text)
    if (!std::iswdigit(c)) return false;
  return true;
}

// ".../SceneServer/layers/3" or ".../SceneServer/3" (query and fragment dropped) to
// ".../FeatureServer/3"; empty when the URL names no scene layer.
std::wstring FeatureServiceLayerURL(std::wstring url) {
  url = url.substr(0, url.find_first_of(L"?#"));
  while (!url.empty() && url.back() == L'/') url.pop_back();
  // For ".../SceneServer/layers/3" the id is "3" and the rest ".../SceneServer/layers".
  const size_t slash = url.rfind(L'/');
  if (slash == std::wstring::npos || !AllDigits(url.substr(slash + 1))) return {};
  const std::wstring id = url.substr(slash + 1);
  std::wstring service = url.substr(0, slash);
  const size_t layers = service.rfind(L'/');
  // The "layers" segment is optional, so it is dropped only when present. The segment before it
  // must then be "SceneServer", or the URL is refused.
  if (layers != std::wstring::npos && QzCompareNoCase(service.substr(layers + 1).c_str(), L"layers") == 0)
    service = service.substr(0, layers);
  const size_t type = service.rfind(L'/');
  if (type == std::wstring::npos || QzCompareNoCase(service.substr(type + 1).c_str(), L"SceneServer") != 0) return {};
  return service.substr(0, type) + L"/FeatureServer/" + id;
}

}  // namespace

HRESULT CreateAssociatedFeatureLayer(ICIMIndexedSceneLayerDefinition* sceneLayer, ComPtr<ICIMLayerDefinition>& layer) {
  layer = nullptr;
  if (!sceneLayer) return E_POINTER;
  ComPtr<ICIMDataConnection> connection;
  // No connection, another connection kind or an unsuitable URL are ordinary cases and give
  // S_FALSE.
  if (sceneLayer->get_DataConnection(connection.GetAddressOf()) != S_OK || !connection) return S_FALSE;
  auto service = As<ICIMQVSServiceConnection>(connection.get());
  BString url;
  if (!service || service->get_URL(&url) != S_OK) return S_FALSE;
  const std::wstring featureURL = FeatureServiceLayerURL(url.str());
  if (featureURL.empty()) return S_FALSE;

  auto feature = Create<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  auto featureLayer = As<ICIMFeatureLayerDefinition>(feature.get());
  auto table = Create<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  auto featureService = Create<ICIMQVSServiceConnection>(CLSID_CIMQVSServiceConnection);
  auto featureConnection = As<ICIMDataConnection>(featureService.get());
  const std::wstring uri = RepositoryUtil::CreateGUIDRepositoryPath(nullptr);
  BString name;
  if (auto scene = As<ICIMLayerDefinition>(sceneLayer)) scene->get_Name(&name);
  // The null tests come first, so the setters behind them run only when the objects exist. The URL
  // and service type are set before the connection goes into the table, and the table before it
  // goes into the layer.
  if (!featureLayer || !table || !featureConnection || uri.empty() ||
      FAILED(featureService->put_URL(featureURL.c_str())) || FAILED(featureService->put_ServiceType(L"FeatureServer")) ||
      FAILED(table->putref_DataConnection(featureConnection.get())) ||
      FAILED(featureLayer->putref_FeatureTable(table.get())) || FAILED(feature->put_Name(name.c_str())) ||
      FAILED(feature->put_URI(uri.c_str())) || FAILED(feature->put_Visibility(VARIANT_FALSE)))
    return E_FAIL;
  // Set only after all the setters succeeded, so a half-built layer is not handed out.
  layer = feature;
  return S_OK;
}

}  // namespace Kesh::IndexedSceneLayerUtil
