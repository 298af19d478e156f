/*
 * Builds cache descriptions in memory, has WriteRootTileInfo write each one into a fresh JSON
 * object, and compares the resulting text. The first test checks whole strings, so member order
 * and number form count as much as the values. The second gives the tiling scheme a spatial
 * reference and looks only for the start of that member, since the scheme made by Description has
 * none and is otherwise written with an empty one.
 */
#include <Formix/ClassIds.h>
#include <Plandra/CacheDescription.h>
#include <gtest/gtest.h>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace {

using ovra::CreateAs;

ComPtr<ILODInfo> Level(LONG id, double resolution, double scale) {
  ComPtr<ILODInfo> lod = CreateAs<ILODInfo>(plandra::CLSID_LODInfo);
  lod->put_LevelID(id);
  lod->put_Resolution(resolution);
  lod->put_Scale(scale);
  return lod;
}

// A cache description holder: type, tiling scheme (without a spatial reference), image
// and storage information as each case asks.
ComPtr<ICacheDescriptionInfo> Description(LONG type, bool tiling, bool image, bool storage) {
  ComPtr<ICacheDescriptionInfo> cache = CreateAs<ICacheDescriptionInfo>(plandra::CLSID_CacheDescriptionInfo);
  cache->put_CacheType(type);
  if (tiling) {
    ComPtr<ITileCacheInfo> scheme = CreateAs<ITileCacheInfo>(plandra::CLSID_TileCacheInfo);
    scheme->put_TileRows(256);
    scheme->put_TileCols(512);
    scheme->put_Dpi(96);
    scheme->PutOrigin(-180, 90);
    scheme->AddLOD(Level(0, 0.5, 2000));
    scheme->AddLOD(Level(-1, 0.25, 1000));  // left out
    scheme->AddLOD(Level(2, 0.125, 500));
    cache->putref_TileCacheInfo(scheme);
  }
  if (image) {
    ComPtr<ITileImageInfo> info = CreateAs<ITileImageInfo>(plandra::CLSID_TileImageInfo);
    info->put_Format(L"PNG");
    info->put_CompressionQuality(75);
    cache->putref_TileImageInfo(info);
  }
  if (storage) {
    ComPtr<ICacheStorageInfo> info = CreateAs<ICacheStorageInfo>(plandra::CLSID_CacheStorageInfo);
    info->put_StorageFormat(2);
    info->put_PacketSize(128);
    // Storage information is set through ICacheDescriptionInfo2, a second interface of the same
    // object, so the pointer returned below carries it too.
    cache.As<ICacheDescriptionInfo2>()->putref_CacheStorageInfo(info);
  }
  return cache;
}

TEST(RootTileInfo, MembersOfACacheDescription) {
  // The %s is a plain marker replaced by withImage, not a printf format. Image members stand
  // between dpi and origin, so each replacement ends with its own comma. The text closes tileInfo
  // but not the root object; each case adds that last brace itself.
  const std::string scheme =
      R"("tileInfo":{"rows":256,"cols":512,"dpi":96,%s"origin":{"x":-180.0,"y":90.0},"spatialReference":{},)"
      R"("lods":[{"level":0,"resolution":0.5,"scale":2000.0},{"level":2,"resolution":0.125,"scale":500.0}]})";
  auto withImage = [&](const char* image) {
    std::string text = scheme;
    text.replace(text.find("%s"), 2, image);
    return text;
  };
  // Type 0 gives singleFusedMapCache true and type 3 gives false, as does a null cache, which gets
  // no tileInfo at all. A scheme without image information still writes an empty format and
  // quality 0, while image information without a scheme leaves tileInfo empty.
  struct Case {
    const char* name;
    ComPtr<ICacheDescriptionInfo> cache;
    std::string json;
  } cases[] = {
      {"no cache", nullptr, R"({"singleFusedMapCache":false})"},
      {"fused, full", Description(0, true, true, true),
       "{\"singleFusedMapCache\":true," + withImage(R"("format":"PNG","compressionQuality":75,)") +
           R"(,"storageInfo":{"storageFormat":"ovraMapCacheStorageModeCompactV2","packetSize":128}})"},
      {"other type, no image", Description(3, true, false, false),
       "{\"singleFusedMapCache\":false," + withImage(R"("format":"","compressionQuality":0,)") + "}"},
      {"no tiling scheme", Description(0, false, true, false), R"({"singleFusedMapCache":true,"tileInfo":{}})"},
  };
  ovra::JSONSerializerRendix serializer;
  for (const Case& c : cases) {
    ComPtr<IJSONObject> root = ovra::CreateJSONObject();
    serializer.WriteRootTileInfo(c.cache, root);
    const std::string text = json_test::ToText(root);
    EXPECT_EQ(c.json, text) << c.name;
    EXPECT_TRUE(json_test::StrictJSON(text)) << c.name;
  }
}

TEST(RootTileInfo, TheSchemeSpatialReferenceIsWritten) {
  ComPtr<ICacheDescriptionInfo> cache = Description(0, true, true, false);
  ComPtr<ITileCacheInfo> scheme;
  // The reference is set on the scheme after it was attached, so it reaches the output only
  // because the cache hands out the scheme it holds.
  ASSERT_EQ(S_OK, cache->get_TileCacheInfo(&scheme));
  ComPtr<ISpatialReferenceFactory> factory =
      CreateAs<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> reference;
  ASSERT_EQ(S_OK, factory->CreateProjectedCoordinateSystem(3857, &reference));
  scheme->putref_SpatialReference(reference);
  ComPtr<IJSONObject> root = ovra::CreateJSONObject();
  ovra::JSONSerializerRendix().WriteRootTileInfo(cache, root);
  EXPECT_NE(std::string::npos, json_test::ToText(root).find(R"("spatialReference":{"wkid":)"))
      << json_test::ToText(root);
}

}  // namespace
