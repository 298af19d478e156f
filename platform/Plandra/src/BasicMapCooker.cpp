/*
 * Converts tiling schemes between plain values and COM objects, and looks after a tile cache on
 * disk: layer folders, level and tile paths, staged bundles moved in, tiles deleted. ReadInfo
 * fills only the info objects; UpdateInfo then copies them into the plain numbers that the path
 * and tile arithmetic uses, so it has to run before Prepare, which fails without levels. Prepare
 * finds or registers a layer's folder and sets currentLayerFolder_, on which GetTileFile,
 * AcquireSupertileLock and MoveBundleFromLocalStagingToActiveCachePath depend. DeleteTiles is
 * given its layer folder, while ClearAll goes through the registered layers.
 */
#include "Plandra/BasicMapCooker.h"
#include "Plandra/CacheDescription.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <ole/oleauto.h>

#include <Carto/ServiceDescription.h>
#include <Formix/ClassIds.h>
#include <Formix/ErrorReport.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

namespace plandra {
namespace {

namespace fs = std::filesystem;

HRESULT Report(HRESULT hr, const std::wstring& text) { return formix::ReportError(hr, IID_ITileCacheInfo, text, L"Plandra"); }

// Puts exactly one slash between the parts whether or not the folder ends in one; an empty folder
// gives the bare name, which is then a relative path.
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  return (folder.back() == L'/') ? folder + name : folder + L"/" + name;
}

// A real folder (not a link to one).
bool IsRealFolder(const std::wstring& path) {
  struct stat st {};
  return lstat(ole::ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The interface asked for follows from the pointer's declared type, so the class id and the ComPtr
// passed in have to belong together.
template <class T>
HRESULT Make(const CLSID& clsid, ComPtr<T>& out) {
  return QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<T>(), out.OutVoid());
}

}  // namespace

namespace CacheUtils {

// Collects everything in a local scheme that is moved to `s` at the end, so a failure halfway
// leaves the caller's scheme as it was. A null `image` or `storage` is allowed and keeps the
// TilingScheme defaults: PNG at quality 75, compact storage, packets of 128. The values are not
// validated here.
HRESULT SchemeFromObjects(ITileCacheInfo* tiling, ITileImageInfo* image, ICacheStorageInfo* storage, TilingScheme* s) {
  if (!tiling || !s) return E_POINTER;
  TilingScheme out;
  HRESULT hr;
  if (FAILED(hr = tiling->get_TileCols(&out.tileCols)) || FAILED(hr = tiling->get_TileRows(&out.tileRows)) ||
      FAILED(hr = tiling->get_Dpi(&out.dpi)) || FAILED(hr = tiling->GetOrigin(&out.originX, &out.originY)))
    return hr;
  ComPtr<ISpatialReference> sr;
  if (FAILED(hr = tiling->get_SpatialReference(sr.GetAddressOf()))) return hr;
  // An unknown coordinate system is treated like none: the text stays empty and the code 0, which
  // SchemeToObjects reads as "no spatial reference".
  if (sr && !sr.As<IUnknownCoordinateSystem>()) {
    BString wkt;
    if (SUCCEEDED(sr->ExportToWkt(wkt.Out())) && wkt.c_str()) out.wkt = wkt.c_str();
    sr->get_FactoryCode(&out.wkid);
  }
  LONG count = 0;
  if (FAILED(hr = tiling->get_LODCount(&count))) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILODInfo> lod;
    CacheLevel level;
    // A call that succeeds but hands back no LOD also ends the loop; hr is then a success code, so
    // E_FAIL is returned in its place.
    if (FAILED(hr = tiling->get_LOD(i, lod.GetAddressOf())) || !lod || FAILED(hr = lod->get_LevelID(&level.levelId)) ||
        FAILED(hr = lod->get_Resolution(&level.resolution)) || FAILED(hr = lod->get_Scale(&level.scale)))
      return FAILED(hr) ? hr : E_FAIL;
    out.levels.push_back(level);
  }
  if (image) {
    BString format;
    if (FAILED(hr = image->get_Format(format.Out())) || FAILED(hr = image->get_CompressionQuality(&out.quality))) return hr;
    out.format = format.c_str() ? format.c_str() : L"";
  }
  if (storage) {
    if (FAILED(hr = storage->get_StorageFormat(&out.storageFormat)) || FAILED(hr = storage->get_PacketSize(&out.packetSize)))
      return hr;
  }
  *s = std::move(out);
  return S_OK;
}

// The three out pointers are cleared first and filled together at the very end, so the caller gets
// either all three objects, each with a reference to release, or three nulls. The scheme is
// validated before any object is made.
HRESULT SchemeToObjects(const TilingScheme& s, ITileCacheInfo** tilingOut, ITileImageInfo** imageOut,
                        ICacheStorageInfo** storageOut, std::wstring* why) {
  if (!tilingOut || !imageOut || !storageOut) return E_POINTER;
  *tilingOut = nullptr;
  *imageOut = nullptr;
  *storageOut = nullptr;
  HRESULT hr = ValidateTilingScheme(s, why);
  if (FAILED(hr)) return hr;
  ComPtr<ISpatialReference> sr;
  if (s.wkid != 0 || !s.wkt.empty()) {
    ComPtr<ISpatialReferenceFactory> factory;
    if (FAILED(hr = Make(formix::CLSID_SpatialReferenceEnvironment, factory))) return hr;
    // The code is tried first and the text is the fallback, used when the code is 0, the factory
    // lacks the by-code interface or the code is refused. Only when neither gives a reference is
    // the scheme rejected; a scheme with neither skips this block and gets no reference.
    if (s.wkid != 0) {
      ComPtr<ISpatialReferenceFactory2> byCode = factory.As<ISpatialReferenceFactory2>();
      if (!byCode || FAILED(byCode->CreateSpatialReference(s.wkid, sr.GetAddressOf()))) sr.Reset();
    }
    if (!sr && !s.wkt.empty()) {
      BString wkt(s.wkt);
      if (FAILED(factory->CreateFromWkt(wkt, sr.GetAddressOf()))) sr.Reset();
    }
    if (!sr) {
      if (why) *why = L"the spatial reference cannot be read (wkid " + std::to_wstring(s.wkid) + L")";
      return E_INVALIDARG;
    }
  }
  ComPtr<ITileCacheInfo> tiling;
  ComPtr<ITileImageInfo> image;
  ComPtr<ICacheStorageInfo> storage;
  if (FAILED(hr = Make(CLSID_TileCacheInfo, tiling)) || FAILED(hr = Make(CLSID_TileImageInfo, image)) ||
      FAILED(hr = Make(CLSID_CacheStorageInfo, storage)))
    return hr;
  tiling->put_TileCols(s.tileCols);
  tiling->put_TileRows(s.tileRows);
  tiling->put_Dpi(s.dpi);
  tiling->PutOrigin(s.originX, s.originY);
  if (sr) tiling->putref_SpatialReference(sr.get());
  for (const CacheLevel& level : s.levels) {
    ComPtr<ILODInfo> lod;
    if (FAILED(hr = Make(CLSID_LODInfo, lod))) return hr;
    lod->put_LevelID(level.levelId);
    lod->put_Resolution(level.resolution);
    lod->put_Scale(level.scale);
    tiling->AddLOD(lod.get());
  }
  image->put_Format(s.format.c_str());
  image->put_CompressionQuality(s.quality);
  storage->put_StorageFormat(s.storageFormat);
  storage->put_PacketSize(s.packetSize);
  *tilingOut = tiling.Detach();
  *imageOut = image.Detach();
  *storageOut = storage.Detach();
  return S_OK;
}

// Reading and building share one `why`, so whichever step fails supplies the text that is
// reported.
HRESULT ReadCacheConfigurationFromJSON(const std::wstring& path, ITileCacheInfo** tiling, ITileImageInfo** image,
                                       ICacheStorageInfo** storage) {
  TilingScheme scheme;
  std::wstring why;
  HRESULT hr = ReadRootJSON(path, &scheme, &why);
  if (SUCCEEDED(hr)) hr = SchemeToObjects(scheme, tiling, image, storage, &why);
  return FAILED(hr) ? Report(hr, why) : S_OK;
}

}  // namespace CacheUtils

