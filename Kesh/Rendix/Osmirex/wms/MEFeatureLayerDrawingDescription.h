// The drawing description of a feature layer drawn for a WMS request. Not built yet: it answers its interfaces, whose methods
// return E_NOTIMPL.
#pragma once

#include <Carto/ClassicRenderers.h>

#include <Osmirex/ClassIds.h>
#include "frame/ClassShell.h"
#include "wms/WMSInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class MEFeatureLayerDrawingDescription final : public ClassShell<&CLSID_MEFeatureLayerDrawingDescription, IMEFeatureLayerDrawingDescription, ILayerDrawingDescription> {
 public:
  explicit MEFeatureLayerDrawingDescription(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"MEFeatureLayerDrawingDescription"; }
  // IMEFeatureLayerDrawingDescription
  // ILayerDrawingDescription
  HRESULT get_LayerID(LONG* value) override;
  HRESULT put_LayerID(LONG value) override;
  HRESULT get_FeatureRenderer(IUnknown** value) override;
  HRESULT put_FeatureRenderer(IUnknown* value) override;
  HRESULT get_ScaleSymbols(VARIANT_BOOL* value) override;
  HRESULT put_ScaleSymbols(VARIANT_BOOL value) override;
  HRESULT get_Transparency(LONG* value) override;
  HRESULT put_Transparency(LONG value) override;
  HRESULT get_LabelingDescription(ILabelingDescription** value) override;
  HRESULT put_LabelingDescription(ILabelingDescription* value) override;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
