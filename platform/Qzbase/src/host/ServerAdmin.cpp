#include "Qzbase/ServerAdmin.h"

#include "Qzbase/BString.h"
#include "Qzbase/ContainerPlatform.h"
#include "Qzbase/HostConfiguration.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/ServiceConfigurationConverter.h"
#include "Qzbase/String.h"
#include "host/HostState.h"

namespace {

class EnumBSTR : public QzObject<IEnumBSTR> {
 public:
  explicit EnumBSTR(std::vector<std::wstring> items) : items_(std::move(items)) {}
  HRESULT Next(BSTR* item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (next_ >= items_.size()) return S_FALSE;
    return BString(items_[next_++]).CopyTo(item);
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<std::wstring> items_;
  size_t next_ = 0;
};

class ServerObjectConfiguration : public QzObject<IServerObjectConfiguration2> {
 public:
  ServerObjectConfiguration(const HostServiceConfiguration& service, HostProperties properties)
      : service_(service), properties_(std::move(properties)) {}
  HRESULT get_Name(BSTR* name) override { return BString(service_.name).CopyTo(name); }
  HRESULT get_TypeName(BSTR* name) override { return BString(service_.typeName).CopyTo(name); }
  HRESULT get_Properties(IPropertySet** properties) override { return QzCreatePropertySet(properties_, properties); }
  HRESULT get_ExtensionNames(IEnumBSTR** names) override {
    if (!names) return E_POINTER;
    std::vector<std::wstring> list;
    for (const auto& e : service_.extensions) list.push_back(e.name);
    *names = QzMakeObject<EnumBSTR, IEnumBSTR>(std::move(list)).Detach();
    return *names ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_ExtensionProperties(BSTR extensionName, IPropertySet** properties) override {
    if (!properties) return E_POINTER;
    *properties = nullptr;
    for (const auto& e : service_.extensions)
      if (e.name == (extensionName ? extensionName : L"")) return QzCreatePropertySet(e.properties, properties);
    return QzHostError(E_INVALIDARG, L"The extension is not configured for the service.");
  }
  HRESULT get_ExtensionEnabled(BSTR extensionName, VARIANT_BOOL* enabled) override {
    if (!enabled) return E_POINTER;
    *enabled = VARIANT_FALSE;
    for (const auto& e : service_.extensions)
      if (e.name == (extensionName ? extensionName : L"")) {
        *enabled = e.enabled ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      }
    return QzHostError(E_INVALIDARG, L"The extension is not configured for the service.");
  }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != IID_IServerObjectConfiguration) return QzObject::QueryOther(iid, out);
    *out = static_cast<IServerObjectConfiguration*>(this);
    AddRef();
    return S_OK;
  }

 private:
  HostServiceConfiguration service_;
  HostProperties properties_;
};

class ExtensionType : public QzObject<IServerObjectExtensionType> {
 public:
  explicit ExtensionType(const HostExtensionType& t) : t_(t) {}
  HRESULT get_Name(BSTR* name) override { return BString(t_.name).CopyTo(name); }
  HRESULT get_Description(BSTR* description) override { return BString(t_.description).CopyTo(description); }

