// XML types of a map's tile cache description: the tiling scheme with its levels of
// detail, the tile image and storage information, and the description holding them.
#include <functional>
#include <type_traits>

#include <Qzbase/XMLTypes.h>

#include "Plandra/CacheDescription.h"

namespace {

template <class I, class T>
QzXmlField Number(const wchar_t* name, HRESULT (I::*get)(T*), HRESULT (I::*put)(T)) {
  QzXmlField f;
  f.name = name;
  f.kind = std::is_same_v<T, double> ? QzXmlKind::Double : QzXmlKind::Int;
  f.get = [get](IUnknown* holder, VARIANT* v) {
    ComPtr<I> h;
    HRESULT hr = h.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    T value{};
    hr = (h.get()->*get)(&value);
    if constexpr (std::is_same_v<T, double>) v->vt = VT_R8, v->dblVal = value;
    else v->vt = VT_I4, v->lVal = value;
    return hr;
  };
  f.put = [put](IUnknown* holder, VARIANT* v) {
    ComPtr<I> h;
    HRESULT hr = h.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    if constexpr (std::is_same_v<T, double>) return (h.get()->*put)(v->dblVal);
    else return (h.get()->*put)(v->lVal);
  };
  return f;
}

// An object property: S_FALSE and null leave the element out.
template <class I, class O>
QzXmlField Object(const wchar_t* name, const wchar_t* type, HRESULT (I::*get)(O**), HRESULT (I::*put)(O*)) {
  QzXmlField f;
  f.name = name;
  f.kind = QzXmlKind::Object;
  f.type = type;
  f.get = [get](IUnknown* holder, VARIANT* v) {
    ComPtr<I> h;
    HRESULT hr = h.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    O* o = nullptr;
    hr = (h.get()->*get)(&o);
    if (SUCCEEDED(hr) && o) v->vt = VT_UNKNOWN, v->punkVal = o;
    return hr;
  };
  f.put = [put](IUnknown* holder, VARIANT* v) {
    ComPtr<I> h;
    ComPtr<O> o;
    HRESULT hr = h.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    if (v->vt == VT_UNKNOWN && v->punkVal && FAILED(o.QueryFrom(v->punkVal))) return E_INVALIDARG;
    return (h.get()->*put)(o.get());
  };
  return f;
}

QzXmlType Holder(const wchar_t* name, const IID& iid, const CLSID& clsid) {
  QzXmlType t;
  t.name = name;
  t.iid = iid;
  t.clsid = clsid;
  return t;
}

QzXmlType LODInfoType() {
  QzXmlType t = Holder(L"LODInfo", ole::iid_of<ILODInfo>(), plandra::CLSID_LODInfo);
  t.fields = {Number(L"LevelID", &ILODInfo::get_LevelID, &ILODInfo::put_LevelID),
              Number(L"Scale", &ILODInfo::get_Scale, &ILODInfo::put_Scale),
              Number(L"Resolution", &ILODInfo::get_Resolution, &ILODInfo::put_Resolution)};
  return t;
}

// The levels of a tiling scheme, written from the scheme itself (registered after the
// scheme, so a scheme written without a declared type stays a TileCacheInfo).
QzXmlType ArrayOfLODInfoType() {
  QzXmlType t = Holder(L"ArrayOfLODInfo", ole::iid_of<ITileCacheInfo>(), CLSID{});
  QzXmlList l;
  l.itemName = L"LODInfo";
  l.type = L"LODInfo";
  l.count = [](IUnknown* holder, LONG* count) {
    ComPtr<ITileCacheInfo> info;
    HRESULT hr = info.QueryFrom(holder);
    return FAILED(hr) ? hr : info->get_LODCount(count);
  };
  l.item = [](IUnknown* holder, LONG index, VARIANT* v) {
    ComPtr<ITileCacheInfo> info;
    HRESULT hr = info.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    ILODInfo* lod = nullptr;
    hr = info->get_LOD(index, &lod);
    if (SUCCEEDED(hr) && lod) v->vt = VT_UNKNOWN, v->punkVal = lod;
    return hr;
  };
  l.add = [](IUnknown* holder, VARIANT* v) {
    ComPtr<ITileCacheInfo> info;
    ComPtr<ILODInfo> lod;
    if (FAILED(info.QueryFrom(holder)) || v->vt != VT_UNKNOWN || FAILED(lod.QueryFrom(v->punkVal))) return E_INVALIDARG;
    return info->AddLOD(lod.get());
  };
  t.list = std::move(l);
  return t;
}

QzXmlField OriginCoordinate(const wchar_t* name, bool x) {
  QzXmlField f;
  f.name = name;
  f.kind = QzXmlKind::Double;
  f.get = [x](IUnknown* holder, VARIANT* v) {
    ComPtr<ITileCacheInfo> info;
    HRESULT hr = info.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    double ox = 0, oy = 0;
    hr = info->GetOrigin(&ox, &oy);
    v->vt = VT_R8;
    v->dblVal = x ? ox : oy;
    return hr;
  };
  f.put = [x](IUnknown* holder, VARIANT* v) {
    ComPtr<ITileCacheInfo> info;
    HRESULT hr = info.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    double ox = 0, oy = 0;
    if (FAILED(hr = info->GetOrigin(&ox, &oy))) return hr;
    return x ? info->PutOrigin(v->dblVal, oy) : info->PutOrigin(ox, v->dblVal);
  };
  return f;
}

QzXmlType TileCacheInfoType() {
  QzXmlType t = Holder(L"TileCacheInfo", ole::iid_of<ITileCacheInfo>(), plandra::CLSID_TileCacheInfo);
  QzXmlField lods;
  lods.name = L"LODInfos";
  lods.kind = QzXmlKind::Object;
  lods.type = L"ArrayOfLODInfo";
  lods.get = [](IUnknown* holder, VARIANT* v) {
    holder->AddRef();
    v->vt = VT_UNKNOWN;
    v->punkVal = holder;
    return S_OK;
  };
  t.fields = {Object(L"SpatialReference", L"SpatialReference", &ITileCacheInfo::get_SpatialReference,
                     &ITileCacheInfo::putref_SpatialReference),
              OriginCoordinate(L"OriginX", true),
              OriginCoordinate(L"OriginY", false),
              Number(L"DPI", &ITileCacheInfo::get_Dpi, &ITileCacheInfo::put_Dpi),
              Number(L"TileCols", &ITileCacheInfo::get_TileCols, &ITileCacheInfo::put_TileCols),
              Number(L"TileRows", &ITileCacheInfo::get_TileRows, &ITileCacheInfo::put_TileRows),
              lods};
  return t;
}

QzXmlType TileImageInfoType() {
  QzXmlType t = Holder(L"TileImageInfo", ole::iid_of<ITileImageInfo>(), plandra::CLSID_TileImageInfo);
  QzXmlField format;
  format.name = L"CacheTileFormat";
  format.kind = QzXmlKind::String;
  format.get = [](IUnknown* holder, VARIANT* v) {
    ComPtr<ITileImageInfo> info;
    HRESULT hr = info.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    v->vt = VT_BSTR;
    v->bstrVal = nullptr;
    return info->get_Format(&v->bstrVal);
  };
  format.put = [](IUnknown* holder, VARIANT* v) {
    ComPtr<ITileImageInfo> info;
    HRESULT hr = info.QueryFrom(holder);
    return FAILED(hr) ? hr : info->put_Format(v->bstrVal ? v->bstrVal : L"");
  };
  t.fields = {format, Number(L"CompressionQuality", &ITileImageInfo::get_CompressionQuality,
                             &ITileImageInfo::put_CompressionQuality)};
  return t;
}

QzXmlType CacheStorageInfoType() {
  QzXmlType t = Holder(L"CacheStorageInfo", ole::iid_of<ICacheStorageInfo>(), plandra::CLSID_CacheStorageInfo);
  t.fields = {Number(L"StorageFormat", &ICacheStorageInfo::get_StorageFormat, &ICacheStorageInfo::put_StorageFormat),
              Number(L"PacketSize", &ICacheStorageInfo::get_PacketSize, &ICacheStorageInfo::put_PacketSize)};
  return t;
}

QzXmlType CacheDescriptionInfoType() {
  QzXmlType t = Holder(L"CacheDescriptionInfo", ole::iid_of<ICacheDescriptionInfo>(),
                       plandra::CLSID_CacheDescriptionInfo);
  t.fields = {Number(L"CacheType", &ICacheDescriptionInfo::get_CacheType, &ICacheDescriptionInfo::put_CacheType),
              Object(L"TileCacheInfo", L"TileCacheInfo", &ICacheDescriptionInfo::get_TileCacheInfo,
                     &ICacheDescriptionInfo::putref_TileCacheInfo),
              Object(L"TileImageInfo", L"TileImageInfo", &ICacheDescriptionInfo::get_TileImageInfo,
                     &ICacheDescriptionInfo::putref_TileImageInfo),
              Object(L"CacheStorageInfo", L"CacheStorageInfo", &ICacheDescriptionInfo2::get_CacheStorageInfo,
                     &ICacheDescriptionInfo2::putref_CacheStorageInfo)};
  return t;
}

const QzXmlTypeRegistrar kTypes[] = {
    QzXmlTypeRegistrar(LODInfoType()),          QzXmlTypeRegistrar(TileCacheInfoType()),
    QzXmlTypeRegistrar(ArrayOfLODInfoType()),   QzXmlTypeRegistrar(TileImageInfoType()),
    QzXmlTypeRegistrar(CacheStorageInfoType()), QzXmlTypeRegistrar(CacheDescriptionInfoType()),
};

}  // namespace
