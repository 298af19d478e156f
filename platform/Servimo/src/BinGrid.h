// The cells of a binning query: squares, flat or pointy hexagons laid out from the
// origin of the cell spatial reference, or geohash cells (on WGS 84 longitude and
// latitude). A square's side, and a hexagon's width across its flats, is the width of the
// world in the cell reference (360 degrees, or the equator's length in its linear unit)
// divided by 2 to the power of the level; a geohash's level is its number of characters.
#pragma once

#include <cstdint>
#include <memory>

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <Servimo/BinningParameters.h>
#include <Servimo/QueryRecords.h>

namespace servimo {

class BinGrid {
 public:
  HRESULT Init(const BinningParameters& parameters, QueryResult& result);
  // The reference points are taken in before `Cell`.
  const OGRSpatialReference& PointReference() const { return points_; }
  // The cell spatial reference, and the one `Polygon` answers in (the point reference for
  // geohash cells).
  const OGRSpatialReference& CellReference() const { return cells_; }
  const OGRSpatialReference& PolygonReference() const { return type_ == 1 ? points_ : cells_; }
  // The cell holding the point (in the point reference); false for a point off the grid.
  bool Cell(double x, double y, int64_t* key) const;
  // The cell's outline in the cell reference.
  std::unique_ptr<OGRPolygon> Polygon(int64_t key) const;
  // The width of a cell in the cell reference's unit (a geohash cell's in degrees).
  double CellWidth() const;
  // The finest level of a cell type: 12 for geohash cells, 30 for the others.
  static int MaxLevel(int type) { return type == 1 ? 12 : 30; }

 private:
  int type_ = 0, level_ = 0;
  double size_ = 0;  // square side, hexagon width across the flats
  OGRSpatialReference points_, cells_;
};

}  // namespace servimo
