// The tiled map server methods: what a map's tile cache is and one tile's bytes.
#include <algorithm>
#include <Osmirex/ClassIds.h>
#include <Osmirex/TileCacheInterfaces.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/String.h>
#include <Servimo/DynamicMapService.h>

#include <cwctype>
#include <memory>
#include <string>

#include "frame/ModuleState.h"
#include "service/CacheDescriptionParts.h"
#include "service/InServerConnection.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Goes into the log entry when IsFixedScaleMap or HasSingleFusedMapCache finds no instance for the
// map; the other methods here report that case without logging it.
constexpr long kMapNotFoundCode = 10836;

// The instance of the map and its lease; null when no instance with an engine serves it.
struct TiledInstance {
  // The lease is built from `instance`, so `instance` must stay declared first: members are
  // initialised in declaration order. Methods keep this object on the stack for the whole call,
  // which holds the lease while they use pointers into the instance.
  TiledInstance(Osmirex* object, BSTR mapName)
      : instance(InstanceForMap(object, mapName)), lease(instance, &object->instances) {
    // Clears just the pointer the callers test. The lease was already taken on the instance found,
    // so it still gives back an instance that has no engine.
    if (instance && !instance->engine) instance = nullptr;
  }
  ServiceInstance* instance;
  ServiceInstanceLease lease;
};

// Finds the map's cache entry by name without regard to case; a null name is looked up as an empty
// one. The instance keeps ownership, so the pointer holds only until layerCaches changes.
LayerCacheEntry* MapEntry(ServiceInstance* instance, BSTR mapName) {
  const wchar_t* name = mapName ? mapName : L"";
  for (const auto& entry : instance->layerCaches)
    if (entry && entry->mapName.EqualsNoCase(name)) return entry.get();
  return nullptr;
}

// Null covers three cases alike: no entry for the map, an entry without a cache object, and a
// cache object that lacks this interface.
ComPtr<IMapCookerX> MapCooker(ServiceInstance* instance, BSTR mapName) {
  LayerCacheEntry* entry = MapEntry(instance, mapName);
  return entry && entry->cache ? entry->cache.As<IMapCookerX>() : ComPtr<IMapCookerX>();
}

// The size test comes first so that a text shorter than the prefix answers false instead of being
// read past its end. "PNG24" starts with "png"; "PN" does not.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() || std::towupper(text[i]) != std::towupper(prefix[i])) return false;
  return true;
}

// The code is the index into the table: 1 gives PNG24 and 3 gives JPEG, while -1 or 4 gives null,
// which GetMapTileOrAbsence turns into E_FAIL.
const wchar_t* TileFormatKeyword(LONG code) {
  static const wchar_t* const kKeywords[] = {L"PNG8", L"PNG24", L"PNG32", L"JPEG"};
  return code >= 0 && code < 4 ? kKeywords[code] : nullptr;
}

// The layer info of a layer id of the map (E_FAIL for an id no layer bears).
HRESULT FindLayer(Osmirex* object, BSTR mapName, LONG layerId, ComPtr<IMapLayerInfo>* layer) {
  ComPtr<IMapServerInfo> info;
  HRESULT hr = static_cast<IMapServer*>(object)->GetServerInfo(mapName, info.GetAddressOf());
  if (FAILED(hr)) return hr;
  if (!info) return E_FAIL;
  ComPtr<IMapLayerInfos> layers;
  if (FAILED(hr = info->get_MapLayerInfos(layers.GetAddressOf()))) return hr;
  if (!layers) return E_FAIL;
  LONG count = 0;
  if (FAILED(hr = layers->get_Count(&count))) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMapLayerInfo> candidate;
    if (FAILED(hr = layers->get_Element(i, candidate.GetAddressOf()))) return hr;
    // The id is read through the table interface. A layer that lacks it, or whose id can't be
    // read, is passed over, whereas a failing get_Element ends the search with its error.
    ComPtr<IMapTableInfo> table = candidate.As<IMapTableInfo>();
    LONG id = -1;
    if (table && SUCCEEDED(table->get_ID(&id)) && id == layerId) {
      *layer = candidate;
      return S_OK;
    }
  }
  return E_FAIL;
}

