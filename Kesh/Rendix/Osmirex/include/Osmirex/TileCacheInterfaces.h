// Interfaces of the tile cache object and the tile description. Methods are listed in slot order; an interface
// without methods gets them with the class that implements it.
#pragma once

#include <cstdint>

#include <ole/oleauto.h>
#include <Carto/ServiceDescription.h>
#include <Plandra/MapCookerHelper.h>
#include <Formix/Geometry.h>
#include <Qzbase/ValueArrays.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Osmirex/SupertileInterfaces.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// What the map service reads and sets of a tile cache object. The scheme objects are the
// platform's (Plandra/CacheDescription.h), handed out as IUnknown.
struct IMapCooker : IUnknown {
  virtual HRESULT get_IsFixedScaleCache(VARIANT_BOOL* fixed) = 0;
  virtual HRESULT get_TileCacheInfo(IUnknown** info) = 0;
  virtual HRESULT get_TileImageInfo(IUnknown** info) = 0;
  virtual HRESULT put_CacheOnDemand(VARIANT_BOOL onDemand) = 0;
  virtual HRESULT get_CacheFolder(BSTR* folder) = 0;

 protected:
  ~IMapCooker() = default;
};
OLE_DECLARE_IID(IMapCooker, "{842BA25B-FE2F-41A4-8867-B521951A2B34}");

// The reserved methods are slots the tile cache object does not serve (E_NOTIMPL).
struct IMapCooker2 : IMapCooker {
  virtual HRESULT get_Format(BSTR* format) = 0;
  virtual HRESULT ClearAll() = 0;
  virtual HRESULT Reserved22() = 0;
  virtual HRESULT HasLayers(VARIANT_BOOL* hasLayers) = 0;
  virtual HRESULT Reserved25() = 0;
  virtual HRESULT Reserved33() = 0;
  // Writes the scheme of a cache being defined under `folder` (conf.xml, or root.json for
  // package version 2); an empty layer name registers the fused cache.
  virtual HRESULT WriteTilingScheme(IUnknown* tiling, IUnknown* image, BSTR folder, BSTR layerName) = 0;
  virtual HRESULT Reserved41() = 0;
  virtual HRESULT Reserved42() = 0;

 protected:
  ~IMapCooker2() = default;
};
OLE_DECLARE_IID(IMapCooker2, "{11F3E86E-9351-4226-A1E8-1A1338A9DCF2}");

struct IMapCooker3 : IUnknown {
  virtual HRESULT get_CacheStorageInfo(IUnknown** info) = 0;
  virtual HRESULT putref_CacheStorageInfo(IUnknown* info) = 0;
  // The storage code of the connected cache: 0 compact, 1 exploded, 2 compact version 2.
  virtual HRESULT get_StorageFormat(LONG* format) = 0;

 protected:
  ~IMapCooker3() = default;
};
OLE_DECLARE_IID(IMapCooker3, "{B77D1A50-AEF0-4150-ADD4-E5D1BC4177D4}");

struct IMapCooker4 : IUnknown {
  // Generation settings: the most tiles one run writes (0 no limit); compact bundles made
  // in a local staging folder and moved into the cache when done; the status GeoPackage
  // of a run (empty: no status records); the sharing log of a run.
  virtual HRESULT put_MaxTileCount(LONG count) = 0;
  virtual HRESULT put_LocalStaging(VARIANT_BOOL on) = 0;
  virtual HRESULT put_StatusWorkspacePath(BSTR path) = 0;
  virtual HRESULT put_SharingLog(VARIANT_BOOL on) = 0;
  // Tiles and bytes written by the last run.
  virtual HRESULT GetWrittenCounts(LONG* tiles, double* bytes) = 0;

 protected:
  ~IMapCooker4() = default;
};
OLE_DECLARE_IID(IMapCooker4, "{C190145B-AA30-419A-A535-99C565605B8F}");

