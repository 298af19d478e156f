#include "Qzbase/ServerEnvironment.h"

#include <ole/errorinfo.h>

#include "Qzbase/BString.h"
#include "Qzbase/Guid.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/String.h"
#include "Qzbase/XMLSerializer.h"
#include "host/HostState.h"

namespace {

// Also written and read as XML: its content is the GUID in braces (a renderer's
// classification method travels so).
class UID : public QzObject<IUID, IUIDSet, IXMLSerialize> {
 public:
  HRESULT put_Value(VARIANT value) override {
    GUID guid;
    if (value.vt != VT_BSTR || !value.bstrVal || FAILED(CLSIDFromString(value.bstrVal, &guid))) return E_INVALIDARG;
    value_ = guid;
    return S_OK;
  }
  HRESULT get_Value(VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(Guid(value_).ToString().c_str());
    return S_OK;
  }
  HRESULT SetGUID(REFGUID guid, LONG subType) override {
    if (subType != 0) return E_INVALIDARG;
    value_ = guid;
    return S_OK;
  }
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_UID;
    return S_OK;
  }
  HRESULT WriteContent(BSTR* content) override {
    if (!content) return E_POINTER;
    *content = SysAllocString(Guid(value_).ToString().c_str());
    return *content ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT ReadContent(IXMLElement* element) override {
    if (!element) return E_POINTER;
    BString text;
    HRESULT hr = element->get_Text(text.Out());
    if (FAILED(hr)) return hr;
    GUID guid;
    if (text.IsEmpty() || FAILED(CLSIDFromString(text.get(), &guid)))
      return ole::PostErrorInfo(ole::iid_of<IXMLSerialize>(), L"Qzbase", L"A UID holds no GUID.", E_INVALIDARG);
    value_ = guid;
    return S_OK;
  }
  const GUID& Value() const { return value_; }

 private:
  GUID value_ = GUID_NULL;
};

class ServerDirectory : public QzObject<IServerDirectory> {
 public:
  explicit ServerDirectory(const HostDirectory& d) : d_(d) {}
  HRESULT get_Path(BSTR* path) override { return BString(d_.path).CopyTo(path); }
  HRESULT get_URL(BSTR* url) override { return BString(d_.url).CopyTo(url); }
  HRESULT get_Type(ovraServerDirectoryType* type) override {
    if (!type) return E_POINTER;
    *type = d_.type;
    return S_OK;
  }

 private:
  HostDirectory d_;
};

class EnumServerDirectory : public QzObject<IEnumServerDirectory> {
 public:
  explicit EnumServerDirectory(std::vector<HostDirectory> dirs) : dirs_(std::move(dirs)) {}
  HRESULT Next(IServerDirectory** directory) override {
    if (!directory) return E_POINTER;
    *directory = nullptr;
    if (next_ >= dirs_.size()) return S_FALSE;
    *directory = QzMakeObject<ServerDirectory, IServerDirectory>(dirs_[next_++]).Detach();
    return *directory ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<HostDirectory> dirs_;
  size_t next_ = 0;
};

class ServerUser : public QzObject<IServerUser> {
 public:
  explicit ServerUser(std::wstring name) : name_(std::move(name)) {}
  HRESULT get_Name(BSTR* name) override { return BString(name_).CopyTo(name); }

 private:
  std::wstring name_;
};

// A job id names one folder below the jobs directory: no separators, no "..".
bool IsPlainName(const std::wstring& id) {
  return !id.empty() && id != L"." && id != L".." && id.find_first_of(L"/\\") == std::wstring::npos &&
         id.find(L'\0') == std::wstring::npos;
}

class ServiceItemInfo : public QzObject<IServiceItemInfo> {
 public:
  explicit ServiceItemInfo(const HostServiceItemInfo& info) : info_(info) {}
  HRESULT get_Description(BSTR* description) override {
    if (!description) return E_POINTER;
    return BString(info_.description).CopyTo(description);
  }
  HRESULT get_TagCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(info_.tags.size());
    return S_OK;
  }
  HRESULT get_Tag(LONG index, BSTR* tag) override {
    if (!tag) return E_POINTER;
    *tag = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= info_.tags.size()) return E_INVALIDARG;
    return BString(info_.tags[index]).CopyTo(tag);
  }
  HRESULT get_Credits(BSTR* credits) override {
    if (!credits) return E_POINTER;
    return BString(info_.credits).CopyTo(credits);
  }

 private:
  const HostServiceItemInfo info_;
};

// The request property set of the calling thread's open request scope.
thread_local IPropertySet* currentRequestProperties = nullptr;

