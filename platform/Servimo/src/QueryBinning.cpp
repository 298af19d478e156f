// Statistics of features per cell.
#include "Servimo/DynamicMapService.h"

#include <Formix/OgrBridge.h>
#include <Qzbase/BString.h>
#include <Tabulon/GdbTypes.h>

#include <set>

#include "BinGrid.h"
#include "ResultRows.h"
#include "StatisticsPlan.h"

namespace {

using servimo::Refuse;

// Transforms from one reference into another in longitude, latitude order, kept for the
// references seen last.
class PointTransform {
 public:
  // Keeps a copy of the target with the axis order it comes with; Apply sets the order for the
  // source alone.
  explicit PointTransform(const OGRSpatialReference& target) : target_(target) {}
  // False when the reference is unknown or the point cannot be taken in.
  bool Apply(const OGRSpatialReference* source, OGRPoint* point) {
    if (!source) return false;
    if (source != last_) {
      last_ = source;
      OGRSpatialReference from(*source);
      // Without this, GDAL would follow the authority's axis order, and a reference such as
      // EPSG:4326 would be taken as latitude first, swapping the two ordinates.
      from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      same_ = from.IsSame(&target_);
      CPLPushErrorHandler(CPLQuietErrorHandler);
      transform_.reset(same_ ? nullptr : OGRCreateCoordinateTransformation(&from, &target_));
      CPLPopErrorHandler();
    }
    // With equal references the point stays as it is, and no transform exists.
    if (same_) return true;
    // When no transform could be made, each point of that reference gives false, so the caller can
    // skip features instead of ending the query.
    return transform_ && point->transform(transform_.get()) == OGRERR_NONE;
  }

 private:
  OGRSpatialReference target_;
  const OGRSpatialReference* last_ = nullptr;
  bool same_ = false;
  std::unique_ptr<OGRCoordinateTransformation> transform_;
};

}  // namespace