// A map that is not served, or one without a tile cache: the failure with a text the
// client reads in place of the code's generic one.
HRESULT MapNotFound(Osmirex* object) {
  return RaiseErrorInfo(object, E_INVALIDARG, 0, L"Failed to find the map.", IID_IMapServer);
}
// The caller picks the code: the description methods pass E_INVALIDARG and the tile request passes
// E_FAIL. A null map name shows as '' in the text.
HRESULT NoTileCache(Osmirex* object, BSTR mapName, HRESULT hr) {
  const std::wstring text = L"The map '" + std::wstring(mapName ? mapName : L"") + L"' has no tile cache.";
  return RaiseErrorInfo(object, hr, 0, text.c_str(), IID_IMapServer);
}

// Shared body of the three methods that answer one part of the cache description. It clears *out
// before any lookup, so a failure to find the map or its entry leaves the caller with null.
HRESULT DescriptionPart(Osmirex* object, BSTR mapName, CacheDescriptionPart part, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  TiledInstance taken(object, mapName);
  if (!taken.instance) return MapNotFound(object);
  LayerCacheEntry* entry = MapEntry(taken.instance, mapName);
  if (!entry) return NoTileCache(object, mapName, E_INVALIDARG);
  return GetCacheDescriptionPart(entry->description.get(), part, out);
}

}  // namespace

// Answers S_OK with false when the instance ignores its cache or the map has no cache object; a
// map without a cache is not an error here. Only a map no instance serves fails, and that is
// logged.
HRESULT Osmirex::IsFixedScaleMap(BSTR mapName, VARIANT_BOOL* fixed) {
  if (!fixed) return E_POINTER;
  *fixed = VARIANT_FALSE;
  TiledInstance taken(this, mapName);
  if (!taken.instance) {
    Logger().LogMessage(1, L"IsFixedScaleMap", kMapNotFoundCode, String(5487, ResourceModule()).c_str());
    return E_INVALIDARG;
  }
  if (taken.instance->IgnoreCache == VARIANT_TRUE) return S_OK;
  ComPtr<IMapCookerX> cooker = MapCooker(taken.instance, mapName);
  ComPtr<IMapCooker> scheme = cooker.As<IMapCooker>();
  return scheme ? scheme->get_IsFixedScaleCache(fixed) : S_OK;
}

// Follows the same steps as IsFixedScaleMap, but asks the cache object itself: a null layer in
// HasLayerCache stands for the map as a whole rather than one layer.
HRESULT Osmirex::HasSingleFusedMapCache(BSTR mapName, VARIANT_BOOL* fused) {
  if (!fused) return E_POINTER;
  *fused = VARIANT_FALSE;
  TiledInstance taken(this, mapName);
  if (!taken.instance) {
    Logger().LogMessage(1, L"HasSingleFusedMapCache", kMapNotFoundCode, String(5487, ResourceModule()).c_str());
    return E_INVALIDARG;
  }
  if (taken.instance->IgnoreCache == VARIANT_TRUE) return S_OK;
  ComPtr<IMapCookerX> cooker = MapCooker(taken.instance, mapName);
  return cooker ? cooker->HasLayerCache(nullptr, fused) : S_OK;
}

// A negative layer id asks about the whole map, as HasSingleFusedMapCache does; other ids are
// first resolved to a layer info object.
HRESULT Osmirex::HasLayerCache(BSTR mapName, LONG layerId, VARIANT_BOOL* hasCache) {
  if (!hasCache) return E_POINTER;
  *hasCache = VARIANT_FALSE;
  TiledInstance taken(this, mapName);
  if (!taken.instance) return E_INVALIDARG;
  if (taken.instance->IgnoreCache == VARIANT_TRUE) return S_OK;
  ComPtr<IMapCookerX> cooker = MapCooker(taken.instance, mapName);
  // Comes before the layer lookup, so a map without a cache answers false for any layer id, even
  // one that no layer bears.
  if (!cooker) return S_OK;
  if (layerId < 0) return cooker->HasLayerCache(nullptr, hasCache);
  ComPtr<IMapLayerInfo> layer;
  HRESULT hr = FindLayer(this, mapName, layerId, std::addressof(layer));
  if (FAILED(hr)) return hr;
  return cooker->HasLayerCache(layer.get(), hasCache);
}