BasicMapCooker::BasicMapCooker() = default;
BasicMapCooker::~BasicMapCooker() = default;

// Passing null makes InitializeLoggingForSharing fall back to the server environment's properties.
void BasicMapCooker::SetSharingProperties(IPropertySet* properties) { sharingProperties_ = ComPtr<IPropertySet>(properties); }

// Returns S_FALSE, changing nothing, when there is no property set to ask. A property that is
// absent or of another type leaves its member at the earlier value.
HRESULT BasicMapCooker::InitializeLoggingForSharing() {
  ComPtr<IPropertySet> properties = sharingProperties_;
  if (!properties) {
    ComPtr<IServerEnvironment> environment = ServerEnvHelpers::GetServerEnvironment();
    if (!environment || FAILED(environment->get_Properties(properties.GetAddressOf())) || !properties) return S_FALSE;
  }
  Variant on, identifier;
  // The switch may come as a boolean or as text. Text counts as on only when it reads "true" in
  // any letter case, so "1" or "yes" turns logging off.
  if (properties->GetProperty(BString(L"SharingLog"), &on) == S_OK) {
    if (on.vt == VT_BOOL) sharingLog_ = on.boolVal == VARIANT_TRUE;
    else if (on.vt == VT_BSTR) sharingLog_ = String(on.bstrVal ? on.bstrVal : L"").EqualsNoCase(L"true");
  }
  if (properties->GetProperty(BString(L"SharingIdentifier"), &identifier) == S_OK && identifier.vt == VT_BSTR)
    sharingIdentifier_ = identifier.bstrVal ? identifier.bstrVal : L"";
  return S_OK;
}

