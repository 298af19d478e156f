#include "host/HostState.h"

#include <mutex>

#include <ole/errorinfo.h>

#include "Qzbase/BString.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/ServerLogger.h"

namespace {
struct Installed {
  std::mutex lock;
  std::shared_ptr<const HostConfiguration> configuration;
  ComPtr<IPropertySet> properties;
};
Installed& State() {
  static auto* state = new Installed();
  return *state;
}

thread_local IServerObject* currentIdentity = nullptr;

class ServerObjectIdentity : public QzObject<IServerObject> {
 public:
  ServerObjectIdentity(const std::wstring& name, const std::wstring& type, IUnknown* inner)
      : name_(name), type_(type), inner_(inner) {}
  HRESULT get_ConfigurationName(BSTR* name) override { return BString(name_).CopyTo(name); }
  HRESULT get_TypeName(BSTR* name) override { return BString(type_).CopyTo(name); }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    *out = nullptr;
    return inner_ ? inner_->QueryInterface(iid, out) : E_NOINTERFACE;
  }

 private:
  std::wstring name_, type_;
  ComPtr<IUnknown> inner_;
};
}  // namespace

void QzInstallHostConfiguration(std::shared_ptr<const HostConfiguration> configuration) {
  ComPtr<IPropertySet> properties;
  if (configuration) {
    QzSetLogLevel(configuration->logLevel);
    if (!configuration->logFile.empty())
      QzSetLogSink(std::make_shared<QzFileLogSink>(ole::ToUtf8(configuration->logFile)));
    QzCreatePropertySet(configuration->environmentProperties, &properties);
  }
  Installed& state = State();
  std::lock_guard guard(state.lock);
  state.configuration = std::move(configuration);
  state.properties = properties;
}

std::shared_ptr<const HostConfiguration> QzGetHostConfiguration() {
  Installed& state = State();
  std::lock_guard guard(state.lock);
  return state.configuration;
}

ComPtr<IPropertySet> QzHostEnvironmentProperties() {
  Installed& state = State();
  std::lock_guard guard(state.lock);
  return state.properties;
}

QzServerObjectIdentityScope::QzServerObjectIdentityScope(const std::wstring& name, const std::wstring& type)
    : previous_(currentIdentity) {
  ComPtr<IServerObject> identity = QzCreateServerObjectIdentity(name, type, nullptr);
  if (currentIdentity) currentIdentity->Release();
  currentIdentity = identity.Detach();
}

QzServerObjectIdentityScope::~QzServerObjectIdentityScope() {
  if (currentIdentity) currentIdentity->Release();
  currentIdentity = previous_.Detach();
}

ComPtr<IServerObject> QzCurrentServerObjectIdentity() { return ComPtr<IServerObject>(currentIdentity); }

ComPtr<IServerObject> QzCreateServerObjectIdentity(const std::wstring& name, const std::wstring& type,
                                                   IUnknown* inner) {
  return QzMakeObject<ServerObjectIdentity, IServerObject>(name, type, inner);
}

HRESULT QzHostError(HRESULT hr, const wchar_t* text) {
  return ole::PostErrorInfo(GUID_NULL, L"Qzbase.Host", text, hr);
}
