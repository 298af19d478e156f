// How one feature layer of a WMS request is drawn: a CIM renderer and CIM label classes
// (the class MEFeatureLayerDrawingDescription, which hosts can create by its class id).
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ICIMRenderer;
struct IArrayOfCIMLabelClass;

struct IMEFeatureLayerDrawingDescription : IUnknown {
  virtual HRESULT put_Renderer(ICIMRenderer* renderer) = 0;
  virtual HRESULT get_Renderer(ICIMRenderer** renderer) = 0;
  virtual HRESULT put_LabelClasses(IArrayOfCIMLabelClass* labelClasses) = 0;
  virtual HRESULT get_LabelClasses(IArrayOfCIMLabelClass** labelClasses) = 0;

 protected:
  ~IMEFeatureLayerDrawingDescription() = default;
};
OLE_DECLARE_IID(IMEFeatureLayerDrawingDescription, "{02C1AE22-7F38-4346-8C47-BF8EDB55FB5D}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