HRESULT Osmirex::GetTileCacheInfo(BSTR mapName, IUnknown** info) {
  return DescriptionPart(this, mapName, CacheDescriptionPart::kTiling, info);
}

HRESULT Osmirex::GetTileImageInfo(BSTR mapName, IUnknown** info) {
  return DescriptionPart(this, mapName, CacheDescriptionPart::kImage, info);
}

HRESULT Osmirex::GetCacheStorageInfo(BSTR mapName, IUnknown** info) {
  return DescriptionPart(this, mapName, CacheDescriptionPart::kStorage, info);
}

HRESULT Osmirex::GetCacheControlInfo(BSTR mapName, IUnknown** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  TiledInstance taken(this, mapName);
  if (!taken.instance) return MapNotFound(this);
  // The control info belongs to the instance, not to the map's entry, yet it is given out only for
  // a map that has an entry.
  if (!MapEntry(taken.instance, mapName)) return NoTileCache(this, mapName, E_INVALIDARG);
  // An instance without this object still answers S_OK, so the caller has to test *info for null.
  if (taken.instance->cacheControlInfo) taken.instance->cacheControlInfo.CopyTo(info);
  return S_OK;
}

// Hands out the whole description object held by the entry, where GetTileCacheInfo and its
// neighbours give one part. S_OK with null means that the cache is ignored or the entry holds no
// description.
HRESULT Osmirex::GetCacheDescriptionInfo(BSTR mapName, IUnknown** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  TiledInstance taken(this, mapName);
  if (!taken.instance) return MapNotFound(this);
  if (taken.instance->IgnoreCache == VARIANT_TRUE) return S_OK;
  LayerCacheEntry* entry = MapEntry(taken.instance, mapName);
  if (!entry) return NoTileCache(this, mapName, E_INVALIDARG);
  if (entry->description) entry->description.CopyTo(info);
  return S_OK;
}

// Decides whether GetVirtualCacheDirectory answers an empty string in place of a folder URL.
// Storage codes 0 and 2 hide the folder, and so does the tile format MIXED in any case. A cooker
// without IMapCooker3 answers false before the format is looked at.
bool CacheFolderHidden(IUnknown* cooker) {
  ComPtr<IMapCooker3> third = ComPtr<IUnknown>(cooker).As<IMapCooker3>();
  if (!third) return false;
  ComPtr<IUnknown> storage;
  LONG code = -1;
  if (SUCCEEDED(third->get_CacheStorageInfo(storage.GetAddressOf())) && storage &&
      SUCCEEDED(GetCacheStorageFormat(storage.get(), &code)) && (code == 0 || code == 2))
    return true;
  ComPtr<IMapCooker> scheme = ComPtr<IUnknown>(cooker).As<IMapCooker>();
  ComPtr<IUnknown> image;
  BString format;
  return scheme && SUCCEEDED(scheme->get_TileImageInfo(image.GetAddressOf())) && image &&
         SUCCEEDED(GetTileImageFormat(image.get(), format.Out())) && String(format.c_str()).EqualsNoCase(L"MIXED");
}

