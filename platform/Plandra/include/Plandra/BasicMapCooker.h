// The storage side of a map tile cache object: the tiling scheme objects and what is
// derived from them, the cache folder and its layer caches, tile file names, the
// supertile lock and the cache's files. The tile cache object of the map service derives
// from it and adds the orchestration (connection, reads, generation).
#pragma once

#include <string>
#include <vector>

#include <ole/comptr.h>
#include <ole/oleauto.h>

#include <Formix/Geometry.h>

#include "Plandra/FileLock.h"
#include "Plandra/SharingLogger.h"
#include "Plandra/TilesTable.h"
#include "Plandra/TilingScheme.h"

struct IMapLayerInfo;
struct IPropertySet;
struct IMapServerInfo;
// Declared in Plandra/CacheDescription.h; only pointers to them are held here, so the
// header stays usable beside the map service's own tile image interface.
struct ITileCacheInfo;
struct ITileImageInfo;
struct ICacheStorageInfo;

namespace plandra {

// The base's storage codes, the same as those of ICacheStorageInfo.
enum BaseStorage : LONG { kCompactBundles = 0, kExplodedFiles = 1, kCompactInline = 2 };

class BasicMapCooker {
 public:
  BasicMapCooker();
  virtual ~BasicMapCooker();
  BasicMapCooker(const BasicMapCooker&) = delete;
  BasicMapCooker& operator=(const BasicMapCooker&) = delete;

  // Reads "conf.xml" into new scheme objects held by the base (nothing changes on
  // failure; error info names the fault).
  HRESULT ReadInfo(const std::wstring& path);
  // Writes "conf.xml" of the given objects (the base's own for a null image or storage info).
  HRESULT WriteInfo(const std::wstring& path, ITileCacheInfo* tiling, ITileImageInfo* image, ICacheStorageInfo* storage);
  // Derives the plain state (tile sizes, levels, format, storage) from the scheme objects;
  // E_INVALIDARG when they do not form a valid scheme (the state is then unchanged).
  HRESULT UpdateInfo();
  // Keeps the full extent in the scheme's spatial reference; S_FALSE without an extent.
  HRESULT AdjustExtent();
  // Makes path/name (name may be empty) and answers the folder; E_INVALIDARG when the path
  // names a file, E_FAIL when it cannot be made.
  HRESULT CreateMapCacheDirectory(const std::wstring& path, const std::wstring& name, std::wstring* folder);

  // The sharing log of a cache job: set from the held properties, else the server
  // environment's: "SharingLog" (true or "true") turns it on, "SharingIdentifier" names
  // the job. Without either property the log keeps its state.
  HRESULT InitializeLoggingForSharing();
  void SetSharingProperties(IPropertySet* properties);
  bool SharingLogOn() const { return sharingLog_; }

  // Readies the base for generating the cache of the map (null layer) or of a layer: the
  // scheme must be connected (E_FAIL otherwise). A layer without a cache gets one in the
  // folder named after it (blanks as "_"; E_INVALIDARG for a name that is no folder name),
  // the map its fused cache; the folder is made and becomes the current layer folder.
  HRESULT Prepare(IMapServerInfo* info, IMapLayerInfo* layer);
  // Moves a finished bundle (both files) of the staging folder `workFolder` to the same
  // place below the current layer folder, replacing what is there (the caller holds that
  // bundle's update lock). With `cloud` the staged files are left for the store's upload
  // and only copied. E_INVALIDARG for a bundle outside the staging folder.
  HRESULT MoveBundleFromLocalStagingToActiveCachePath(const std::wstring& bundlePath, const std::wstring& workFolder, bool cloud);

  // Layer caches: an empty name with a null layer is the fused cache ("_alllayers").
  HRESULT AddLayer(const std::wstring& name, IMapLayerInfo* layer);
  // The layer's cache folder, empty when the layer has no cache.
  std::wstring FindLayerCacheName(IMapLayerInfo* layer) const;
  // The same into `folder`, reusing its room; false (and `folder` untouched) for none.
  bool FindLayerCacheName(IMapLayerInfo* layer, std::wstring* folder) const;
  bool HasLayerEntries() const { return !layers_.empty(); }
  // A cache with a tiling scheme of at least one level.
  bool IsFixedScaleCache() const { return levelCount_ > 0 && tileCacheInfo_; }

