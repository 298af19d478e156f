// Layers over an item collection and the layers that relate to them: a layer over items
// gives its collection; any other feature or raster layer relates to the first layer over
// items that shares its group (or the map's top level), whose items describe what it shows.
#pragma once

#include <ole/oleauto.h>

#include <Servimo/MapLayerIDs.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Answered by the map's feature layers.
struct IMEItemSource : IUnknown {
  // The item collection the layer's data connection names (answering IItemCollection,
  // IItemCatalog and IItemCollectionProperties); S_FALSE and null when it names none.
  virtual HRESULT get_ItemCollection(IUnknown** collection) = 0;

 protected:
  ~IMEItemSource() = default;
};
OLE_DECLARE_IID(IMEItemSource, "{28855B5E-D63C-4AF5-A6CC-7559989524E7}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace servimo {

// The layer whose items describe layer `id`: its own id for a layer over items, the first
// layer over items (in the map's order) under the same parent for another feature or
// raster layer; -1 for a group layer, an unknown id or no such layer.
long RelatedItemLayerID(const MapLayerIDs& ids, long id);

}  // namespace servimo
