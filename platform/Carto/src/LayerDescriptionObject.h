// The layer description object a plain and a group layer description share: its
// properties, their defaults, and its answer as a map table description. `Extra` are the
// further interfaces of the object built on it.
#pragma once

#include "Carto/DataSourceDescriptions.h"
#include "Carto/RequestDescriptions.h"
#include "Carto/RequestJobIds.h"

namespace carto {

template <class... Extra>
class LayerDescriptionObject
    : public QzObject<ILayerDescription, IDynamicLayerDescription, ILayerResultOptions, IMapTableSourceID, Extra...> {
  using Base = QzObject<ILayerDescription, IDynamicLayerDescription, ILayerResultOptions, IMapTableSourceID, Extra...>;

 public:
  LayerDescriptionObject() {
    ID_.v = -1;
    Visible_.v = VARIANT_TRUE;
    IncludeGeometry_.v = VARIANT_TRUE;
  }
  CARTO_LAYER_DESCRIPTION_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_DYNAMIC_LAYER_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_LAYER_RESULT_OPTION_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT(BSTR, SourceID, BSTR)

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != IID_MapTableDescription) return Base::QueryOther(iid, out);
    *out = static_cast<ILayerDescription*>(this);
    this->AddRef();
    return S_OK;
  }
};

}  // namespace carto
