// The cache description of one map's tile cache object (tiling scheme, image, per-layer
// cache flags, storage); kept apart from the service object's headers, whose tile image
// interface is another than the platform's.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

struct IMapServerInfo;

namespace ovra {

// `cooker` answers IMapCookerX; `info` is the map's server info. The description object
// is made even when a later step fails (the failure is returned then).
HRESULT BuildLayerCacheDescription(IUnknown* cooker, IMapServerInfo* info, IUnknown* cacheControlInfo,
                                   ComPtr<IUnknown>* description);

}  // namespace ovra
