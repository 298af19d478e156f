#include "Qzbase/ServerObjectHost.h"

#include "Qzbase/ClassRegistry.h"
#include "Qzbase/QzObject.h"
#include "host/HostState.h"

namespace {
class ServerObjectHelper : public QzObject<IServerObjectHelper> {
 public:
  explicit ServerObjectHelper(ComPtr<IServerObject> serverObject) : serverObject_(std::move(serverObject)) {}
  HRESULT get_ServerObject(IServerObject** serverObject) override { return serverObject_.CopyTo(serverObject); }

 private:
  ComPtr<IServerObject> serverObject_;
};

HRESULT ConstructWith(IUnknown* object, const HostProperties& properties) {
  ComPtr<IObjectConstruct> construct;
  if (FAILED(construct.QueryFrom(object))) return S_OK;  // nothing to configure
  ComPtr<IPropertySet> set;
  HRESULT hr = QzCreatePropertySet(properties, &set);
  return FAILED(hr) ? hr : construct->Construct(set);
}
}  // namespace

ServerObjectHost::~ServerObjectHost() { Shutdown(); }

HRESULT ServerObjectHost::Create(REFCLSID clsid, const wchar_t* serviceName, const wchar_t* typeName) {
  std::shared_ptr<const HostConfiguration> c = QzGetHostConfiguration();
  const HostServiceConfiguration* service = c ? c->FindService(serviceName, typeName) : nullptr;
  if (!service) return QzHostError(E_INVALIDARG, L"The service is not configured.");
  Shutdown();
  serviceName_ = service->name;
  capabilities_ = service->capabilities;
  HRESULT hr;
  {
    QzServerObjectIdentityScope scope(service->name, service->typeName);
    hr = QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, object_.OutVoid());
  }
  if (FAILED(hr)) return hr;
  helper_ = QzMakeObject<ServerObjectHelper, IServerObjectHelper>(
      QzCreateServerObjectIdentity(service->name, service->typeName, object_));
  if (!helper_) return E_OUTOFMEMORY;
  return ConstructWith(object_, c->ServiceProperties(*service));
}

HRESULT ServerObjectHost::AddExtension(REFCLSID clsid, const wchar_t* extensionName) {
  std::shared_ptr<const HostConfiguration> c = QzGetHostConfiguration();
  const HostServiceConfiguration* service = c ? c->FindService(serviceName_.c_str(), nullptr) : nullptr;
  if (!object_ || !service) return QzHostError(E_UNEXPECTED, L"No server object has been created.");
  const HostExtensionConfiguration* configured = nullptr;
  for (const auto& e : service->extensions)
    if (e.name == (extensionName ? extensionName : L"")) configured = &e;
  if (!configured) return QzHostError(E_INVALIDARG, L"The extension is not configured for the service.");
  ComPtr<IUnknown> extension;
  HRESULT hr = QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, extension.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IServerObjectExtension> soe;
  if (FAILED(hr = soe.QueryFrom(extension))) return hr;
  if (FAILED(hr = soe->Init(helper_))) return hr;
  extensions_.emplace_back(configured->name, extension);
  return ConstructWith(extension, configured->properties);
}

HRESULT ServerObjectHost::Activate() {
  std::vector<IUnknown*> all{object_.get()};
  for (auto& [name, extension] : extensions_) all.push_back(extension.get());
  for (IUnknown* o : all) {
    ComPtr<IObjectActivate> activate;
    if (o && SUCCEEDED(activate.QueryFrom(o))) {
      HRESULT hr = activate->Activate();
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

HRESULT ServerObjectHost::Deactivate() {
  HRESULT first = S_OK;
  for (auto it = extensions_.rbegin(); it != extensions_.rend(); ++it) {
    ComPtr<IObjectActivate> activate;
    if (SUCCEEDED(activate.QueryFrom(it->second))) {
      HRESULT hr = activate->Deactivate();
      if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
  }
  ComPtr<IObjectActivate> activate;
  if (object_ && SUCCEEDED(activate.QueryFrom(object_))) {
    HRESULT hr = activate->Deactivate();
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

void ServerObjectHost::Shutdown() {
  for (auto it = extensions_.rbegin(); it != extensions_.rend(); ++it) {
    ComPtr<IServerObjectExtension> soe;
    if (SUCCEEDED(soe.QueryFrom(it->second))) soe->Shutdown();
  }
  extensions_.clear();
  helper_ = nullptr;
  object_ = nullptr;
}

bool ServerObjectHost::MustRetire() const {
  std::vector<IUnknown*> all{object_.get()};
  for (const auto& [name, extension] : extensions_) all.push_back(extension.get());
  for (IUnknown* o : all) {
    ComPtr<IServerObjectRetirement> retirement;
    VARIANT_BOOL retire = VARIANT_FALSE;
    if (o && SUCCEEDED(retirement.QueryFrom(o)) && SUCCEEDED(retirement->get_MustRetire(&retire)) &&
        retire != VARIANT_FALSE)
      return true;
  }
  return false;
}

IUnknown* ServerObjectHost::Extension(const wchar_t* extensionName) const {
  for (const auto& [name, extension] : extensions_)
    if (name == (extensionName ? extensionName : L"")) return extension.get();
  return nullptr;
}
