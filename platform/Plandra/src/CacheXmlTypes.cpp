// XML types of a map's tile cache description: the tiling scheme with its levels of
// detail, the tile image and storage information, the description holding them, and the
// client caching setting.
#include <Qzbase/XMLTypeFields.h>
#include <Qzbase/XMLTypeLists.h>
#include <Qzbase/XMLTypes.h>

#include "Plandra/CacheControlInfo.h"
#include "Plandra/CacheDescription.h"

namespace {

// Common start of the types below: it sets name, interface id and class id and leaves the fields
// or the list for the caller to fill.
QzXmlType Holder(const wchar_t* name, const IID& iid, const CLSID& clsid) {
  QzXmlType t;
  t.name = name;
  t.iid = iid;
  t.clsid = clsid;
  return t;
}

// One level of detail. TileCacheInfo reaches this type through the ArrayOfLODInfo list, not
// through a field of its own.
QzXmlType LODInfoType() {
  QzXmlType t = Holder(L"LODInfo", ole::iid_of<ILODInfo>(), plandra::CLSID_LODInfo);
  t.fields = {QzXmlScalarField(L"LevelID", &ILODInfo::get_LevelID, &ILODInfo::put_LevelID),
              QzXmlScalarField(L"Scale", &ILODInfo::get_Scale, &ILODInfo::put_Scale),
              QzXmlScalarField(L"Resolution", &ILODInfo::get_Resolution, &ILODInfo::put_Resolution)};
  return t;
}

// The levels of a tiling scheme, written from the scheme itself (registered after the
// scheme, so a scheme written without a declared type stays a TileCacheInfo).
QzXmlType ArrayOfLODInfoType() {
  // The list is bound to the scheme's own interface because the levels have no separate collection
  // object. That is also why no class is named here.
  QzXmlType t = Holder(L"ArrayOfLODInfo", ole::iid_of<ITileCacheInfo>(), CLSID{});
  // Levels are taken from the scheme by count and index, get_LODCount and then get_LOD.
  QzXmlList l = QzXmlObjectList<ITileCacheInfo, ILODInfo>(L"LODInfo", &ITileCacheInfo::get_LODCount,
                                                           &ITileCacheInfo::get_LOD);
  // Levels coming from XML go into the scheme through AddLOD. Nothing here clears levels that the
  // scheme already holds.
  l.add = QzXmlListAddObject<ITileCacheInfo, ILODInfo>(&ITileCacheInfo::AddLOD);
  t.list = std::move(l);
  return t;
}

// XML has two fields for the origin, but the scheme has a single GetOrigin and PutOrigin pair, so
// the ready-made scalar field does not fit. One builder serves both coordinates, with x choosing
// which.
QzXmlField OriginCoordinate(const wchar_t* name, bool x) {
  QzXmlField f;
  f.name = name;
  f.kind = QzXmlKind::Double;
  // The flag is captured by value because the lambda lives on in the field after this function has
  // returned; a captured reference would dangle.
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
    // Writing one coordinate must keep the other, so the current pair is read first and nothing is
    // written if that fails. From (0, 0), OriginX -180 stores (-180, 0) and OriginY 90 then stores
    // (-180, 90); the reverse order ends at the same pair.
    if (FAILED(hr = info->GetOrigin(&ox, &oy))) return hr;
    return x ? info->PutOrigin(v->dblVal, oy) : info->PutOrigin(ox, v->dblVal);
  };
  return f;
}

QzXmlType TileCacheInfoType() {
  QzXmlType t = Holder(L"TileCacheInfo", ole::iid_of<ITileCacheInfo>(), plandra::CLSID_TileCacheInfo);
  // The levels field is built by hand because its value is the scheme itself, seen this time as an
  // ArrayOfLODInfo.
  QzXmlField lods;
  lods.name = L"LODInfos";
  lods.kind = QzXmlKind::Object;
  lods.type = L"ArrayOfLODInfo";
  lods.get = [](IUnknown* holder, VARIANT* v) {
    // The variant owns a reference to the object it carries, so the holder is counted once more.
    // Without this, clearing the variant would release a reference that belongs to someone else.
    holder->AddRef();
    v->vt = VT_UNKNOWN;
    v->punkVal = holder;
    return S_OK;
  };
  t.fields = {QzXmlObjectField(L"SpatialReference", L"SpatialReference", &ITileCacheInfo::get_SpatialReference,
                                &ITileCacheInfo::putref_SpatialReference),
              OriginCoordinate(L"OriginX", true),
              OriginCoordinate(L"OriginY", false),
              QzXmlScalarField(L"DPI", &ITileCacheInfo::get_Dpi, &ITileCacheInfo::put_Dpi),
              QzXmlScalarField(L"TileCols", &ITileCacheInfo::get_TileCols, &ITileCacheInfo::put_TileCols),
              QzXmlScalarField(L"TileRows", &ITileCacheInfo::get_TileRows, &ITileCacheInfo::put_TileRows),
              lods};
  return t;
}

