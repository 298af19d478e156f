// A tile cache's tiling scheme as plain values, and its files: "conf.xml" (checked
// against the schema of TilingSchemeSchema.cpp), "root.json" (package version 2) and the
// dataset extent "conf.cdi". Readers take outside files: regular files only, a size cap,
// no network and no entity expansion; a failed read leaves the out scheme untouched.
#pragma once

#include <string>
#include <vector>

#include <ole/oleauto.h>

namespace plandra {

struct CacheLevel {
  LONG levelId = 0;
  double scale = 0.0;
  double resolution = 0.0;
};

// Storage codes are those of ICacheStorageInfo: 0 compact, 1 exploded, 2 compact version 2.
struct TilingScheme {
  std::wstring wkt;  // spatial reference text; empty with wkid 0 for none
  LONG wkid = 0;
  double originX = 0.0, originY = 0.0;
  LONG tileCols = 256, tileRows = 256;
  LONG dpi = 96;
  std::vector<CacheLevel> levels;
  std::wstring format = L"PNG";
  LONG quality = 75;
  LONG storageFormat = 0;
  LONG packetSize = 128;
};

struct CacheExtent {
  double xmin = 0.0, ymin = 0.0, xmax = 0.0, ymax = 0.0;
  std::wstring wkt;
  LONG wkid = 0;
};

// Largest configuration file read.
inline constexpr size_t kMaxCacheConfigBytes = 4u << 20;

// S_OK, or E_INVALIDARG with `why` naming the first fault: no levels, tile sizes or dpi
// below 1, resolutions not positive and decreasing, an unknown format or storage code, a
// packet size below 1 for bundles.
HRESULT ValidateTilingScheme(const TilingScheme& scheme, std::wstring* why);
// The format texts of a cache: "PNG", "PNG8", "PNG24", "PNG32", "JPEG", "MIXED".
bool IsCacheFormat(const std::wstring& format);

HRESULT WriteConfXML(const std::wstring& path, const TilingScheme& scheme, std::wstring* why);
HRESULT ReadConfXML(const std::wstring& path, TilingScheme* scheme, std::wstring* why);
// The schema every conf.xml written here satisfies, and against which one is read.
const char* ConfXMLSchemaText();

HRESULT WriteRootJSON(const std::wstring& path, const TilingScheme& scheme, std::wstring* why);
HRESULT ReadRootJSON(const std::wstring& path, TilingScheme* scheme, std::wstring* why);
// The root.json text of a scheme (package version 2).
std::string RootJSONText(const TilingScheme& scheme);

HRESULT WriteExtentXML(const std::wstring& path, const CacheExtent& extent, bool createNew, std::wstring* why);
HRESULT ReadExtentXML(const std::wstring& path, CacheExtent* extent, std::wstring* why);

// Reads a whole regular file of at most `cap` bytes.
HRESULT ReadSmallFile(const std::wstring& path, size_t cap, std::string* bytes, std::wstring* why);
// Writes through a neighbour file renamed into place, so no reader sees half a file.
HRESULT WriteFileAtomically(const std::wstring& path, const std::string& bytes, std::wstring* why);

}  // namespace plandra
