// The description of a map's tile cache, as property holders: the cache type, the tiling
// scheme with its levels of detail, the tile image information and (through the second
// interface of the description) the storage information. Every getter of an unset
// object property gives S_FALSE and null; numbers keep their defaults (0; a level's id -1).
#pragma once

#include <ole/comptr.h>
#include <ole/guid.h>
#include <ole/oleauto.h>

#include <Formix/SpatialReference.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ILODInfo : IUnknown {
  virtual HRESULT get_LevelID(LONG* level) = 0;
  virtual HRESULT put_LevelID(LONG level) = 0;
  virtual HRESULT get_Resolution(double* resolution) = 0;
  virtual HRESULT put_Resolution(double resolution) = 0;
  virtual HRESULT get_Scale(double* scale) = 0;
  virtual HRESULT put_Scale(double scale) = 0;

 protected:
  ~ILODInfo() = default;
};
OLE_DECLARE_IID(ILODInfo, "{8E4A2C71-3B9D-4F16-A5E8-1C7D9B3F2A64}");

struct ITileCacheInfo : IUnknown {
  virtual HRESULT get_TileRows(LONG* rows) = 0;
  virtual HRESULT put_TileRows(LONG rows) = 0;
  virtual HRESULT get_TileCols(LONG* cols) = 0;
  virtual HRESULT put_TileCols(LONG cols) = 0;
  virtual HRESULT get_Dpi(LONG* dpi) = 0;
  virtual HRESULT put_Dpi(LONG dpi) = 0;
  virtual HRESULT GetOrigin(double* x, double* y) = 0;
  virtual HRESULT PutOrigin(double x, double y) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** reference) = 0;
  virtual HRESULT putref_SpatialReference(ISpatialReference* reference) = 0;
  // The levels of detail in the scheme's order; E_INVALIDARG for an index outside.
  virtual HRESULT get_LODCount(LONG* count) = 0;
  virtual HRESULT get_LOD(LONG index, ILODInfo** lod) = 0;
  virtual HRESULT AddLOD(ILODInfo* lod) = 0;  // E_POINTER for null

 protected:
  ~ITileCacheInfo() = default;
};
OLE_DECLARE_IID(ITileCacheInfo, "{2D6F8B13-9C4E-4A27-B1F5-7E3A0C9D5B82}");

struct ITileImageInfo : IUnknown {
  virtual HRESULT get_Format(BSTR* format) = 0;
  virtual HRESULT put_Format(const wchar_t* format) = 0;
  virtual HRESULT get_CompressionQuality(LONG* quality) = 0;
  virtual HRESULT put_CompressionQuality(LONG quality) = 0;

 protected:
  ~ITileImageInfo() = default;
};
OLE_DECLARE_IID(ITileImageInfo, "{5A9C1E47-6D2B-4F83-9E06-B4F7A2C8D153}");

// Storage format codes: 0 compact, 1 exploded (one file per tile), 2 compact version 2.
struct ICacheStorageInfo : IUnknown {
  virtual HRESULT get_StorageFormat(LONG* format) = 0;
  virtual HRESULT put_StorageFormat(LONG format) = 0;
  virtual HRESULT get_PacketSize(LONG* size) = 0;  // tiles per bundle side, 0 for exploded
  virtual HRESULT put_PacketSize(LONG size) = 0;

 protected:
  ~ICacheStorageInfo() = default;
};
OLE_DECLARE_IID(ICacheStorageInfo, "{C3E7A915-4B8F-4D26-8A1C-F9D2B6E0743A}");

// Cache type 0: one fused cache of the whole map.
struct ICacheDescriptionInfo : IUnknown {
  virtual HRESULT get_CacheType(LONG* type) = 0;
  virtual HRESULT put_CacheType(LONG type) = 0;
  virtual HRESULT get_TileCacheInfo(ITileCacheInfo** info) = 0;
  virtual HRESULT putref_TileCacheInfo(ITileCacheInfo* info) = 0;
  virtual HRESULT get_TileImageInfo(ITileImageInfo** info) = 0;
  virtual HRESULT putref_TileImageInfo(ITileImageInfo* info) = 0;

 protected:
  ~ICacheDescriptionInfo() = default;
};
OLE_DECLARE_IID(ICacheDescriptionInfo, "{7F1B4D92-E5A3-4C68-B20D-3A9E6F1C8457}");

struct ICacheDescriptionInfo2 : IUnknown {
  virtual HRESULT get_CacheStorageInfo(ICacheStorageInfo** info) = 0;
  virtual HRESULT putref_CacheStorageInfo(ICacheStorageInfo* info) = 0;

 protected:
  ~ICacheDescriptionInfo2() = default;
};
OLE_DECLARE_IID(ICacheDescriptionInfo2, "{9B2E6C38-1F7A-4D95-A3C4-5E8D0B7F216C}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace plandra {
inline constexpr CLSID CLSID_CacheDescriptionInfo = OLE_GUID("{E4A81F36-7C2D-4B59-9D0E-6F3B1A8C2D74}");
inline constexpr CLSID CLSID_TileCacheInfo = OLE_GUID("{1C5D9E72-A4B8-4F03-8E6A-D2B7C9F0E315}");
inline constexpr CLSID CLSID_LODInfo = OLE_GUID("{6B3F0A84-D9E2-4C17-B5A8-3E1C7D9F4062}");
inline constexpr CLSID CLSID_TileImageInfo = OLE_GUID("{A7D2C5E9-3B16-4F8A-9C04-E8B1F6D2A739}");
inline constexpr CLSID CLSID_CacheStorageInfo = OLE_GUID("{3E9B7D15-C6A4-4E28-8F1D-B0A5C3E9D684}");
// The object's ITileImageInfo (null and E_NOINTERFACE when it has none).
HRESULT QueryTileImageInfo(IUnknown* object, ITileImageInfo** info);
}  // namespace plandra
