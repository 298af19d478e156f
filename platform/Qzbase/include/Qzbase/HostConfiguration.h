// The host configuration: what the host process knows about itself and the services it
// runs. The server environment, the admin connection and the host log are built from the
// installed configuration. It is read from a JSON file or filled in code:
//
// {
//   "logLevel": 3, "logFile": "/var/log/host.log",
//   "environment": {
//     "properties": {"RequestContextURL": "https://host/server", "PushIdentityToDatabase": "false"},
//     "userName": "DOMAIN\\User", "jobsDirectory": "/srv/jobs", "jobFolders": {"j1": "/srv/j1"},
//     "directories": [{"path": "/srv/input", "url": "", "type": 4}]
//   },
//   "services": [{
//     "name": "folder/World", "type": "MapServer", "capabilities": "map,query",
//     "properties": {"FilePath": "/srv/world.msd"}, "enabled": true,
//     "extensions": [{"name": "WMSServer", "enabled": true, "properties": {"title": "World"}}]
//   }],
//   "extensionTypes": {"MapServer": [{"name": "WMSServer", "description": "WMS"}]},
//   "platform": {"container": "kubernetes", "uploadsDirectory": "/srv/uploads",
//                "dataWarehouseDirectory": "/srv/warehouse"},
//   "dataStores": [{"id": "tiles1", "type": "cloudStore", "folder": "/srv/store",
//                   "inServerURL": "/rest/directories/store", "systemManaged": true}]
// }
//
// Property values keep their JSON type: text as VT_BSTR, integers as VT_I4 (VT_I8 when
// they do not fit), other numbers as VT_R8, booleans as VT_BOOL. Nested objects and arrays
// are refused.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <ole/oleauto.h>

#include "Qzbase/PropertySet.h"
#include "Qzbase/ServerEnvironment.h"
#include "Qzbase/Variant.h"

typedef std::vector<std::pair<std::wstring, Variant>> HostProperties;

struct HostDirectory {
  std::wstring path;
  std::wstring url;
  ovraServerDirectoryType type = ovraSDTypeInput;
};

struct HostExtensionConfiguration {
  std::wstring name;
  HostProperties properties;
  bool enabled = true;  // "enabled"
};

// The item information a portal keeps for a service: its description, tags and credits.
struct HostServiceItemInfo {
  bool present = false;  // the configuration gives "itemInfo"
  std::wstring description;
  std::vector<std::wstring> tags;
  std::wstring credits;
};

struct HostServiceConfiguration {
  std::wstring name;  // "folder/service" or "service"
  std::wstring typeName = L"MapServer";
  std::wstring capabilities;  // enabled capabilities; empty: all the object supports
  HostProperties properties;
  std::vector<HostExtensionConfiguration> extensions;
  HostServiceItemInfo itemInfo;  // "itemInfo": {"description", "tags": [...], "credits"}
  bool enabled = true;  // "enabled": false keeps the service configured but not served
};

struct HostExtensionType {
  std::wstring serviceType;
  std::wstring name;
  std::wstring description;
};

// The platform the host runs on.
struct HostPlatform {
  std::wstring container;  // "kubernetes", or empty outside a container platform
  std::wstring uploadsDirectory;  // uploaded items, one file named by each upload id
  std::wstring dataWarehouseDirectory;  // the datasets services generate
};

// A registered data-store item. A "cloudStore" item keeps its objects in a local folder;
// its in-server URL is where the host serves that folder's tiles.
struct HostDataStore {
  std::wstring id;
  std::wstring type;
  std::wstring folder;
  std::wstring inServerURL;
  // Whether the server manages the store itself ("systemManaged", true when absent).
  bool systemManaged = true;
};

class HostConfiguration {
 public:
  // E_INVALIDARG with error info for malformed JSON or a member of the wrong kind;
  // E_FAIL when the file cannot be read.
  static HRESULT Parse(const std::string& json, HostConfiguration* out);
  // A relative "logFile" is taken relative to the file's folder.
  static HRESULT LoadFile(const std::string& path, HostConfiguration* out);

  // Replaces a property of the same name, else appends.
  static void SetProperty(HostProperties& properties, const wchar_t* name, const Variant& value);
  static const Variant* FindProperty(const HostProperties& properties, const wchar_t* name);

  const HostServiceConfiguration* FindService(const wchar_t* name, const wchar_t* typeName) const;
  // The data-store item of an id (exact match), or null.
  const HostDataStore* FindDataStore(const wchar_t* id) const;
  // The path of the first input directory (type 4), or empty.
  std::wstring InputDirectory() const;
  // What the host gives a service's Construct: its properties, and "CfgName" (the name),
  // "CfgTypeName" and "CfgInputDir" (the input directory, when there is one) unless the
  // service sets them itself.
  HostProperties ServiceProperties(const HostServiceConfiguration& service) const;

  int logLevel = 1;
  std::wstring logFile;  // empty: the log sink is left as it is
  HostProperties environmentProperties;
  std::wstring userName;
  std::wstring jobsDirectory;
  std::map<std::wstring, std::wstring> jobFolders;
  std::vector<HostDirectory> directories;
  std::vector<HostServiceConfiguration> services;
  std::vector<HostExtensionType> extensionTypes;
  HostPlatform platform;
  std::vector<HostDataStore> dataStores;
};

// Installs the configuration for the process (null uninstalls it): the server
// environment, the admin connection and the host log (level; a file sink when "logFile"
// is set) come from it from now on. The environment properties become one live property
// set, shared by every environment object until the next install.
void QzInstallHostConfiguration(std::shared_ptr<const HostConfiguration> configuration);
std::shared_ptr<const HostConfiguration> QzGetHostConfiguration();

// A property set holding the properties (CLSID_PropertySet of the JSON component).
HRESULT QzCreatePropertySet(const HostProperties& properties, IPropertySet** out);
