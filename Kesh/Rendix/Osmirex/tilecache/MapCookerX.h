// The tile cache generator and tile reader. Not built yet: it answers its interfaces, whose methods
// return E_NOTIMPL.
#pragma once

#include <Osmirex/ClassIds.h>

#include "frame/ClassShell.h"
#include "tilecache/TileCacheInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class MapCookerX final : public ClassShell<&CLSID_MapCookerX, IMapCooker2, IMapCooker3, IMapCooker4, IMapCookerX, IMapCookerImpl, IMapCookerXHelper, ITileCacheStats, IMapServerErrors, IMapCookerXImpl> {
 public:
  explicit MapCookerX(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"MapCookerX"; }
  HRESULT InternalQueryInterface(REFIID iid, void** out) override;
  // IMapCooker2
  // IMapCooker3
  // IMapCooker4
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
  // IMapCookerXHelper
  // ITileCacheStats
  // IMapServerErrors
  HRESULT GetErrors(IArray** errors) override;
  // IMapCookerXImpl
  HRESULT ConnectImpl(BSTR cachePath, BSTR mapName, IMapServer* service) override;
  HRESULT GenerateImpl(IMapServer* service, BSTR mapName, IGeometry* area, ILongArray* levels, LONG updateMode, IUnknown* cancelTracker) override;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
