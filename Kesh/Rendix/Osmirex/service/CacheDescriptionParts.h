// Reading and making a map's cache description through the platform's scheme interfaces,
// kept apart from the service object's headers (whose tile image interface is another).
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

namespace ovra {

enum class CacheDescriptionPart { kTiling, kImage, kStorage };

// The part of `description` (a reference, possibly null). E_FAIL for the storage part of a
// description without storage, E_NOINTERFACE for an object that is no cache description.
HRESULT GetCacheDescriptionPart(IUnknown* description, CacheDescriptionPart part, IUnknown** out);
// The format text of a tile image info, or the storage code of a storage info.
HRESULT GetTileImageFormat(IUnknown* image, BSTR* format);
HRESULT GetCacheStorageFormat(IUnknown* storage, LONG* format);
// A new description (cache kind 0) of the provider's tiling scheme, image and storage info.
HRESULT CopyCacheDescription(IUnknown* provider, ComPtr<IUnknown>* description);

}  // namespace ovra
