#include "wms/MEFeatureLayerDrawingDescription.h"

namespace ovra {

HRESULT MEFeatureLayerDrawingDescription::get_LayerID(LONG*) { return E_NOTIMPL; }
HRESULT MEFeatureLayerDrawingDescription::put_LayerID(LONG) { return E_NOTIMPL; }
HRESULT MEFeatureLayerDrawingDescription::get_FeatureRenderer(IUnknown**) { return E_NOTIMPL; }
HRESULT MEFeatureLayerDrawingDescription::put_FeatureRenderer(IUnknown*) { return E_NOTIMPL; }
HRESULT MEFeatureLayerDrawingDescription::get_ScaleSymbols(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT MEFeatureLayerDrawingDescription::put_ScaleSymbols(VARIANT_BOOL) { return E_NOTIMPL; }
HRESULT MEFeatureLayerDrawingDescription::get_Transparency(LONG*) { return E_NOTIMPL; }
HRESULT MEFeatureLayerDrawingDescription::put_Transparency(LONG) { return E_NOTIMPL; }
HRESULT MEFeatureLayerDrawingDescription::get_LabelingDescription(ILabelingDescription**) { return E_NOTIMPL; }
HRESULT MEFeatureLayerDrawingDescription::put_LabelingDescription(ILabelingDescription*) { return E_NOTIMPL; }

}  // namespace ovra
