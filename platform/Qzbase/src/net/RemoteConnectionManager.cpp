// The remote connection manager and the remote connection it fetches through.
#include <string>

#include "Qzbase/BString.h"
#include "Qzbase/ByteArrayText.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/RemoteConnections.h"
#include "Qzbase/UrlComponent.h"
#include "Qzbase/UrlFetch.h"
#include "Qzbase/Variant.h"

namespace {

std::wstring TextProperty(IPropertySet* set, const wchar_t* name) {
  if (!set) return std::wstring();
  Variant value;
  if (FAILED(set->GetProperty(BString(name), &value)) || value.vt != VT_BSTR || !value.bstrVal) return std::wstring();
  return value.bstrVal;
}

// Whether the URL's query already names a "token" parameter.
bool QueryHasToken(const std::wstring& url) {
  const size_t query = url.find(L'?');
  if (query == std::wstring::npos) return false;
  size_t start = query + 1;
  const size_t end = url.find(L'#', start);
  while (start < url.size() && start < end) {
    size_t next = url.find(L'&', start);
    if (next == std::wstring::npos || next > end) next = end == std::wstring::npos ? url.size() : end;
    const std::wstring pair = url.substr(start, next - start);
    const std::wstring name = pair.substr(0, pair.find(L'='));
    if (name.size() == 5 && (name[0] | 0x20) == L't' && (name[1] | 0x20) == L'o' && (name[2] | 0x20) == L'k' &&
        (name[3] | 0x20) == L'e' && (name[4] | 0x20) == L'n')
      return true;
    start = next + 1;
  }
  return false;
}

class RemoteConnection final : public QzObject<IRemoteConnection> {
 public:
  HRESULT get_ConnectionProperties(IPropertySet** properties) override {
    if (!properties) return E_POINTER;
    *properties = properties_.get();
    if (*properties) (*properties)->AddRef();
    return S_OK;
  }
  HRESULT putref_ConnectionProperties(IPropertySet* properties) override {
    properties_ = properties;
    return S_OK;
  }

 private:
  ComPtr<IPropertySet> properties_;
};

class RemoteConnectionManager final : public QzObject<IRemoteConnectionManager> {
 public:
  HRESULT putref_Registry(IRemoteConnectionRegistry* registry) override {
    registry_ = registry;
    return S_OK;
  }
  HRESULT get_Registry(IRemoteConnectionRegistry** registry) override {
    if (!registry) return E_POINTER;
    *registry = nullptr;
    IRemoteConnectionRegistry* bound = Bound();
    if (!bound) return E_FAIL;
    *registry = bound;
    bound->AddRef();
    return S_OK;
  }

  HRESULT RegisterConnectionProperties(IPropertySet* properties) override {
    if (!properties) return E_POINTER;
    IRemoteConnectionRegistry* bound = Bound();
    return bound ? bound->Register(properties) : E_FAIL;
  }

  HRESULT Fetch(IRemoteConnection* connection, VARIANT* content, BSTR* reason) override {
    if (reason) *reason = nullptr;
    if (!connection || !content) return E_POINTER;
    VariantInit(content);
    ComPtr<IPropertySet> properties;
    connection->get_ConnectionProperties(&properties);
    std::wstring url = TextProperty(properties.get(), L"URL");
    if (url.empty()) return Fail(E_INVALIDARG, L"The connection names no URL.", reason);

    // The connection's own token and referer come first, then what is registered for the URL.
    std::wstring token = TextProperty(properties.get(), L"externalToken");
    std::wstring referer = TextProperty(properties.get(), L"externalReferer");
    if (IRemoteConnectionRegistry* bound = Bound()) {
      ComPtr<IPropertySet> registered;
      if (bound->Find(BString(url.c_str()), &registered) == S_OK && registered) {
        if (token.empty()) token = TextProperty(registered.get(), L"externalToken");
        if (referer.empty()) referer = TextProperty(registered.get(), L"externalReferer");
      }
    }
    if (!token.empty() && !QueryHasToken(url)) {
      const size_t fragment = url.find(L'#');
      const std::wstring tail = fragment == std::wstring::npos ? std::wstring() : url.substr(fragment);
      url = url.substr(0, fragment);
      url += url.find(L'?') == std::wstring::npos ? L"?" : (url.back() == L'?' || url.back() == L'&' ? L"" : L"&");
      url += L"token=" + QzEncodeUrlComponent(token) + tail;
    }

    QzUrlFetchOptions options;
    options.allowedHosts = QzAllowedFetchHosts();
    options.referer = referer;
    std::string body;
    std::wstring why;
    const HRESULT hr = QzFetchUrl(url, options, &body, &why);
    if (FAILED(hr)) return Fail(hr, why, reason);
    SAFEARRAY* bytes = nullptr;
    const HRESULT made = QzTextToByteArray(body, &bytes);
    if (FAILED(made)) return Fail(made, L"The content can not be kept.", reason);
    content->vt = VT_ARRAY | VT_UI1;
    content->parray = bytes;
    return S_OK;
  }

  HRESULT Reset() override {
    IRemoteConnectionRegistry* bound = Bound();
    return bound ? bound->Clear() : E_FAIL;
  }

 private:
  // The bound registry, or one of the manager's own made on first use.
  IRemoteConnectionRegistry* Bound() {
    if (!registry_)
      QzCreateInstance(CLSID_RemoteConnectionRegistry, nullptr, CLSCTX_ALL, IID_IRemoteConnectionRegistry,
                       registry_.OutVoid());
    return registry_.get();
  }

  static HRESULT Fail(HRESULT hr, const std::wstring& why, BSTR* reason) {
    if (reason) *reason = SysAllocString(QzMaskTokens(why).c_str());
    return hr;
  }

  ComPtr<IRemoteConnectionRegistry> registry_;
};

QZ_REGISTER_CLASS(RemoteConnection, "{97439730-B15C-4E9A-A514-DE7DC3CF9251}");
QZ_REGISTER_CLASS(RemoteConnectionManager, "{9BBDB188-9217-490E-A68B-507955DA6F0E}");

}  // namespace