// The members are replaced only after both the reading and the conversion succeed, so a bad file
// leaves the earlier configuration in force. The numbers derived from them are not refreshed here;
// that takes a call to UpdateInfo.
HRESULT BasicMapCooker::ReadInfo(const std::wstring& path) {
  TilingScheme scheme;
  std::wstring why;
  HRESULT hr = ReadConfXML(path, &scheme, &why);
  ComPtr<ITileCacheInfo> tiling;
  ComPtr<ITileImageInfo> image;
  ComPtr<ICacheStorageInfo> storage;
  if (SUCCEEDED(hr)) hr = CacheUtils::SchemeToObjects(scheme, tiling.GetAddressOf(), image.GetAddressOf(), storage.GetAddressOf(), &why);
  if (FAILED(hr)) return Report(hr, why);
  tileCacheInfo_ = tiling;
  tileImageInfo_ = image;
  cacheStorageInfo_ = storage;
  return S_OK;
}

// Only `tiling` is required. A null `image` or `storage` is replaced by the cooker's own object,
// and if that is null too, the TilingScheme defaults are written.
HRESULT BasicMapCooker::WriteInfo(const std::wstring& path, ITileCacheInfo* tiling, ITileImageInfo* image,
                                  ICacheStorageInfo* storage) {
  if (!tiling) return E_POINTER;
  TilingScheme scheme;
  HRESULT hr = CacheUtils::SchemeFromObjects(tiling, image ? image : tileImageInfo_.get(),
                                             storage ? storage : cacheStorageInfo_.get(), &scheme);
  if (FAILED(hr)) return hr;
  std::wstring why;
  if (FAILED(hr = WriteConfXML(path, scheme, &why))) return Report(hr, why);
  return S_OK;
}

