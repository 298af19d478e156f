/*
 * Builds a cache description object from a tile cache object by copying its tiling scheme, image
 * info, cache type and storage info across. The tiling and image info are required, while storage
 * info is added only where both sides have the interface for it.
 */
#include "service/LayerCacheDescription.h"

#include <Carto/ServiceDescription.h>
#include <Osmirex/TileCacheInterfaces.h>
#include <Plandra/CacheDescription.h>
#include <Qzbase/ClassRegistry.h>

namespace ovra {

HRESULT BuildLayerCacheDescription(IUnknown* cookerObject, IMapServerInfo*, IUnknown*, ComPtr<IUnknown>* out) {
  if (!cookerObject || !out) return E_POINTER;
  ComPtr<IMapCookerX> cooker = ComPtr<IUnknown>(cookerObject).As<IMapCookerX>();
  ComPtr<IMapCooker> scheme = cooker.As<IMapCooker>();
  if (!cooker || !scheme) return E_NOINTERFACE;
  ComPtr<ICacheDescriptionInfo> description;
  HRESULT hr = QzCreateInstance(plandra::CLSID_CacheDescriptionInfo, nullptr, CLSCTX_ALL, IID_ICacheDescriptionInfo,
                                description.OutVoid());
  if (FAILED(hr)) return hr;
  // Handed out before the remaining steps, so the caller gets the object even if one of them
  // fails.
  description->QueryInterface(IID_IUnknown, out->OutVoid());
  ComPtr<IUnknown> tiling, image;
  if (FAILED(hr = scheme->get_TileCacheInfo(tiling.GetAddressOf())) || FAILED(hr = scheme->get_TileImageInfo(image.GetAddressOf())))
    return hr;
  description->putref_TileCacheInfo(tiling.As<ITileCacheInfo>().get());
  ComPtr<ITileImageInfo> imageInfo;
  // Without an image object, or when the query yields nothing, imageInfo stays null and a null
  // image info is set.
  if (image) plandra::QueryTileImageInfo(image.get(), imageInfo.GetAddressOf());
  description->putref_TileImageInfo(imageInfo.get());
  // Starts as false, so the type is 1 unless the cache object answers VARIANT_TRUE.
  VARIANT_BOOL fused = VARIANT_FALSE;
  cooker->HasLayerCache(nullptr, &fused);
  description->put_CacheType(fused == VARIANT_TRUE ? 0 : 1);
  if (ComPtr<IMapCooker3> storage = cooker.As<IMapCooker3>()) {
    ComPtr<IUnknown> storageInfo;
    if (storage->get_CacheStorageInfo(storageInfo.GetAddressOf()) == S_OK)
      if (ComPtr<ICacheDescriptionInfo2> second = description.As<ICacheDescriptionInfo2>())
        second->putref_CacheStorageInfo(storageInfo.As<ICacheStorageInfo>().get());
  }
  return S_OK;
}

}  // namespace ovra
