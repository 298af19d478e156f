#include "Carto/MapImage.h"

#include "CartoRegistration.h"
#include "MimeDataObject.h"

namespace {

// A map image result: its listed properties plus MIME bytes kept by MimeDataObject.
class MapImage : public MimeDataObject<QzObject<IMapImage>> {
  CARTO_MAP_IMAGE_PROPERTIES(CARTO_IMPLEMENT)
};

}  // namespace

CARTO_REGISTER(MapImage);
