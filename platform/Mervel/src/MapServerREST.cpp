#include "Mervel/MapServerREST.h"

#include <cwctype>
#include <map>
#include <string>

#include <Mervel/JSONWrapper.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/UrlComponent.h>
#include <Qzbase/UrlFetch.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "InstanceCreation.h"

namespace Kesh {
namespace {

using JSONWrapper::JSONObj;

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// A JSON object from answer bytes; null for text that is not one object or reports an error.
ComPtr<IJSONObject> ParseDescription(const std::string& body) {
  if (body.empty() || body.size() > c_maxServiceDescriptionBytes) return nullptr;
  ComPtr<IJSONObject> object = instance::Create<IJSONObject>(CLSID_JSONObject);
  if (!object) return nullptr;
  BString text(ole::FromUtf8(body).c_str());
  if (FAILED(object->FromJSONString(text.get()))) {
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  if (JSONObj(object.get()).GetChild(L"error")) return nullptr;
  return object;
}

// A text property of a connection property set; empty when absent or not text.
std::wstring TextProperty(IPropertySet* properties, const wchar_t* name) {
  Variant value;
  if (!properties || properties->GetProperty(BString(name), &value) != S_OK || value.vt != VT_BSTR || !value.bstrVal)
    return std::wstring();
  return value.bstrVal;
}

// What a description fetch sends besides its URL: the layer's token (in the query, never
// kept in documents or messages) and the client's referer.
struct FetchAccess {
  std::wstring token;
  std::wstring referer;

  std::wstring URL(const std::wstring& base) const {
    return token.empty() ? base : base + L"&token=" + QzEncodeUrlComponent(token);
  }
  QzUrlFetchOptions Options() const {
    QzUrlFetchOptions options;
    options.allowedHosts = QzAllowedFetchHosts();
    options.maxBytes = c_maxServiceDescriptionBytes;
    options.referer = referer;
    return options;
  }
};

class MapServerREST final : public QzObject<IMapServerRESTImpl> {
 public:
  // `serviceURL` empty: the layers come from `layers` alone.
  MapServerREST(std::wstring serviceURL, ComPtr<IJSONObject> root, ComPtr<IJSONObject> layers, FetchAccess access = {})
      : serviceURL_(std::move(serviceURL)), root_(std::move(root)), access_(std::move(access)) {
    if (layers) Index(layers.get());
  }

  HRESULT GetRootJSON(IJSONObject** root) override {
    if (!root) return E_POINTER;
    *root = nullptr;
    if (!root_) return S_FALSE;
    return root_.CopyTo(root);
  }

  HRESULT GetLayerJSON(LONG layerId, IJSONObject** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    if (!indexed_ && !serviceURL_.empty()) {
      indexed_ = true;
      std::string body;
      if (SUCCEEDED(QzFetchUrl(access_.URL(serviceURL_ + L"/layers?f=json"), access_.Options(), &body, nullptr)))
        if (ComPtr<IJSONObject> layers = ParseDescription(body)) Index(layers.get());
    }
    auto found = layers_.find(layerId);
    if (found == layers_.end()) return S_FALSE;
    return found->second.CopyTo(layer);
  }

 private:
  void Index(IJSONObject* layers) {
    indexed_ = true;
    size_t count = 0;
    JSONObj(layers).GetArray(L"layers").ForEachObject([&](const JSONObj& entry) {
      const auto id = entry.GetLong(L"id");
      if (!id || ++count > c_maxServiceDescriptionLayers) return;
      layers_.emplace(*id, ComPtr<IJSONObject>(entry.Get()));  // the first of an id stays
    });
  }

  std::wstring serviceURL_;
  ComPtr<IJSONObject> root_;
  std::map<LONG, ComPtr<IJSONObject>> layers_;
  FetchAccess access_;
  bool indexed_ = false;
};

}  // namespace

HRESULT ObtainMapServerREST(bool, IUnknown* connection, IPropertySet* properties, long* serverType, IMapServerRESTImpl** rest,
                            bool) {
  if (serverType) *serverType = 0;
  if (!rest) return E_POINTER;
  *rest = nullptr;
  ComPtr<ICIMQVSServiceConnection> service;
  if (!connection || FAILED(connection->QueryInterface(IID_ICIMQVSServiceConnection, service.OutVoid())) || !service)
    return S_FALSE;
  BString url, type;
  if (service->get_URL(url.Out()) != S_OK || url.IsEmpty()) return S_FALSE;
  service->get_ServiceType(type.Out());
  std::wstring serviceURL = url.str();
  // The description is the service's own: no query, fragment or trailing "/".
  if (size_t cut = serviceURL.find_first_of(L"?#"); cut != std::wstring::npos) serviceURL.resize(cut);
  while (!serviceURL.empty() && serviceURL.back() == L'/') serviceURL.pop_back();
  const std::wstring lower = Lower(serviceURL);
  const bool mapService = Lower(type.str()) == L"mapserver" ||
                          (lower.size() >= 10 && lower.compare(lower.size() - 10, 10, L"/mapserver") == 0);
  if (!mapService || (lower.rfind(L"http://", 0) != 0 && lower.rfind(L"https://", 0) != 0)) return S_FALSE;

  FetchAccess access{TextProperty(properties, L"externalToken"), TextProperty(properties, L"externalReferer")};
  std::string body;
  if (FAILED(QzFetchUrl(access.URL(serviceURL + L"?f=json"), access.Options(), &body, nullptr))) return S_FALSE;
  ComPtr<IJSONObject> root = ParseDescription(body);
  if (!root) return S_FALSE;
  ComPtr<IMapServerRESTImpl> made =
      QzMakeObject<MapServerREST, IMapServerRESTImpl>(serviceURL, root, nullptr, std::move(access));
  if (!made) return E_OUTOFMEMORY;
  *rest = made.Detach();
  return S_OK;
}

ComPtr<IMapServerRESTImpl> CreateMapServerRESTFromJSON(IJSONObject* root, IJSONObject* layers) {
  return QzMakeObject<MapServerREST, IMapServerRESTImpl>(std::wstring(), ComPtr<IJSONObject>(root),
                                                         ComPtr<IJSONObject>(layers));
}

}  // namespace Kesh
