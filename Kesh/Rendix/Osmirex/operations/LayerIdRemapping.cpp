/*
 * Translates layer ids between two map engines by matching layer names, for requests whose ids
 * were numbered by the source engine's map. Both entry points first ask AlreadyTargetIds whether
 * there is work to do, which also settles null engines, and then hand single ids to RemapId.
 * RemapLayerIDs changes the request object in place, so it should run once per request: a second
 * pass would look up target ids in the source map.
 */
#include "operations/LayerIdRemapping.h"

#include <utility>

#include <Carto/RequestDescriptions.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/DynamicMapService.h>

namespace ovra {
namespace {

// Yields no name for an object without IDataset, so callers test for that interface first;
// otherwise two unnamed objects would compare as equal.
String DatasetName(IUnknown* object) {
  BString name;
  if (ComPtr<IDataset> dataset = ComPtr<IUnknown>(object).As<IDataset>()) dataset->get_Name(&name);
  return String(name.str());
}

// True when there is nothing to translate: the same engine, or a target map that bears
// the requested name already (or cannot be named).
bool AlreadyTargetIds(const wchar_t* mapName, const DynamicMapService* source, const DynamicMapService* target) {
  if (!source || !target || source == target) return true;
  IMEMap* map = target->GetMap();
  if (!map || !ComPtr<IMEMap>(map).As<IDataset>()) return true;
  return DatasetName(map).EqualsNoCase(mapName ? mapName : L"");
}

// Expects non-null engines, which AlreadyTargetIds has checked. If source id 3 is "Roads" and the
// target map has "roads" as id 7, the id becomes 7; without a match, or when the layers cannot be
// enumerated, it keeps its value.
void RemapId(const DynamicMapService* source, const DynamicMapService* target, long* layerId) {
  IMELayer* layer = source->Layer(*layerId);
  if (!layer || !ComPtr<IMELayer>(layer).As<IDataset>()) return;
  const String name = DatasetName(layer);
  ComPtr<IMELayerContainer> container = ComPtr<IMEMap>(target->GetMap()).As<IMELayerContainer>();
  ComPtr<IEnumMELayer> layers;
  if (!container || FAILED(container->GetLayers(&IID_IMELayer, VARIANT_TRUE, &layers)) || !layers) return;
  layers->Reset();
  ComPtr<IMELayer> candidate;
  while (layers->Next(&candidate) == S_OK && candidate) {
    if (!candidate.As<IDataset>()) continue;
    if (DatasetName(candidate).EqualsNoCase(name.c_str())) {
      *layerId = target->LayerID(candidate);
      return;
    }
  }
}

}  // namespace

void RemapLayerID(const wchar_t* mapName, const DynamicMapService* source, const DynamicMapService* target,
                  long* layerId) {
  if (!layerId || AlreadyTargetIds(mapName, source, target)) return;
  RemapId(source, target, layerId);
}

void RemapLayerIDs(const wchar_t* mapName, const DynamicMapService* source, const DynamicMapService* target,
                   IUnknown* request) {
  if (!request || AlreadyTargetIds(mapName, source, target)) return;
  ComPtr<IUnknown> object(request);
  if (ComPtr<ILayerDescription> layer = object.As<ILayerDescription>()) {
    LONG id = -1;
    layer->get_ID(&id);
    // RemapId works on a long, which is wider than LONG on some platforms, hence the local copy
    // and the range test after it.
    long remapped = id;
    RemapId(source, target, &remapped);
    // An id the description cannot hold is not remapped.
    if (std::in_range<LONG>(remapped)) layer->put_ID(static_cast<LONG>(remapped));
  } else if (ComPtr<ILayerDescriptions> list = object.As<ILayerDescriptions>()) {
    LONG count = 0;
    list->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ILayerDescription> element;
      list->get_Element(i, &element);
      // An element that could not be read stays null and is dropped by the null test at the top of
      // the recursive call.
      RemapLayerIDs(mapName, source, target, element);
    }
  } else if (ComPtr<IMapDescription> map = object.As<IMapDescription>()) {
    ComPtr<ILayerDescriptions> descriptions;
    map->get_LayerDescriptions(&descriptions);
    RemapLayerIDs(mapName, source, target, descriptions);
  } else if (ComPtr<ILongArray> ids = object.As<ILongArray>()) {
    LONG count = 0;
    ids->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      LONG value = -1;
      ids->get_Element(i, &value);
      long id = value;
      RemapId(source, target, &id);
      ids->put_Element(i, static_cast<LONG>(id));
    }
  }
}

}  // namespace ovra
