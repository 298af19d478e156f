#include "Carto/GroupLayerDescription.h"

#include "CartoRegistration.h"
#include "LayerDescriptionObject.h"

namespace {

// The layer description's properties and defaults, and the members' descriptions.
class GroupLayerDescription : public carto::LayerDescriptionObject<IGroupLayerDescription> {
 public:
  CARTO_IMPLEMENT(OBJ, LayerDescriptions, ILayerDescriptions)
};

}  // namespace

CARTO_REGISTER(GroupLayerDescription);
