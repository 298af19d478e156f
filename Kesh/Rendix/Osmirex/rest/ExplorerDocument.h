// The explorer document of the service root ("nmf"), which shows the service as a cached
// server layer in a 3D globe client.
#pragma once

#include <string>

#include <ole/oleauto.h>

namespace ovra {

// The cache name of the explorer document: "OVRA_ServerLyrLocalGlobeCache_", the services
// URL, the map name and the service name joined by '_', with '.', ':', ' ' and '/' as '_'.
std::wstring ExplorerCacheName(const wchar_t* servicesURL, const wchar_t* mapName, const wchar_t* serviceName);

// Writes the explorer document to `path` as UTF-8 XML, every text escaped by the XML
// library. E_FAIL when the file cannot be written.
HRESULT WriteExplorerDocument(const wchar_t* path, const wchar_t* serviceName, const wchar_t* servicesURL,
                              const wchar_t* mapName);

}  // namespace ovra
