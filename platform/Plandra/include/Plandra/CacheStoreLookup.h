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

}  // namespace plandra::CacheUtils
