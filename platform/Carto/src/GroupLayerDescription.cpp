#include "Carto/GroupLayerDescription.h"

#include "Carto/DataSourceDescriptions.h"

#include "CartoRegistration.h"

namespace {

// The layer description's properties and defaults, and the members' descriptions.
class GroupLayerDescription
    : public QzObject<ILayerDescription, IDynamicLayerDescription, ILayerResultOptions, IGroupLayerDescription> {
 public:
  GroupLayerDescription() {
    ID_.v = -1;
    Visible_.v = VARIANT_TRUE;
    IncludeGeometry_.v = VARIANT_TRUE;
  }
  CARTO_LAYER_DESCRIPTION_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_DYNAMIC_LAYER_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_LAYER_RESULT_OPTION_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT(OBJ, LayerDescriptions, ILayerDescriptions)

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != carto::IID_MapTableDescription) return QzObject::QueryOther(iid, out);
    *out = static_cast<ILayerDescription*>(this);
    AddRef();
    return S_OK;
  }
};

}  // namespace

CARTO_REGISTER(GroupLayerDescription);
