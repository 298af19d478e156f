// The tiled map server interfaces: tile cache information and tiles.
#pragma once

#include <ole/oleauto.h>


#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A COM interface whose method order fixes the vtable slots: inserting or reordering a method
// would make existing callers reach the wrong one.
struct ITiledMapServer : IUnknown {
  virtual HRESULT IsFixedScaleMap(BSTR mapName, VARIANT_BOOL* fixed) = 0;
  virtual HRESULT HasSingleFusedMapCache(BSTR mapName, VARIANT_BOOL* fused) = 0;
  virtual HRESULT GetTileCacheInfo(BSTR mapName, IUnknown** info) = 0;
  virtual HRESULT GetMapTileDefault(BSTR mapName, LONG level, LONG row, LONG column, SAFEARRAY** tile) = 0;
  virtual HRESULT HasLayerCache(BSTR mapName, LONG layerId, VARIANT_BOOL* hasCache) = 0;
  virtual HRESULT GetLayerTile(BSTR mapName, LONG layerId, LONG level, LONG row, LONG column, SAFEARRAY** tile) = 0;
  virtual HRESULT GetVirtualCacheDirectory(BSTR mapName, LONG layerId, BSTR* url) = 0;
  virtual HRESULT GetCacheName(BSTR mapName, LONG layerId, BSTR* name) = 0;

 protected:
  // Protected and non-virtual: objects end through Release rather than delete, and a virtual
  // destructor would take up vtable slots.
  ~ITiledMapServer() = default;
};
OLE_DECLARE_IID(ITiledMapServer, "{1627CE7E-954F-4013-9969-E726F8084C25}");

// Its methods follow the eight of ITiledMapServer in the vtable, so a pointer to it also serves
// wherever the base interface is expected.
struct ITiledMapServer2 : ITiledMapServer {
  virtual HRESULT GetMapTileInFormat(BSTR mapName, LONG level, LONG row, LONG column, LONG formatCode, SAFEARRAY** tile) = 0;
  virtual HRESULT GetMapTile(BSTR mapName, LONG layerId, LONG level, LONG row, LONG column, LONG formatCode, SAFEARRAY** tile) = 0;
  virtual HRESULT GetTileImageInfo(BSTR mapName, IUnknown** info) = 0;
  virtual HRESULT GetCacheDescriptionInfo(BSTR mapName, IUnknown** info) = 0;
  virtual HRESULT GetCacheControlInfo(BSTR mapName, IUnknown** info) = 0;

 protected:
  ~ITiledMapServer2() = default;
};
OLE_DECLARE_IID(ITiledMapServer2, "{B5339959-B276-4485-AC86-15F3A9A40395}");

// Derives from IUnknown directly, so a pointer to ITiledMapServer or ITiledMapServer2 does not
// convert to it; a caller has to use QueryInterface.
struct ITiledMapServer3 : IUnknown {
  virtual HRESULT GetCacheStorageInfo(BSTR mapName, IUnknown** info) = 0;

 protected:
  ~ITiledMapServer3() = default;
};
OLE_DECLARE_IID(ITiledMapServer3, "{6C3D86D9-E02D-403F-94C2-427C5CF78C19}");

// GetTileImageInfo hands out the tile storage's ITileImageInfo (Plandra/CacheDescription.h).


#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
