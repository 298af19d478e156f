// The services of a dynamic mapping host: made on demand from the service configuration
// files of the input directory (their own MSD, or one generated from their feature
// service description), kept in a bounded checkout cache or, when preloaded, in a table
// of hot services that are never evicted.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>
#include <rapidjson/document.h>

#include <Qzbase/ServerAdmin.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

#include "service/LRUCacheWithCheckout.h"

class ErrorCollectionHelper;
struct IPropertySet;

namespace ovra {

class Osmirex;
struct ServiceInstance;

// The folder and service parts of a dynamic service name: "[folder/]service.MapServer",
// each part of letters, digits, '_' and '-', at most 255 characters in all. False for
// any other name.
bool SplitDynamicServiceName(const std::wstring& name, std::wstring* folder, std::wstring* service);

class DynamicServiceCache {
 public:
  struct DMapsServiceHolder {
    DMapsServiceHolder() = default;
    ~DMapsServiceHolder();
    DMapsServiceHolder(const DMapsServiceHolder&) = delete;
    DMapsServiceHolder& operator=(const DMapsServiceHolder&) = delete;

    String msdPath;
    ServiceInstance* instance = nullptr;  // owned
    const ServerLogger* logger = nullptr;
    int64_t timeStamp = 0;
    ComPtr<IPropertySet> configuration;  // the configuration's "properties"
    ComPtr<IServerObjectConfiguration> serverConfiguration;
    bool keepMsd = false;                // msdPath is the service's own file
    std::map<std::wstring, ComPtr<IUnknown>> objects;
  };
  typedef LRUCacheLib::LRUCacheWithCheckout<DMapsServiceHolder*> Container;

  class DynamicMapDeleteEventHandler : public LRUCacheLib::CacheItemDeleteEventHandler<DMapsServiceHolder*> {
   public:
    void OnDelete(Entry& entry) override;
  };

  // A capacity below 1 counts as 1.
  DynamicServiceCache(int32_t capacity, const ServerLogger& logger, Osmirex* owner, const wchar_t* hostPropertiesFile);
  ~DynamicServiceCache();
  DynamicServiceCache(const DynamicServiceCache&) = delete;
  DynamicServiceCache& operator=(const DynamicServiceCache&) = delete;

  // Checks the service out for the calling thread ("hotservice" for a hot one); null when
  // it is unknown, refused or cannot be made.
  ServiceInstance* GetService(const wchar_t* name, std::wstring* entryKey, ErrorCollectionHelper* errors);
  void ReleaseService(std::wstring entryKey);
  // Drops every cached copy of the service, re-makes a hot one and deletes its source MSD
  // in the host service folder. True. A checked-out copy lives on until its release; a
  // replaced hot copy is destroyed at once and currentHolder then names the new one.
  bool EraseEntries(const wchar_t* name);

  DMapsServiceHolder* CreateServiceInternal(const wchar_t* name, ErrorCollectionHelper* errors);
  // The MSD to open: the configuration's "filePath" (keepMsd) or a generated one; empty
  // on failure.
  String GetOrCreateMSD(const wchar_t* name, bool* keepMsd, ComPtr<IServerObjectConfiguration>* configuration);
  DMapsServiceHolder* CreateDynamicMapService(const wchar_t* name, const String& msdPath, bool keepMsd,
                                              IServerObjectConfiguration* configuration);
  // `checkedAt` is the holder's stamp before this check renewed it.
  bool IsServiceFresh(const wchar_t* name, const DMapsServiceHolder* holder, int64_t checkedAt, bool* regenerate);
  // The service's configuration and its JSON: from its configuration file, else from the
  // host's admin. Keeps knownExtensionTypes current.
  HRESULT FetchServiceConfiguration(const wchar_t* name, ComPtr<IServerObjectConfiguration>* configuration,
                                    rapidjson::Document* json);
  // S_OK without output when there is no file.
  HRESULT FetchServiceConfigurationFromFile(const std::wstring& folder, const String& path,
                                            ComPtr<IServerObjectConfiguration>* configuration,
                                            rapidjson::Document* json);
  // S_OK without output when there is no admin or it has no such service.
  HRESULT FetchConfigurationFromAdmin(IServerObjectAdmin* admin, const std::wstring& folder, const wchar_t* name,
                                      ComPtr<IServerObjectConfiguration>* configuration, rapidjson::Document* json);
  void LoadExtensionTypes(IServerObjectAdmin* admin);

  // The service path ("<host folder>/[folder/]service.MapServer"); empty for a refused
  // name or one that would leave the folder.
  String ServicePath(const wchar_t* name, bool createParent);
  // "<input>/[folder/]service.json", the folder replaced by the environment's "ServiceID"
  // when it has one; empty without a server environment, for a refused name or id.
  String ConfigurationPath(const wchar_t* name);

  void SetServiceObject(const wchar_t* serviceName, const wchar_t* key, IUnknown* object);
  IUnknown* ServiceObject(const wchar_t* key) const;
  // The current service's enabled extensions of known types: each type's text names the
  // extension's properties, "ExtensionNames" maps extension names to those texts. Null
  // unless `serviceName` is the current service.
  ComPtr<IPropertySet> GetExtensionNames(const wchar_t* serviceName);
  void SetHotService(const std::wstring& name, DMapsServiceHolder* holder);
  bool HasHotService(const std::wstring& name) const;

  size_t EntryCount() const { return cache_->Size() - cache_->PendingCount(); }
  size_t Capacity() const { return cache_->Capacity(); }
  Container& Entries() { return *cache_; }

  const ServerLogger& logger;
  Osmirex* owner;
  std::map<std::wstring, std::wstring> knownExtensionTypes;
  String inputDirectory;
  String hostServiceFolder;
  ServiceInstance* hostInstance = nullptr;
  String currentServiceName;
  DMapsServiceHolder* currentHolder = nullptr;
  ComPtr<IUnknown> pvqFactoryControl;
  ComPtr<IUnknown> secondFactoryControl;
  ComPtr<IUnknown> switchFactory;  // null: creation switches a new factory
  int32_t lastCreationFailed = 0;

 private:
  boost::shared_ptr<DynamicMapDeleteEventHandler> deleteHandler_;
  boost::shared_ptr<Container> cache_;
  std::map<std::wstring, DMapsServiceHolder*> hotServices_;
};

// Rewrites a feature service description for the generator: its admin info, type
// "MapServer", "Map" among the capabilities and bracketed table names. Empty for no
// object.
std::string BuildServiceDefinitionJSON(const std::wstring& shortName, rapidjson::Document& description);

}  // namespace ovra
