#pragma once
// The cache object's helper interface: the raster view of a layer's cache, the format test
// and the raster dataset flag. The map service's cache object implements it; the drawing
// engine asks for the raster view when it exports from a cache level.

#include <ole/oleauto.h>
#include <Carto/ServiceDescription.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IMapCookerXHelper : IUnknown {
  // A raster view of the layer's cache (E_PENDING while the cache is not connected).
  virtual HRESULT GetCacheRasterDataset(IMapLayerInfo* layer, IUnknown** first, IUnknown** second) = 0;
  virtual HRESULT IsPNGFormat(VARIANT_BOOL* png) = 0;
  virtual HRESULT SetRasterDatasetFlag(short flag) = 0;

 protected:
  ~IMapCookerXHelper() = default;
};
OLE_DECLARE_IID(IMapCookerXHelper, "{CE9EAEDB-4F09-46BB-A02C-EC31398C7FF1}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
