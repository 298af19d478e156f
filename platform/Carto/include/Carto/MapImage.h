// The map image a map service hands back for an export: where the image went (its URL or
// file path) or the image bytes themselves, its size and resolution, and the extent and
// scale it was drawn at. A property holder like the request descriptions.
#pragma once

#include "Carto/CartoProperties.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// VisibleLayers is the engine's record of what was drawn, handed on unchanged.
#define CARTO_MAP_IMAGE_PROPERTIES(X) \
  X(OBJ, Extent, IUnknown)            \
  X(DOUBLE, MapScale, double)         \
  X(OBJ, VisibleLayers, IUnknown)     \
  X(LONG, Height, LONG)               \
  X(LONG, Width, LONG)                \
  X(DOUBLE, DPI, double)              \
  X(BSTR, URL, BSTR)

struct IMapImage : IUnknown {
  CARTO_MAP_IMAGE_PROPERTIES(CARTO_DECLARE)
  // The image bytes (VT_UI1) of a MIME-data return, or null. put takes the array over;
  // get hands out a copy.
  virtual HRESULT get_MimeData(SAFEARRAY** data) = 0;
  virtual HRESULT putref_MimeData(SAFEARRAY* data) = 0;

 protected:
  ~IMapImage() = default;
};
OLE_DECLARE_IID(IMapImage, "{899836C7-9E75-4540-B151-420DB8A6112D}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_MapImage = OLE_GUID("{FEC7F123-ADFE-4EC7-A44E-B79210BB024D}");
}  // namespace carto
