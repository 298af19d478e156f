/*
 * Connects to a map tile cache in a local folder, a cloud store or a web tile server, and then
 * reads, stores, deletes and measures its tiles. Connect comes first: it settles the cache folder,
 * reads the tiling scheme, registers the layer caches and reconciles the extent with the spatial
 * reference. A read then finds the layer's folder, checks the position against the extent, and
 * goes to a tile file, a bundle or the remote source, with drawing on demand for missing local
 * tiles. The current layer folder, the tile stream and the kept bundle readers are shared by these
 * calls, so a method that changes layer must set the folder before it reads.
 */
#include "tilecache/MapCookerX.h"

#include "tilecache/TileDescription.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include <Carto/ServiceDescription.h>
#include <Osmirex/CancelTrackerInterfaces.h>
#include <Formix/SpatialReferenceVertical.h>
#include <Formix/ClassIds.h>
#include <Plandra/CacheDescription.h>
#include <Plandra/CloudStorage.h>
#include <Plandra/FolderLocator.h>
#include <Plandra/HttpDownload.h>
#include <Plandra/TileErrorRecord.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/String.h>
#include <Qzbase/Streams.h>

#include "frame/ClassFactory.h"
#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "../service/MapServerInitInterfaces.h"

namespace ovra {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kConnect = L"MapCookerX.Connect";
constexpr long kCacheLogCode = 10834;

// An empty folder returns the name alone, so the result does not turn into a path from the root. A
// slash is added only when it is missing: "a" and "a/" joined with "b" both give "a/b".
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  return (folder.back() == L'/') ? folder + name : folder + L"/" + name;
}

bool IsFile(const std::wstring& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file counts as a file. A path that cannot be
  // examined counts as no file.
  return stat(ole::ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::wstring& path) {
  struct stat st {};
  return stat(ole::ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  // Characters are folded one by one, after the lengths were found equal. Spellings whose case
  // change alters the length therefore do not match.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

// The length comes from the BSTR itself, so embedded null characters are kept. A null BSTR becomes
// an empty string.
std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// A spatial reference that is missing or of unknown kind.
bool IsUnknown(ISpatialReference* sr) {
  if (!sr) return true;
  ComPtr<IUnknown> mark;
  return SUCCEEDED(sr->QueryInterface(IID_IUnknownCoordinateSystem, mark.OutVoid()));
}

HRESULT ServiceInfo(IMapServer* service, const std::wstring& mapName, IMapServerInfo** info) {
  BString name(mapName);
  HRESULT hr = service->GetServerInfo(name, info);
  // Success without an object is turned into a failure, so callers may use the info after testing
  // only FAILED.
  if (SUCCEEDED(hr) && !*info) hr = E_FAIL;
  return hr;
}

HRESULT ServiceExtent(IMapServer* service, const std::wstring& mapName, IEnvelope** extent) {
  *extent = nullptr;
  ComPtr<IMapServerInfo> info;
  HRESULT hr = ServiceInfo(service, mapName, info.GetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> full;
  if (FAILED(hr = info->get_FullExtent(full.GetAddressOf()))) return hr;
  // S_FALSE means that the map has no full extent. The output stays null then, so a caller must
  // test the pointer or the exact code and not only FAILED.
  if (!full) return S_FALSE;
  return CopyEnvelope(full.get(), extent);
}

// The creation result is not returned, so a failure shows only as a null pointer, which the caller
// must test.
ComPtr<IEnvelope> CreateEnvelope() {
  ComPtr<IEnvelope> envelope;
  QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, envelope.OutVoid());
  return envelope;
}

// One tile file: S_OK with its bytes, S_FALSE when it is not there, E_FAIL when it cannot
// be read whole or is larger than any tile.
HRESULT ReadTileFile(const std::wstring& path, std::string* bytes) {
  const int fd = open(ole::ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  // ENOTDIR means that a part of the path is not a folder, so the tile cannot exist there. It
  // counts as missing, like ENOENT, while other errors are real failures.
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? S_FALSE : E_FAIL;
  struct stat st {};
  HRESULT hr = S_OK;
  // Type and size are taken from the open descriptor, so they describe the very file that is read.
  // The limit is applied before the buffer is allocated.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > plandra::CacheUtils::kMaxTileBytes) {
    hr = E_FAIL;
  } else {
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // read may return fewer bytes than asked, so the loop continues from the last position. An
    // interrupted call is repeated, and an early end of file leaves done short, which becomes
    // E_FAIL below.
    while (done < bytes->size()) {
      const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != bytes->size()) hr = E_FAIL;
  }
  close(fd);
  // Part of a tile must not stay in the caller's buffer after a failure.
  if (FAILED(hr)) bytes->clear();
  return hr;
}

// Writes beside the target and renames it into place, so a reader never meets half a tile.
HRESULT WriteTileFile(const std::wstring& path, const std::string& bytes) {
  std::error_code ec;
  const fs::path target(ole::ToUtf8(path));
  fs::create_directories(target.parent_path(), ec);
  if (ec) return E_FAIL;
  // The temporary file lies in the target's own folder, so the rename stays within one file system
  // and replaces the name in one step. mkstemp fills in the six X characters, which keeps two
  // writers of the same tile on different files.
  std::string temp = target.string() + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return E_FAIL;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // mkstemp makes a file for its owner only, so the mode is widened for other readers. fsync comes
  // before the rename, so the final name does not appear ahead of bytes that are still unwritten.
  const bool written = done == bytes.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  // close stands first in the condition so that it runs even when writing failed. The rename is
  // tried only when everything before it succeeded.
  if (close(fd) != 0 || !written || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return E_FAIL;
  }
  return S_OK;
}

ComPtr<IFolderLocator> CreateFolderLocator() { return CreateAs<IFolderLocator>(plandra::CLSID_FolderLocator); }

// mkdtemp creates the folder under a unique name and writes that name into the pattern. An empty
// result means failure. The caller owns the folder and has to remove it.
std::wstring MakeTempFolder() {
  std::string pattern = (fs::temp_directory_path() / "LXXXXXX").string();
  if (!mkdtemp(pattern.data())) return std::wstring();
  return ole::FromUtf8(pattern);
}

}  // namespace

MapCookerX::MapCookerX(IUnknown* outer)
    : ClassShell(outer), geometryConverter_(CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter)) {}

MapCookerX::~MapCookerX() {
  layers_.clear();
  geometryConverter_.Reset();
  tileErrors_.Reset();
}

HRESULT MapCookerX::InternalQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // This id is answered through the IMapCooker2 pointer. The other ids go to the base class's
  // lookup.
  if (iid == IID_IMapCooker) return Answer(static_cast<IMapCooker2*>(this), out);
  return ClassShell::InternalQueryInterface(iid, out);
}

// ---- grid arithmetic ----

LONG MapCookerX::SupertileColumns() const {
  if (tileWidth_ < 1) return 0;
  // With a supertile 2048 wide and tiles 256 wide this gives 8 columns, or 4 when doubleSize_ is
  // set. The integer division gives 0 when the supertile is narrower than a tile, so a caller that
  // divides by the result has to guard against that.
  LONG columns = supertileWidth_ / tileWidth_;
  return doubleSize_ ? columns / 2 : columns;
}

LONG MapCookerX::SupertileRows() const {
  if (tileHeight_ < 1) return 0;
  LONG rows = supertileHeight_ / tileHeight_;
  return doubleSize_ ? rows / 2 : rows;
}

// Computes the map rectangle of the supertile whose top left tile is column c0, row r0. Columns
// grow to the right of the origin and rows grow downwards from it, so y is subtracted. With
// resolution 2, tiles of 256, origin (0, 10000) and one tile per supertile, column 3 and row 1
// give x from 1536 to 2048 and y from 8976 to 9488.
HRESULT MapCookerX::GetSupertileEnvelope(LONG level, LONG c0, LONG r0, IEnvelope* envelope) const {
  if (!envelope) return E_POINTER;
  if (level < 0 || level >= levelCount_) return E_INVALIDARG;
  envelope->SetEmpty();
  const double r = resolutions_[level];
  const double w = r * tileWidth_, h = r * tileHeight_;
  return envelope->PutCoords(originX_ + c0 * w, originY_ - (r0 + SupertileRows()) * h, originX_ + (c0 + SupertileColumns()) * w,
                             originY_ - r0 * h);
}

