// The service configuration converter: between a service's configuration JSON (the file a
// dynamic mapping host reads from its input directory) and the admin's service
// configuration objects.
//
// {
//   "serviceName": "b", "type": "MapServer",
//   "properties": {"filePath": "/srv/b.msd", "maxRecordCount": 1000},
//   "extensions": [{"typeName": "WMSServer", "enabled": "true", "properties": {"title": "B"}}]
// }
//
// "type" is "MapServer" when absent; an extension is enabled unless "enabled" is false or a
// text other than "true" (any case). Property values are texts, numbers and booleans;
// objects and arrays are kept as their JSON text, nulls are left out.
#pragma once

#include <ole/oleauto.h>

#include "Qzbase/HostConfiguration.h"
#include "Qzbase/ServerAdmin.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IServiceConfigurationConverter : IUnknown {
  // The configuration named "folder/serviceName" ("serviceName" without a folder).
  // E_INVALIDARG with error info for text that is not such JSON (malformed, not UTF-8,
  // nested past the parse limit, members of the wrong kind).
  virtual HRESULT ToConfiguration(BSTR json, BSTR folder, IServerObjectConfiguration** configuration) = 0;
  // The JSON of a configuration; its name loses the "folder/" it begins with.
  // DISP_E_TYPEMISMATCH for a property value without a JSON form.
  virtual HRESULT ToJSON(IServerObjectConfiguration* configuration, BSTR folder, BSTR* json) = 0;

 protected:
  ~IServiceConfigurationConverter() = default;
};
OLE_DECLARE_IID(IServiceConfigurationConverter, "{7C58FA81-D4DE-4738-B6C6-584C7010C879}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_ConfigurationConverter = OLE_GUID("{7AE32797-706D-4697-B0D1-097B981954F7}");

// A configuration object over a service of the host configuration's form (ServerAdmin.cpp).
HRESULT QzCreateServerObjectConfiguration(const HostServiceConfiguration& service, IServerObjectConfiguration** out);