struct IMapCookerImpl : IUnknown {
  // Tile data with its two extra outputs (all one bits and 0); not served (E_NOTIMPL).
  virtual HRESULT GetTileData(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile, LONG* extra,
                              uint64_t* first, LONG* second) = 0;
  virtual HRESULT put_IsUsingCloudStorage(VARIANT_BOOL on) = 0;
  virtual HRESULT put_CloudStorage(IUnknown* store) = 0;
  virtual HRESULT put_PathSeparator(BSTR separator) = 0;
  virtual HRESULT InstallInServerURLAndMessageConnection(BSTR url, IUnknown* connection) = 0;
  virtual HRESULT put_IsUsingWebTileServer(VARIANT_BOOL on) = 0;
  virtual HRESULT put_WebTileServerBundleURL(BSTR url) = 0;
  virtual HRESULT put_WebTileServerTileURL(BSTR url) = 0;

 protected:
  ~IMapCookerImpl() = default;
};
OLE_DECLARE_IID(IMapCookerImpl, "{F3B157C7-3053-432C-B815-275A97CFAFD0}");

struct IMapCookerX : IUnknown {
  virtual HRESULT Connect(BSTR cachePath, BSTR mapName, IMapServer* service) = 0;
  virtual HRESULT AddLayer(BSTR layerCacheName, IMapLayerInfo* layer) = 0;
  virtual HRESULT DeleteAllTiles(IMapLayerInfo* layer, IGeometry* area) = 0;
  virtual HRESULT HasLayerCache(IMapLayerInfo* layer, VARIANT_BOOL* hasCache) = 0;
  virtual HRESULT CreateCache(IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IUnknown* cancelTracker) = 0;
  virtual HRESULT GetTile(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile) = 0;
  virtual HRESULT PutTileFile(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile) = 0;
  virtual HRESULT GetLayerCacheName(IMapLayerInfo* layer, BSTR* name) = 0;
  virtual HRESULT GenerateWithLocalStaging(IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IGeometry* area, ILongArray* levels, LONG updateMode, IUnknown* cancelTracker) = 0;
  virtual HRESULT GenerateWithSupertileSize(IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IGeometry* area, ILongArray* levels, LONG updateMode, IUnknown* cancelTracker) = 0;

 protected:
  ~IMapCookerX() = default;
};
OLE_DECLARE_IID(IMapCookerX, "{93A7653B-C09A-4981-8C31-87452E2897C5}");

// The reader side of the tile cache object, served in-process only: QueryInterface does not
// answer it. ReadTile is GetTile; the extended forms first set their extra outputs (all one
// bits and 0, then -1).
struct ITileReader : IUnknown {
  virtual HRESULT ReadTile(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile) = 0;
  virtual HRESULT get_Format(BSTR* format) = 0;
  virtual HRESULT ReadTileEx(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile, uint64_t* first,
                             LONG* second) = 0;
  virtual HRESULT ReadTileEx2(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile, LONG* extra,
                              uint64_t* first, LONG* second) = 0;

 protected:
  ~ITileReader() = default;
};
OLE_DECLARE_IID(ITileReader, "{039DA542-7B51-4DF1-BBDD-51128DE0FE98}");

// IMapCookerXHelper is the platform's (Plandra/MapCookerHelper.h).

struct ITileCacheStats : IUnknown {
  virtual HRESULT GetTileRange(LONG level, IGeometry* area, LONG* firstColumn, LONG* firstRow, LONG* lastColumn, LONG* lastRow) = 0;
  virtual HRESULT MeasureTileSize(LONG level, LONG row, LONG column, IUnknown* cancelTracker, LONG* count, ILongArray* sizes) = 0;

 protected:
  ~ITileCacheStats() = default;
};
OLE_DECLARE_IID(ITileCacheStats, "{D420789A-9089-4EF6-A2AE-FD59EFA7A5F3}");

struct IMapCookerXImpl : IUnknown {
  virtual HRESULT ConnectImpl(BSTR cachePath, BSTR mapName, IMapServer* service) = 0;
  virtual HRESULT GenerateImpl(IMapServer* service, BSTR mapName, IGeometry* area, ILongArray* levels, LONG updateMode, IUnknown* cancelTracker) = 0;

 protected:
  ~IMapCookerXImpl() = default;
};
OLE_DECLARE_IID(IMapCookerXImpl, "{1BE005E9-D4CC-4AD2-A379-DA80BD0754FA}");

// ITileDescription and ITileDescription2 are declared in <Osmirex/SupertileInterfaces.h>.

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