// Copies tile size and DPI from the tiling scheme, while the supertile's size in tiles comes from
// the caller. The caller also decides whether a MIXED cache gets a compression quality.
HRESULT MapCookerX::FillTileDescription(ITileDescription2* d, LONG columns, LONG rows, bool qualityForMixed) const {
  if (!d || !tileCacheInfo_) return E_POINTER;
  LONG width = 0, height = 0, dpi = 0;
  tileCacheInfo_->get_TileCols(&width);
  tileCacheInfo_->get_TileRows(&height);
  tileCacheInfo_->get_Dpi(&dpi);
  d->put_TileWidth(width);
  d->put_TileHeight(height);
  d->put_DPI(static_cast<double>(dpi));
  d->put_SupertileColumns(columns);
  d->put_SupertileRows(rows);
  static const struct {
    const wchar_t* format;
    LONG code;
  } kCodes[] = {{L"PNG", 15}, {L"PNG8", 4}, {L"PNG24", 5}, {L"PNG32", 13}, {L"MIXED", 14}, {L"JPEG", 1}};
  for (const auto& entry : kCodes) {
    // A format outside the list leaves image format and quality as they are in the description.
    if (!SameText(format_, entry.format)) continue;
    d->put_ImageFormat(entry.code);
    // JPEG gets the quality in either case, MIXED only on request, and the PNG formats never do.
    if (entry.code == 1 || (qualityForMixed && entry.code == 14)) d->put_CompressionQuality(quality_);
  }
  return S_OK;
}

// ---- IMapCooker ----

HRESULT MapCookerX::get_IsFixedScaleCache(VARIANT_BOOL* fixed) {
  if (!fixed) return E_POINTER;
  *fixed = IsFixedScaleCache() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MapCookerX::get_TileCacheInfo(IUnknown** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // QueryInterface gives the caller a reference of its own. Before a scheme has been set, the
  // answer is E_FAIL with a null output.
  return tileCacheInfo_ ? tileCacheInfo_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(info)) : E_FAIL;
}

HRESULT MapCookerX::get_TileImageInfo(IUnknown** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return tileImageInfo_ ? tileImageInfo_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(info)) : E_FAIL;
}

HRESULT MapCookerX::put_CacheOnDemand(VARIANT_BOOL onDemand) {
  // Only VARIANT_TRUE, which is -1, switches this on; a plain 1 counts as off. GetTile compares
  // the stored value with 1.
  cacheOnDemand_ = onDemand == VARIANT_TRUE ? 1 : 0;
  return S_OK;
}

HRESULT MapCookerX::get_CacheFolder(BSTR* folder) {
  if (!folder) return E_POINTER;
  *folder = SysAllocString(cacheFolder_.c_str());
  return *folder ? S_OK : E_OUTOFMEMORY;
}

HRESULT MapCookerX::get_Format(BSTR* format) {
  if (!format) return E_POINTER;
  *format = SysAllocString(format_.c_str());
  return *format ? S_OK : E_OUTOFMEMORY;
}

HRESULT MapCookerX::HasLayers(VARIANT_BOOL* hasLayers) {
  if (!hasLayers) return E_POINTER;
  *hasLayers = HasLayerEntries() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MapCookerX::ClearAll() {
  // The readers are dropped before the files they may hold open are removed.
  bundleReaders_.Clear();
  return BasicMapCooker::ClearAll();
}

HRESULT MapCookerX::WriteTilingScheme(IUnknown* tilingObject, IUnknown* imageObject, BSTR folderText, BSTR layerName) {
  ComPtr<ITileCacheInfo> tilingInfo = ComPtr<IUnknown>(tilingObject).As<ITileCacheInfo>();
  ComPtr<ITileImageInfo> imageInfo;
  if (imageObject) plandra::QueryTileImageInfo(imageObject, imageInfo.GetAddressOf());
  // The image object is optional, but one that is given must be of the right kind. When it is
  // null, image information set earlier stays in use.
  if (!tilingInfo || (imageObject && !imageInfo)) return E_INVALIDARG;
  ITileCacheInfo* tiling = tilingInfo.get();
  tileCacheInfo_ = tilingInfo;
  if (imageInfo) tileImageInfo_ = imageInfo;
  std::wstring folder = Text(folderText);
  if (folder.empty()) return E_INVALIDARG;
  std::error_code ec;
  fs::create_directories(fs::path(folder), ec);
  // Before package version 2 the scheme lies in a subfolder named after the map: folder "c" and
  // cache name "Layers" give "c/Layers/conf.xml". From version 2 on, root.json goes into the
  // folder itself.
  if (tilePackageVersion_ < 2) {
    if (!cacheName_.IsEmpty()) folder = Join(folder, cacheName_.c_str());
    fs::create_directories(fs::path(folder), ec);
  }
  // The error codes of the two creation calls are not looked at, because this check settles the
  // matter for both: either the folder is there now or the call fails.
  if (!IsFolder(folder)) return RaiseErrorInfo(this, E_FAIL, 0, (L"the cache folder " + folder + L" cannot be made").c_str(), IID_IMapCookerX);
  const std::wstring layer = Text(layerName);
  HRESULT hr;
  // An empty layer name registers the cache without a particular layer. A named layer must be
  // found in the service, so that path needs an earlier Connect with a service.
  if (layer.empty()) {
    if (FAILED(hr = BasicMapCooker::AddLayer(L"", nullptr))) return hr;
  } else {
    if (!service_) return E_FAIL;
    ComPtr<IMapLayerInfo> match;
    if (FAILED(hr = FindLayerInfoByName(layer, cacheName_.c_str(), service_, match.GetAddressOf()))) return hr;
    // The search reports a layer it did not find as S_FALSE, which passes the FAILED test, so the
    // pointer is checked as well.
    if (!match) return E_FAIL;
    if (FAILED(hr = BasicMapCooker::AddLayer(L"", match.get()))) return hr;
  }
  plandra::TilingScheme scheme;
  if (FAILED(hr = plandra::CacheUtils::SchemeFromObjects(tiling, tileImageInfo_.get(), cacheStorageInfo_.get(), &scheme))) return hr;
  std::wstring why;
  hr = tilePackageVersion_ >= 2 ? plandra::WriteRootJSON(Join(folder, L"root.json"), scheme, &why)
                                : plandra::WriteConfXML(Join(folder, L"conf.xml"), scheme, &why);
  return FAILED(hr) ? RaiseErrorInfo(this, hr, 0, why.c_str(), IID_IMapCookerX) : S_OK;
}

HRESULT MapCookerX::get_CacheStorageInfo(IUnknown** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // Missing storage information is S_FALSE and not an error, unlike the tile and image information
  // above.
  return cacheStorageInfo_ ? cacheStorageInfo_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(info)) : S_FALSE;
}

HRESULT MapCookerX::putref_CacheStorageInfo(IUnknown* info) {
  ComPtr<ICacheStorageInfo> storage = ComPtr<IUnknown>(info).As<ICacheStorageInfo>();
  // Null clears the stored object. An object of the wrong kind is refused and the old one stays.
  if (info && !storage) return E_INVALIDARG;
  cacheStorageInfo_ = storage;
  return S_OK;
}

HRESULT MapCookerX::get_StorageFormat(LONG* format) {
  if (!format) return E_POINTER;
  *format = storage_;
  // The format is handed out in any case, but the result is a failure while no levels are known.
  return levelCount_ > 0 ? S_OK : E_FAIL;
}

// ---- IMapCookerImpl ----

