// A layer info's relation to the layer whose items describe it (a layer over an item
// collection names itself); -1 when none. The object of IMapLayerInfo answers it.
#pragma once

#include <Carto/CartoProperties.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

#define CARTO_MAP_LAYER_INFO_RELATION_PROPERTIES(X) X(LONG, RelatedLayerID, LONG)

struct IMapLayerInfoRelation : IUnknown {
  CARTO_MAP_LAYER_INFO_RELATION_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IMapLayerInfoRelation() = default;
};
OLE_DECLARE_IID(IMapLayerInfoRelation, "{CA469C38-C9E4-4DC3-9C32-86AEF3B33DF2}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
