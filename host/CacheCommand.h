// ovra-host cache define: writes the tiling scheme of a service's map into its cache folder.
#pragma once

#include <string>
#include <vector>

struct CacheDefineOptions {
  std::string configurationPath;
  std::string schemePath;  // a tiling scheme in the root.json form (samples/countries-cache-scheme.json)
};

// Exit code 0 when conf.xml was written under <CacheDir>/<service>/<map>.
int RunCacheDefine(void* module, const CacheDefineOptions& options);

// ovra-host cache generate: fills the cache of a service's map with tiles.
struct CacheGenerateOptions {
  std::string configurationPath;
  std::vector<long> levels;      // level indexes; empty for every level
  std::vector<double> area;      // xmin, ymin, xmax, ymax in the cache's coordinates; empty for the full extent
  long mode = 1;                 // 0 recreate all tiles, 1 recreate missing tiles, 2 delete tiles
  bool staging = false;          // compact bundles made in the local staging folder
  long tileLimit = 0;            // the most tiles one run writes; 0 no limit
  std::string statusPath;        // the status GeoPackage, or empty
};

// "0-3", "0,2,5" or a mix of both ("0-2,5"); false with a message for anything else.
bool ReadLevelList(const std::string& text, std::vector<long>* levels, std::string* error);
// "xmin,ymin,xmax,ymax" of finite numbers with xmin < xmax and ymin < ymax.
bool ReadArea(const std::string& text, std::vector<double>* area, std::string* error);

// Exit code 0 when the run completed, 130 when Ctrl-C stopped it (a later run resumes),
// 3 when it stopped early otherwise (the tile limit), 2 when --levels names a level the
// cache's tiling scheme lacks (nothing is generated), 1 on failure.
int RunCacheGenerate(void* module, const CacheGenerateOptions& options);