HRESULT MapCookerX::put_IsUsingCloudStorage(VARIANT_BOOL on) {
  // When this and the web tile server flag are both set, the cloud store wins, because Connect and
  // ReadRemoteTile's callers are reached with this flag tested first.
  usingCloudStorage_ = on == VARIANT_TRUE;
  return S_OK;
}
HRESULT MapCookerX::put_CloudStorage(IUnknown* store) {
  // The object's kind is not checked here. Connect asks it for ICloudStorage and returns
  // E_INVALIDARG when it has none.
  cloudStorage_ = ComPtr<IUnknown>(store);
  return S_OK;
}
HRESULT MapCookerX::put_PathSeparator(BSTR separator) {
  // A null separator selects "/".
  pathSeparator_ = BString(separator ? separator : L"/");
  return S_OK;
}
HRESULT MapCookerX::InstallInServerURLAndMessageConnection(BSTR url, IUnknown* connection) {
  inServerURL_ = BString(url ? url : L"");
  messageConnection_ = ComPtr<IUnknown>(connection);
  return S_OK;
}
HRESULT MapCookerX::put_IsUsingWebTileServer(VARIANT_BOOL on) {
  usingWebTileServer_ = on == VARIANT_TRUE ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT MapCookerX::put_WebTileServerBundleURL(BSTR url) {
  // Null is stored as an empty string, which makes Connect refuse the web tile server mode.
  webTileServerBundleURL_ = BString(url ? url : L"");
  return S_OK;
}
HRESULT MapCookerX::put_WebTileServerTileURL(BSTR url) {
  webTileServerTileURL_ = BString(url ? url : L"");
  return S_OK;
}
HRESULT MapCookerX::GetTileData(IMapLayerInfo*, LONG, LONG, LONG, SAFEARRAY**, LONG*, uint64_t* first, LONG* second) {
  // The optional outputs get fixed values even though the call is not implemented. They are the
  // same ones that ReadTileEx gives.
  if (first) *first = ~uint64_t{0};
  if (second) *second = 0;
  return E_NOTIMPL;
}

// ---- IMapCookerX ----

void MapCookerX::ResetConnection() {
  // Clears what belongs to one connection. The scheme objects and levelCount_ are not touched
  // here, so Connect resets them itself, both at its start and when it fails.
  fullExtent_.Reset();
  cacheFolder_.clear();
  currentLayerFolder_.clear();
  layers_.clear();
  hasDatasetExtent_ = false;
  bundleReaders_.Clear();
}

void MapCookerX::LogConnectFailure(const std::wstring& text) const {
  logger_.LogMessage(1, kConnect, kCacheLogCode, text.c_str());
}

void MapCookerX::LogConnectError() const {
  ComPtr<IErrorInfo> error;
  // GetErrorInfo takes the error object off the thread, which is why it is set again at the end.
  // Without an error object nothing is logged.
  if (GetErrorInfo(0, error.GetAddressOf()) != S_OK || !error) return;
  BString description;
  error->GetDescription(description.Out());
  LogConnectFailure(String::Format(String(7120, ResourceModule()).c_str(), description.c_str() ? description.c_str() : L"").str());
  // The caller's caller still reads it.
  SetErrorInfo(0, error.get());
}

HRESULT MapCookerX::ServiceDatasetExtent(IMapServer* service, const std::wstring& mapName, plandra::CacheExtent* e) {
  ComPtr<IEnvelope> extent;
  HRESULT hr = ServiceExtent(service, mapName, extent.GetAddressOf());
  // S_FALSE tells the caller that there is no extent to store, and the structure is then left as
  // it was.
  if (FAILED(hr) || !extent) return FAILED(hr) ? hr : S_FALSE;
  if (FAILED(hr = extent->QueryCoords(&e->xmin, &e->ymin, &e->xmax, &e->ymax))) return hr;
  ComPtr<ISpatialReference> sr;
  // A missing or unknown spatial reference leaves WKT and factory code unset, while the
  // coordinates are still valid and the result is S_OK.
  if (SUCCEEDED(extent->get_SpatialReference(sr.GetAddressOf())) && sr && !IsUnknown(sr.get())) {
    BString wkt;
    if (SUCCEEDED(sr->ExportToWkt(wkt.Out())) && wkt.c_str()) e->wkt = wkt.c_str();
    sr->get_FactoryCode(&e->wkid);
  }
  return S_OK;
}

HRESULT MapCookerX::EnsureExtentFile(IMapServer* service, const std::wstring& mapName) {
  const std::wstring path = Join(cacheFolder_, L"conf.cdi");
  // An existing extent file is kept as it is. Package version 2 gets none, and without a service
  // there is nothing to take an extent from; neither case is an error.
  if (IsFile(path) || tilePackageVersion_ == 2 || !service) return S_OK;
  plandra::CacheExtent e;
  HRESULT hr = ServiceDatasetExtent(service, mapName, &e);
  // S_FALSE, a map without an extent, must not make the connection fail, so it becomes S_OK and no
  // file is written.
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  std::wstring why;
  hr = plandra::WriteExtentXML(path, e, true, &why);
  return FAILED(hr) ? RaiseErrorInfo(this, hr, 0, why.c_str(), IID_IMapCookerX) : S_OK;
}

HRESULT MapCookerX::FindLayerInfoByName(const std::wstring& folder, const std::wstring& mapName, IMapServer* service,
                                        IMapLayerInfo** layer) {
  *layer = nullptr;
  ComPtr<IMapServerInfo> info;
  HRESULT hr = ServiceInfo(service, mapName, info.GetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IMapLayerInfos> layers;
  if (FAILED(hr = info->get_MapLayerInfos(layers.GetAddressOf())) || !layers) return FAILED(hr) ? hr : S_FALSE;
  LONG count = 0;
  layers->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMapLayerInfo> candidate;
    BString name;
    // An entry that cannot be read is passed over, so it does not hide the layers after it.
    if (FAILED(layers->get_Element(i, candidate.GetAddressOf())) || !candidate) continue;
    ComPtr<IMapTableInfo> table = candidate.As<IMapTableInfo>();
    if (!table || FAILED(table->get_Name(name.Out()))) continue;
    std::wstring text = Text(name);
    // Spaces become underscores in the layer's name only, since the folder name already has them:
    // layer "Main Roads" matches folder "main_roads". Layers "a b" and "a_b" both match "a_b", and
    // the first in the service's order is taken.
    for (wchar_t& c : text)
      if (c == L' ') c = L'_';
    if (SameText(text, folder)) {
      *layer = candidate.Detach();
      return S_OK;
    }
  }
  // No match is S_FALSE with a null output, so callers compare with S_OK or test the pointer.
  return S_FALSE;
}

// Chooses the spatial reference of the connection from the scheme's and the extent's. If one of
// them is missing or unknown, the other is used and written back to its partner where possible. If
// both are known they must be equal. Scheme and extent have to be set before this runs.
HRESULT MapCookerX::ReconcileSpatialReferences() {
  ComPtr<ISpatialReference> scheme;
  if (tileCacheInfo_) tileCacheInfo_->get_SpatialReference(scheme.GetAddressOf());
  ComPtr<ISpatialReference> service;
  if (fullExtent_) fullExtent_->get_SpatialReference(service.GetAddressOf());
  if (IsUnknown(scheme.get())) {
    // The scheme takes over the map's reference, so later readers of the scheme see the one in
    // use.
    if (service && tileCacheInfo_) tileCacheInfo_->putref_SpatialReference(service.get());
    spatialReference_ = service;
    return S_OK;
  }
  if (IsUnknown(service.get())) {
    spatialReference_ = scheme;
    if (fullExtent_) fullExtent_->putref_SpatialReference(scheme.get());
    return S_OK;
  }
  // Compared without their vertical systems, which are put back afterwards.
  struct VerticalAside {
    ComPtr<ISpatialReferenceVertical> holder;
    ComPtr<ISpatialReference> vertical;
    // The vertical system is taken off only if it could be read, and then it is held here. Without
    // one the object stays unchanged.
    explicit VerticalAside(ISpatialReference* sr) {
      if (SUCCEEDED(sr->QueryInterface(IID_ISpatialReferenceVertical, holder.OutVoid())) && holder &&
          holder->get_VerticalCoordinateSystem(vertical.GetAddressOf()) == S_OK)
        holder->put_VerticalCoordinateSystem(nullptr);
    }
    ~VerticalAside() {
      if (holder && vertical) holder->put_VerticalCoordinateSystem(vertical.get());
    }
  };
  VARIANT_BOOL equal = VARIANT_FALSE;
  HRESULT hr;
  {
    // The inner block ends right after the comparison, so both destructors have put the vertical
    // systems back before an error is raised or the reference is kept.
    const VerticalAside schemeAside(scheme.get()), serviceAside(service.get());
    hr = scheme->IsEqual(service.get(), &equal);
  }
  // A comparison that fails counts as a difference, because equality was not shown.
  if (FAILED(hr) || equal != VARIANT_TRUE)
    return RaiseErrorInfo(this, E_FAIL, 0, L"the cache's spatial reference differs from the map's", IID_IMapCookerX);
  spatialReference_ = scheme;
  return S_OK;
}

// Settles where the configuration lies, reads the scheme, registers the layer folders and then
// sets extent and spatial reference. A cloud store or web server is first copied into a temporary
// folder, so the later steps work on a folder in all three modes. The service may be null if the
// path and map name are enough to find the cache.
HRESULT MapCookerX::Connect(BSTR cachePath, BSTR mapNameText, IMapServer* service) {
  InitializeLoggingForSharing();
  ResetConnection();
  // The scheme is read again; a failed connection leaves none behind.
  tileCacheInfo_.Reset();
  tileImageInfo_.Reset();
  cacheStorageInfo_.Reset();
  levelCount_ = 0;
  std::wstring path = Text(cachePath);
  std::wstring name = Text(mapNameText);
  std::wstring tempFolder;
  bool serverMode = false;
  HRESULT hr = S_OK;

  if (!usingCloudStorage_ && usingWebTileServer_ != VARIANT_TRUE) {
    if (!path.empty()) {
      // An empty map name stands for the service's default map, so a path without a name needs a
      // service.
      if (name.empty()) {
        if (!service) return E_FAIL;
        BString defaultName;
        if (FAILED(hr = service->get_DefaultMapName(defaultName.Out()))) return hr;
        name = Text(defaultName);
      }
      // For package version 2 the last two parts of the path are taken off: "/caches/roads/p/x"
      // gives "/caches/roads". Otherwise the map name is added to the path.
      if (tilePackageVersion_ == 2)
        cacheFolder_ = fs::path(path).parent_path().parent_path().wstring();
      else
        cacheFolder_ = Join(path, name);
    }
    if (cacheFolder_.empty()) {
      if (path.empty()) {
        // Without a path the cache lives in the platform's folder for local caches.
        ComPtr<IFolderLocator> locator = CreateFolderLocator();
        BString folder;
        if (!locator) return E_FAIL;
        if (FAILED(hr = locator->GetFolder(plandra::kLocalCacheFolder, folder.Out()))) return hr;
        path = Text(folder);
        std::error_code ec;
        fs::create_directories(fs::path(ole::ToUtf8(path)), ec);
      }
      // The comma expression clears the folder before returning the error, so a failed connection
      // does not keep a path.
      if (FAILED(hr = CreateMapCacheDirectory(path, name, &cacheFolder_))) return cacheFolder_.clear(), hr;
    }
    if (!IsFolder(cacheFolder_)) {
      // The path is kept in a local for the error text, because the member is cleared first.
      std::wstring folder = cacheFolder_;
      cacheFolder_.clear();
      return RaiseErrorInfo(this, E_INVALIDARG, 0, (L"the cache folder " + folder + L" is not a folder").c_str(),
                            IID_IMapCookerX);
    }
    if (FAILED(hr = EnsureExtentFile(service, name))) return cacheFolder_.clear(), hr;
  } else if (usingCloudStorage_) {
    // A cloud store: the configuration files are copied into a folder of our own.
    ComPtr<ICloudStorage> store = cloudStorage_.As<ICloudStorage>();
    if (!store) return RaiseErrorInfo(this, E_INVALIDARG, 0, L"the cloud store is missing", IID_IMapCookerX);
    ComPtr<IUnknown> serverInit;
    if (service) service->QueryInterface(IID_IMapServerInit2, serverInit.OutVoid());
    tempFolder = MakeTempFolder();
    if (tempFolder.empty()) return E_FAIL;
    // Removes the temporary folder and passes the failure on. Returns in this branch use it
    // because the general cleanup below is defined only after the configuration files are in
    // place.
    auto drop = [&](HRESULT failure) {
      fs::remove_all(fs::path(tempFolder));
      return failure;
    };
    bool fromStore = true;
    if (serverInit) {
      // A server keeps its own copy of the configuration in its cache folder.
      BString local;
      if (ComPtr<IMapServerInit> init = serverInit.As<IMapServerInit>()) init->get_ServerCacheDirectory(local.Out());
      localCacheDirectory_ = Text(local);
    }
    // The directory may still be known from an earlier connection, so the present service must
    // also be a server for this mode to apply.
    serverMode = !localCacheDirectory_.empty() && serverInit;
    if (serverMode) {
      const std::wstring source = Join(localCacheDirectory_, name);
      bool found = false, lastFailed = false, any = false;
      for (const wchar_t* file : {L"Conf.xml", L"conf.xml", L"conf.cdi"}) {
        if (!IsFile(Join(source, file))) continue;
        any = true;
        // conf.cdi holds only the extent, so finding it alone does not mean that a tiling scheme
        // was found.
        found = found || std::wstring(file) != L"conf.cdi";
        std::string bytes;
        std::wstring why;
        lastFailed = plandra::ReadSmallFile(Join(source, file), plandra::kMaxCacheConfigBytes, &bytes, &why) != S_OK ||
                     FAILED(plandra::WriteFileAtomically(Join(tempFolder, file), bytes, &why));
      }
      if (!found)
        LogConnectFailure(String::Format(String(7121, ResourceModule()).c_str(), Join(tempFolder, L"Conf.xml").c_str()).str());
      fromStore = any && lastFailed;
    }
    // Path "eu" and name "roads" give "zintarcache/eu/roads/"; without a path it is
    // "zintarcache/roads/". The final slash lets the file names be appended directly.
    const std::wstring prefix = L"zintarcache/" + (path.empty() ? std::wstring() : path + L"/") + name + L"/";
    if (fromStore) {
      VARIANT_BOOL exists = VARIANT_FALSE;
      if (FAILED(hr = store->ObjectExists(BString(prefix + L"conf.cdi"), &exists))) return LogConnectError(), drop(hr);
      // Only a service that is not a server writes the extent, and only when the store has none,
      // so an existing object is not replaced.
      if (exists != VARIANT_TRUE && !serverInit && service) {
        // The dataset extent is written into the store once, like a cache folder's.
        plandra::CacheExtent e;
        std::wstring why;
        std::string bytes;
        const std::wstring staged = Join(tempFolder, L"conf.cdi");
        if (FAILED(hr = ServiceDatasetExtent(service, name, &e))) return drop(hr);
        // S_FALSE means that the map has no extent. Nothing is written then and the connection
        // goes on.
        if (hr == S_OK) {
          if (FAILED(hr = plandra::WriteExtentXML(staged, e, true, &why)) ||
              FAILED(hr = plandra::ReadSmallFile(staged, plandra::kMaxCacheConfigBytes, &bytes, &why)))
            return drop(RaiseErrorInfo(this, hr, 0, why.c_str(), IID_IMapCookerX));
          SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
          void* data = nullptr;
          if (!array || FAILED(SafeArrayAccessData(array, &data))) {
            if (array) SafeArrayDestroy(array);
            return drop(E_OUTOFMEMORY);
          }
          if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
          SafeArrayUnaccessData(array);
          hr = store->WriteObject(BString(prefix + L"conf.cdi"), array);
          // The array is released before the result is tested, so the failing path does not leak
          // it.
          SafeArrayDestroy(array);
          if (FAILED(hr)) return LogConnectError(), drop(hr);
        }
      }
      bool found = false;
      for (const wchar_t* file : {L"conf.xml", L"Conf.xml", L"root.json", L"conf.cdi"}) {
        BString object(prefix + file);
        exists = VARIANT_FALSE;
        // An object that is absent, or whose existence cannot be found out, is passed over.
        // Whether enough was copied is decided after the loop.
        if (FAILED(store->ObjectExists(object, &exists)) || exists != VARIANT_TRUE) continue;
        SAFEARRAY* bytes = nullptr;
        // An object that exists but cannot be read ends the connection, because going on would use
        // an incomplete configuration.
        if (FAILED(hr = store->ReadObject(object, &bytes)) || !bytes) {
          LogConnectError();
          return drop(FAILED(hr) ? hr : E_FAIL);
        }
        void* data = nullptr;
        // If the bound cannot be read, upper stays -1 and the length upper + 1 is 0.
        LONG upper = -1;
        SafeArrayGetUBound(bytes, 1, &upper);
        std::string content;
        if (SUCCEEDED(SafeArrayAccessData(bytes, &data))) {
          content.assign(static_cast<const char*>(data), static_cast<size_t>(upper + 1));
          SafeArrayUnaccessData(bytes);
        }
        SafeArrayDestroy(bytes);
        std::wstring why;
        // The limit for configuration files is checked before the content is written to the
        // temporary folder.
        if (content.size() > plandra::kMaxCacheConfigBytes ||
            FAILED(plandra::WriteFileAtomically(Join(tempFolder, file), content, &why)))
          return drop(RaiseErrorInfo(this, E_FAIL, 0, (prefix + file + L" cannot be copied").c_str(), IID_IMapCookerX));
        found = found || std::wstring(file) != L"conf.cdi";
      }
      if (!found) {
        LogConnectFailure(String::Format(String(7121, ResourceModule()).c_str(), prefix.c_str()).str());
        return drop(RaiseErrorInfo(this, E_FAIL, 0, (L"no tiling scheme in the cloud store at " + prefix).c_str(), IID_IMapCookerX));
      }
    }
    cacheFolder_ = tempFolder;
    std::error_code ec;
    // The folder is made so that the scan further down finds it and registers the fused cache,
    // since the copied configuration files bring no layer folders.
    fs::create_directory(fs::path(Join(cacheFolder_, L"_alllayers")), ec);
  } else {
    // A web tile server: its conf.xml (and conf.cdi when it has one) are downloaded.
    std::wstring base = webTileServerBundleURL_.IsEmpty() ? std::wstring() : webTileServerBundleURL_.c_str();
    if (base.empty()) return RaiseErrorInfo(this, E_INVALIDARG, 0, L"the web tile server has no bundle URL", IID_IMapCookerX);
    // The slash is added because file names are appended directly to the base.
    if (base.back() != L'/') base += L'/';
    tempFolder = MakeTempFolder();
    if (tempFolder.empty()) return E_FAIL;
    std::wstring why;
    hr = plandra::CacheUtils::DownloadFile4WebTileServer(ole::ToUtf8(base + L"conf.xml"), Join(tempFolder, L"conf.xml"), &why);
    if (FAILED(hr)) {
      fs::remove_all(fs::path(tempFolder));
      LogConnectFailure(why);
      return RaiseErrorInfo(this, hr, 0, why.c_str(), IID_IMapCookerX);
    }
    // The result is not tested, because this file is optional.
    plandra::CacheUtils::DownloadFile4WebTileServer(ole::ToUtf8(base + L"conf.cdi"), Join(tempFolder, L"conf.cdi"), &why);
    cacheFolder_ = tempFolder;
    std::error_code ec;
    fs::create_directory(fs::path(Join(cacheFolder_, L"_alllayers")), ec);
  }

  // The common way out for errors from here on. It works from tempFolder, so clearing cacheFolder_
  // does not lose the path to remove, and the error_code form of remove_all does not throw if
  // removal fails.
  auto fail = [&](HRESULT failure) {
    if (!tempFolder.empty()) {
      std::error_code ec;
      fs::remove_all(fs::path(tempFolder), ec);
    }
    // No half-set scheme stays behind.
    ResetConnection();
    tileCacheInfo_.Reset();
    tileImageInfo_.Reset();
    cacheStorageInfo_.Reset();
    levelCount_ = 0;
    return failure;
  };

  // The tiling scheme.
  std::wstring conf = Join(cacheFolder_, L"conf.xml");
  // The lower-case name is preferred, and the capitalised one is tried only when that is absent,
  // since file names can differ by case alone here.
  if (!IsFile(conf) && IsFile(Join(cacheFolder_, L"Conf.xml"))) conf = Join(cacheFolder_, L"Conf.xml");
  if (IsFile(conf)) {
    hr = ReadInfo(conf);
  } else {
    ComPtr<ITileCacheInfo> tiling;
    ComPtr<ITileImageInfo> image;
    ComPtr<ICacheStorageInfo> storage;
    hr = plandra::CacheUtils::ReadCacheConfigurationFromJSON(Join(cacheFolder_, L"root.json"), tiling.GetAddressOf(),
                                                            image.GetAddressOf(), storage.GetAddressOf());
    // The objects are taken over only after a complete success, so a failed read does not leave
    // some of them set.
    if (hr == S_OK) {
      tileCacheInfo_ = tiling;
      tileImageInfo_ = image;
      cacheStorageInfo_ = storage;
    }
  }
  // S_FALSE is a failure here too, and it is turned into E_FAIL below so that a caller testing
  // only FAILED notices.
  if (hr != S_OK) {
    if (serverMode) {
      ComPtr<IErrorInfo> error;
      BString description;
      // This takes the error object off the thread. It is set again below, after logging, for the
      // caller to read.
      if (GetErrorInfo(0, error.GetAddressOf()) == S_OK && error) error->GetDescription(description.Out());
      LogConnectFailure(description.IsEmpty()
                            ? std::wstring(L"ReadInfo didn't return S_OK.\n")
                            : String::Format(L"ReadInfo didn't return S_OK, cloud side of the error %s.\n", description.c_str()).str());
      if (!tileCacheInfo_) LogConnectFailure(L"Empty m_ipCacheInfo resulted.");
      if (error) SetErrorInfo(0, error.get());
    }
    return fail(FAILED(hr) ? hr : E_FAIL);
  }
  if (FAILED(hr = UpdateInfo())) return fail(hr);

  // Layer caches: the fused one and one folder per layer.
  if (DIR* dir = opendir(ole::ToUtf8(cacheFolder_).c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string entryName = entry->d_name;
      // This passes over "." and ".." along with hidden entries.
      if (entryName.empty() || entryName[0] == '.') continue;
      const std::wstring folder = ole::FromUtf8(entryName);
      struct stat st {};
      // lstat does not follow links, so a link to a folder is not registered as a layer cache.
      if (lstat(ole::ToUtf8(Join(cacheFolder_, folder)).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      // Both names stand for the fused cache, which is registered under an empty name and without
      // a layer.
      if (SameText(folder, L"_alllayers") || SameText(folder, L"tile")) {
        BasicMapCooker::AddLayer(L"", nullptr);
      } else if (service) {
        // Another folder counts only if the service has a layer of that name. Unrelated folders
        // are left out, and without a service only the fused cache can be registered.
        ComPtr<IMapLayerInfo> layer;
        if (FindLayerInfoByName(folder, name, service, layer.GetAddressOf()) == S_OK) BasicMapCooker::AddLayer(folder, layer.get());
      }
    }
    closedir(dir);
  }

  // Extent and spatial reference.
  if (!service) {
    plandra::CacheExtent e;
    std::wstring why;
    // Without a service the extent can come only from the stored file. An absent or unreadable
    // file is not an error at this point.
    if (plandra::ReadExtentXML(Join(cacheFolder_, L"conf.cdi"), &e, &why) == S_OK) {
      ComPtr<IEnvelope> extent = CreateEnvelope();
      if (!extent) return fail(E_OUTOFMEMORY);
      extent->PutCoords(e.xmin, e.ymin, e.xmax, e.ymax);
      fullExtent_ = extent;
      datasetExtent_ = e;
      hasDatasetExtent_ = true;
    }
    AdjustExtent();
  } else {
    ComPtr<IEnvelope> extent;
    if (FAILED(hr = ServiceExtent(service, name, extent.GetAddressOf()))) return fail(hr);
    fullExtent_ = extent;
    AdjustExtent();
    // The service is kept only when the extent could be asked for. Drawing on demand, measuring
    // and named layers in WriteTilingScheme use it later.
    service_ = service;
    cacheName_ = BString(name);
  }
  // This must follow the extent, because the map's spatial reference is read from it.
  if (FAILED(hr = ReconcileSpatialReferences())) return fail(hr);
  if (!tempFolder.empty() && !serverMode) {
    // The configuration was read; tiles of a remote cache are not read from this folder.
    std::error_code ec;
    // cacheFolder_ still names the removed folder afterwards, so DeleteAllTiles finds no folder
    // there and returns S_FALSE. In server mode the folder is kept.
    fs::remove_all(fs::path(tempFolder), ec);
  }
  return S_OK;
}

HRESULT MapCookerX::AddLayer(BSTR layerCacheName, IMapLayerInfo* layer) { return BasicMapCooker::AddLayer(Text(layerCacheName), layer); }

// The two optional arguments choose the extent of the deletion. Without an area, a null layer
// clears the whole cache and a given layer only loses its folder if that is empty. With an area,
// the layer's tiles are deleted on every level.
HRESULT MapCookerX::DeleteAllTiles(IMapLayerInfo* layer, IGeometry* area) {
  if (cacheFolder_.empty() || !IsFolder(cacheFolder_)) return S_FALSE;
  // Bundles about to go are not kept open (their space would stay taken).
  bundleReaders_.Clear();
  if (!area) {
    // The base method is called directly, since the readers were already cleared above.
    if (!layer) return BasicMapCooker::ClearAll();
    // Only an empty layer folder goes (a link is no folder and stays).
    const std::wstring folder = FindLayerCacheName(layer);
    if (!folder.empty()) ::rmdir(ole::ToUtf8(folder).c_str());
    return S_OK;
  }
  HRESULT hr = Prepare(nullptr, layer);
  if (FAILED(hr)) return hr;
  const std::wstring folder = FindLayerCacheName(layer);
  if (folder.empty()) return E_FAIL;
  ComPtr<IEnvelope> box;
  // Only the bounding box is passed on, so for an irregular area the tiles in the corners of the
  // box are included as well.
  hr = area->get_Envelope(box.GetAddressOf());
  if (FAILED(hr) || !box) return FAILED(hr) ? hr : E_FAIL;
  std::vector<LONG> levels;
  for (LONG i = 0; i < levelCount_; ++i) levels.push_back(i);
  return DeleteTiles(folder, box.get(), levels);
}

HRESULT MapCookerX::HasLayerCache(IMapLayerInfo* layer, VARIANT_BOOL* hasCache) {
  if (!hasCache) return E_POINTER;
  *hasCache = FindLayerCacheName(layer).empty() ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

// ---- tile reads ----

bool MapCookerX::TileInsideCache(LONG level, LONG row, LONG column) const {
  // The level is checked against both levelCount_ and the size of resolutions_ before it is used
  // as an index. Without an extent no position lies inside.
  if (level < 0 || level >= levelCount_ || row < 0 || column < 0 || !fullExtent_) return false;
  if (static_cast<size_t>(level) >= resolutions_.size() || tileWidth_ < 1 || tileHeight_ < 1) return false;
  double xmin, ymin, xmax, ymax;
  if (FAILED(fullExtent_->QueryCoords(&xmin, &ymin, &xmax, &ymax))) return false;
  // In doubles: an extent far from the origin must not overflow the tile numbers.
  const double r = resolutions_[level];
  // Half a pixel is taken off so that an extent ending exactly on a tile border does not bring in
  // the next tile. With resolution 2, tiles of 256, origin 0 and xmax 1024, this is trunc(511.5 /
  // 256) = 1, while 512 / 256 would give 2.
  const double lastColumn = std::trunc(((xmax - originX_) / r - 0.5) / tileWidth_);
  const double lastRow = std::trunc(((originY_ - ymin) / r - 0.5) / tileHeight_);
  // An extent that begins left of or above the origin would give negative first tiles, so these
  // are raised to 0.
  const double firstColumn = std::max(0.0, std::trunc(((xmin - originX_) / r) / tileWidth_));
  const double firstRow = std::max(0.0, std::trunc(((originY_ - ymax) / r) / tileHeight_));
  // A resolution of zero, for example, gives infinite or undefined numbers here, and such a
  // position is refused.
  if (!std::isfinite(lastColumn) || !std::isfinite(lastRow)) return false;
  return column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
}

// Copies the tile stream into a new byte array that the caller owns. The output is set only on
// success, and an empty stream gives an empty array.
HRESULT MapCookerX::HandOutTile(SAFEARRAY** tile) const {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(tileStream_.size()));
  if (!array) return E_OUTOFMEMORY;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return E_FAIL;
  }
  if (!tileStream_.empty()) std::memcpy(data, tileStream_.data(), tileStream_.size());
  SafeArrayUnaccessData(array);
  *tile = array;
  return S_OK;
}

// Leaves the tile in tileStream_. S_FALSE means that no candidate file exists, which GetTile may
// answer by drawing the tile, while E_FAIL means that a file is there but unusable.
HRESULT MapCookerX::ReadExplodedTile(LONG level, LONG row, LONG column) {
  const std::wstring first = GetTileFile(level, row, column);
  if (first.empty()) return E_FAIL;
  std::vector<std::wstring> names{first};
  // A mixed cache keeps each tile in its own encoding: the other name is the JPEG one.
  if (mixed_ && first.size() > 4) names.push_back(first.substr(0, first.size() - 3) + L"jpg");
  // In a mixed cache "x.png" is followed by "x.jpg". Only a missing file leads to the next name,
  // so a damaged first file is reported and not covered up by the second.
  for (const std::wstring& name : names) {
    HRESULT hr = ReadTileFile(name, &tileStream_);
    if (hr != S_FALSE) return hr;
  }
  return S_FALSE;  // missing
}

HRESULT MapCookerX::ReadBundledTile(LONG level, LONG row, LONG column) {
  // The buffer is the stream itself, resized to the size the reader asks for.
  return ReadBundledTile(level, row, column, [this](uint32_t size) { return tileStream_.resize(size), tileStream_.data(); });
}

// Finds the bundle that holds the tile and lets the reader write the bytes into memory supplied by
// room. That function gets the tile's size and returns the buffer, or null when it has none. It
// can be called again with another size, so it must be ready to replace its first buffer.
HRESULT MapCookerX::ReadBundledTile(LONG level, LONG row, LONG column, const std::function<char*(uint32_t)>& room) {
  // A supertile smaller than a tile gives 0, and the minimum of 1 keeps the divisions below valid.
  const LONG columns = std::max<LONG>(1, SupertileColumns()), rows = std::max<LONG>(1, SupertileRows());
  const int64_t packet = packetSize_;
  if (packet < 1) return E_FAIL;
  // Bundles hold whole supertiles.
  const int64_t bw = std::max<int64_t>(1, (packet / columns) * columns);
  const int64_t bh = std::max<int64_t>(1, (packet / rows) * rows);
  // With a packet of 100 and 8 columns per supertile a bundle is 96 columns wide, so column 200
  // lies in the bundle that starts at 192.
  const int64_t firstColumn = column - column % bw, firstRow = row - row % bh;
  const std::wstring& folder = KeptLevelFolder(level);
  if (folder.empty()) return E_FAIL;
  // A missing level folder or bundle, a damaged bundle or index: a missing tile.
  const HRESULT hr = bundleReaders_.QueryTile(folder, static_cast<LONG>(firstRow), static_cast<LONG>(firstColumn), packetSize_,
                                              row, column, room);
  // Lack of memory is kept apart from a missing tile, because S_FALSE would make GetTile draw a
  // tile that may well exist.
  return hr == S_OK || hr == E_OUTOFMEMORY ? hr : S_FALSE;
}

const std::wstring& MapCookerX::KeptLevelFolder(LONG level) {
  static const std::wstring none;
  if (level < 0 || level >= levelCount_ || static_cast<size_t>(level) >= levelNumbers_.size()) return none;
  // The kept paths hold for one layer folder and one number of levels. When either changes the
  // whole list is emptied, so a path of the previous layer is not used.
  if (keptLayerFolder_ != currentLayerFolder_ || keptLevelFolders_.size() != static_cast<size_t>(levelCount_)) {
    keptLayerFolder_ = currentLayerFolder_;
    keptLevelFolders_.assign(static_cast<size_t>(levelCount_), {});
  }
  auto& [number, folder] = keptLevelFolders_[static_cast<size_t>(level)];
  // A path is built at its first use and again when the level's number has changed. The returned
  // reference points into the list, so it is valid only until the list is assigned again.
  if (folder.empty() || number != levelNumbers_[level]) {
    number = levelNumbers_[level];
    folder = LevelFolder(currentLayerFolder_, level);
  }
  return folder;
}

// A bundled tile read straight into the array handed out: nothing is zeroed or copied twice.
HRESULT MapCookerX::ReadBundledTileArray(LONG level, LONG row, LONG column, SAFEARRAY** tile) {
  // array and data together tell how far the callback came: both null before it ran, and only
  // array set when its memory could not be accessed. The cleanup depends on these two.
  SAFEARRAY* array = nullptr;
  char* data = nullptr;
  HRESULT hr = ReadBundledTile(level, row, column, [&array, &data](uint32_t size) -> char* {
    // Asked again (the read was done again for another size): the first array goes.
    if (array) {
      if (data) SafeArrayUnaccessData(array);
      SafeArrayDestroy(array);
      data = nullptr;
    }
    array = ole::CreateByteVectorToFill(size);
    void* at = nullptr;
    // Null tells the reader that there is no room. data stays null, so the array is destroyed at
    // the end and not handed out.
    if (!array || FAILED(SafeArrayAccessData(array, &at))) return nullptr;
    return data = static_cast<char*>(at);
  });
  // Access must end before the array is either handed out or destroyed.
  if (data) SafeArrayUnaccessData(array);
  if (hr == S_OK && data) {
    *tile = array;
    return S_OK;
  }
  if (array) SafeArrayDestroy(array);
  // S_OK without a buffer would leave the caller without a tile, so it becomes E_FAIL.
  return hr == S_OK ? E_FAIL : hr;
}

HRESULT MapCookerX::GetTile(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile) {
  if (!tile) return E_POINTER;
  *tile = nullptr;
  // This also sets currentLayerFolder_, from which the bundle reads below build their level
  // folder.
  if (!FindLayerCacheName(layer, &currentLayerFolder_)) return E_FAIL;
  // Before any file, lock or request: the tile must lie in the cache.
  if (!TileInsideCache(level, row, column)) return E_FAIL;
  // Remote caches leave here, so drawing on demand applies to local caches only.
  if (usingCloudStorage_ || usingWebTileServer_ == VARIANT_TRUE) return ReadRemoteTile(level, row, column, tile);
  const bool bundled = storage_ != plandra::kExplodedFiles;
  // The bundled read fills the caller's array directly, whereas the other one leaves its bytes in
  // tileStream_ for HandOutTile.
  HRESULT hr = bundled ? ReadBundledTileArray(level, row, column, tile) : ReadLocalTile(level, row, column);
  // Only a missing tile is drawn. A read that failed is returned as a failure and does not cause
  // the tile to be replaced.
  if (hr == S_FALSE && cacheOnDemand_ == 1) {
    // Missing: its supertile is drawn (or waited for), then the tile is read again.
    hr = GenerateSupertileOnDemand(service_, layer, level, row, column);
    if (SUCCEEDED(hr)) hr = bundled ? ReadBundledTileArray(level, row, column, tile) : ReadLocalTile(level, row, column);
  }
  if (hr != S_OK) {
    ResetStream();
    // A tile that is still missing comes out as E_FAIL, so callers do not see S_FALSE with a null
    // array.
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = bundled ? S_OK : HandOutTile(tile);
  ResetStream();
  return hr;
}

HRESULT MapCookerX::ReadTile(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile) {
  return GetTile(layer, level, row, column, tile);
}

HRESULT MapCookerX::ReadTileEx(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile, uint64_t* first,
                               LONG* second) {
  // The extra outputs get fixed values before the read and do not depend on its result. Each of
  // them may be null.
  if (first) *first = ~uint64_t{0};
  if (second) *second = 0;
  return GetTile(layer, level, row, column, tile);
}

HRESULT MapCookerX::ReadTileEx2(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile, LONG* extra,
                                uint64_t* first, LONG* second) {
  if (extra) *extra = -1;
  return ReadTileEx(layer, level, row, column, tile, first, second);
}

// Stores a tile only where none exists. S_FALSE means that nothing was written, because the layer
// has no cache folder or the file is already there. The array stays with the caller.
HRESULT MapCookerX::PutTileFile(IMapLayerInfo* layer, LONG level, LONG row, LONG column, SAFEARRAY** tile) {
  const std::wstring folder = FindLayerCacheName(layer);
  if (folder.empty()) return S_FALSE;
  if (!tile || !*tile) return E_POINTER;
  currentLayerFolder_ = folder;
  ResetStream();
  SAFEARRAY* array = *tile;
  // Only a plain vector of one-byte elements can be copied as a run of bytes.
  if (SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1) return E_INVALIDARG;
  LONG low = 0, high = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &low)) || FAILED(SafeArrayGetUBound(array, 1, &high))) return E_INVALIDARG;
  // Computed in 64 bits, because high - low + 1 can exceed a LONG. Bounds 0 and -1 describe an
  // empty array and give 0.
  const int64_t count = static_cast<int64_t>(high) - low + 1;
  if (count < 0 || count > static_cast<int64_t>(plandra::CacheUtils::kMaxTileBytes)) return E_INVALIDARG;
  if (!TileInsideCache(level, row, column)) return E_FAIL;
  const std::wstring path = GetTileFile(level, row, column);
  if (path.empty()) return E_FAIL;
  std::error_code ec;
  if (fs::exists(fs::path(path), ec)) return S_FALSE;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return E_FAIL;
  // The bytes are copied first, so the array is no longer locked while the file is written.
  tileStream_.assign(static_cast<const char*>(data), static_cast<size_t>(count));
  SafeArrayUnaccessData(array);
  const HRESULT hr = WriteTileFile(path, tileStream_);
  ResetStream();
  return hr;
}

