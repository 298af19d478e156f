// The host's local administration connection: from the connection factory through the
// server connection and the server object manager to the server object admin, which gives
// the configurations of the hosted services and the extension types of a service type.
// Everything comes from the installed host configuration (HostConfiguration.h).
#pragma once

#include <ole/oleauto.h>

#include "Qzbase/PropertySet.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IEnumBSTR : IUnknown {
  // S_FALSE and null at the end.
  virtual HRESULT Next(BSTR* item) = 0;
  virtual HRESULT Reset() = 0;

 protected:
  ~IEnumBSTR() = default;
};
OLE_DECLARE_IID(IEnumBSTR, "{F9A64329-D8CD-4CC2-A519-374008BD4DCE}");

struct IServerObjectConfiguration : IUnknown {
  // The service name with its folder ("folder/name").
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_TypeName(BSTR* typeName) = 0;
  // A copy of the service properties.
  virtual HRESULT get_Properties(IPropertySet** properties) = 0;
  // The names of the extensions configured for the service.
  virtual HRESULT get_ExtensionNames(IEnumBSTR** names) = 0;
  // A copy of an extension's properties; E_INVALIDARG for an extension not configured.
  virtual HRESULT get_ExtensionProperties(BSTR extensionName, IPropertySet** properties) = 0;

 protected:
  ~IServerObjectConfiguration() = default;
};
OLE_DECLARE_IID(IServerObjectConfiguration, "{301ABF14-25F2-4862-A1C9-E7C26107D205}");

struct IServerObjectConfiguration2 : IServerObjectConfiguration {
  // Whether a configured extension is enabled; E_INVALIDARG for an extension not configured.
  virtual HRESULT get_ExtensionEnabled(BSTR extensionName, VARIANT_BOOL* enabled) = 0;

 protected:
  ~IServerObjectConfiguration2() = default;
};
OLE_DECLARE_IID(IServerObjectConfiguration2, "{6CA0FE13-3ACF-49E5-9632-2381A96CA0AE}");

struct IServerObjectExtensionType : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Description(BSTR* description) = 0;

 protected:
  ~IServerObjectExtensionType() = default;
};
OLE_DECLARE_IID(IServerObjectExtensionType, "{3AD113CD-0A9B-4C2C-9683-BB8AAFC82091}");

struct IEnumServerObjectExtensionType : IUnknown {
  // S_FALSE and null at the end.
  virtual HRESULT Next(IServerObjectExtensionType** type) = 0;
  virtual HRESULT Reset() = 0;

 protected:
  ~IEnumServerObjectExtensionType() = default;
};
OLE_DECLARE_IID(IEnumServerObjectExtensionType, "{E20E3007-DDEA-41D2-8E99-4D0CEECAC94D}");

struct IServerConnectionFactory : IUnknown {
  // The connection to the local server; E_FAIL with error info when no host configuration
  // is installed.
  virtual HRESULT Open(IUnknown** connection) = 0;

 protected:
  ~IServerConnectionFactory() = default;
};
OLE_DECLARE_IID(IServerConnectionFactory, "{02D56C6D-9134-42C7-B6B0-6804A125B7A9}");

struct IServerConnection : IUnknown {
  virtual HRESULT get_ServerObjectManager(IUnknown** manager) = 0;

 protected:
  ~IServerConnection() = default;
};
OLE_DECLARE_IID(IServerConnection, "{4BA33331-D55F-11D1-8882-0000F877762D}");

// The server object manager; reached for its admin access.
struct IServerObjectManager : IUnknown {
 protected:
  ~IServerObjectManager() = default;
};
OLE_DECLARE_IID(IServerObjectManager, "{657F65FD-9795-40B4-B1CE-E235EF08614C}");

struct IServerObjectAdminAccess : IUnknown {
  virtual HRESULT get_ServerObjectAdmin(IUnknown** admin) = 0;

 protected:
  ~IServerObjectAdminAccess() = default;
};
OLE_DECLARE_IID(IServerObjectAdminAccess, "{2609D396-4C06-4C35-9AE3-DF690ED88506}");

struct IServerObjectAdmin : IUnknown {
  // The extension types of a service type ("MapServer"); an empty enumeration for a type
  // without any.
  virtual HRESULT GetExtensionTypes(BSTR typeName, IEnumServerObjectExtensionType** types) = 0;
  // The platform object (IContainerPlatform, Qzbase/ContainerPlatform.h).
  virtual HRESULT get_Platform(IUnknown** platform) = 0;

 protected:
  ~IServerObjectAdmin() = default;
};
OLE_DECLARE_IID(IServerObjectAdmin, "{2E0AAB50-42F9-4893-AFF1-1EABF14FF405}");

struct IServerObjectAdmin2 : IServerObjectAdmin {
  // The configuration of a service by name ("folder/name") and type; S_FALSE and null when
  // there is none.
  virtual HRESULT GetConfiguration(BSTR name, BSTR typeName, IServerObjectConfiguration** configuration) = 0;

 protected:
  ~IServerObjectAdmin2() = default;
};
OLE_DECLARE_IID(IServerObjectAdmin2, "{DC0E02CD-E386-4324-B31F-56B2C5D22363}");

// A registered data-store item ("dataStores" of the host configuration).
struct IDataStoreItem : IUnknown {
  virtual HRESULT get_Id(BSTR* id) = 0;
  virtual HRESULT get_Type(BSTR* type) = 0;  // "cloudStore", ...
  virtual HRESULT get_Folder(BSTR* folder) = 0;
  virtual HRESULT get_InServerURL(BSTR* url) = 0;
  // VARIANT_TRUE for a store the server manages itself, VARIANT_FALSE for one registered
  // by a user.
  virtual HRESULT get_IsSystemManaged(VARIANT_BOOL* managed) = 0;

 protected:
  ~IDataStoreItem() = default;
};
OLE_DECLARE_IID(IDataStoreItem, "{6B0F3E52-91C4-4E2D-A7B8-3D5C20E9F114}");

struct IServerObjectAdmin3 : IServerObjectAdmin2 {
  // The data-store item of an id; E_INVALIDARG with error info for an unknown id.
  virtual HRESULT GetDataStoreItem(BSTR id, IDataStoreItem** item) = 0;

 protected:
  ~IServerObjectAdmin3() = default;
};
OLE_DECLARE_IID(IServerObjectAdmin3, "{A4E19C07-5D3B-4F6A-8E21-C9B7F04D2A63}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_ServerConnectionFactory = OLE_GUID("{7932A86E-F371-4C64-AB84-9E83DDA2581B}");