  // Removes every layer cache folder of the cache (links are removed, never followed).
  HRESULT ClearAll();
  // Removes the tiles of `layerFolder` that lie in the envelope at the given level indexes;
  // bundles are changed under their update lock. Never leaves the cache folder.
  HRESULT DeleteTiles(const std::wstring& layerFolder, IEnvelope* area, const std::vector<LONG>& levelIndexes);

  // Exploded tile file of the current layer cache: level folder/R%08x/C%08x.<ext>.
  std::wstring GetTileFile(LONG levelIndex, LONG row, LONG column) const;
  std::wstring LevelFolder(const std::wstring& layerFolder, LONG levelIndex) const;
  // The supertile lock of (first column, first row) at a level of the current layer cache.
  bool AcquireSupertileLock(LONG firstColumn, LONG firstRow, LONG levelIndex, bool wait);
  void ReleaseSupertileLock() { supertileLock_.Release(); }
  // Releases the bundle update lock of `table` and hands `hr` back.
  HRESULT RemoveTileLock(CacheUtils::TilesTable* table, HRESULT hr);
  void ResetStream() { tileStream_.clear(); }

  // VRT text over the tiles of one level of `layerFolder`, covering the full extent's tile
  // range; tiles that are missing, damaged or not decodable with the format's bands (JPEG 3,
  // else 4) read as empty. S_FALSE when the level holds no tile; E_FAIL without a
  // connected scheme or for a level too large to list.
  HRESULT BuildLevelVrt(const std::wstring& layerFolder, LONG levelIndex, std::string* vrt,
                        double extent[4] = nullptr) const;
  // The raster view of the layer's cache: the finest level that holds tiles, as a
  // CacheRasterDataset held in rasterDataset_ (rasterSecond_ stays null). S_FALSE when
  // the layer has no cache or no level holds tiles.
  HRESULT CreateCacheRasterDataset(IMapLayerInfo* layer, bool flag);
  ComPtr<IUnknown> rasterDataset_;
  ComPtr<IUnknown> rasterSecond_;

  // Tiling scheme objects as held.
  ComPtr<ITileCacheInfo> tileCacheInfo_;
  ComPtr<ITileImageInfo> tileImageInfo_;
  ComPtr<ICacheStorageInfo> cacheStorageInfo_;
  ComPtr<IEnvelope> fullExtent_;
  ComPtr<ISpatialReference> spatialReference_;

 protected:
  struct LayerCache {
    std::wstring name;
    ComPtr<IUnknown> layer;  // identity of the layer info; null for the fused cache
  };

  std::wstring cacheFolder_;
  std::wstring currentLayerFolder_;
  double originX_ = 0, originY_ = 0;
  std::vector<double> resolutions_;
  std::vector<LONG> levelNumbers_;
  LONG tileWidth_ = 0, tileHeight_ = 0;
  LONG supertileWidth_ = 0, supertileHeight_ = 0;
  short doubleSize_ = 0;
  LONG levelCount_ = 0;
  LONG dpi_ = 96;
  LONG storage_ = kCompactBundles;
  LONG packetSize_ = 128;
  short quality_ = 75;
  std::wstring format_;
  bool mixed_ = false;
  unsigned char cacheOnDemand_ = 0;
  LONG tilePackageVersion_ = 1;
  std::vector<LayerCache> layers_;
  std::string tileStream_;
  ComPtr<IPropertySet> sharingProperties_;
  bool sharingLog_ = false;
  std::wstring sharingIdentifier_;
  CSharingLogger sharingLogger_;
  // The server's own copy of a remote cache's configuration (empty outside a server).
  std::wstring localCacheDirectory_;
  FileLock supertileLock_;
};

namespace CacheUtils {
// Scheme values of the objects (the spatial reference written as WKT and its code).
HRESULT SchemeFromObjects(ITileCacheInfo* tiling, ITileImageInfo* image, ICacheStorageInfo* storage, TilingScheme* scheme);
// New objects of a scheme; E_INVALIDARG when its spatial reference cannot be made.
HRESULT SchemeToObjects(const TilingScheme& scheme, ITileCacheInfo** tiling, ITileImageInfo** image,
                        ICacheStorageInfo** storage, std::wstring* why);
// Reads root.json into new objects; E_INVALIDARG with error info on a bad file.
HRESULT ReadCacheConfigurationFromJSON(const std::wstring& path, ITileCacheInfo** tiling, ITileImageInfo** image,
                                       ICacheStorageInfo** storage);
}  // namespace CacheUtils

}  // namespace plandra
