/*
 * Selects a service by name through a host object and builds a WMS extension on an object's
 * service settings. DynamicSelection keeps the key it got from the host and hands it back in
 * Release, while DynamicWMSExtension wraps the object so that the extension sees the dynamic
 * service's name. The name of the current request is kept per thread and set through NameScope.
 * Nothing here reports failure by throwing on purpose: the constructors leave their members unset.
 */
#include "DynamicMapping.h"

#include <atomic>

#include <Osmirex/ClassIds.h>
#include <Osmirex/DynamicServiceHostInterfaces.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/ServerObjectInterfaces.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

namespace {
// Each thread has its own copy, so concurrent requests do not mix up their names, and work passed
// to another thread does not see the name.
thread_local std::string requestedName;

// The host object under the dynamic service's name: its own interfaces for every other
// query, so that the extension reaches the selected service through it.
class NamedServerObject : public IServerObject {
 public:
  NamedServerObject(ComPtr<IUnknown> object, std::wstring name) : object_(std::move(object)), name_(std::move(name)) {}
  virtual ~NamedServerObject() = default;
  // Pointers to other interfaces come from object_ and count their references there, so holding
  // one does not keep this wrapper alive.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IServerObject) {
      *out = static_cast<IServerObject*>(this);
      AddRef();
      return S_OK;
    }
    return object_->QueryInterface(iid, out);
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The count is kept in a local because references_ must not be read once the object is
    // deleted.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT get_ConfigurationName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = SysAllocString(name_.c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_TypeName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = SysAllocString(L"MapServer");
    return *name ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ComPtr<IUnknown> object_;
  std::wstring name_;
  // Starts at 1 for the creator, whose ComPtr must therefore take the new object with Attach; a
  // further AddRef would leak it.
  std::atomic<ULONG> references_{1};
};

class ObjectHelper : public QzObject<IServerObjectHelper> {
 public:
  explicit ObjectHelper(ComPtr<IServerObject> object) : object_(std::move(object)) {}
  HRESULT get_ServerObject(IServerObject** object) override { return object_.CopyTo(object); }

 private:
  ComPtr<IServerObject> object_;
};
}  // namespace

// A flag that is missing counts as false, and so does text other than "true" in any case, such as
// "1" or "yes".
bool IsDynamicMappingHost(const HostServiceConfiguration& service) {
  const Variant* flag = HostConfiguration::FindProperty(service.properties, L"dynamicMapsOnly");
  if (!flag) return false;
  if (flag->vt == VT_BOOL) return flag->boolVal != VARIANT_FALSE;
  return flag->vt == VT_BSTR && String(flag->bstrVal).EqualsNoCase(L"true");
}

DynamicSelection::DynamicSelection(IUnknown* object, const std::string& name) {
  if (!object || name.empty() || FAILED(host_.QueryFrom(object)) || !host_) return;
  BString key;
  // The name "Countries" asks for "Countries.MapServer". Only S_OK counts as selected; other
  // success codes are treated as a failure, though the key is kept long enough to be given back.
  const HRESULT hr = host_->SelectService(BString(String::FromUtf8(name + ".MapServer").c_str()), key.Out());
  key_ = key.str();
  selected_ = hr == S_OK;
  // A failed selection may still have checked something out: give it back at once.
  if (!selected_) Release();
}

// Clearing host_ makes a second call do nothing, so the key is handed back only once.
void DynamicSelection::Release() {
  if (!host_) return;
  host_->ReleaseSelectedService(BString(key_.c_str()));
  key_.clear();
  host_ = nullptr;
}

const std::string& DynamicSelection::RequestedName() { return requestedName; }

// The earlier name is saved and put back, so scopes can nest. They must end in reverse order on
// the thread that opened them.
DynamicSelection::NameScope::NameScope(const std::string& name) : saved_(requestedName) { requestedName = name; }
DynamicSelection::NameScope::~NameScope() { requestedName = saved_; }

namespace {
// True when the selected service's enabled extensions (the only ones it lists) hold `name`.
bool ExtensionEnabled(IDynamicServiceConfigAccess* access, const wchar_t* name) {
  ComPtr<IPropertySet> extensions, names;
  Variant listed, type;
  return SUCCEEDED(access->GetServiceExtensions(&extensions)) && extensions &&
         extensions->GetProperty(BString(L"ExtensionNames"), &listed) == S_OK && listed.vt == VT_UNKNOWN &&
         listed.punkVal && SUCCEEDED(names.QueryFrom(listed.punkVal)) && names &&
         names->GetProperty(BString(name), &type) == S_OK && type.vt != VT_EMPTY;
}
}  // namespace

DynamicWMSExtension::DynamicWMSExtension(IUnknown* object, const std::string& name) {
  ComPtr<IDynamicServiceConfigAccess> access;
  ComPtr<IUnknown> found;
  if (!object || FAILED(access.QueryFrom(object)) || !ExtensionEnabled(access.get(), L"WMSServer") ||
      FAILED(access->GetExtensionProperties(BString(L"WMSServer"), &found)) || !found) {
    // An extension that is not enabled is an ordinary outcome, so no error text may stay on the
    // thread for a later failure to pick up.
    SetErrorInfo(0, nullptr);
    return;
  }
  ComPtr<IServerObject> server;
  server.Attach(new NamedServerObject(ComPtr<IUnknown>(object), String::FromUtf8(name).str()));
  ComPtr<IPropertySet> properties;
  ComPtr<IServerObjectExtension> extension;
  ComPtr<IObjectConstruct> construct;
  ComPtr<IServerObjectHelper> helper = QzMakeObject<ObjectHelper, IServerObjectHelper>(server);
  if (FAILED(properties.QueryFrom(found.get())) || !helper ||
      FAILED(QzCreateInstance(ovra::CLSID_WMSServerX, nullptr, CLSCTX_ALL, IID_IServerObjectExtension,
                              extension.OutVoid())) ||
      !extension || FAILED(extension->Init(helper.get()))) {
    SetErrorInfo(0, nullptr);
    return;
  }
  // Set as soon as Init has succeeded, even if Construct fails next: the destructor then still
  // calls Shutdown, while a null wms_ shows that the extension cannot be used.
  extension_ = extension.As<IUnknown>();
  if (FAILED(construct.QueryFrom(extension.get())) || FAILED(construct->Construct(properties.get())) ||
      FAILED(wms_.QueryFrom(extension.get())))
    wms_ = nullptr;
  Variant allowed;
  if (properties->GetProperty(BString(L"AllowedRequests"), &allowed) == S_OK && allowed.vt == VT_BSTR && allowed.bstrVal)
    allowed_ = allowed.bstrVal;
  SetErrorInfo(0, nullptr);
}

DynamicWMSExtension::~DynamicWMSExtension() {
  // The WMS interface is let go before the extension behind it is shut down. An extension that
  // failed in Init was never stored, so it gets no Shutdown.
  wms_ = nullptr;
  if (ComPtr<IServerObjectExtension> extension = extension_.As<IServerObjectExtension>()) extension->Shutdown();
}
