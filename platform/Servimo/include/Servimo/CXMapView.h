// A per-request view of a map: its own map description and layer descriptions, drawn by
// DynamicMapService::ExportMapImage without touching the engine's default view.
#pragma once

#include <memory>
#include <vector>

#include <Krgapi/KRGColor.h>
#include <Servimo/EngineRecords.h>
#include <Servimo/MapLayerIDs.h>

class CXViewLayer {
 public:
  CXViewLayer(IMELayer* layer, const LayerDescription& description) : layer_(layer), description_(description) {}
  IMELayer* Layer() const { return layer_; }
  void QueryCurrentLayerDescription(LayerDescription& out) const { out = description_; }
  void ApplyLayerDescription(const LayerDescription& description);
  const LayerDescription& Description() const { return description_; }
  long Number() const { return description_.layerId; }

 private:
  ComPtr<IMELayer> layer_;
  LayerDescription description_;
};

class CXMapView {
 public:
  // `requestView` true: a request's view, which lists (and draws) exactly the layers
  // inserted into it, in the order inserted, and finds the map's other layers by id with
  // their default drawing; false: every layer of the map, listed with its default drawing.
  HRESULT Init(IMEMap* map, const MapLayerIDs* ids, bool requestView);
  HRESULT ApplyMapDescription(const MapDescription& description);
  HRESULT ApplyClippingProperties(const MapDescription& description);
  // Adds (or replaces, by layer id) a layer description; `layer` null takes the map's
  // layer of that id. E_INVALIDARG when neither names a layer. The inserted layers take
  // the places they hold among the view's layers, in the order inserted (listed, and drawn,
  // top first); the others keep theirs.
  HRESULT InsertLayerDescription(const LayerDescription& description, long parentId, IMELayer* layer);
  HRESULT ApplyLayerDescription(const LayerDescription& description);
  bool QueryDefaultLayerDescription(long id, LayerDescription& out) const;
  // View layers answering `iid` (all when null) in listing order.
  void GetViewLayers(const IID* iid, bool recursive, bool visibleOnly, std::vector<CXViewLayer*>& out,
                     double scale) const;
  // The view layer of `id`: a listed one, else (in a request's view) the map's layer.
  CXViewLayer* GetViewLayer(long id) const;
  IMEMap* Map() const { return map_; }
  const MapDescription& Description() const { return description_; }

  // Shows or hides a layer; showing it shows the groups that hold it too. False when the
  // view has no layer of that id.
  bool MakeLayerVisible(long id, bool visible);
  // The colour images of the view are cleared with, over the map description's and the
  // map's own; null goes back to those.
  void SetBackgroundColor(IKRGColor* color) { background_ = color; }
  IKRGColor* BackgroundColor() const { return background_.get(); }
  double MapRotation() const { return description_.rotation; }
  void SetMapRotation(double degrees) { description_.rotation = degrees; }
  // The extent drawn as it is (no scale of the description recentres it) and the scale it
  // shows.
  void CurrentExtent(const WKSEnvelope& extent, double scale);
  const WKSEnvelope& CurrentExtent() const { return description_.extent; }
  double CurrentScale() const { return currentScale_; }

 private:
  long ParentID(IMELayer* layer) const;  // the id of the group holding `layer`, else -1

  ComPtr<IMEMap> map_;
  const MapLayerIDs* ids_ = nullptr;
  MapDescription description_;
  std::vector<std::unique_ptr<CXViewLayer>> layers_;
  std::vector<long> inserted_;  // ids, in the order inserted
  bool requestView_ = false;
  // A request's view: the map's layers found by id and not listed, made when first asked for.
  mutable std::vector<std::unique_ptr<CXViewLayer>> catalogue_;
  ComPtr<IKRGColor> background_;
  double currentScale_ = 0.0;
};
