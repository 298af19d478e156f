// The property holders of a tile cache description.
#include "Plandra/CacheDescription.h"

#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

namespace {

using plandra::CLSID_CacheDescriptionInfo;

template <class T>
HRESULT Give(const ComPtr<T>& held, T** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!held) return S_FALSE;
  return held.CopyTo(out);
}

template <class T>
HRESULT Read(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

class LODInfo final : public QzObject<ILODInfo> {
 public:
  HRESULT get_LevelID(LONG* level) override { return Read(level_, level); }
  HRESULT put_LevelID(LONG level) override { level_ = level; return S_OK; }
  HRESULT get_Resolution(double* resolution) override { return Read(resolution_, resolution); }
  HRESULT put_Resolution(double resolution) override { resolution_ = resolution; return S_OK; }
  HRESULT get_Scale(double* scale) override { return Read(scale_, scale); }
  HRESULT put_Scale(double scale) override { scale_ = scale; return S_OK; }

 private:
  LONG level_ = -1;
  double resolution_ = 0, scale_ = 0;
};

class TileCacheInfo final : public QzObject<ITileCacheInfo> {
 public:
  HRESULT get_TileRows(LONG* rows) override { return Read(rows_, rows); }
  HRESULT put_TileRows(LONG rows) override { rows_ = rows; return S_OK; }
  HRESULT get_TileCols(LONG* cols) override { return Read(cols_, cols); }
  HRESULT put_TileCols(LONG cols) override { cols_ = cols; return S_OK; }
  HRESULT get_Dpi(LONG* dpi) override { return Read(dpi_, dpi); }
  HRESULT put_Dpi(LONG dpi) override { dpi_ = dpi; return S_OK; }
  HRESULT GetOrigin(double* x, double* y) override {
    if (!x || !y) return E_POINTER;
    *x = x_;
    *y = y_;
    return S_OK;
  }
  HRESULT PutOrigin(double x, double y) override {
    x_ = x;
    y_ = y;
    return S_OK;
  }
  HRESULT get_SpatialReference(ISpatialReference** reference) override { return Give(reference_, reference); }
  HRESULT putref_SpatialReference(ISpatialReference* reference) override {
    reference_ = ComPtr<ISpatialReference>(reference);
    return S_OK;
  }
  HRESULT get_LODCount(LONG* count) override { return Read(static_cast<LONG>(lods_.size()), count); }
  HRESULT get_LOD(LONG index, ILODInfo** lod) override {
    if (!lod) return E_POINTER;
    *lod = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= lods_.size()) return E_INVALIDARG;
    return lods_[index].CopyTo(lod);
  }
  HRESULT AddLOD(ILODInfo* lod) override {
    if (!lod) return E_POINTER;
    lods_.emplace_back(lod);
    return S_OK;
  }

 private:
  LONG rows_ = 0, cols_ = 0, dpi_ = 0;
  double x_ = 0, y_ = 0;
  ComPtr<ISpatialReference> reference_;
  std::vector<ComPtr<ILODInfo>> lods_;
};

class TileImageInfo final : public QzObject<ITileImageInfo> {
 public:
  HRESULT get_Format(BSTR* format) override {
    if (!format) return E_POINTER;
    return format_.CopyTo(format);
  }
  HRESULT put_Format(const wchar_t* format) override {
    format_ = BString(format ? format : L"");
    return S_OK;
  }
  HRESULT get_CompressionQuality(LONG* quality) override { return Read(quality_, quality); }
  HRESULT put_CompressionQuality(LONG quality) override { quality_ = quality; return S_OK; }

 private:
  BString format_{L""};
  LONG quality_ = 0;
};

class CacheStorageInfo final : public QzObject<ICacheStorageInfo> {
 public:
  HRESULT get_StorageFormat(LONG* format) override { return Read(format_, format); }
  HRESULT put_StorageFormat(LONG format) override { format_ = format; return S_OK; }
  HRESULT get_PacketSize(LONG* size) override { return Read(size_, size); }
  HRESULT put_PacketSize(LONG size) override { size_ = size; return S_OK; }

 private:
  LONG format_ = 0, size_ = 0;
};

class CacheDescriptionInfo final : public QzObject<ICacheDescriptionInfo, ICacheDescriptionInfo2> {
 public:
  HRESULT get_CacheType(LONG* type) override { return Read(type_, type); }
  HRESULT put_CacheType(LONG type) override { type_ = type; return S_OK; }
  HRESULT get_TileCacheInfo(ITileCacheInfo** info) override { return Give(tiling_, info); }
  HRESULT putref_TileCacheInfo(ITileCacheInfo* info) override {
    tiling_ = ComPtr<ITileCacheInfo>(info);
    return S_OK;
  }
  HRESULT get_TileImageInfo(ITileImageInfo** info) override { return Give(image_, info); }
  HRESULT putref_TileImageInfo(ITileImageInfo* info) override {
    image_ = ComPtr<ITileImageInfo>(info);
    return S_OK;
  }
  HRESULT get_CacheStorageInfo(ICacheStorageInfo** info) override { return Give(storage_, info); }
  HRESULT putref_CacheStorageInfo(ICacheStorageInfo* info) override {
    storage_ = ComPtr<ICacheStorageInfo>(info);
    return S_OK;
  }

 private:
  LONG type_ = 0;
  ComPtr<ITileCacheInfo> tiling_;
  ComPtr<ITileImageInfo> image_;
  ComPtr<ICacheStorageInfo> storage_;
};

const QzClassRegistrar kDescription(CLSID_CacheDescriptionInfo, L"CacheDescriptionInfo",
                                    QzCreateObjectOf<CacheDescriptionInfo>);
const QzClassRegistrar kTiling(plandra::CLSID_TileCacheInfo, L"TileCacheInfo", QzCreateObjectOf<TileCacheInfo>);
const QzClassRegistrar kLevel(plandra::CLSID_LODInfo, L"LODInfo", QzCreateObjectOf<LODInfo>);
const QzClassRegistrar kImage(plandra::CLSID_TileImageInfo, L"TileImageInfo", QzCreateObjectOf<TileImageInfo>);
const QzClassRegistrar kStorage(plandra::CLSID_CacheStorageInfo, L"CacheStorageInfo",
                                QzCreateObjectOf<CacheStorageInfo>);

}  // namespace

namespace plandra {

HRESULT QueryTileImageInfo(IUnknown* object, ITileImageInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (!object) return E_POINTER;
  return object->QueryInterface(IID_ITileImageInfo, reinterpret_cast<void**>(info));
}

}  // namespace plandra