// Builds the URL of the map's cache folder by swapping the physical root for the virtual one. An
// empty string with S_OK means there is a cache but no folder to give out; the caller frees the
// string.
HRESULT Osmirex::GetVirtualCacheDirectory(BSTR mapName, LONG, BSTR* url) {
  TiledInstance taken(this, mapName);
  if (!taken.instance) return E_INVALIDARG;
  ServiceInstance* instance = taken.instance;
  // Tested before `url`, so an instance without a virtual directory answers E_FAIL even when the
  // out pointer is null.
  if (instance->virtualCacheDirectory.IsEmpty()) return E_FAIL;
  if (!url) return E_POINTER;
  *url = nullptr;
  if (instance->CacheOnDemand == VARIANT_TRUE) return (*url = SysAllocString(L"")) ? S_OK : E_OUTOFMEMORY;
  ComPtr<IMapCookerX> cooker = MapCooker(instance, mapName);
  if (!cooker) return E_INVALIDARG;
  if (CacheFolderHidden(cooker.get())) return (*url = SysAllocString(L"")) ? S_OK : E_OUTOFMEMORY;
  BString folder;
  HRESULT hr = cooker->GetLayerCacheName(nullptr, folder.Out());
  if (FAILED(hr)) return hr;
  std::wstring rest = folder.c_str() ? folder.c_str() : L"";
  // The root is cut off by length and not compared, so the folder must lie under
  // physicalCacheDirectory. With root "/data/cache" (11 characters), folder
  // "/data/cache/Map/Layers" leaves "/Map/Layers", and virtual root "/vc" gives "/vc/Map/Layers".
  // A folder no longer than the root leaves just the virtual root.
  const size_t physical = std::wstring(instance->physicalCacheDirectory.c_str()).size();
  rest = rest.size() > physical ? rest.substr(physical) : std::wstring();
  for (wchar_t& c : rest)
    if (c == L'\\') c = L'/';
  const std::wstring answer = std::wstring(instance->virtualCacheDirectory.c_str()) + rest;
  return (*url = SysAllocString(answer.c_str())) ? S_OK : E_OUTOFMEMORY;
}

// Layer -1 selects no single layer, and format code 1 is PNG24 in TileFormatKeyword.
HRESULT Osmirex::GetMapTileDefault(BSTR mapName, LONG level, LONG row, LONG column, SAFEARRAY** tile) {
  return GetMapTile(mapName, -1, level, row, column, 1, tile);
}

HRESULT Osmirex::GetLayerTile(BSTR mapName, LONG layerId, LONG level, LONG row, LONG column, SAFEARRAY** tile) {
  return GetMapTile(mapName, layerId, level, row, column, 1, tile);
}

HRESULT Osmirex::GetMapTileInFormat(BSTR mapName, LONG level, LONG row, LONG column, LONG formatCode, SAFEARRAY** tile) {
  return GetMapTile(mapName, -1, level, row, column, formatCode, tile);
}

// Drops the absence flag, so callers of this method see a missing tile and a failed one only
// through the HRESULT. Code that must tell them apart calls GetMapTileOrAbsence.
HRESULT Osmirex::GetMapTile(BSTR mapName, LONG layerId, LONG level, LONG row, LONG column, LONG formatCode,
                            SAFEARRAY** tile) {
  bool absent = false;
  return GetMapTileOrAbsence(mapName, layerId, level, row, column, formatCode, tile, &absent);
}

namespace {

// A tile address the cache's scheme has no tile for.
bool OutsideScheme(IMapCookerX* cooker, LONG level, LONG row, LONG column) {
  ComPtr<ITileCacheStats> stats = ComPtr<IMapCookerX>(cooker).As<ITileCacheStats>();
  // The upper bounds start below the lower ones, so a range the call leaves unset is empty and
  // holds no tile.
  LONG c0 = 0, r0 = 0, c1 = -1, r1 = -1;
  if (!stats) return false;
  const HRESULT hr = stats->GetTileRange(level, nullptr, &c0, &r0, &c1, &r1);
  if (hr == E_INVALIDARG) return true;  // no such level
  if (FAILED(hr)) return false;
  // Both upper bounds are inclusive, and a negative lower bound counts as 0: with r0 = -2 and r1 =
  // 5, rows 0 to 5 are inside while -1 and 6 are outside.
  return row < std::max<LONG>(0, r0) || row > r1 || column < std::max<LONG>(0, c0) || column > c1;
}

}  // namespace

