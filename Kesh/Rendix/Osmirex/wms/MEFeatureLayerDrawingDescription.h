// The drawing description of a feature layer drawn for a WMS request: the renderer and label classes of one SLD rule
// (or of a style's rules merged). Filled once by its maker, then only read.
#pragma once

#include <ole/comptr.h>

#include <Carto/ClassicRenderers.h>

#include <Osmirex/ClassIds.h>
#include "frame/ClassShell.h"
#include "wms/WMSInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class MEFeatureLayerDrawingDescription final
    : public ClassShell<&CLSID_MEFeatureLayerDrawingDescription, IMEFeatureLayerDrawingDescription,
                        ILayerDrawingDescription> {
 public:
  explicit MEFeatureLayerDrawingDescription(IUnknown* outer) : ClassShell(outer) {}
  ~MEFeatureLayerDrawingDescription() override;
  const wchar_t* GetClassName() const override { return L"MEFeatureLayerDrawingDescription"; }
  // IMEFeatureLayerDrawingDescription
  HRESULT put_Renderer(ICIMRenderer* renderer) override;
  HRESULT get_Renderer(ICIMRenderer** renderer) override;
  HRESULT put_LabelClasses(IArrayOfCIMLabelClass* labelClasses) override;
  HRESULT get_LabelClasses(IArrayOfCIMLabelClass** labelClasses) override;

 private:
  ComPtr<ICIMRenderer> renderer_;
  ComPtr<IArrayOfCIMLabelClass> labelClasses_;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