// Reads and validates the whole scheme before the first member is assigned, so a failure keeps the
// earlier settings complete.
HRESULT BasicMapCooker::UpdateInfo() {
  if (!tileCacheInfo_) return E_FAIL;
  TilingScheme s;
  HRESULT hr = CacheUtils::SchemeFromObjects(tileCacheInfo_.get(), tileImageInfo_.get(), cacheStorageInfo_.get(), &s);
  std::wstring why;
  if (SUCCEEDED(hr)) hr = ValidateTilingScheme(s, &why);
  // `why` is still empty when reading the objects failed, since only the validation fills it;
  // hence the general text.
  if (FAILED(hr)) return Report(hr, why.empty() ? L"the tiling scheme cannot be read" : why);
  originX_ = s.originX;
  originY_ = s.originY;
  tileWidth_ = s.tileCols;
  tileHeight_ = s.tileRows;
  dpi_ = s.dpi;
  // resolutions_, levelNumbers_ and levelCount_ must stay in step: a level index is a position in
  // both lists. Validation demands decreasing resolutions, so index 0 is the coarsest level.
  resolutions_.clear();
  levelNumbers_.clear();
  for (const CacheLevel& level : s.levels) {
    resolutions_.push_back(level.resolution);
    levelNumbers_.push_back(level.levelId);
  }
  levelCount_ = static_cast<LONG>(s.levels.size());
  format_ = s.format;
  mixed_ = s.format == L"MIXED";
  quality_ = static_cast<short>(s.quality);
  // A storage code that is neither exploded nor inline counts as compact bundles. Exploded caches
  // get packet size 0, as they have no bundles.
  storage_ = s.storageFormat == kExplodedFiles || s.storageFormat == kCompactInline ? s.storageFormat : kCompactBundles;
  packetSize_ = storage_ == kExplodedFiles ? 0 : s.packetSize;
  // A supertile of 4 x 4 tiles unless the caller sets another.
  if (supertileWidth_ < tileWidth_ || supertileHeight_ < tileHeight_) {
    // One side smaller than a tile is enough to reset both. Tiles of 256 x 256 give a supertile of
    // 1024 x 1024 pixels.
    supertileWidth_ = 4 * tileWidth_;
    supertileHeight_ = 4 * tileHeight_;
  }
  ComPtr<ISpatialReference> sr;
  tileCacheInfo_->get_SpatialReference(sr.GetAddressOf());
  spatialReference_ = sr;
  return S_OK;
}

// Only fills in a missing spatial reference. An extent that has its own keeps it, even if it
// differs from the cache's, and no coordinates are projected.
HRESULT BasicMapCooker::AdjustExtent() {
  if (!fullExtent_) return S_FALSE;
  ComPtr<ISpatialReference> sr;
  if (tileCacheInfo_) tileCacheInfo_->get_SpatialReference(sr.GetAddressOf());
  ComPtr<ISpatialReference> own;
  fullExtent_->get_SpatialReference(own.GetAddressOf());
  if (sr && !own) fullExtent_->putref_SpatialReference(sr.get());
  return S_OK;
}

HRESULT BasicMapCooker::CreateMapCacheDirectory(const std::wstring& path, const std::wstring& name, std::wstring* folder) {
  if (!folder) return E_POINTER;
  if (path.empty()) return E_INVALIDARG;
  const std::wstring target = name.empty() ? path : Join(path, name);
  std::error_code ec;
  // Both the parent and the target are checked, so the message names the path that is in the way;
  // a path that does not exist yet passes.
  for (const std::wstring& p : {path, target}) {
    fs::file_status st = fs::status(fs::path(p), ec);
    if (fs::exists(st) && !fs::is_directory(st)) return Report(E_INVALIDARG, L"the cache path " + p + L" is not a folder");
  }
  // Makes missing parents too and accepts a folder that is already there. It also resets `ec`, so
  // a "not found" from the status calls above does not count as a failure.
  fs::create_directories(fs::path(target), ec);
  if (ec || !fs::is_directory(fs::path(target))) return Report(E_FAIL, L"the cache folder " + target + L" cannot be made");
  *folder = target;
  return S_OK;
}

// The name becomes one folder directly below the cache folder, and ClearAll deletes that folder
// with all it holds. A slash, "." or ".." would let it reach other folders, so these are refused.
// An empty name is allowed and stands for "_alllayers".
HRESULT BasicMapCooker::AddLayer(const std::wstring& name, IMapLayerInfo* layer) {
  if (!name.empty() && (name.find(L'/') != std::wstring::npos || name == L"." || name == L".."))
    return E_INVALIDARG;
  // COM gives the same IUnknown pointer for an object whichever interface is asked, so layers are
  // compared by it. A null layer keeps a null identity and can be registered like any other.
  ComPtr<IUnknown> identity;
  if (layer) layer->QueryInterface(IID_IUnknown, identity.OutVoid());
  // Only the same layer under the same name is a duplicate. A layer added again under a second
  // name gets a second entry, but FindLayerCacheName answers with the first.
  for (const LayerCache& entry : layers_)
    if (entry.layer.get() == identity.get() && entry.name == name) return S_FALSE;
  layers_.push_back({name, identity});
  return S_OK;
}