// Makes one pass over the features: each is reduced to a point, taken into the grid's reference
// and added to the statistics under its cell number. The grid, the plan and both projections are
// set up first, so a request that cannot be answered is refused before any feature is read.
HRESULT DynamicMapService::QueryBinning(long id, const wchar_t* whereClause, IQueryFilter* filter, const StatisticsRequest& request,
                                        const QueryResultFormat& format, QueryResult& result, const BinningParameters& binning) {
  servimo::ClearResult(result);
  ITable* table = Table(id);
  HRESULT hr = servimo::TableOf(table, id, result);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = servimo::CheckJsonOrProtobuf(format, L"Cells", result))) return hr;
  ComPtr<IFeatureClass> featureClass;
  table->QueryInterface(IID_IFeatureClass, featureClass.OutVoid());
  if (!featureClass) return Refuse(result, E_INVALIDARG, L"The table " + std::to_wstring(id) + L" has no shapes to put into cells.");
  servimo::BinGrid grid;
  if (FAILED(hr = grid.Init(binning, result))) return hr;
  StatisticsRequest cells = request;
  // A request without statistics still needs one, so it gets a "count" over all rows. `cells` is a
  // copy, as the request is const.
  if (cells.parts.empty()) cells.parts.push_back({String(L"*"), 0, String(L"count"), 0.0, String()});
  servimo::StatisticsPlan plan;
  // The cell number is the group key; its name is used again for the ID field when the rows are
  // written.
  const servimo::ResultColumn key{L"GDB_CELL_ID", tabulon::kFieldBigInteger, 0};
  if (FAILED(hr = plan.Prepare(table, cells, &key, result))) return hr;
  servimo::QueryFilterScope scope;
  ComPtr<ICursor> cursor;
  if (FAILED(hr = plan.Open(table, filter, whereClause, scope, cursor, result))) return hr;
  // The cells answer in the filter's output reference when it has one.
  ComPtr<ISpatialReference> outSr;
  if (filter) {
    BString shapeName;
    featureClass->get_ShapeFieldName(&shapeName);
    // A reference that OGR cannot use is dropped, and the cells then come in the grid's cell
    // reference.
    if (filter->get_OutputSpatialReference(shapeName, &outSr) != S_OK || !formix::GetOgrSpatialReference(outSr)) outSr = nullptr;
  }
  // This is a copy, so setting the axis order below leaves the filter's reference alone.
  OGRSpatialReference output(outSr ? *formix::GetOgrSpatialReference(outSr) : grid.CellReference());
  output.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (!outSr && FAILED(hr = formix::CreateSpatialReference(&output, &outSr))) return servimo::Failed(result, hr);
  PointTransform toGrid(grid.PointReference());
  std::unique_ptr<OGRCoordinateTransformation> toOutput;
  // An empty toOutput means the outlines are already in the output reference.
  if (!grid.PolygonReference().IsSame(&output)) {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    toOutput.reset(OGRCreateCoordinateTransformation(&grid.PolygonReference(), &output));
    CPLPopErrorHandler();
    if (!toOutput) return Refuse(result, E_FAIL, L"The cells cannot be projected into the output spatial reference.");
  }
  std::set<int64_t> seen;
  long skipped = 0;
  ComPtr<IRow> row;
  while ((hr = cursor->NextRow(&row)) == S_OK && row) {
    ComPtr<IFeature> feature = row.As<IFeature>();
    ComPtr<IGeometry> shape;
    if (feature) feature->get_Shape(&shape);
    const OGRGeometry* geometry = shape ? formix::GetOgrGeometry(shape) : nullptr;
    // Features without a shape are passed over and not counted as skipped.
    if (!geometry || geometry->IsEmpty()) continue;
    // A feature counts in the cell of its point, or of its centroid.
    OGRPoint point;
    if (wkbFlatten(geometry->getGeometryType()) == wkbPoint) {
      // Copied because Apply changes the point in place, and the shape must keep its coordinates.
      point = *geometry->toPoint();
    } else if (geometry->Centroid(&point) != OGRERR_NONE) {
      ++skipped;
      continue;
    }
    ComPtr<ISpatialReference> sr;
    shape->get_SpatialReference(&sr);
    int64_t cell = 0;
    if (!toGrid.Apply(formix::GetOgrSpatialReference(sr), &point) || !grid.Cell(point.getX(), point.getY(), &cell)) {
      ++skipped;
      continue;
    }
    Variant cellKey(static_cast<LONGLONG>(cell));
    ComPtr<IGeometry> outline;
    // Outlines are made once for each cell: features in cells 7, 7 and 9 draw 7 and 9, and the
    // second feature adds to the statistics with a null outline.
    if (seen.insert(cell).second) {
      std::unique_ptr<OGRGeometry> polygon = grid.Polygon(cell);
      // Unlike a feature that misses the grid, a cell that cannot be projected ends the query,
      // since its statistics would have no outline.
      if (toOutput && polygon->transform(toOutput.get()) != OGRERR_NONE)
        return Refuse(result, E_FAIL, L"A cell cannot be projected into the output spatial reference.");
      if (FAILED(hr = formix::CreateGeometry(std::move(polygon), outSr, &outline))) return servimo::Failed(result, hr);
    }
    plan.Add(row, &cellKey, outline);
  }
  if (FAILED(hr)) return servimo::Failed(result, hr);
  // Some skipped features are tolerated as long as one cell was filled. A query that finds no
  // features at all is no error and goes on to Finish.
  if (skipped > 0 && seen.empty())
    return Refuse(result, E_FAIL, L"No feature lies on the grid of the cell spatial reference " + std::to_wstring(binning.lodSR) + L".");
  servimo::ResultRows rows;
  if (FAILED(hr = plan.Finish(&rows, result))) return hr;
  rows.NameAfter(*this, id);
  if (FAILED(hr = rows.Write(format, key.name, outSr, result))) return servimo::Failed(result, hr);
  return S_OK;
}
