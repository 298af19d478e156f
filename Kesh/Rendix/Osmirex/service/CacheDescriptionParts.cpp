/*
 * Takes a cache description apart into its tiling, image and storage parts, reads the format from
 * the latter two, and assembles a new description from the parts of another. Each function accepts
 * a plain IUnknown and asks it for the interface it needs, so an object of another kind ends in an
 * error code. Nothing is kept between calls.
 */
#include "service/CacheDescriptionParts.h"

#include <Plandra/CacheDescription.h>
#include <Qzbase/ClassRegistry.h>

namespace ovra {

HRESULT GetCacheDescriptionPart(IUnknown* object, CacheDescriptionPart part, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<ICacheDescriptionInfo> description = ComPtr<IUnknown>(object).As<ICacheDescriptionInfo>();
  if (!description) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  if (part == CacheDescriptionPart::kTiling) {
    ComPtr<ITileCacheInfo> tiling;
    hr = description->get_TileCacheInfo(tiling.GetAddressOf());
    // A getter may succeed and yet hand back no object. The result is then S_OK with a null out,
    // so callers have to test the pointer as well as the code; the image and storage branches work
    // the same way.
    if (SUCCEEDED(hr) && tiling) tiling->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  } else if (part == CacheDescriptionPart::kImage) {
    ComPtr<ITileImageInfo> image;
    hr = description->get_TileImageInfo(image.GetAddressOf());
    if (SUCCEEDED(hr) && image) image->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  } else {
    ComPtr<ICacheDescriptionInfo2> second = description.As<ICacheDescriptionInfo2>();
    if (!second) return E_FAIL;
    ComPtr<ICacheStorageInfo> storage;
    hr = second->get_CacheStorageInfo(storage.GetAddressOf());
    if (SUCCEEDED(hr) && storage) storage->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT GetTileImageFormat(IUnknown* object, BSTR* format) {
  if (!format) return E_POINTER;
  *format = nullptr;
  ComPtr<ITileImageInfo> image;
  HRESULT hr = plandra::QueryTileImageInfo(object, image.GetAddressOf());
  if (FAILED(hr)) return hr;
  return image->get_Format(format);
}

HRESULT GetCacheStorageFormat(IUnknown* object, LONG* format) {
  if (!format) return E_POINTER;
  ComPtr<ICacheStorageInfo> storage = ComPtr<IUnknown>(object).As<ICacheStorageInfo>();
  if (!storage) return E_NOINTERFACE;
  return storage->get_StorageFormat(format);
}

HRESULT CopyCacheDescription(IUnknown* object, ComPtr<IUnknown>* out) {
  if (!object || !out) return E_POINTER;
  ComPtr<ICacheDescriptionInfo> provider = ComPtr<IUnknown>(object).As<ICacheDescriptionInfo>();
  if (!provider) return E_NOINTERFACE;
  ComPtr<ITileCacheInfo> tiling;
  ComPtr<ITileImageInfo> image;
  ComPtr<ICacheStorageInfo> storage;
  HRESULT hr = provider->get_TileCacheInfo(tiling.GetAddressOf());
  if (SUCCEEDED(hr)) hr = provider->get_TileImageInfo(image.GetAddressOf());
  if (FAILED(hr)) return hr;
  // Storage is optional here: a provider without the second interface leaves storage null and the
  // copy goes on, while a getter that fails ends it.
  if (ComPtr<ICacheDescriptionInfo2> second = provider.As<ICacheDescriptionInfo2>())
    if (FAILED(hr = second->get_CacheStorageInfo(storage.GetAddressOf()))) return hr;
  ComPtr<ICacheDescriptionInfo> description;
  hr = QzCreateInstance(plandra::CLSID_CacheDescriptionInfo, nullptr, CLSCTX_ALL, IID_ICacheDescriptionInfo,
                        description.OutVoid());
  if (FAILED(hr)) return hr;
  // The very objects read from the provider are handed over, not copies of them.
  description->putref_TileCacheInfo(tiling.get());
  description->putref_TileImageInfo(image.get());
  description->put_CacheType(0);
  if (ComPtr<ICacheDescriptionInfo2> second = description.As<ICacheDescriptionInfo2>())
    second->putref_CacheStorageInfo(storage.get());
  return description->QueryInterface(IID_IUnknown, out->OutVoid());
}

}  // namespace ovra