class ServerEnvironment
    : public QzObject<IServerEnvironment2, IServerUserInfo, IServiceItemInfoProvider, IServerRequestProperties> {
 public:
  explicit ServerEnvironment(std::shared_ptr<const HostConfiguration> c) : c_(std::move(c)) {}

  HRESULT get_Properties(IPropertySet** properties) override {
    if (!properties) return E_POINTER;
    return QzHostEnvironmentProperties().CopyTo(properties);
  }
  HRESULT GetJobFolder(BSTR jobId, BSTR* folder) override {
    if (!folder) return E_POINTER;
    *folder = nullptr;
    std::wstring id = jobId ? std::wstring(jobId, SysStringLen(jobId)) : L"";
    auto it = c_->jobFolders.find(id);
    if (it != c_->jobFolders.end()) return BString(it->second).CopyTo(folder);
    if (!IsPlainName(id)) return QzHostError(E_INVALIDARG, L"The job id does not name a job folder.");
    if (c_->jobsDirectory.empty()) return QzHostError(E_FAIL, L"The host has no jobs directory.");
    std::wstring path = c_->jobsDirectory;
    if (path.back() != L'/' && path.back() != L'\\') path += L'/';
    return BString(path + id).CopyTo(folder);
  }
  HRESULT get_ServerDirectories(IEnumServerDirectory** directories) override {
    if (!directories) return E_POINTER;
    *directories = QzMakeObject<EnumServerDirectory, IEnumServerDirectory>(c_->directories).Detach();
    return *directories ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetServiceItemInfo(BSTR serviceName, BSTR serviceType, BSTR detail, IServiceItemInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (!serviceName || !serviceType) return E_INVALIDARG;
    if (detail && SysStringLen(detail) > 0) return E_INVALIDARG;
    const HostServiceConfiguration* service = c_->FindService(serviceName, serviceType);
    if (!service || !service->itemInfo.present) return S_FALSE;
    *info = QzMakeObject<ServiceItemInfo, IServiceItemInfo>(service->itemInfo).Detach();
    return *info ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_RequestProperties(IPropertySet** properties) override {
    if (!properties) return E_POINTER;
    *properties = currentRequestProperties;
    if (!*properties) return S_FALSE;
    (*properties)->AddRef();
    return S_OK;
  }
  HRESULT get_User(IServerUser** user) override {
    if (!user) return E_POINTER;
    *user = nullptr;
    if (c_->userName.empty()) return S_FALSE;
    *user = QzMakeObject<ServerUser, IServerUser>(c_->userName).Detach();
    return *user ? S_OK : E_OUTOFMEMORY;
  }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != IID_IServerEnvironment) return QzObject::QueryOther(iid, out);
    *out = static_cast<IServerEnvironment*>(this);
    AddRef();
    return S_OK;
  }

 private:
  std::shared_ptr<const HostConfiguration> c_;
};

class EnvironmentManager : public QzObject<IEnvironmentManager> {
 public:
  HRESULT GetEnvironment(IUID* uid, IUnknown** environment) override {
    if (!environment) return E_POINTER;
    *environment = nullptr;
    if (!uid) return E_INVALIDARG;
    Variant value;
    GUID id;
    if (FAILED(uid->get_Value(&value)) || value.vt != VT_BSTR || FAILED(CLSIDFromString(value.bstrVal, &id)))
      return E_INVALIDARG;
    std::shared_ptr<const HostConfiguration> c = QzGetHostConfiguration();
    if (id != IID_IServerEnvironment || !c) return S_FALSE;
    ComPtr<IServerEnvironment> env = QzMakeObject<ServerEnvironment, IServerEnvironment>(c);
    if (!env) return E_OUTOFMEMORY;
    return env->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(environment));
  }
};

QZ_REGISTER_CLASS(UID, "{78FF7FA1-FB2F-11D1-94A2-080009EEBECB}");
QZ_REGISTER_CLASS(EnvironmentManager, "{8A626D49-5F5E-47D9-9463-0B802E9C4167}");

}  // namespace

QzRequestPropertiesScope::QzRequestPropertiesScope() : previous_(currentRequestProperties) {
  ComPtr<IPropertySet> fresh;
  QzCreatePropertySet({}, &fresh);
  if (currentRequestProperties) currentRequestProperties->Release();
  currentRequestProperties = fresh.Detach();
}

QzRequestPropertiesScope::~QzRequestPropertiesScope() {
  if (currentRequestProperties) currentRequestProperties->Release();
  currentRequestProperties = previous_.Detach();
}

namespace ServerEnvHelpers {

ComPtr<IServerEnvironment> GetServerEnvironment() {
  ComPtr<IServerEnvironment> result;
  ComPtr<IUID> uid;
  ComPtr<IEnvironmentManager> manager;
  if (FAILED(QzCreateInstance(CLSID_UID, nullptr, CLSCTX_ALL, IID_IUID, uid.OutVoid())) ||
      FAILED(QzCreateInstance(CLSID_EnvironmentManager, nullptr, CLSCTX_ALL, IID_IEnvironmentManager,
                              manager.OutVoid())))
    return result;
  ComPtr<IUIDSet> set = uid.As<IUIDSet>();
  ComPtr<IUnknown> env;
  if (set && SUCCEEDED(set->SetGUID(IID_IServerEnvironment, 0)) && manager->GetEnvironment(uid, &env) == S_OK)
    result.QueryFrom(env);
  return result;
}

bool IsRunningInServer() { return QzGetHostConfiguration() != nullptr; }

}  // namespace ServerEnvHelpers