std::wstring BasicMapCooker::FindLayerCacheName(IMapLayerInfo* layer) const {
  std::wstring folder;
  return FindLayerCacheName(layer, &folder) ? folder : std::wstring();
}

// False without a cache folder or when the layer was not added; `folder` is then left alone. The
// first test also guarantees that back() below has a character to look at.
bool BasicMapCooker::FindLayerCacheName(IMapLayerInfo* layer, std::wstring* folder) const {
  if (cacheFolder_.empty() || !folder) return false;
  ComPtr<IUnknown> identity;
  if (layer) layer->QueryInterface(IID_IUnknown, identity.OutVoid());
  for (const LayerCache& entry : layers_)
    if (entry.layer.get() == identity.get()) {
      folder->assign(cacheFolder_);
      if (folder->back() != L'/') folder->push_back(L'/');
      folder->append(entry.name.empty() ? std::wstring_view(L"_alllayers") : std::wstring_view(entry.name));
      return true;
    }
  return false;
}

// Uses the layer's registered folder if there is one, else registers it under its table name, or
// under the empty name for a null layer. currentLayerFolder_ changes last, once the folder exists.
HRESULT BasicMapCooker::Prepare(IMapServerInfo*, IMapLayerInfo* layer) {
  if (cacheFolder_.empty() || levelCount_ < 1 || !tileCacheInfo_) return E_FAIL;
  std::wstring folder = FindLayerCacheName(layer);
  if (folder.empty()) {
    std::wstring name;
    if (layer) {
      ComPtr<IMapTableInfo> table;
      BString text;
      if (FAILED(layer->QueryInterface(IID_IMapTableInfo, table.OutVoid())) || !table || FAILED(table->get_Name(text.Out())))
        return E_INVALIDARG;
      name = text.c_str() ? text.c_str() : L"";
      // "Main Roads" becomes "Main_Roads". "_alllayers" in any letter case is refused because that
      // folder belongs to the empty name; "." and ".." are left for AddLayer to refuse.
      for (wchar_t& c : name)
        if (c == L' ') c = L'_';
      if (name.empty() || String(name).EqualsNoCase(L"_alllayers") || name.find_first_of(L"/\\") != std::wstring::npos) return E_INVALIDARG;
    }
    HRESULT hr = AddLayer(name, layer);
    if (FAILED(hr)) return hr;
    folder = FindLayerCacheName(layer);
  }
  std::error_code ec;
  fs::create_directories(fs::path(ole::ToUtf8(folder)), ec);
  if (ec) return E_FAIL;
  currentLayerFolder_ = folder;
  return S_OK;
}

// Repeats the bundle's path below `workFolder` under the current layer folder: with work folder
// "/work", "/work/L03/R0080C0000" lands in "L03" there. The extension is set for each file, so
// `bundlePath` may carry either one or none. With `cloud` the staged files are kept.
HRESULT BasicMapCooker::MoveBundleFromLocalStagingToActiveCachePath(const std::wstring& bundlePath, const std::wstring& workFolder,
                                                                     bool cloud) {
  const fs::path from(ole::ToUtf8(bundlePath)), root(ole::ToUtf8(workFolder));
  const fs::path relative = from.lexically_relative(root);
  // A relative path starting with ".." means the bundle lies outside the work folder, and an empty
  // one that no relative path exists, as between an absolute and a relative path.
  if (workFolder.empty() || currentLayerFolder_.empty() || relative.empty() || *relative.begin() == "..") return E_INVALIDARG;
  const fs::path to = fs::path(ole::ToUtf8(currentLayerFolder_)) / relative;
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return E_FAIL;
  // The data file first: an index is never in place before the data it names.
  for (const char* extension : {".bundle", ".bundlx"}) {
    fs::path source = from, target = to;
    source.replace_extension(extension);
    target.replace_extension(extension);
    if (!cloud) {
      fs::rename(source, target, ec);
      if (!ec) continue;
    }
    // Another file system (or a copy kept): copied beside the target, then renamed into place.
    const fs::path temp = target.string() + ".move";
    ec.clear();
    // The copy can take long and stop halfway, so it goes to a neighbour name; the rename then
    // stays within one file system and swaps the target in one step.
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(temp, target, ec);
    if (ec) return fs::remove(temp, ec), E_FAIL;
    if (!cloud) fs::remove(source, ec);
  }
  return S_OK;
}

