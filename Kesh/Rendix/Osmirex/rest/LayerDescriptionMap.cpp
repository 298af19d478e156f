#include "rest/LayerDescriptionMap.h"

#include <cerrno>
#include <cwchar>

#include <Qzbase/ValueArrays.h>
#include <Mervel/BoundValues.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>
#include <Servimo/RequestDefinition.h>

namespace ovra {

LayerDescription* LookupLayerDescription(DynamicMapService* engine, long layerId, LayerDescriptionMap& map) {
  auto found = map.find(static_cast<int32_t>(layerId));
  if (found != map.end()) return found->second.get();
  if (!engine) return nullptr;
  auto description = std::make_unique<LayerDescription>();
  if (!engine->QueryLayerDescription(layerId, *description)) return nullptr;
  LayerDescription* stored = description.get();
  map.emplace(static_cast<int32_t>(layerId), std::move(description));
  return stored;
}

long LayerIdFromText(const wchar_t* text) {
  if (!text) return 0;
  // Leading digits only, as _wtol reads them: out-of-range values saturate to the 32-bit
  // limits, which name no layer.
  wchar_t* end = nullptr;
  errno = 0;
  long long value = std::wcstoll(text, &end, 10);
  if (end == text) return 0;
  if (value > 0x7fffffffLL) return 0x7fffffffL;
  if (value < -0x7fffffffLL - 1) return -0x7fffffffL - 1;
  return static_cast<long>(value);
}

LayerDescription* LookupLayerDescriptionByText(DynamicMapService* engine, const wchar_t* idText,
                                               LayerDescriptionMap& map) {
  return LookupLayerDescription(engine, LayerIdFromText(idText), map);
}

HRESULT CollectAncestorLayerIds(const LayerInfoMap& layerInfos, long layerId, std::set<long>& ids) {
  // Bounded by the map's size, so that a cycle in the description cannot loop.
  for (size_t step = 0; layerId != -1 && step <= layerInfos.size(); ++step) {
    auto found = layerInfos.find(layerId);
    if (found == layerInfos.end() || !found->second) break;
    LONG parent = -1;
    if (FAILED(found->second->get_ParentLayerID(&parent)) || parent == -1) break;
    if (!ids.insert(parent).second) break;
    layerId = parent;
  }
  return S_OK;
}

namespace {

void CollectDescendants(const LayerInfoMap& layerInfos, long layerId, std::set<long>& ids, size_t depth) {
  if (depth > layerInfos.size()) return;
  auto found = layerInfos.find(layerId);
  if (found == layerInfos.end() || !found->second) return;
  ComPtr<IUnknown> list;
  if (FAILED(found->second->get_SubLayerIDs(&list)) || !list) return;
  ComPtr<ILongArray> subLayers = list.As<ILongArray>();
  LONG count = 0;
  if (!subLayers || FAILED(subLayers->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    LONG id = -1;
    if (FAILED(subLayers->get_Element(i, &id)) || id < 0) continue;
    if (ids.insert(id).second) CollectDescendants(layerInfos, id, ids, depth + 1);
  }
}

}  // namespace

HRESULT CollectDescendantLayerIds(const LayerInfoMap& layerInfos, long layerId, std::set<long>& ids) {
  CollectDescendants(layerInfos, layerId, ids, 0);
  return S_OK;
}

HRESULT ApplyLayerDescriptions(DynamicMapService* engine, CXMapView* view, LayerDescriptionMap& map) {
  HRESULT first = S_OK;
  for (auto& [id, description] : map) {
    if (!description) continue;
    HRESULT hr = view ? view->ApplyLayerDescription(*description)
                      : (engine ? engine->ApplyLayerDescription(*description) : E_POINTER);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  map.clear();
  return first;
}

HRESULT AddRangeBindVariableRanges(IMEMap* map, MapDescription& mapDescription, DynamicMapService* engine) {
  if (!map) return E_POINTER;
  ComPtr<IMELayerContainer> container = ComPtr<IMEMap>(map).As<IMELayerContainer>();
  ComPtr<IEnumMELayer> layers;
  if (!container || FAILED(container->GetLayers(nullptr, VARIANT_TRUE, &layers)) || !layers) return S_OK;
  ComPtr<IArrayOfCIMLayerRange> seeded = mapDescription.layerRanges.As<IArrayOfCIMLayerRange>();
  ComPtr<IMELayer> layer;
  while (layers->Next(&layer) == S_OK && layer) {
    ComPtr<ICIMLayerDefinition> definition;
    ComPtr<IArrayOfCIMLayerRange> placeholders;
    const long id = engine ? engine->LayerID(layer.get()) : -1;
    if (layer->get_LayerDefinition(&definition) == S_OK && definition &&
        SUCCEEDED(Kesh::CreateDummyLayerRangesForRangeBindVariables(
            definition.get(), servimo::LayerKey(layer.get(), id).c_str(), placeholders)) &&
        placeholders) {
      if (!seeded) {
        seeded = placeholders;
      } else {
        LONG count = 0;
        placeholders->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
          ComPtr<ICIMLayerRange> range;
          if (SUCCEEDED(placeholders->get_Item(i, &range)) && range) seeded->Add(range.get());
        }
      }
    }
    layer.Reset();
  }
  if (seeded) mapDescription.layerRanges = seeded.As<IUnknown>();
  return S_OK;
}

}  // namespace ovra
