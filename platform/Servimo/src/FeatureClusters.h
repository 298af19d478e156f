// Cluster feature reduction of point layers: points closer than the cluster radius on the
// image are drawn as one cluster symbol at their centre.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <Krgapi/KRGCanvas.h>
#include <Mervel/CIMSymbolPainter.h>
#include <Modelra/CIM.h>

namespace servimo {

class FeatureClusters {
 public:
  // Reads the reduction (`reduction`, else the layer definition's) for a drawing at
  // `scale`. Fails, with error info, for a reduction that cannot be drawn (binning, a
  // cluster renderer other than a simple one, a cluster symbol that cannot be drawn).
  HRESULT Init(IUnknown* reduction, ICIMGeoFeatureLayerDefinition* feature, double scale, const KRG::Canvas& canvas);
  // Whether the layer's points are clustered.
  bool Active() const { return active_; }
  // A point in pixels, the symbol it would be drawn with alone (varied by `variation`
  // when given) and its feature id.
  void Add(double x, double y, const Kesh::CIMSymbolPainter* painter, long long featureId,
           const Kesh::CIMSymbolPainter::Variation* variation = nullptr);
  // Draws lone points with their symbol and clusters with the cluster symbol (else their
  // first point's), in a context scaled by `symbolScale`.
  void Draw(KRG::Canvas& canvas, double symbolScale) const;

  // A lone point or a cluster as drawn: its centre in pixels, its members, the id of its
  // first point and the symbol it is drawn with.
  struct Placed {
    double x, y;
    int count;
    long long firstId;
    const Kesh::CIMSymbolPainter* painter;
    std::optional<Kesh::CIMSymbolPainter::Variation> variation;  // a lone point's
  };
  std::vector<Placed> Placements() const;
  // The label classes of clusters of more than one point (null when the reduction does not
  // show cluster labels).
  IUnknown* ClusterLabelClasses() const { return labelClasses_.get(); }

 private:
  struct Cluster {
    double seedX, seedY, sumX, sumY;
    int count;
    const Kesh::CIMSymbolPainter* first;
    long long firstId;
    std::optional<Kesh::CIMSymbolPainter::Variation> variation;
  };
  ComPtr<IUnknown> labelClasses_;
  bool active_ = false;
  double radius_ = 0;  // pixels
  // Clusters sized by their count, from `minSize_` to `maxSize_` points.
  bool sized_ = false;
  double minSize_ = 0, maxSize_ = 0;
  std::shared_ptr<Kesh::CIMSymbolPainter> symbol_;
  std::vector<Cluster> clusters_;
  // Clusters by the cell of the radius-wide grid their first point lies in.
  std::unordered_map<int64_t, std::vector<size_t>> cells_;
};

}  // namespace servimo