// Deletes the folders of registered layers only; anything else in the cache folder stays. A
// failure does not stop the loop, so the remaining folders are still removed and E_FAIL comes back
// at the end. The layers stay registered.
HRESULT BasicMapCooker::ClearAll() {
  if (cacheFolder_.empty()) return S_FALSE;
  HRESULT hr = S_OK;
  for (const LayerCache& entry : layers_) {
    const std::wstring folder = Join(cacheFolder_, entry.name.empty() ? std::wstring(L"_alllayers") : entry.name);
    std::error_code ec;
    // remove_all removes a link itself, never what it points to.
    fs::remove_all(fs::path(folder), ec);
    if (ec) hr = E_FAIL;
  }
  return hr;
}

// The folder carries the level's own number, not its index: with levels numbered 5, 6 and 7, index
// 0 gives "L05". An index out of range gives an empty string, which the callers test for.
std::wstring BasicMapCooker::LevelFolder(const std::wstring& layerFolder, LONG levelIndex) const {
  if (levelIndex < 0 || levelIndex >= levelCount_) return std::wstring();
  return Join(layerFolder, CacheUtils::GenerateLevelSubDirName(levelNumbers_[levelIndex]));
}

// Path of a tile kept as its own file, with row and column in eight hex digits: row 10, column 255
// of a PNG cache is "R0000000a/C000000ff.png" in the level folder. Only "JPEG" gives "jpg";
// "MIXED" gets "png" too.
std::wstring BasicMapCooker::GetTileFile(LONG levelIndex, LONG row, LONG column) const {
  const std::wstring level = LevelFolder(currentLayerFolder_, levelIndex);
  if (level.empty() || row < 0 || column < 0) return std::wstring();
  wchar_t part[48];
  const wchar_t* extension = (format_ == L"JPEG") ? L"jpg" : L"png";
  std::swprintf(part, 48, L"R%08x/C%08x.%ls", static_cast<unsigned>(row), static_cast<unsigned>(column), extension);
  return Join(level, part);
}

// A level has one lock file, and the key tells its supertiles apart: row in the upper 32 bits,
// column in the lower, so row 2, column 3 gives 0x0000000200000003. Any answer but S_OK, such as
// held elsewhere without `wait`, returns false.
bool BasicMapCooker::AcquireSupertileLock(LONG firstColumn, LONG firstRow, LONG levelIndex, bool wait) {
  const std::wstring level = LevelFolder(currentLayerFolder_, levelIndex);
  if (level.empty() || firstColumn < 0 || firstRow < 0) return false;
  std::error_code ec;
  fs::create_directories(fs::path(level), ec);
  const uint64_t key = (static_cast<uint64_t>(firstRow) << 32) | static_cast<uint32_t>(firstColumn);
  return supertileLock_.Acquire(Join(level, L"supertiles.lock"), key, wait) == S_OK;
}

// Closes the files before giving up the lock, so no other writer gets in while this table still
// has them open. `hr` is passed through so that callers can clean up and return in one statement.
HRESULT BasicMapCooker::RemoveTileLock(CacheUtils::TilesTable* table, HRESULT hr) {
  if (table) {
    table->Close();
    table->ReleaseUpdateLock();
  }
  return hr;
}