QzXmlType TileImageInfoType() {
  QzXmlType t = Holder(L"TileImageInfo", ole::iid_of<ITileImageInfo>(), plandra::CLSID_TileImageInfo);
  QzXmlField format;
  format.name = L"CacheTileFormat";
  format.kind = QzXmlKind::String;
  format.get = QzXmlStringGetter(&ITileImageInfo::get_Format);
  format.put = [](IUnknown* holder, VARIANT* v) {
    ComPtr<ITileImageInfo> info;
    HRESULT hr = info.QueryFrom(holder);
    // A null BSTR is a valid way to write an empty string, so it is passed on as L"" and
    // put_Format does not receive a null from here.
    return FAILED(hr) ? hr : info->put_Format(v->bstrVal ? v->bstrVal : L"");
  };
  t.fields = {format, QzXmlScalarField(L"CompressionQuality", &ITileImageInfo::get_CompressionQuality,
                                       &ITileImageInfo::put_CompressionQuality)};
  return t;
}

QzXmlType CacheStorageInfoType() {
  QzXmlType t = Holder(L"CacheStorageInfo", ole::iid_of<ICacheStorageInfo>(), plandra::CLSID_CacheStorageInfo);
  t.fields = {QzXmlScalarField(L"StorageFormat", &ICacheStorageInfo::get_StorageFormat,
                               &ICacheStorageInfo::put_StorageFormat),
              QzXmlScalarField(L"PacketSize", &ICacheStorageInfo::get_PacketSize, &ICacheStorageInfo::put_PacketSize)};
  return t;
}

// Ties the scheme, image and storage types together. The second name given to an object field is a
// registered type name, so it has to match the name passed to Holder for that type; renaming one
// means renaming the other.
QzXmlType CacheDescriptionInfoType() {
  QzXmlType t = Holder(L"CacheDescriptionInfo", ole::iid_of<ICacheDescriptionInfo>(),
                       plandra::CLSID_CacheDescriptionInfo);
  t.fields = {QzXmlScalarField(L"CacheType", &ICacheDescriptionInfo::get_CacheType,
                               &ICacheDescriptionInfo::put_CacheType),
              QzXmlObjectField(L"TileCacheInfo", L"TileCacheInfo", &ICacheDescriptionInfo::get_TileCacheInfo,
                               &ICacheDescriptionInfo::putref_TileCacheInfo),
              QzXmlObjectField(L"TileImageInfo", L"TileImageInfo", &ICacheDescriptionInfo::get_TileImageInfo,
                               &ICacheDescriptionInfo::putref_TileImageInfo),
              QzXmlObjectField(L"CacheStorageInfo", L"CacheStorageInfo", &ICacheDescriptionInfo2::get_CacheStorageInfo,
                               &ICacheDescriptionInfo2::putref_CacheStorageInfo)};
  return t;
}

QzXmlType CacheControlInfoType() {
  QzXmlType t = Holder(L"CacheControlInfo", ole::iid_of<ICacheControlInfo>(), plandra::CLSID_CacheControlInfo);
  t.fields = {QzXmlScalarField(L"ClientCachingAllowed", &ICacheControlInfo::get_ClientCachingAllowed,
                               &ICacheControlInfo::put_ClientCachingAllowed)};
  return t;
}

// The elements are built in the order written, during static initialisation. TileCacheInfo must
// stay ahead of ArrayOfLODInfo, since both carry the interface id of ITileCacheInfo.
const QzXmlTypeRegistrar kTypes[] = {
    QzXmlTypeRegistrar(LODInfoType()),          QzXmlTypeRegistrar(TileCacheInfoType()),
    QzXmlTypeRegistrar(ArrayOfLODInfoType()),   QzXmlTypeRegistrar(TileImageInfoType()),
    QzXmlTypeRegistrar(CacheStorageInfoType()), QzXmlTypeRegistrar(CacheDescriptionInfoType()),
    QzXmlTypeRegistrar(CacheControlInfoType()),
};

}  // namespace
