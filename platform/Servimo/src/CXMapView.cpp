#include "Servimo/CXMapView.h"

#include <algorithm>

void CXViewLayer::ApplyLayerDescription(const LayerDescription& description) {
  long id = description_.layerId;
  description_ = description;
  description_.layerId = id;
}

HRESULT CXMapView::Init(IMEMap* map, const MapLayerIDs* ids, bool requestView) {
  if (!map || !ids) return E_POINTER;
  map_ = map;
  ids_ = ids;
  layers_.clear();
  inserted_.clear();
  catalogue_.clear();
  requestView_ = requestView;
  description_ = MapDescription();
  // A request's view lists only what the request inserts into it.
  if (requestView) return S_OK;
  for (long id : ids->LayerIds()) {
    LayerDescription description;
    QueryDefaultLayerDescription(id, description);
    layers_.push_back(std::make_unique<CXViewLayer>(ids->Layer(id), description));
  }
  return S_OK;
}

long CXMapView::ParentID(IMELayer* layer) const {
  for (long id : ids_->LayerIds()) {
    ComPtr<IMELayerContainer> group = ComPtr<IMELayer>(ids_->Layer(id)).As<IMELayerContainer>();
    LONG count = 0;
    if (group) group->get_LayerCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IMELayer> member;
      group->get_Layer(i, &member);
      if (member.get() == layer) return id;
    }
  }
  return -1;
}

bool CXMapView::QueryDefaultLayerDescription(long id, LayerDescription& out) const {
  IMELayer* layer = ids_ ? ids_->Layer(id) : nullptr;
  if (!layer) return false;
  out = LayerDescription();
  out.layerId = int32_t(id);
  out.parentLayerId = int32_t(ParentID(layer));
  ComPtr<ICIMLayerDefinition> definition;
  layer->get_LayerDefinition(&definition);
  VARIANT_BOOL visible = VARIANT_TRUE;
  if (definition && definition->get_Visibility(&visible) == S_OK) out.visible = visible != VARIANT_FALSE;
  ComPtr<ICIMGeoFeatureLayerDefinition> feature = definition.As<ICIMGeoFeatureLayerDefinition>();
  VARIANT_BOOL labels = VARIANT_FALSE;
  if (feature && feature->get_LabelVisibility(&labels) == S_OK) out.showLabels = labels != VARIANT_FALSE;
  VARIANT_BOOL scaled = VARIANT_FALSE;
  if (feature && feature->get_ScaleSymbols(&scaled) == S_OK) out.scaleSymbols = scaled != VARIANT_FALSE;
  // A layer with time uses the map's time unless a request says otherwise.
  ComPtr<ICIMTimeDimension> time;
  BSTR startField = nullptr;
  if (definition && definition->get_TimeDimension(&time) == S_OK && time && time->get_StartTimeField(&startField) == S_OK)
    out.useTime = startField && *startField;
  SysFreeString(startField);
  ComPtr<ICIMFeatureLayerDefinition> table = definition.As<ICIMFeatureLayerDefinition>();
  ComPtr<ICIMDisplayTableDefinition> display;
  if (table) table->get_FeatureTable(&display);
  BSTR expression = nullptr;
  if (display && display->get_DefinitionExpression(&expression) == S_OK && expression) out.definitionExpression = String(expression);
  SysFreeString(expression);
  return true;
}

HRESULT CXMapView::ApplyMapDescription(const MapDescription& description) {
  description_ = description;
  return S_OK;
}

HRESULT CXMapView::ApplyClippingProperties(const MapDescription& description) {
  description_.clipGeometry = description.clipGeometry;
  description_.clipExcludedLayers = description.clipExcludedLayers;
  return S_OK;
}

HRESULT CXMapView::InsertLayerDescription(const LayerDescription& description, long parentId, IMELayer* layer) {
  if (!layer && ids_) layer = ids_->Layer(description.layerId);
  if (!layer) return E_INVALIDARG;
  LayerDescription copy = description;
  copy.parentLayerId = int32_t(parentId);
  bool replaced = false;
  for (auto& existing : layers_)
    if (existing->Number() == description.layerId) {
      existing = std::make_unique<CXViewLayer>(layer, copy);
      replaced = true;
      break;
    }
  if (!replaced) layers_.push_back(std::make_unique<CXViewLayer>(layer, copy));
  inserted_.erase(std::remove(inserted_.begin(), inserted_.end(), long(description.layerId)), inserted_.end());
  inserted_.push_back(description.layerId);
  // The request's order is the drawing order of the layers it names: they fill the places
  // they hold among the map's layers in the order inserted.
  std::vector<size_t> places;
  for (size_t i = 0; i < layers_.size(); ++i)
    if (std::find(inserted_.begin(), inserted_.end(), layers_[i]->Number()) != inserted_.end()) places.push_back(i);
  std::vector<std::unique_ptr<CXViewLayer>> ordered;
  for (long id : inserted_)
    for (size_t i : places)
      if (layers_[i] && layers_[i]->Number() == id) ordered.push_back(std::move(layers_[i]));
  for (size_t k = 0; k < places.size(); ++k) layers_[places[k]] = std::move(ordered[k]);
  return S_OK;
}

HRESULT CXMapView::ApplyLayerDescription(const LayerDescription& description) {
  CXViewLayer* layer = GetViewLayer(description.layerId);
  if (!layer) return E_INVALIDARG;
  layer->ApplyLayerDescription(description);
  return S_OK;
}

void CXMapView::GetViewLayers(const IID* iid, bool, bool visibleOnly, std::vector<CXViewLayer*>& out, double) const {
  for (const auto& layer : layers_) {
    ComPtr<IUnknown> probe;
    if (iid && FAILED(layer->Layer()->QueryInterface(*iid, probe.OutVoid()))) continue;
    if (visibleOnly && !layer->Description().visible) continue;
    out.push_back(layer.get());
  }
}

CXViewLayer* CXMapView::GetViewLayer(long id) const {
  for (const auto& layer : layers_)
    if (layer->Number() == id) return layer.get();
  if (!requestView_ || !ids_) return nullptr;
  // A request's view still knows the map's other layers, with their default drawing.
  for (const auto& layer : catalogue_)
    if (layer->Number() == id) return layer.get();
  IMELayer* layer = ids_->Layer(id);
  LayerDescription description;
  if (!layer || !QueryDefaultLayerDescription(id, description)) return nullptr;
  catalogue_.push_back(std::make_unique<CXViewLayer>(layer, description));
  return catalogue_.back().get();
}

bool CXMapView::MakeLayerVisible(long id, bool visible) {
  CXViewLayer* layer = GetViewLayer(id);
  if (!layer) return false;
  std::vector<long> seen;  // parent ids that loop stop here
  for (; layer && std::find(seen.begin(), seen.end(), layer->Number()) == seen.end();
       layer = visible ? GetViewLayer(layer->Description().parentLayerId) : nullptr) {
    seen.push_back(layer->Number());
    LayerDescription description = layer->Description();
    description.visible = visible;
    layer->ApplyLayerDescription(description);
  }
  return true;
}

void CXMapView::CurrentExtent(const WKSEnvelope& extent, double scale) {
  description_.extent = extent;
  description_.scale = 0.0;
  currentScale_ = scale;
}
