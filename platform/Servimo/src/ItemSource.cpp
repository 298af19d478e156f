/*
 * Finds the layer that stands for a layer's items: the layer itself when it yields an item
 * collection, otherwise the first one in LayerIds() order that shares its group and yields one.
 */
#include "Servimo/ItemSource.h"

#include <Qzbase/ClassRegistry.h>
#include <Servimo/MEMap.h>

namespace servimo {
namespace {

// Only S_OK with a non-null collection counts; S_FALSE means no items.
bool OverItems(IMELayer* layer) {
  ComPtr<IMEItemSource> source = ComPtr<IMELayer>(layer).As<IMEItemSource>();
  ComPtr<IUnknown> collection;
  const bool found = source && source->get_ItemCollection(&collection) == S_OK && collection;
  SetErrorInfo(0, nullptr);  // a catalog that cannot be read relates nothing
  return found;
}

// The group holding `id` (-1 at the top level).
long ParentOf(const MapLayerIDs& ids, long id) {
  IMELayer* layer = ids.Layer(id);
  for (long candidate : ids.LayerIds()) {
    ComPtr<IMELayerContainer> group = ComPtr<IMELayer>(ids.Layer(candidate)).As<IMELayerContainer>();
    LONG count = 0;
    if (!group || FAILED(group->get_LayerCount(&count))) continue;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IMELayer> member;
      if (SUCCEEDED(group->get_Layer(i, &member)) && member.get() == layer) return candidate;
    }
  }
  return -1;
}

}  // namespace

long RelatedItemLayerID(const MapLayerIDs& ids, long id) {
  IMELayer* layer = ids.Layer(id);
  // An unknown id or a group layer gets -1, even when the group's members have items.
  if (!layer || ComPtr<IMELayer>(layer).As<IMELayerContainer>()) return -1;
  if (OverItems(layer)) return id;
  const long parent = ParentOf(ids, id);
  // Two top-level layers both have parent -1, so they count as siblings too.
  for (long candidate : ids.LayerIds())
    if (candidate != id && ParentOf(ids, candidate) == parent && OverItems(ids.Layer(candidate))) return candidate;
  return -1;
}

}  // namespace servimo
