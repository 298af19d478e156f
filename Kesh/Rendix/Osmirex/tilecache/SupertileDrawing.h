// One supertile of a connected tile cache drawn through the map server and stored: the
// supertile's extent is exported once, cut into tiles of the cache's format, and each tile
// is inserted into the caller's bundle or written as an exploded file (under a temporary
// name, then renamed, so a reader never meets half a tile). Used by generation and by the
// on-demand draw of a missing tile; the caller holds the bundle update lock and the
// supertile lock around Draw.
#pragma once

#include <cstdint>
#include <string>

#include <ole/comptr.h>
#include <ole/oleauto.h>

#include <Formix/Geometry.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Osmirex/SupertileInterfaces.h>
#include <Plandra/TilesTable.h>
#include <Qzbase/Streams.h>

#include <Osmirex/CancelTrackerInterfaces.h>

namespace ovra {

class MapCookerX;

// Tile numbers of a level, first and last inclusive, in 64 bits.
struct TileSpan {
  int64_t firstColumn = 0, firstRow = 0, lastColumn = -1, lastRow = -1;
  bool Contains(int64_t row, int64_t column) const {
    return column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
  }
};

class SupertileDrawing {
 public:
  // `cooker` must be connected and must outlive the drawing; its current layer cache
  // folder names where exploded tiles go.
  explicit SupertileDrawing(MapCookerX& cooker);
  ~SupertileDrawing();
  SupertileDrawing(const SupertileDrawing&) = delete;
  SupertileDrawing& operator=(const SupertileDrawing&) = delete;

  // Asks `service` for the supertile export of one level (ExportSupertile with the cache's
  // tile description and the level's scale). `layerId` -1 draws the map; `justInTime`
  // VARIANT_TRUE for the on-demand draw, VARIANT_FALSE for generation. The full extent's
  // tiles take the half-pixel correction of reads on the last column and row.
  // One Begin serves any number of Draw calls at that level.
  // `tracker`, when given, stops a generation run inside a supertile: its draw object goes
  // to the export, whose drawing stops when it answers stop, and the tracker is asked once
  // the supertile is drawn and before each tile.
  HRESULT Begin(IMapServer* service, BSTR mapName, LONG layerId, LONG levelIndex, VARIANT_BOOL justInTime,
                ICancelTracker* tracker = nullptr);

  // Draws the supertile whose first tile is (firstRow, firstColumn) and stores each of its
  // tiles that lies in the full extent and is not stored yet. `bundle` is the bundle
  // holding the supertile, made or opened for writing with its update lock held (compact
  // storage); null for exploded storage. S_OK when every tile was stored. A drawing failure
  // (S_FALSE counts as E_FAIL) takes over the drawing's errors stamped with the tile,
  // logs the draw failure and is returned; a tile that cannot be written is recorded as a
  // kind-0 tile error and E_FAIL is returned. A first tile that is negative or not on the
  // supertile grid draws nothing (E_INVALIDARG). S_FALSE when the tracker stopped the run;
  // the tiles stored until then stay.
  HRESULT Draw(LONG firstRow, LONG firstColumn, plandra::CacheUtils::TilesTable* bundle);

  // True when every tile of the supertile inside the full extent is stored (in `bundle`,
  // or as a file of either name of a mixed cache when `bundle` is null).
  bool Complete(LONG firstRow, LONG firstColumn, const plandra::CacheUtils::TilesTable* bundle) const;

  // The full extent's tiles at the level of Begin.
  const TileSpan& Extent() const { return extent_; }
  // Tiles stored and their bytes, over every Draw since construction.
  int64_t TilesWritten() const { return tilesWritten_; }
  int64_t BytesWritten() const { return bytesWritten_; }
  // Map draws made (one per supertile drawn).
  int64_t Draws() const { return draws_; }

 private:
  bool Stored(LONG row, LONG column, const plandra::CacheUtils::TilesTable* bundle) const;
  HRESULT StoreTile(LONG row, LONG column, const BYTE* data, ULONG size, plandra::CacheUtils::TilesTable* bundle);

  MapCookerX& cooker_;
  bool Stopped() const;

  ComPtr<IMapServerTiles> tiles_;
  ComPtr<ICancelTracker> tracker_;
  ComPtr<IEnvelope> envelope_;
  ComPtr<IMemoryBlobStream> stream_;
  std::wstring mapName_;
  LONG level_ = -1;
  TileSpan extent_;
  int64_t tilesWritten_ = 0, bytesWritten_ = 0, draws_ = 0;
};

}  // namespace ovra
