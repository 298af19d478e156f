#include "Mervel/SceneLayerReader.h"

#include <Mervel/IndexedSceneLayerUtil.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/UrlFetch.h>

#include "InstanceCreation.h"

namespace Kesh {

HRESULT SceneLayerReader::Open(ICIMDataConnection* connection, LONG /*sublayer*/) {
  std::wstring serviceURL;
  LONG layerId = -1, sublayerId = -1;
  bool isService = false;
  if (FAILED(IndexedSceneLayerUtil::GetConnectionInfo(connection, serviceURL, layerId, isService, sublayerId)) ||
      !isService)
    return E_FAIL;
  serviceURL_ = serviceURL;
  return S_OK;
}

HRESULT SceneLayerReader::GetLayerJSON(LONG layerId, LONG /*sublayerId*/, ComPtr<IJSONObject>& json) const {
  json = nullptr;
  if (serviceURL_.empty() || layerId < 0) return E_FAIL;
  const std::wstring url = serviceURL_ + L"/layers/" + std::to_wstring(layerId) + L"?f=json";
  QzUrlFetchOptions options;
  options.allowedHosts = QzAllowedFetchHosts();
  options.maxBytes = c_maxLayerJSONBytes;
  std::string body;
  if (QzFetchUrl(url, options, &body, nullptr) != S_OK) return E_FAIL;
  ComPtr<IJSONObject> parsed = instance::Create<IJSONObject>(CLSID_JSONObject);
  if (!parsed || FAILED(parsed->FromJSONString(BString(String::FromUtf8(body))))) {
    SetErrorInfo(0, nullptr);
    return E_FAIL;
  }
  json = parsed;
  return S_OK;
}

}  // namespace Kesh
