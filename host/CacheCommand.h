// ovra-host cache define: writes the tiling scheme of a service's map into its cache folder.
#pragma once

#include <string>

struct CacheDefineOptions {
  std::string configurationPath;
  std::string schemePath;  // a tiling scheme in the root.json form (samples/countries-cache-scheme.json)
};

// Exit code 0 when conf.xml was written under <CacheDir>/<service>/<map>.
int RunCacheDefine(void* module, const CacheDefineOptions& options);