// Removes the tiles the area touches on the given levels. Missing level folders, row folders and
// bundles are skipped, while a bad index or a failing bundle ends the call with earlier deletions
// already done.
HRESULT BasicMapCooker::DeleteTiles(const std::wstring& layerFolder, IEnvelope* area, const std::vector<LONG>& levelIndexes) {
  if (!area) return E_POINTER;
  if (cacheFolder_.empty() || layerFolder.empty() || !IsRealFolder(layerFolder)) return S_FALSE;
  // Only a layer folder directly below the cache folder is touched.
  auto normal = [](const std::wstring& p) {
    // A trailing slash leaves a path without a file name, and its parent would then be the folder
    // itself: "/cache/roads/" is cut to "/cache/roads" first, so that its parent is "/cache".
    fs::path n = fs::path(p).lexically_normal();
    return n.has_filename() ? n : n.parent_path();
  };
  if (normal(layerFolder).parent_path() != normal(cacheFolder_)) return E_INVALIDARG;
  double xmin, ymin, xmax, ymax;
  HRESULT hr = area->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  if (FAILED(hr)) return hr;
  if (tileWidth_ < 1 || tileHeight_ < 1) return E_FAIL;
  for (LONG index : levelIndexes) {
    if (index < 0 || index >= levelCount_) return E_INVALIDARG;
    const std::wstring level = LevelFolder(layerFolder, index);
    if (!IsRealFolder(level)) continue;
    const double r = resolutions_[index];
    // Map units become pixels, then tiles; rows count downwards from the origin, so ymax gives the
    // first row. The half pixel taken off the far edge keeps an area ending on a tile border out
    // of the next tile: at resolution 10 and 256-pixel tiles, 2560 to 5120 units from the origin
    // gives c0 = 1 and c1 = 511.5 / 256 = 1, where 512 / 256 would give 2.
    const LONG c0 = std::max<LONG>(0, static_cast<LONG>(((xmin - originX_) / r) / tileWidth_));
    const LONG r0 = std::max<LONG>(0, static_cast<LONG>(((originY_ - ymax) / r) / tileHeight_));
    const LONG c1 = static_cast<LONG>(((xmax - originX_) / r - 0.5) / tileWidth_);
    const LONG r1 = static_cast<LONG>(((originY_ - ymin) / r - 0.5) / tileHeight_);
    if (c1 < c0 || r1 < r0) continue;
    if (storage_ == kExplodedFiles) {
      // GetTileFile builds its path from currentLayerFolder_, so that is pointed at the given
      // folder for the loop and put back afterwards. A return added inside the loop would have to
      // restore it too.
      const std::wstring saved = currentLayerFolder_;
      currentLayerFolder_ = layerFolder;
      for (LONG row = r0; row <= r1; ++row) {
        wchar_t rowName[16];
        std::swprintf(rowName, 16, L"R%08x", static_cast<unsigned>(row));
        if (!IsRealFolder(Join(level, rowName))) continue;
        for (LONG col = c0; col <= c1; ++col) {
          std::error_code ec;
          fs::remove(fs::path(GetTileFile(index, row, col)), ec);
        }
      }
      currentLayerFolder_ = saved;
      continue;
    }
    const LONG packet = std::max<LONG>(1, packetSize_);
    // Starts at the first row of the bundle holding r0: with packets of 128, row 130 belongs to
    // the bundle starting at 128.
    for (LONG br = r0 - r0 % packet; br <= r1; br += packet) {
      for (LONG bc = c0 - c0 % packet; bc <= c1; bc += packet) {
        CacheUtils::TilesTable table;
        // A trial open for reading, since Create would make a bundle that is not there. It is
        // closed again because writing needs the update lock first. Open takes row before column;
        // AcquireUpdateLock and Create take column before row.
        if (table.Open(level, br, bc, packet) != S_OK) continue;
        table.Close();
        if (FAILED(hr = table.AcquireUpdateLock(level, bc, br, true))) return hr;
        if (FAILED(hr = table.Create(level, bc, br, packet))) return RemoveTileLock(&table, hr);
        // Limits the rows and columns to the part of the area inside this bundle. RemoveTile
        // clears index entries only, so the data file does not shrink by the deleted records.
        for (LONG row = std::max(r0, br); row <= std::min(r1, br + packet - 1); ++row)
          for (LONG col = std::max(c0, bc); col <= std::min(c1, bc + packet - 1); ++col)
            if (FAILED(hr = table.RemoveTile(row, col))) return RemoveTileLock(&table, hr);
        RemoveTileLock(&table, S_OK);
      }
    }
  }
  return S_OK;
}

}  // namespace plandra