HRESULT MapCookerX::GetLayerCacheName(IMapLayerInfo* layer, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  const std::wstring folder = FindLayerCacheName(layer);
  // The name handed out is the layer's folder path, and a layer without one gives E_FAIL.
  if (folder.empty()) return E_FAIL;
  *name = SysAllocString(folder.c_str());
  return *name ? S_OK : E_OUTOFMEMORY;
}

// ---- IMapCookerXHelper ----

HRESULT MapCookerX::GetCacheRasterDataset(IMapLayerInfo* layer, IUnknown** first, IUnknown** second) {
  if (second) *second = nullptr;
  if (first) *first = nullptr;
  // E_PENDING tells the caller that there is no usable connection yet, as distinct from S_FALSE
  // for a layer without a cache.
  if (levelCount_ == 0 || !fullExtent_ || cacheFolder_.empty()) return E_PENDING;
  const std::wstring folder = FindLayerCacheName(layer);
  if (folder.empty()) return S_FALSE;
  currentLayerFolder_ = folder;
  HRESULT hr = CreateCacheRasterDataset(layer, rasterDatasetFlag_ != 0);
  if (hr != S_OK) return hr;
  if (first && rasterDataset_) rasterDataset_.CopyTo(first);
  if (second && rasterSecond_) rasterSecond_.CopyTo(second);
  return S_OK;
}

