// Caches kept in registered data stores: a data-store item's registration path, and the
// cloud store that path names. A "cloudStore" item keeps its objects in a local folder.
#pragma once

#include <string>

#include <ole/oleauto.h>

#include "Plandra/CloudStorage.h"

struct IDataStoreItem;

namespace plandra::CacheUtils {

// "/cloudStores/<id>" for a "cloudStore" item; E_INVALIDARG and a message in `why` for an
// item of another type or without an id.
HRESULT GetCacheRegistrationPath(IDataStoreItem* item, std::wstring* path, std::wstring* why);

// The cloud store a registration path names, looked up through the local admin connection:
// its path separator and a store over the item's folder. Fails with a message in `why` for
// a text that names no store, an unknown id, an item of another type, or a folder that is
// missing, relative or not a folder.
HRESULT GetCloudStore(const std::wstring& text, bool dynamicMapsOnly, BSTR* separator, ICloudStorage** store,
                      std::wstring* why);


// The in-server tile road of a service kept in a cloud store: its URL (the store item's
// in-server URL, empty when the item gives none: tile reads then fail) and a new message
// connection that asks it. `name` and `type` name the service (folder/service, MapServer).
// E_INVALIDARG for an empty name or type.
HRESULT GetInServerInfo(const std::wstring& name, const std::wstring& type, const std::wstring& storeURL, BSTR* url,
                        IUnknown** connection);

// Points a store's end point at this host (same scheme, port and path): a store reached
// through a host name that only resolves inside a cluster is then reached through the
// machine the process runs on. S_FALSE for a store without an end point (a folder store);
// E_INVALIDARG, with a message, for an end point that is no http:// or https:// URL.
HRESULT ModifyEndPointUsingCurrentHost(ICloudStorage* store, std::wstring* why);

}  // namespace plandra::CacheUtils
