// The description of a group layer: a layer description (ILayerDescription and the
// interfaces of the layer description class) that also holds the descriptions of the
// group's members.
#pragma once

#include "Carto/RequestDescriptions.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The members' descriptions (null: the group describes none of them).
struct IGroupLayerDescription : IUnknown {
  CARTO_DECLARE(OBJ, LayerDescriptions, ILayerDescriptions)

 protected:
  ~IGroupLayerDescription() = default;
};
OLE_DECLARE_IID(IGroupLayerDescription, "{08E1B9B6-476C-48DC-80F0-2D2E8B4255A6}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_GroupLayerDescription = OLE_GUID("{A6DD1798-60B9-4433-8B65-D889198BA854}");
}  // namespace carto
