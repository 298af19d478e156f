// The root's tile cache members: "singleFusedMapCache", "tileInfo" and "storageInfo".
#include <Plandra/CacheDescription.h>
#include <Plandra/JSONSerializerCarto.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"

namespace ovra {
namespace {

// Fills `tileInfo` from the tiling scheme and takes the image format from the cache description.
// Members that cannot be read are still written with their start values, so the set of scalar
// members stays the same.
void WriteTilingScheme(const JSONSerializerRendix& serializer, ITileCacheInfo* tiling, ICacheDescriptionInfo* cache,
                       IJSONObject* tileInfo) {
  LONG rows = 0, cols = 0, dpi = 0;
  tiling->get_TileRows(&rows);
  tiling->get_TileCols(&cols);
  tiling->get_Dpi(&dpi);
  tileInfo->AddLong(LiteralBSTR(L"rows"), rows);
  tileInfo->AddLong(LiteralBSTR(L"cols"), cols);
  tileInfo->AddLong(LiteralBSTR(L"dpi"), dpi);

  ComPtr<ITileImageInfo> image;
  BString format(L"");
  LONG quality = 0;
  if (cache->get_TileImageInfo(&image) == S_OK && image) {
    // Format and quality fall back separately: one that cannot be read does not discard the other.
    if (image->get_Format(format.Out()) != S_OK) format = BString(L"");
    if (FAILED(image->get_CompressionQuality(&quality))) quality = 0;
  }
  tileInfo->AddString(LiteralBSTR(L"format"), format);
  tileInfo->AddLong(LiteralBSTR(L"compressionQuality"), quality);

  if (ComPtr<IJSONObject> origin = CreateJSONObject()) {
    double x = 0, y = 0;
    tiling->GetOrigin(&x, &y);
    origin->AddDouble(LiteralBSTR(L"x"), x);
    origin->AddDouble(LiteralBSTR(L"y"), y);
    tileInfo->AddObject(LiteralBSTR(L"origin"), origin);
  }
  if (ComPtr<IJSONObject> sr = CreateJSONObject()) {
    ComPtr<ISpatialReference> reference;
    // Without a spatial reference the member stays as an empty object.
    if (tiling->get_SpatialReference(&reference) == S_OK && reference) serializer.WriteSpatialReference(reference, sr);
    tileInfo->AddObject(LiteralBSTR(L"spatialReference"), sr);
  }
  if (ComPtr<IJSONArray> lods = CreateJSONArray()) {
    LONG count = 0;
    tiling->get_LODCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ILODInfo> lod;
      // A level that cannot be fetched is skipped, so "lods" may hold fewer entries than the
      // count.
      if (FAILED(tiling->get_LOD(i, &lod)) || !lod) continue;
      LONG level = -1;
      double resolution = 0, scale = 0;
      if (FAILED(lod->get_LevelID(&level))) level = -1;
      lod->get_Resolution(&resolution);
      lod->get_Scale(&scale);
      // -1 doubles as the mark of an unreadable level id. The test comes before CreateObject
      // because that call already places the entry in the array, and a later skip would leave an
      // empty object there.
      if (level == -1) continue;
      ComPtr<IJSONObject> entry;
      if (FAILED(lods->CreateObject(&entry)) || !entry) continue;
      entry->AddLong(LiteralBSTR(L"level"), level);
      entry->AddDouble(LiteralBSTR(L"resolution"), resolution);
      entry->AddDouble(LiteralBSTR(L"scale"), scale);
    }
    tileInfo->AddArray(LiteralBSTR(L"lods"), lods);
  }
}

}  // namespace

// Without a cache description the root gets just "singleFusedMapCache" as false. With one,
// "tileInfo" is added too, even when it stays empty for lack of a tiling scheme.
void JSONSerializerRendix::WriteRootTileInfo(IUnknown* cacheDescription, IJSONObject* root) const {
  if (!root) return;
  const LiteralBSTR fused(L"singleFusedMapCache");
  ComPtr<ICacheDescriptionInfo> cache = ComPtr<IUnknown>(cacheDescription).As<ICacheDescriptionInfo>();
  if (!cache) {
    root->AddBoolean(fused, VARIANT_FALSE);
    return;
  }
  LONG type = -1;
  if (FAILED(cache->get_CacheType(&type))) type = -1;
  // Only cache type 0 counts as fused; a type that cannot be read is held as -1 and so gives
  // false.
  root->AddBoolean(fused, type == 0 ? VARIANT_TRUE : VARIANT_FALSE);
  if (ComPtr<IJSONObject> tileInfo = CreateJSONObject()) {
    ComPtr<ITileCacheInfo> tiling;
    if (cache->get_TileCacheInfo(&tiling) == S_OK && tiling) WriteTilingScheme(*this, tiling, cache, tileInfo);
    root->AddObject(LiteralBSTR(L"tileInfo"), tileInfo);
  }
  ComPtr<ICacheStorageInfo> storage;
  // Storage information comes through a second interface; a description that lacks it simply gets
  // no "storageInfo".
  if (ComPtr<ICacheDescriptionInfo2> second = cache.As<ICacheDescriptionInfo2>())
    if (second->get_CacheStorageInfo(&storage) == S_OK && storage) {
      ComPtr<IJSONObject> member;
      // The member is created only once the storage object is in hand, so no empty "storageInfo"
      // is left behind by a failed read.
      if (SUCCEEDED(root->CreateMemberObject(LiteralBSTR(L"storageInfo"), &member)) && member) {
        plandra::JSONSerializerCarto carto;
        carto.QueryJSONCacheStorageInfo(storage, member);
      }
    }
}

}  // namespace ovra
