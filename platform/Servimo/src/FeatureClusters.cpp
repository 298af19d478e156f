/*
 * Groups nearby points of a layer into clusters and works out where, how large and with which
 * symbol each is drawn. Init reads the reduction and must leave the object active before Add is
 * called, since Add divides by the radius set there. Add assigns each point to a cluster through a
 * hash grid and keeps running sums. Placements turns the sums into centres, symbols and sizes, and
 * Draw paints them. Sizes depend on the counts of all clusters, so both belong after the last Add.
 */
#include "FeatureClusters.h"

#include <Krgapi/KRGError.h>
#include <Mervel/CIMValues.h>

#include <algorithm>
#include <cmath>

namespace servimo {

HRESULT FeatureClusters::Init(IUnknown* reduction, ICIMGeoFeatureLayerDefinition* feature, double scale,
                              const KRG::Canvas& canvas) {
  active_ = false;
  sized_ = false;
  labelClasses_ = nullptr;
  clusters_.clear();
  cells_.clear();
  // The reduction passed in wins; when it is null or not a feature reduction, the layer
  // definition's is read.
  ComPtr<ICIMFeatureReduction> chosen = Kesh::As<ICIMFeatureReduction>(reduction);
  if (!chosen && feature) feature->get_FeatureReduction(&chosen);
  VARIANT_BOOL enabled = VARIANT_FALSE;
  // S_OK with `active_` still false means the layer is drawn without clustering; the scale and
  // radius tests below end the same way.
  if (!chosen || chosen->get_Enabled(&enabled) != S_OK || enabled == VARIANT_FALSE) return S_OK;
  ComPtr<ICIMClusterFeatureReduction> cluster = chosen.As<ICIMClusterFeatureReduction>();
  if (!cluster) return KRG::ReportError(E_NOTIMPL, L"Only cluster feature reduction can be drawn.");
  // Clusters show from the cluster maximum scale out (0: at every scale).
  const double maxScale = Kesh::DoubleOr(cluster.get(), &ICIMClusterFeatureReduction::get_ClusterMaxScale, 0.0);
  if (maxScale > 0 && scale < maxScale) return S_OK;
  radius_ = canvas.PointsToPixels(Kesh::DoubleOr(cluster.get(), &ICIMClusterFeatureReduction::get_ClusterRadius, 0.0));
  // This also refuses NaN and keeps the divisor of the grid cells in Add away from zero.
  if (!(radius_ >= 1e-3)) return S_OK;  // nothing that close apart shows apart
  ComPtr<ICIMRenderer> renderer;
  cluster->get_Renderer(&renderer);
  if (renderer) {
    ComPtr<ICIMSimpleRenderer> simple = renderer.As<ICIMSimpleRenderer>();
    if (!simple) return KRG::ReportError(E_NOTIMPL, L"A cluster renderer must be a simple renderer.");
    ComPtr<ICIMSymbolReference> reference;
    ComPtr<ICIMSymbol> symbol;
    if (simple->get_Symbol(&reference) == S_OK && reference) reference->get_Symbol(&symbol);
    if (symbol) symbol_ = std::make_shared<Kesh::CIMSymbolPainter>(symbol);
    if (symbol_ && FAILED(symbol_->Status())) return KRG::ReportError(symbol_->Status(), symbol_->Error().c_str());
    // A size variable sizes clusters by their count, from its minimum to its maximum size.
    ComPtr<IArrayOfCIMVisualVariable> variables;
    LONG count = 0;
    if (ComPtr<ICIMVisualVariableRenderer> varied = renderer.As<ICIMVisualVariableRenderer>();
        varied && varied->get_VisualVariables(&variables) == S_OK && variables && SUCCEEDED(variables->get_Count(&count)))
      for (LONG i = 0; i < count && !sized_; ++i) {
        ComPtr<ICIMVisualVariable> variable;
        if (FAILED(variables->get_Item(i, &variable))) continue;
        if (ComPtr<ICIMSizeVisualVariable> size = variable.As<ICIMSizeVisualVariable>()) {
          minSize_ = Kesh::DoubleOr(size.get(), &ICIMSizeVisualVariable::get_MinSize, 0.0);
          maxSize_ = Kesh::DoubleOr(size.get(), &ICIMSizeVisualVariable::get_MaxSize, minSize_);
          // Written as a negation so that NaN sizes are refused too. A missing maximum equals the
          // minimum and gives all clusters one size.
          if (!(minSize_ > 0.0 && maxSize_ >= minSize_ && maxSize_ <= 1000.0))
            return KRG::ReportError(E_INVALIDARG, L"The cluster sizes are not a range of sizes.");
          sized_ = true;
        }
      }
  }
  VARIANT_BOOL labels = VARIANT_FALSE;
  ComPtr<IArrayOfCIMLabelClass> classes;
  if (cluster->get_LabelsVisibility(&labels) == S_OK && labels != VARIANT_FALSE &&
      cluster->get_LabelClasses(&classes) == S_OK && classes)
    labelClasses_ = classes.As<IUnknown>();
  // Set last, so that any failure above leaves clustering off.
  active_ = true;
  return S_OK;
}

void FeatureClusters::Add(double x, double y, const Kesh::CIMSymbolPainter* painter, long long featureId,
                          const Kesh::CIMSymbolPainter::Variation* variation) {
  // The first cluster whose first point is near enough takes it: the same drawing gives
  // the same clusters. Only the clusters of the nine cells about the point can be.
  // A point this far off the image cannot show, alone or in a cluster.
  if (!(std::fabs(x) < 1e12 && std::fabs(y) < 1e12)) return;
  // Coordinates below 1e12 over a radius of at least 1e-3 stay below 1e15, which fits the integer.
  // Floor keeps cells equally wide across zero: -0.5 falls in cell -1, not 0.
  auto cellOf = [&](double v) { return static_cast<int64_t>(std::floor(v / radius_)); };
  // Unsigned arithmetic lets the product wrap without undefined behaviour. Two cells can share a
  // key, as (0, 2000003) and (1, 0) do, which is harmless because the distance is tested for each
  // candidate.
  auto key = [](int64_t cx, int64_t cy) {
    return static_cast<int64_t>(static_cast<uint64_t>(cx) * 2000003u + static_cast<uint64_t>(cy));
  };
  const int64_t cx = cellOf(x), cy = cellOf(y);
  size_t best = clusters_.size();
  for (int64_t dx = -1; dx <= 1; ++dx)
    for (int64_t dy = -1; dy <= 1; ++dy) {
      auto found = cells_.find(key(cx + dx, cy + dy));
      if (found == cells_.end()) continue;
      for (size_t i : found->second) {
        const Cluster& c = clusters_[i];
        // The distance is taken to the fixed first point, not the moving centre, so a cluster
        // never changes cell. With radius 10, a first point at 0 and a second at 8, a point at 11
        // starts a new cluster although the centre is at 4. The lowest index wins, whatever order
        // the cells are visited in.
        if (i < best && (c.seedX - x) * (c.seedX - x) + (c.seedY - y) * (c.seedY - y) <= radius_ * radius_) best = i;
      }
    }
  if (best < clusters_.size()) {
    Cluster& c = clusters_[best];
    c.sumX += x, c.sumY += y, ++c.count;
    return;
  }
  // The index is recorded before the cluster is appended, while the size still equals the new
  // cluster's position.
  cells_[key(cx, cy)].push_back(clusters_.size());
  // The painter is kept as a bare pointer and must outlive the drawing; the variation is copied.
  clusters_.push_back(Cluster{x, y, x, y, 1, painter, featureId,
                              variation ? std::optional<Kesh::CIMSymbolPainter::Variation>(*variation) : std::nullopt});
}

void FeatureClusters::Draw(KRG::Canvas& canvas, double symbolScale) const {
  cairo_t* cr = canvas.Context();
  cairo_save(cr);
  cairo_scale(cr, symbolScale, symbolScale);
  // Dividing by the scale cancels it for positions and leaves it for symbol sizes: at scale 2, a
  // point at 100 is passed as 50 and lands on 100.
  for (const Placed& p : Placements())
    if (p.painter) p.painter->DrawMarker(canvas, p.x / symbolScale, p.y / symbolScale, p.variation ? &*p.variation : nullptr);
  cairo_restore(cr);
}

std::vector<FeatureClusters::Placed> FeatureClusters::Placements() const {
  std::vector<Placed> placed;
  placed.reserve(clusters_.size());
  // Sized clusters grow from the smallest count of the drawing's clusters to the largest.
  int fewest = 0, most = 0;
  for (const Cluster& c : clusters_)
    if (c.count > 1) fewest = fewest ? std::min(fewest, c.count) : c.count, most = std::max(most, c.count);
  for (const Cluster& c : clusters_) {
    // A cluster drops its first point's variation, which described that one point.
    std::optional<Kesh::CIMSymbolPainter::Variation> variation = c.count > 1 ? std::nullopt : c.variation;
    if (c.count > 1 && sized_) {
      variation.emplace();
      // With sizes 10 to 30 and counts 2, 6 and 10, the middle cluster gets share 0.5 and size 20.
      // When all counts are equal the share is 0, which avoids dividing by zero and gives the
      // minimum size.
      const double share = most > fewest ? double(c.count - fewest) / double(most - fewest) : 0.0;
      variation->size = minSize_ + (maxSize_ - minSize_) * share;
    }
    placed.push_back(Placed{c.sumX / c.count, c.sumY / c.count, c.count, c.firstId,
                            c.count > 1 && symbol_ ? symbol_.get() : c.first, variation});
  }
  return placed;
}

}  // namespace servimo