// Every tile request of this class ends here. *absent is set only along with a failing result and
// says that the tile does not exist, as opposed to a failure to fetch or draw it.
HRESULT Osmirex::GetMapTileOrAbsence(BSTR mapName, LONG layerId, LONG level, LONG row, LONG column, LONG formatCode,
                                     SAFEARRAY** tile, bool* absent) {
  if (!tile || !absent) return E_POINTER;
  *tile = nullptr;
  *absent = false;
  TiledInstance taken(this, mapName);
  if (!taken.instance) return E_INVALIDARG;
  ServiceInstance* instance = taken.instance;
  instance->engine->RefreshDatabaseVersions(-1, nullptr, 0);
  ComPtr<IMapCookerX> cooker = MapCooker(instance, mapName);
  HRESULT hr;
  if (instance->usesCloudStorage || instance->usesWebTileServer) {
    // Each request asks the in-server road afresh and hands the cache object the new URL
    // and message connection; the layer and the format code are not used on this road.
    RefreshInServerConnection(this, instance, cooker ? cooker.As<IMapCookerImpl>().get() : nullptr);
    // Tested after the refresh, which also runs, with a null cache object, when the map has no
    // cooker.
    if (!cooker) return E_FAIL;
    hr = cooker->GetTile(nullptr, level, row, column, tile);
    // A remote failure inside the grid is the remote side's; outside it no tile exists.
    if (FAILED(hr)) *absent = OutsideScheme(cooker.get(), level, row, column);
    return hr;
  }
  ComPtr<IMapCooker2> scheme = cooker.As<IMapCooker2>();
  if (!cooker || !scheme) return NoTileCache(this, mapName, E_FAIL);
  const wchar_t* keyword = TileFormatKeyword(formatCode);
  BString format;
  hr = scheme->get_Format(format.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IMapLayerInfo> layer;
  if (layerId > 0 && FAILED(hr = FindLayer(this, mapName, layerId, std::addressof(layer)))) return hr;
  if (!keyword) return E_FAIL;
  const bool jpeg = String(format.c_str() ? format.c_str() : L"").EqualsNoCase(L"JPEG");
  // The requested format must be of the cache's own family. Code 3 (JPEG) passes for a JPEG cache
  // because it starts with "JP"; for a cache of any other format the keyword must start with
  // "PNG", so codes 0 to 2 pass.
  if (!StartsWithNoCase(keyword, jpeg ? L"JP" : L"PNG")) return E_FAIL;
  hr = cooker->GetTile(layer.get(), level, row, column, tile);
  if (FAILED(hr)) {
    // A local cache answers E_FAIL for a tile it has not stored (a damaged one reads as
    // missing too); an on-demand cache draws it, so its failures are drawing failures.
    *absent = OutsideScheme(cooker.get(), level, row, column) || (hr == E_FAIL && instance->CacheOnDemand != VARIANT_TRUE);
  }
  return hr;
}

// Replaces all cache entries of the request's instance with one, filed under its default map name.
// The new entry is completed before the old list is cleared, so a failed copy or creation leaves
// the old entries in place. Pointers got from MapEntry before the call are invalid after it.
HRESULT Osmirex::PutCacheDescription(IUnknown* provider) {
  ServiceInstance* instance = RequestInstance(this);
  if (!instance) return E_INVALIDARG;
  auto entry = std::make_unique<LayerCacheEntry>();
  HRESULT hr = CopyCacheDescription(provider, std::addressof(entry->description));
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> cooker;
  if (FAILED(hr = QzCreateInstance(CLSID_MapCookerX, nullptr, CLSCTX_ALL, IID_IUnknown, cooker.OutVoid()))) return hr;
  entry->cache = cooker;
  entry->mapName = instance->defaultMapName;
  instance->layerCaches.clear();
  instance->layerCaches.push_back(std::move(entry));
  return S_OK;
}

}  // namespace ovra
