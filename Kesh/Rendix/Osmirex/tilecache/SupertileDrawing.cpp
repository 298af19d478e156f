/*
 * Draws one supertile through a map service, cuts it into tiles and stores those that lie inside
 * the cache's extent, either in a bundle table or as single files. Begin must succeed first: it
 * prepares the service's tile object for one level and works out the span of tiles that the extent
 * covers. Draw then renders a supertile and fetches its tiles one by one through a single reused
 * stream, skipping tiles already stored. Draw and Complete share the same span and the same test
 * for a stored tile, so they agree on what is still to be done.
 */
#include "tilecache/SupertileDrawing.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <Formix/ClassIds.h>
#include <Plandra/CacheDescription.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>

#include "frame/ClassFactory.h"
#include "frame/TypedCreators.h"
#include "tilecache/MapCookerX.h"
#include "tilecache/TileDescription.h"

namespace ovra {
namespace {

namespace fs = std::filesystem;

constexpr BYTE kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bool FileExists(const std::wstring& path) {
  struct stat st {};
  return !path.empty() && stat(ole::ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Tile numbers kept in the range of LONG; NaN and infinities give false.
bool ToTileNumber(double value, int64_t* out) {
  // Truncation runs toward zero, so -0.4 gives 0. Clamping comes before the cast because
  // converting a double outside the integer's range is undefined.
  if (!std::isfinite(value)) return false;
  constexpr double kMax = std::numeric_limits<LONG>::max();
  *out = static_cast<int64_t>(std::clamp(std::trunc(value), -kMax, kMax));
  return true;
}

// Written beside the target and renamed into place: a reader never meets half a tile and
// an interrupted write leaves no tile behind.
HRESULT WriteFileReplacing(const std::wstring& path, const BYTE* data, size_t size) {
  if (path.empty()) return E_FAIL;
  const fs::path target(ole::ToUtf8(path));
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return E_FAIL;
  // The temporary file sits in the target's own folder, since rename replaces a file atomically
  // only within one file system. mkstemp writes the real name over the X characters in place.
  std::string temp = target.string() + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return E_FAIL;
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop carries on from done. An error other than
  // EINTR leaves done short of size, which the check below turns into a failure.
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // mkstemp creates the file readable by its owner only, hence the mode change. The data is
  // flushed before the rename, so that a crash doesn't leave the final name on missing content.
  const bool written = done == size && fchmod(fd, 0644) == 0 && fdatasync(fd) == 0;
  // close stands first in the condition so that the descriptor is released even when writing
  // failed.
  if (close(fd) != 0 || !written || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace

SupertileDrawing::SupertileDrawing(MapCookerX& cooker) : cooker_(cooker) {}

SupertileDrawing::~SupertileDrawing() = default;

// Without a tracker, or when the tracker can't answer, drawing goes on.
bool SupertileDrawing::Stopped() const {
  VARIANT_BOOL goOn = VARIANT_TRUE;
  return tracker_ && SUCCEEDED(tracker_->Continue(&goOn)) && goOn == VARIANT_FALSE;
}

// The old state is dropped first and the new state is set only after the last step that can fail.
// After a failed Begin, Draw therefore returns E_UNEXPECTED and Complete returns false.
HRESULT SupertileDrawing::Begin(IMapServer* service, BSTR mapName, LONG layerId, LONG levelIndex, VARIANT_BOOL justInTime,
                                ICancelTracker* tracker) {
  tiles_.Reset();
  tracker_ = ComPtr<ICancelTracker>(tracker);
  level_ = -1;
  if (!service) return E_POINTER;
  MapCookerX& c = cooker_;
  if (levelIndex < 0 || levelIndex >= c.levelCount_ || static_cast<size_t>(levelIndex) >= c.resolutions_.size() ||
      static_cast<size_t>(levelIndex) >= c.levelNumbers_.size())
    return E_INVALIDARG;
  const LONG columns = c.SupertileColumns(), rows = c.SupertileRows();
  if (columns < 1 || rows < 1 || !c.fullExtent_ || !c.tileCacheInfo_) return E_FAIL;

  double xmin, ymin, xmax, ymax;
  HRESULT hr = c.fullExtent_->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  if (FAILED(hr)) return hr;
  const double r = c.resolutions_[levelIndex];
  // The far edges take the half-pixel correction of reads for every caller: a tile that no
  // read, range or delete reaches is never drawn.
  const double half = 0.5;
  // With 256-pixel tiles and an extent ending exactly 512 pixels from the origin, the last column
  // is (512 - 0.5) / 256, truncated to 1. Without the half pixel it would be 2, a column that only
  // touches the edge.
  TileSpan span;
  if (!ToTileNumber(((xmin - c.originX_) / r) / c.tileWidth_, &span.firstColumn) ||
      !ToTileNumber(((c.originY_ - ymax) / r) / c.tileHeight_, &span.firstRow) ||
      !ToTileNumber(((xmax - c.originX_) / r - half) / c.tileWidth_, &span.lastColumn) ||
      !ToTileNumber(((c.originY_ - ymin) / r - half) / c.tileHeight_, &span.lastRow))
    return E_FAIL;
  span.firstColumn = std::max<int64_t>(0, span.firstColumn);
  span.firstRow = std::max<int64_t>(0, span.firstRow);

  ComPtr<ITileDescription2> description;
  ComPtr<IClassFactory> factory;
  factory.Attach(new ClassFactory<TileDescription>());
  if (FAILED(hr = factory->CreateInstance(nullptr, IID_ITileDescription2, description.OutVoid()))) return hr;
  if (FAILED(hr = c.FillTileDescription(description.get(), columns, rows, true))) return hr;
  // A scale that can't be read stays 0 and does not stop the run.
  double scale = 0.0;
  ComPtr<ILODInfo> lod;
  if (SUCCEEDED(c.tileCacheInfo_->get_LOD(levelIndex, lod.GetAddressOf())) && lod) lod->get_Scale(&scale);

  ComPtr<IMapServerTileManager> manager = ComPtr<IMapServer>(service).As<IMapServerTileManager>();
  if (!manager) return E_NOINTERFACE;
  ComPtr<IUnknown> supertile, drawTracker;
  if (tracker) tracker->get_DrawTracker(drawTracker.GetAddressOf());
  if (FAILED(hr = manager->ExportSupertile(mapName, layerId, description.get(), drawTracker.get(), justInTime, scale,
                                           supertile.GetAddressOf())))
    return hr;
  ComPtr<IMapServerTiles> tiles = supertile.As<IMapServerTiles>();
  if (!tiles) return E_FAIL;
  // The envelope and the stream are made once and reused by later calls of Begin.
  if (!envelope_) {
    if (FAILED(hr = QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, envelope_.OutVoid())))
      return hr;
    if (c.spatialReference_) envelope_->putref_SpatialReference(c.spatialReference_.get());
  }
  if (!stream_ && !(stream_ = CreateMemoryBlobStream())) return E_OUTOFMEMORY;
  tiles_ = tiles;
  mapName_ = mapName ? std::wstring(mapName, SysStringLen(mapName)) : std::wstring();
  level_ = levelIndex;
  extent_ = span;
  return S_OK;
}

// Positions outside the extent count as done, so a supertile wholly outside it is complete. The
// 64-bit counters keep the sum of first row and row count from overflowing near the top of LONG.
bool SupertileDrawing::Complete(LONG firstRow, LONG firstColumn, const plandra::CacheUtils::TilesTable* bundle) const {
  if (level_ < 0) return false;
  const int64_t rows = cooker_.SupertileRows(), columns = cooker_.SupertileColumns();
  for (int64_t row = firstRow; row < firstRow + rows; ++row)
    for (int64_t column = firstColumn; column < firstColumn + columns; ++column) {
      if (!extent_.Contains(row, column)) continue;
      if (!Stored(static_cast<LONG>(row), static_cast<LONG>(column), bundle)) return false;
    }
  return true;
}

// In a mixed cache a tile may lie under either of two names, so the second, with its last three
// characters replaced by jpg, is tried too. This must match the naming in StoreTile, or stored
// tiles would be drawn again.
bool SupertileDrawing::Stored(LONG row, LONG column, const plandra::CacheUtils::TilesTable* bundle) const {
  if (bundle) return bundle->Exists(row, column);
  const std::wstring first = cooker_.GetTileFile(level_, row, column);
  if (FileExists(first)) return true;
  return cooker_.mixed_ && first.size() > 4 && FileExists(first.substr(0, first.size() - 3) + L"jpg");
}

HRESULT SupertileDrawing::StoreTile(LONG row, LONG column, const BYTE* data, ULONG size, plandra::CacheUtils::TilesTable* bundle) {
  if (bundle) return bundle->InsertTile(row, column, data, size);
  std::wstring path = cooker_.GetTileFile(level_, row, column);
  // A mixed cache keeps each tile in its own encoding: PNG under the first name, else JPEG.
  if (cooker_.mixed_ && path.size() > 4 && !(size >= 8 && std::memcmp(data, kPngSignature, 8) == 0))
    path = path.substr(0, path.size() - 3) + L"jpg";
  return WriteFileReplacing(path, data, size);
}

// The first row and column must be multiples of the supertile's size: with 4 rows, 8 is accepted
// and 6 is refused. S_FALSE means the tracker stopped the run; tiles stored before that stay, and
// a later call fills only the gaps.
HRESULT SupertileDrawing::Draw(LONG firstRow, LONG firstColumn, plandra::CacheUtils::TilesTable* bundle) {
  if (!tiles_ || level_ < 0) return E_UNEXPECTED;
  const LONG columns = cooker_.SupertileColumns(), rows = cooker_.SupertileRows();
  if (firstRow < 0 || firstColumn < 0 || firstRow % rows != 0 || firstColumn % columns != 0) return E_INVALIDARG;
  // level_ is the index used for envelopes and tile files, while error records take the level's
  // number from the cache.
  const LONG level = cooker_.levelNumbers_[level_];
  HRESULT hr = cooker_.GetSupertileEnvelope(level_, firstColumn, firstRow, envelope_.get());
  if (FAILED(hr)) return hr;
  // The result is examined only after the tracker has been asked, so a cancelled drawing isn't
  // logged as a failure.
  hr = tiles_->DrawSupertile(envelope_.get());
  ++draws_;
  // A drawing the tracker stopped stores none of its tiles: the run ends there.
  if (Stopped()) return S_FALSE;
  if (FAILED(hr)) {
    cooker_.LogDrawFailure(mapName_);
    return hr;
  }
  ULARGE_INTEGER empty{};
  LARGE_INTEGER start{};
  for (LONG j = 0; j < rows; ++j)
    for (LONG i = 0; i < columns; ++i) {
      const int64_t row = int64_t(firstRow) + j, column = int64_t(firstColumn) + i;
      if (!extent_.Contains(row, column)) continue;
      const LONG y = static_cast<LONG>(row), x = static_cast<LONG>(column);
      if (Stored(y, x, bundle)) continue;
      if (Stopped()) return S_FALSE;
      // The stream still holds the previous tile. Emptying and rewinding it keeps a shorter tile
      // from carrying the old tail.
      stream_->SetSize(empty);
      stream_->Seek(start, STREAM_SEEK_SET, nullptr);
      // Our supertile counts its rows from the top, as the tile rows of the cache run.
      hr = tiles_->GetTile(i, j, stream_.get());
      if (FAILED(hr) && Stopped()) return S_FALSE;  // a tile drawn just in time, stopped
      // S_FALSE from the service counts as a failure here and is returned as E_FAIL, because
      // S_FALSE from this method already means stopped.
      if (FAILED(hr) || hr == S_FALSE) {
        ComPtr<IArray> errors;
        if (ComPtr<IMapServerErrors> source = tiles_.As<IMapServerErrors>();
            source && source->GetErrors(errors.GetAddressOf()) == S_OK && errors)
          cooker_.ReplaceTileErrors(errors.get());
        cooker_.StampTileErrors(level, y, x);
        cooker_.LogDrawFailure(mapName_);
        return hr == S_FALSE ? E_FAIL : hr;
      }
      BYTE* data = nullptr;
      ULONG size = 0;
      // A null pointer is accepted only together with a size of zero.
      if (FAILED(stream_->ExportMemory(&data, &size)) || (size && !data) || FAILED(StoreTile(y, x, data, size, bundle))) {
        cooker_.RecordTileError(level, y, x, 0);
        return E_FAIL;
      }
      // The counters move only once a tile is stored, so skipped and failed tiles don't enter the
      // totals.
      ++tilesWritten_;
      bytesWritten_ += size;
    }
  return S_OK;
}

}  // namespace ovra
