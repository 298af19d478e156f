// The client caching setting of a map's tile cache: whether clients may keep the tiles
// they are given. A property holder created by class id; caching is allowed until set
// otherwise.
#pragma once

#include <ole/comptr.h>
#include <ole/guid.h>
#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ICacheControlInfo : IUnknown {
  virtual HRESULT get_ClientCachingAllowed(VARIANT_BOOL* allowed) = 0;
  // Any value other than VARIANT_FALSE is kept as VARIANT_TRUE.
  virtual HRESULT put_ClientCachingAllowed(VARIANT_BOOL allowed) = 0;

 protected:
  ~ICacheControlInfo() = default;
};
OLE_DECLARE_IID(ICacheControlInfo, "{095F6F1B-178F-49AE-9B05-DE919B2C7E59}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace plandra {
inline constexpr CLSID CLSID_CacheControlInfo = OLE_GUID("{7E2C75DE-7E34-4FAA-90ED-9800B8FB4AB6}");
}  // namespace plandra
