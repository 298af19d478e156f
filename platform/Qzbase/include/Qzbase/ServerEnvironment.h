// The host's server environment as a server object reaches it: the environment manager
// hands out environment objects by UID; the server environment gives the environment
// properties ("RequestContextURL", "PushIdentityToDatabase", "DisableFGDBLocks",
// "ServiceID" ...), the server directories, job folders and the caller's user name.
// Everything comes from the installed host configuration (HostConfiguration.h); without
// one there is no server environment.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

#include "Qzbase/PropertySet.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A UID object: its value is the text form of a GUID ("{...}").
struct IUID : IUnknown {
  // A VT_BSTR holding a GUID in braces; other values give E_INVALIDARG.
  virtual HRESULT put_Value(VARIANT value) = 0;
  virtual HRESULT get_Value(VARIANT* value) = 0;

 protected:
  ~IUID() = default;
};
OLE_DECLARE_IID(IUID, "{1714D59B-FB22-11D1-94A2-080009EEBECB}");

struct IUIDSet : IUnknown {
  // `subType` must be 0.
  virtual HRESULT SetGUID(REFGUID guid, LONG subType) = 0;

 protected:
  ~IUIDSet() = default;
};
OLE_DECLARE_IID(IUIDSet, "{3B916CDD-E139-11D2-9F38-00C04F6BC61A}");

struct IEnvironmentManager : IUnknown {
  // The environment object named by the UID; S_FALSE and null when there is none.
  virtual HRESULT GetEnvironment(IUID* uid, IUnknown** environment) = 0;

 protected:
  ~IEnvironmentManager() = default;
};
OLE_DECLARE_IID(IEnvironmentManager, "{3551EB0B-AE83-40A3-A048-02AB9FFBEE0D}");

// Directory types.
enum ovraServerDirectoryType : LONG {
  ovraSDTypeCache = 0,
  ovraSDTypeJobs = 1,
  ovraSDTypeOutput = 2,
  ovraSDTypeSystem = 3,
  ovraSDTypeInput = 4,
};

struct IServerDirectory : IUnknown {
  virtual HRESULT get_Path(BSTR* path) = 0;
  virtual HRESULT get_URL(BSTR* url) = 0;
  virtual HRESULT get_Type(ovraServerDirectoryType* type) = 0;

 protected:
  ~IServerDirectory() = default;
};
OLE_DECLARE_IID(IServerDirectory, "{1F90D755-F41C-4000-8DAB-044285444D18}");

struct IEnumServerDirectory : IUnknown {
  // S_FALSE and null at the end.
  virtual HRESULT Next(IServerDirectory** directory) = 0;
  virtual HRESULT Reset() = 0;

 protected:
  ~IEnumServerDirectory() = default;
};
OLE_DECLARE_IID(IEnumServerDirectory, "{67E4F2C0-5D40-4B1C-8C87-8D90328E187A}");

struct IServerEnvironment : IUnknown {
  // A copy of the environment properties.
  virtual HRESULT get_Properties(IPropertySet** properties) = 0;
  // The folder of a geoprocessing job: the configured folder of that job, else the jobs
  // directory joined with the job id. E_INVALIDARG for an id that is empty or could leave
  // the jobs directory; E_FAIL when the host has no jobs directory.
  virtual HRESULT GetJobFolder(BSTR jobId, BSTR* folder) = 0;

 protected:
  ~IServerEnvironment() = default;
};
OLE_DECLARE_IID(IServerEnvironment, "{32D4C328-E473-4615-922C-63C108F55E60}");

struct IServerEnvironment2 : IServerEnvironment {
  virtual HRESULT get_ServerDirectories(IEnumServerDirectory** directories) = 0;

 protected:
  ~IServerEnvironment2() = default;
};
OLE_DECLARE_IID(IServerEnvironment2, "{AB1FFDAE-9B92-4E97-B3DA-EA251258D8AF}");

struct IServerUser : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;

 protected:
  ~IServerUser() = default;
};
OLE_DECLARE_IID(IServerUser, "{BD5B2A6A-20E8-4C0F-9F9A-BDAB7AD08EC7}");

struct IServerUserInfo : IUnknown {
  // S_FALSE and null when the request has no user.
  virtual HRESULT get_User(IServerUser** user) = 0;

 protected:
  ~IServerUserInfo() = default;
};
OLE_DECLARE_IID(IServerUserInfo, "{8037EE78-6197-4B8E-8F8B-52C744E42A31}");

// The item information of a service: description, tags in their order, credits.
struct IServiceItemInfo : IUnknown {
  virtual HRESULT get_Description(BSTR* description) = 0;
  virtual HRESULT get_TagCount(LONG* count) = 0;
  virtual HRESULT get_Tag(LONG index, BSTR* tag) = 0;  // E_INVALIDARG outside 0..count-1
  virtual HRESULT get_Credits(BSTR* credits) = 0;

 protected:
  ~IServiceItemInfo() = default;
};
OLE_DECLARE_IID(IServiceItemInfo, "{6D0C8F2A-93B5-4E71-A4D8-2F7B1E9C5A06}");

// Offered by the server environment: the item information the host configuration gives
// a service ("itemInfo" of its entry, matched by name and type).
struct IServiceItemInfoProvider : IUnknown {
  // S_FALSE and null when the service or its item information is not configured;
  // `detail` must be null or empty.
  virtual HRESULT GetServiceItemInfo(BSTR serviceName, BSTR serviceType, BSTR detail, IServiceItemInfo** info) = 0;

 protected:
  ~IServiceItemInfoProvider() = default;
};
OLE_DECLARE_IID(IServiceItemInfoProvider, "{B4E1A7D3-5C92-4F08-8B6E-D1A3C7F9E254}");

// Offered by the server environment: the property set of the request being served on the
// calling thread, the live set (written in place, unlike get_Properties' copy). It lives for
// one request scope (QzRequestPropertiesScope): S_FALSE and null outside one, so nothing put
// into it outlives the request or reaches another caller.
struct IServerRequestProperties : IUnknown {
  virtual HRESULT get_RequestProperties(IPropertySet** properties) = 0;

 protected:
  ~IServerRequestProperties() = default;
};
OLE_DECLARE_IID(IServerRequestProperties, "{E7C41A9B-52D6-4F0E-9B83-6A1D2C7F5E04}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Opens an empty request property set for the calling thread; closing drops it (and what
// readers put in it) and restores the one of an enclosing scope.
class QzRequestPropertiesScope {
 public:
  QzRequestPropertiesScope();
  ~QzRequestPropertiesScope();
  QzRequestPropertiesScope(const QzRequestPropertiesScope&) = delete;
  QzRequestPropertiesScope& operator=(const QzRequestPropertiesScope&) = delete;

 private:
  ComPtr<IPropertySet> previous_;
};

inline constexpr CLSID CLSID_UID = OLE_GUID("{78FF7FA1-FB2F-11D1-94A2-080009EEBECB}");
inline constexpr CLSID CLSID_EnvironmentManager = OLE_GUID("{8A626D49-5F5E-47D9-9463-0B802E9C4167}");

namespace ServerEnvHelpers {
// The server environment through the environment manager, or null.
ComPtr<IServerEnvironment> GetServerEnvironment();
// True when the process runs under a host (a host configuration is installed).
bool IsRunningInServer();
}  // namespace ServerEnvHelpers
