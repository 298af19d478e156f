// The service loader: turns the host's property set of one map service into the settings
// of a service instance, records every key in the instance's service properties record,
// and sets up the output directories, the output store and the dynamic workspaces.
// Built for one configuration run; it owns nothing.
#pragma once

#include <Qzbase/BString.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/String.h>
#include <ole/oleauto.h>

struct IPropertySet;
struct IProjectDocument;

namespace ovra {

class Osmirex;
struct ServiceInstance;

class MapServiceLoader {
 public:
  MapServiceLoader(const ServerLogger& logger, Osmirex* object, ServiceInstance* instance);

  // Before the map is connected. S_OK, or E_INVALIDARG for an inconsistent cache setup.
  HRESULT LoadInstanceProperties(IPropertySet* properties, IPropertySet* record);
  // After the map is connected: output directories, output store, antialiasing, dynamic
  // workspaces. S_OK or the failing step's result.
  HRESULT LoadOtherPropertiesAfterInstanceCreation(IPropertySet* properties, IPropertySet* record);

  // Always S_OK; an inaccessible folder is only logged.
  static HRESULT PutPhysicalOutputDirectory(const ServerLogger& logger, ServiceInstance* instance, const wchar_t* path);
  HRESULT PutOutputStore(BSTR storeJson, BSTR serviceId);

 private:
  const ServerLogger& logger_;
  Osmirex* object_;
  ServiceInstance* instance_;
  const String& serviceName_;
};

// Trims the text, adds a separator and, for a service with an output store and no
// virtual directory yet, its service id. Always S_OK.
HRESULT PutVirtualOutputDirectory(ServiceInstance* instance, const wchar_t* text);
// Registers the folder workspaces of a JSON array with the instance's engine: S_OK, the
// last failed registration, or E_INVALIDARG for text that is no JSON array.
HRESULT RegisterDynamicFolderWorkspace(const ServerLogger& logger, ServiceInstance* instance, const wchar_t* json);
// Sets the date-field (or preferred) time reference from a zone id key and its
// daylight-saving key; nothing unless both are given.
HRESULT LoadDateFieldTimeZones(const ServerLogger& logger, ServiceInstance* instance, IPropertySet* properties,
                               BSTR zoneKey, BSTR daylightKey, IPropertySet* record, const wchar_t* method);
// Adds to the record every property it does not hold yet.
void CopyRemainingProperties(IPropertySet* properties, IPropertySet* record);
// The service's item information: asked of the host when `fromServer` (and cached), else
// the cached one. S_OK with an item, S_FALSE without.
HRESULT GetServiceItemInfo(bool fromServer, ServiceInstance* instance, IUnknown** item);
// The tags of the service's item information joined with "," (no space).
BString JoinedItemTags(IUnknown* item);
// Title, author and the other document texts, the version and the antialiasing modes; the
// keywords and credits of the service's item information when it has them.
void LoadDocumentInfo(IProjectDocument* document, ServiceInstance* instance);
// "<OutputDir>/<name>_MapServer" for a dynamic service.
void BuildServiceOutputDirectory(String& out, IPropertySet* properties, const wchar_t* name);
bool ReadBoolProperty(IPropertySet* properties, BSTR key, IPropertySet* record);
int32_t ReadLongProperty(IPropertySet* properties, BSTR key, IPropertySet* record, int32_t defaultValue);
// A flag given as text: false without a non-empty text value, else whether it is "true"
// (any case). `given` tells whether such a text was there.
bool ReadTextFlag(IPropertySet* properties, const wchar_t* key, bool* given = nullptr);
// Appends the path's own separator ('\' when it has none) unless it ends in one.
void EnsureTrailingSeparator(String& path);

}  // namespace ovra