HRESULT MapCookerX::IsPNGFormat(VARIANT_BOOL* png) {
  if (!png) return E_POINTER;
  *png = (SameText(format_, L"PNG32") || SameText(format_, L"PNG")) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MapCookerX::SetRasterDatasetFlag(short flag) {
  // Any value other than zero switches the option on when the dataset is made.
  rasterDatasetFlag_ = flag;
  return S_OK;
}

// ---- ITileCacheStats ----

HRESULT MapCookerX::GetTileRange(LONG level, IGeometry* area, LONG* c0, LONG* r0, LONG* c1, LONG* r1) {
  // Gives the first and last column and row that the area covers on a level, or those of the full
  // extent when no area is given. The result is not limited to the cache, so numbers can be
  // negative or past its end, and the caller limits them as needed.
  if (!c0 || !r0 || !c1 || !r1) return E_POINTER;
  if (levelCount_ == 0 || !tileCacheInfo_) return E_FAIL;
  if (level < 0 || level >= levelCount_) return E_INVALIDARG;
  ComPtr<IEnvelope> envelope;
  if (!area) {
    envelope = fullExtent_;
  } else {
    envelope = ComPtr<IGeometry>(area).As<IEnvelope>();
    if (!envelope) {
      HRESULT hr = area->get_Envelope(envelope.GetAddressOf());
      if (FAILED(hr)) return hr;
    }
  }
  if (!envelope) return E_FAIL;
  VARIANT_BOOL empty = VARIANT_FALSE;
  envelope->get_IsEmpty(&empty);
  // An empty area succeeds without touching the outputs, so callers must set them beforehand, as
  // MeasureTileSize does.
  if (empty == VARIANT_TRUE) return S_OK;
  double xmin, ymin, xmax, ymax;
  HRESULT hr = envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  if (FAILED(hr)) return hr;
  // The last column and row use the same half pixel as TileInsideCache, so an area ending on a
  // tile border does not reach into the next tile.
  const double r = resolutions_[level];
  *c0 = static_cast<LONG>(((xmin - originX_) / r) / tileWidth_);
  *r0 = static_cast<LONG>(((originY_ - ymax) / r) / tileHeight_);
  *c1 = static_cast<LONG>(((xmax - originX_) / r - 0.5) / tileWidth_);
  *r1 = static_cast<LONG>(((originY_ - ymin) / r - 0.5) / tileHeight_);
  return S_OK;
}

// Has the service draw a single tile in memory and adds its size in bytes to sizes, without
// writing a tile file. On success count is 1. It needs a connection made with a service.
HRESULT MapCookerX::MeasureTileSize(LONG level, LONG row, LONG column, IUnknown* cancelTracker, LONG* count, ILongArray* sizes) {
  if (!count || !sizes) return E_POINTER;
  if (levelCount_ == 0 || !tileCacheInfo_ || !fullExtent_) return E_FAIL;
  if (level < 0 || level >= levelCount_) return E_INVALIDARG;
  currentLayerFolder_ = FindLayerCacheName(nullptr);
  if (currentLayerFolder_.empty()) return E_FAIL;
  ResetStream();
  const LONG savedWidth = supertileWidth_, savedHeight = supertileHeight_;
  // The supertile size is changed in the members because the envelope computation reads them from
  // there. The destructor puts the old values back on every return below.
  struct Restore {
    MapCookerX* self;
    LONG w, h;
    ~Restore() { self->supertileWidth_ = w, self->supertileHeight_ = h; }
  } restore{this, savedWidth, savedHeight};
  // SupertileColumns halves its result when doubleSize_ is set, so the size is doubled to end at
  // one tile: 512 / 256 = 2, and half of that is 1.
  supertileWidth_ = tileWidth_ * (doubleSize_ ? 2 : 1);
  supertileHeight_ = tileHeight_ * (doubleSize_ ? 2 : 1);
  *count = 0;

  ComPtr<ITileDescription2> description;
  ComPtr<IClassFactory> factory;
  factory.Attach(new ClassFactory<TileDescription>());
  HRESULT hr = factory->CreateInstance(nullptr, IID_ITileDescription2, description.OutVoid());
  if (FAILED(hr)) return hr;
  FillTileDescription(description.get(), 1, 1, false);
  LONG fc0 = 0, fr0 = 0, fc1 = 0, fr1 = 0;
  if (FAILED(hr = GetTileRange(level, nullptr, &fc0, &fr0, &fc1, &fr1))) return hr;
  // The range is not limited to the cache, so its start is raised to 0 before the position is
  // checked against it.
  fc0 = std::max<LONG>(fc0, 0);
  fr0 = std::max<LONG>(fr0, 0);
  if (column < fc0 || column > fc1 || row < fr0 || row > fr1) return E_FAIL;
  ComPtr<IEnvelope> envelope = CreateEnvelope();
  if (!envelope) return E_OUTOFMEMORY;
  if (spatialReference_) envelope->putref_SpatialReference(spatialReference_.get());
  // The column comes before the row here, the other way round from this method's own parameters.
  if (FAILED(hr = GetSupertileEnvelope(level, column, row, envelope.get()))) return RemoveTileLock(nullptr, hr);
  if (!service_) return E_FAIL;
  ComPtr<IMapServerTileManager> tiles = ComPtr<IMapServer>(service_).As<IMapServerTileManager>();
  if (!tiles) return E_NOINTERFACE;
  ComPtr<ILODInfo> lod;
  // The scale stays 0 when the level's description cannot be read.
  double scale = 0;
  if (SUCCEEDED(tileCacheInfo_->get_LOD(level, lod.GetAddressOf())) && lod) lod->get_Scale(&scale);
  BString mapName;
  if (FAILED(hr = service_->get_DefaultMapName(mapName.Out()))) return hr;
  // The drawing stops when the caller's tracker does.
  ComPtr<IUnknown> drawTracker;
  if (ComPtr<ICancelTracker> tracker = ComPtr<IUnknown>(cancelTracker).As<ICancelTracker>())
    tracker->get_DrawTracker(drawTracker.GetAddressOf());
  ComPtr<IUnknown> supertile;
  if (FAILED(hr = tiles->ExportSupertile(mapName, -1, description.get(), drawTracker.get(), VARIANT_TRUE, scale,
                                         supertile.GetAddressOf())))
    return RemoveTileLock(nullptr, hr);
  ComPtr<IMapServerTiles> drawing = supertile.As<IMapServerTiles>();
  if (!drawing) return E_FAIL;
  if (FAILED(hr = drawing->DrawSupertile(envelope.get()))) return hr;
  ComPtr<IMemoryBlobStream> stream = CreateMemoryBlobStream();
  if (!stream) return E_OUTOFMEMORY;
  // The supertile was reduced to one tile, so the wanted tile is at position 0, 0.
  hr = drawing->GetTile(0, 0, stream.get());
  if (FAILED(hr)) return hr;
  // S_FALSE brings no tile to measure, so it is reported as a failure.
  if (hr == S_FALSE) return E_FAIL;
  ULONG size = 0;
  if (FAILED(hr = stream->get_Size(&size))) return hr;
  if (FAILED(hr = sizes->Add(static_cast<LONG>(size)))) return hr;
  *count += 1;
  return S_OK;
}

// ---- IMapServerErrors ----

void MapCookerX::RecordTileError(LONG level, LONG row, LONG column, int kind) {
  // The collection is made at the first error, so GetErrors can tell from its absence that nothing
  // was recorded. If it cannot be made, the error is left out and the caller's work goes on.
  if (!tileErrors_ && FAILED(TryCreateArray(tileErrors_))) return;
  ComPtr<ITileErrorRecord> record;
  if (FAILED(QzCreateInstance(plandra::CLSID_TileErrorRecord, nullptr, CLSCTX_ALL, IID_ITileErrorRecord, record.OutVoid())))
    return;
  record->put_Level(level);
  // Kind 1 is not tied to a position, so its row, column and level are all recorded as -1.
  record->put_Row(kind == 1 ? -1 : row);
  record->put_Column(kind == 1 ? -1 : column);
  if (kind == 1) record->put_Level(-1);
  if (kind == 2) record->put_State(-1);
  record->put_State(1);
  const UINT id = kind == 0 ? 7106 : kind == 1 ? 7107 : 5082;
  // The text for kind 1 is used as it stands, while the other two are formats that take level, row
  // and column in that order.
  String text = kind == 1 ? String(id, ResourceModule()) : String::Format(String(id, ResourceModule()).c_str(), level, row, column);
  record->put_Message(BString(text));
  tileErrors_->Add(record.get());
}

HRESULT MapCookerX::GetErrors(IArray** errors) {
  if (!errors) return E_POINTER;
  *errors = nullptr;
  if (!tileErrors_) return S_FALSE;
  // The caller gets the collection itself and not a copy, so errors recorded later appear in it
  // too.
  return tileErrors_.CopyTo(errors);
}

// ---- IMapCookerXImpl ----

HRESULT MapCookerX::ConnectImpl(BSTR cachePath, BSTR mapName, IMapServer* service) {
  // The object is asked for its own interface instead of calling Connect directly, so the call
  // reaches whatever implementation QueryInterface answers with. GenerateImpl does the same.
  ComPtr<IMapCookerX> self;
  if (FAILED(QueryInterface(IID_IMapCookerX, self.OutVoid()))) return E_FAIL;
  return self->Connect(cachePath, mapName, service);
}

HRESULT MapCookerX::GenerateImpl(IMapServer* service, BSTR mapName, IGeometry* area, ILongArray* levels, LONG updateMode,
                                 IUnknown* cancelTracker) {
  ComPtr<IMapCookerX> self;
  if (FAILED(QueryInterface(IID_IMapCookerX, self.OutVoid()))) return E_FAIL;
  return self->GenerateWithSupertileSize(service, nullptr, mapName, area, levels, updateMode, cancelTracker);
}

}  // namespace ovra
