// The tile cache object of a map: connects to one cache (a cache folder, a cloud store or a
// web tile server), answers its scheme, layer caches, tile ranges and errors, and measures
// a tile's encoded size. The storage itself is the platform's BasicMapCooker.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <Osmirex/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Plandra/BasicMapCooker.h>
#include <Plandra/BundleReaderCache.h>
#include <Qzbase/BString.h>
#include <Qzbase/ServerLogger.h>

#include "frame/ClassShell.h"
#include "tilecache/TileCacheInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class MapCookerX final : public ClassShell<&CLSID_MapCookerX, IMapCooker2, IMapCooker3, IMapCooker4, IMapCookerX, IMapCookerImpl, IMapCookerXHelper, ITileCacheStats, IMapServerErrors, IMapCookerXImpl>,
                         public ITileReader,
                         public plandra::BasicMapCooker {
 public:
  OVRA_DELEGATING_UNKNOWN()
  explicit MapCookerX(IUnknown* outer);
  ~MapCookerX() override;
  const wchar_t* GetClassName() const override { return L"MapCookerX"; }
  HRESULT InternalQueryInterface(REFIID iid, void** out) override;
  // IMapCooker
  HRESULT get_IsFixedScaleCache(VARIANT_BOOL* fixed) override;
  HRESULT get_TileCacheInfo(IUnknown** info) override;
  HRESULT get_TileImageInfo(IUnknown** info) override;
  HRESULT put_CacheOnDemand(VARIANT_BOOL onDemand) override;
  HRESULT get_CacheFolder(BSTR* folder) override;
  // IMapCooker2
  HRESULT get_Format(BSTR* format) override;
  HRESULT HasLayers(VARIANT_BOOL* hasLayers) override;
  HRESULT ClearAll() override;
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT Reserved25() override { return E_NOTIMPL; }
  HRESULT Reserved33() override { return E_NOTIMPL; }
  HRESULT Reserved41() override { return E_NOTIMPL; }
  HRESULT Reserved42() override { return E_NOTIMPL; }
  HRESULT WriteTilingScheme(IUnknown* tiling, IUnknown* image, BSTR folder, BSTR layerName) override;
  // IMapCooker3
  HRESULT get_CacheStorageInfo(IUnknown** info) override;
  HRESULT putref_CacheStorageInfo(IUnknown* info) override;
  HRESULT get_StorageFormat(LONG* format) override;
  // IMapCookerX
  HRESULT Connect(BSTR cachePath, BSTR mapName, IMapServer* service) override;
  HRESULT AddLayer(BSTR layerCacheName, IMapLayerInfo* layer) override;
  HRESULT DeleteAllTiles(IMapLayerInfo* layer, IGeometry* area) override;
  HRESULT HasLayerCache(IMapLayerInfo* layer, VARIANT_BOOL* hasCache) override;
  HRESULT CreateCache(IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IUnknown* cancelTracker) override;
  HRESULT GetTile(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile) override;
  HRESULT PutTileFile(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile) override;
  HRESULT GetLayerCacheName(IMapLayerInfo* layer, BSTR* name) override;
  HRESULT GenerateWithLocalStaging(IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IGeometry* area, ILongArray* levels, LONG updateMode, IUnknown* cancelTracker) override;
  HRESULT GenerateWithSupertileSize(IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IGeometry* area, ILongArray* levels, LONG updateMode, IUnknown* cancelTracker) override;
  // IMapCookerImpl
  HRESULT GetTileData(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile, LONG* extra,
                      uint64_t* first, LONG* second) override;
  HRESULT put_IsUsingCloudStorage(VARIANT_BOOL on) override;
  HRESULT put_CloudStorage(IUnknown* store) override;
  HRESULT put_PathSeparator(BSTR separator) override;
  HRESULT InstallInServerURLAndMessageConnection(BSTR url, IUnknown* connection) override;
  HRESULT put_IsUsingWebTileServer(VARIANT_BOOL on) override;
  HRESULT put_WebTileServerBundleURL(BSTR url) override;
  HRESULT put_WebTileServerTileURL(BSTR url) override;
  // The layout of a cache's scheme files: 2 writes root.json.
  void SetTilePackageVersion(LONG version) { tilePackageVersion_ = version; }
  // IMapCookerXHelper
  HRESULT GetCacheRasterDataset(IMapLayerInfo* layer, IUnknown** first, IUnknown** second) override;
  HRESULT IsPNGFormat(VARIANT_BOOL* png) override;
  HRESULT SetRasterDatasetFlag(short flag) override;
  // ITileCacheStats
  HRESULT GetTileRange(LONG level, IGeometry* area, LONG* firstColumn, LONG* firstRow, LONG* lastColumn, LONG* lastRow) override;
  HRESULT MeasureTileSize(LONG level, LONG row, LONG column, IUnknown* cancelTracker, LONG* count, ILongArray* sizes) override;
  // IMapServerErrors
  HRESULT GetErrors(IArray** errors) override;
  // IMapCookerXImpl
  HRESULT ConnectImpl(BSTR cachePath, BSTR mapName, IMapServer* service) override;
  HRESULT GenerateImpl(IMapServer* service, BSTR mapName, IGeometry* area, ILongArray* levels, LONG updateMode, IUnknown* cancelTracker) override;

  // ITileReader
  HRESULT ReadTile(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile) override;
  HRESULT ReadTileEx(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile, uint64_t* first,
                     LONG* second) override;
  HRESULT ReadTileEx2(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile, LONG* extra, uint64_t* first,
                      LONG* second) override;
  // True when (level, row, column) names a tile inside the full extent of a connected level.
  bool TileInsideCache(LONG level, LONG row, LONG column) const;

  // Grid arithmetic shared by reads and generation.
  LONG SupertileColumns() const;
  LONG SupertileRows() const;
  HRESULT GetSupertileEnvelope(LONG level, LONG firstColumn, LONG firstRow, IEnvelope* envelope) const;
  // Fills a tile description for a supertile export of this cache.
  HRESULT FillTileDescription(ITileDescription2* description, LONG columns, LONG rows, bool qualityForMixed) const;
  // Records one tile error of a run (kinds 0 writing, 1 moving a bundle, 2 cooking a bundle).
  void RecordTileError(LONG level, LONG row, LONG column, int kind);
  void SetSupertileSize(LONG width, LONG height) { supertileWidth_ = width, supertileHeight_ = height; }
  void SetDoubleSize(short flag) { doubleSize_ = flag; }

  // ---- generation (MapCookerXGenerate.cpp) and the supertile drawer ----
  friend class SupertileDrawing;
  // IMapCooker4: generation settings of the base.
  HRESULT put_MaxTileCount(LONG count) override;
  HRESULT put_LocalStaging(VARIANT_BOOL on) override;
  HRESULT put_StatusWorkspacePath(BSTR path) override;
  HRESULT put_SharingLog(VARIANT_BOOL on) override;
  HRESULT GetWrittenCounts(LONG* tiles, double* bytes) override;
  // Sets level, row and column of every record of the run's error array.
  void StampTileErrors(LONG level, LONG row, LONG column);
  // Logs text 5511 for the map (level 1, code 10003).
  HRESULT LogDrawFailure(const std::wstring& mapName) const;
  // A drawing's own errors take the place of the run's.
  void ReplaceTileErrors(IArray* errors) { tileErrors_ = ComPtr<IArray>(errors); }
  // One run over the level indexes selected by the table (an entry equal to its index).
  HRESULT Generate(IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IGeometry* area, const std::vector<LONG>& levelTable,
                   IUnknown* cancelTracker);
  // A supertile size in pixels from the server's settings: taken (both sides) only when it
  // is a multiple of the tile size whose tile count divides the packet size.
  bool TakeSupertileSize(LONG pixels);
  struct ResumePosition {
    LONG level = -1, row = 0, column = 0;
  };
  const ResumePosition& Resume() const { return resume_; }
  LONG SupertileWidth() const { return supertileWidth_; }

 private:
  HRESULT ReadExplodedTile(LONG level, LONG row, LONG column);
  HRESULT ReadBundledTile(LONG level, LONG row, LONG column);
  // The bundled tile read into room the caller gives (see TilesTable::QueryTile).
  HRESULT ReadBundledTile(LONG level, LONG row, LONG column, const std::function<char*(uint32_t)>& room);
  HRESULT ReadBundledTileArray(LONG level, LONG row, LONG column, SAFEARRAY** tile);
  // The level folder of the current layer, built once per layer and level.
  const std::wstring& KeptLevelFolder(LONG level);
  HRESULT HandOutTile(SAFEARRAY** tile) const;
  // A tile of a cloud store's or web tile server's cache, through the message connection.
  HRESULT ReadRemoteTile(LONG level, LONG row, LONG column, SAFEARRAY** tile);
  // Draws and stores the supertile of a missing tile (MapCookerXOnDemand.cpp). S_OK when
  // drawn or found drawn by another holder of its locks; S_FALSE when the locks stayed
  // taken for the whole wait (the caller reads again); a failure otherwise.
  HRESULT GenerateSupertileOnDemand(IMapServer* service, IMapLayerInfo* layer, LONG level, LONG row, LONG column);
  // The tile read again from its bundle or file, S_FALSE when it is still missing.
  HRESULT ReadLocalTile(LONG level, LONG row, LONG column);

 public:
  // Seconds an on-demand read waits for the locks of a supertile another request draws
  // (the server environment's "cachingOnDemandWaitSeconds", else 30).
  void SetOnDemandWaitSeconds(int seconds) { onDemandWaitSeconds_ = seconds; }
  static int OnDemandWaitSecondsSetting();

 private:
  int onDemandWaitSeconds_ = -1;  // -1: the setting
  HRESULT ConnectLocal(const std::wstring& path, std::wstring name, IMapServer* service);
  HRESULT EnsureExtentFile(IMapServer* service, const std::wstring& mapName);
  // The map's full extent as a dataset extent; S_FALSE when the map has none.
  HRESULT ServiceDatasetExtent(IMapServer* service, const std::wstring& mapName, plandra::CacheExtent* extent);
  // Logs text 7120 with the current error's description (the error stays current).
  void LogConnectError() const;
  HRESULT FindLayerInfoByName(const std::wstring& folder, const std::wstring& mapName, IMapServer* service, IMapLayerInfo** layer);
  HRESULT ReconcileSpatialReferences();
  void ResetConnection();
  void LogConnectFailure(const std::wstring& text) const;

  BString cacheName_{L""};
  ServerLogger logger_{L"MapCookerX"};
  ComPtr<IArray> tileErrors_;
  // Writes the area of the bundle log.
  ComPtr<IJSONConverterGeometry> geometryConverter_;
  short rasterDatasetFlag_ = 0;
  // The map server given to Connect, held without a reference: the service owns its
  // cookers (a reference would make a cycle that keeps both alive), and other callers
  // keep the service they pass while they use the cooker.
  IMapServer* service_ = nullptr;
  bool usingCloudStorage_ = false;
  VARIANT_BOOL usingWebTileServer_ = VARIANT_FALSE;
  ComPtr<IUnknown> cloudStorage_;
  BString pathSeparator_{L"/"};
  BString inServerURL_{L""};
  ComPtr<IUnknown> messageConnection_;
  BString webTileServerBundleURL_{L""};
  BString webTileServerTileURL_{L""};
  plandra::CacheExtent datasetExtent_;
  bool hasDatasetExtent_ = false;
  // Generation run state.
  HRESULT GenerateEntry(bool withStaging, IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IGeometry* area,
                        ILongArray* levels, LONG updateMode, IUnknown* cancelTracker);
  HRESULT SecondPass(IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IGeometry* area, const std::vector<LONG>& table,
                     IUnknown* cancelTracker);
  ResumePosition resume_;
  int64_t tilesWritten_ = 0, bytesWritten_ = 0;
  LONG maxTileCount_ = 0;
  bool localStaging_ = false;
  std::wstring stagingFolder_;
  std::wstring statusWorkspacePath_;
  // Bundles kept open between tile reads.
  plandra::CacheUtils::BundleReaderCache bundleReaders_;
  std::wstring keptLayerFolder_;
  std::vector<std::pair<LONG, std::wstring>> keptLevelFolders_;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