 private:
  HostExtensionType t_;
};

class EnumExtensionType : public QzObject<IEnumServerObjectExtensionType> {
 public:
  explicit EnumExtensionType(std::vector<HostExtensionType> types) : types_(std::move(types)) {}
  HRESULT Next(IServerObjectExtensionType** type) override {
    if (!type) return E_POINTER;
    *type = nullptr;
    if (next_ >= types_.size()) return S_FALSE;
    *type = QzMakeObject<ExtensionType, IServerObjectExtensionType>(types_[next_++]).Detach();
    return *type ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<HostExtensionType> types_;
  size_t next_ = 0;
};

class DataStoreItem : public QzObject<IDataStoreItem> {
 public:
  explicit DataStoreItem(const HostDataStore& store) : store_(store) {}
  HRESULT get_Id(BSTR* id) override { return BString(store_.id).CopyTo(id); }
  HRESULT get_Type(BSTR* type) override { return BString(store_.type).CopyTo(type); }
  HRESULT get_Folder(BSTR* folder) override { return BString(store_.folder).CopyTo(folder); }
  HRESULT get_InServerURL(BSTR* url) override { return BString(store_.inServerURL).CopyTo(url); }
  HRESULT get_IsSystemManaged(VARIANT_BOOL* managed) override {
    if (!managed) return E_POINTER;
    *managed = store_.systemManaged ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  HostDataStore store_;
};

// One object stands for the connection, the server object manager and the admin.
class LocalServer : public QzObject<IServerConnection, IServerObjectManager, IServerObjectAdminAccess,
                                    IServerObjectAdmin3> {
 public:
  explicit LocalServer(std::shared_ptr<const HostConfiguration> c) : c_(std::move(c)) {}

  HRESULT get_ServerObjectManager(IUnknown** manager) override { return Self(manager); }
  HRESULT get_ServerObjectAdmin(IUnknown** admin) override { return Self(admin); }

  HRESULT GetExtensionTypes(BSTR typeName, IEnumServerObjectExtensionType** types) override {
    if (!types) return E_POINTER;
    std::vector<HostExtensionType> list;
    for (const auto& t : c_->extensionTypes)
      if (String(t.serviceType).EqualsNoCase(typeName ? typeName : L"")) list.push_back(t);
    *types = QzMakeObject<EnumExtensionType, IEnumServerObjectExtensionType>(std::move(list)).Detach();
    return *types ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_Platform(IUnknown** platform) override { return QzCreateContainerPlatform(c_, platform); }
  HRESULT GetConfiguration(BSTR name, BSTR typeName, IServerObjectConfiguration** configuration) override {
    if (!configuration) return E_POINTER;
    *configuration = nullptr;
    const HostServiceConfiguration* service = c_->FindService(name, typeName);
    if (!service) return S_FALSE;
    *configuration = QzMakeObject<ServerObjectConfiguration, IServerObjectConfiguration>(
                         *service, c_->ServiceProperties(*service))
                         .Detach();
    return *configuration ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetDataStoreItem(BSTR id, IDataStoreItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    const HostDataStore* store = c_->FindDataStore(id);
    if (!store)
      return QzHostError(E_INVALIDARG, String::Format(L"No data-store item has the id %s.", id ? id : L"").c_str());
    *item = QzMakeObject<DataStoreItem, IDataStoreItem>(*store).Detach();
    return *item ? S_OK : E_OUTOFMEMORY;
  }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid == IID_IServerObjectAdmin2) {
      *out = static_cast<IServerObjectAdmin2*>(static_cast<IServerObjectAdmin3*>(this));
      AddRef();
      return S_OK;
    }
    if (iid != IID_IServerObjectAdmin) return QzObject::QueryOther(iid, out);
    *out = static_cast<IServerObjectAdmin*>(static_cast<IServerObjectAdmin3*>(this));
    AddRef();
    return S_OK;
  }

 private:
  HRESULT Self(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = GetUnknown();
    AddRef();
    return S_OK;
  }
  std::shared_ptr<const HostConfiguration> c_;
};

class ServerConnectionFactory : public QzObject<IServerConnectionFactory> {
 public:
  HRESULT Open(IUnknown** connection) override {
    if (!connection) return E_POINTER;
    *connection = nullptr;
    std::shared_ptr<const HostConfiguration> c = QzGetHostConfiguration();
    if (!c) return QzHostError(E_FAIL, L"No host configuration is installed.");
    ComPtr<IServerConnection> server = QzMakeObject<LocalServer, IServerConnection>(c);
    if (!server) return E_OUTOFMEMORY;
    return server->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(connection));
  }
};

QZ_REGISTER_CLASS(ServerConnectionFactory, "{7932A86E-F371-4C64-AB84-9E83DDA2581B}");

}  // namespace

HRESULT QzCreateServerObjectConfiguration(const HostServiceConfiguration& service, IServerObjectConfiguration** out) {
  if (!out) return E_POINTER;
  *out = QzMakeObject<ServerObjectConfiguration, IServerObjectConfiguration>(service, service.properties).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}
