// Interfaces of the web map converter (published to hosts in <Osmirex/WebMapConverterInterfaces.h>) and its
// layer helper. Methods are listed in slot order; an interface without methods gets them with the class that
// implements it.
#pragma once

#include <ole/oleauto.h>
#include <ole/stream.h>

#include <Osmirex/WebMapConverterInterfaces.h>

#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ValueArrays.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IJSONLayerHelper : IUnknown {
  // `map` is the CIM map object (its map definition and map interfaces); `json` the layer's own object.
  virtual HRESULT WriteElevationInfo(ICIMLayerDefinition* layer, IUnknown* map, IPropertySet* options,
                                     IJSONObject* json) = 0;
  virtual HRESULT WriteDrawingInfoForView(LONG geometryType, IUnknown* map, ICIMLayerDefinition* layer,
                                          VARIANT_BOOL scene, IJSONObject* json) = 0;
  virtual HRESULT GetGroundSurfaceID(IUnknown* map, IPropertySet* options, BSTR* id) = 0;
  virtual HRESULT WritePopupInfo(IUnknown* definition, ITable* table, IJSONObject* json) = 0;
  virtual HRESULT WriteFloorInfo(ICIMLayerDefinition* layer, IJSONObject* json) = 0;
  virtual HRESULT FindByName(BSTR name, IArrayOfCIMDefinition* objects, IUnknown** found) = 0;
  virtual HRESULT WriteScaleRange(ICIMLayerDefinition* layer, VARIANT_BOOL useDistanceRange,
                                  VARIANT_BOOL insideLayerDefinition, IJSONObject* json) = 0;
  virtual HRESULT put_SymbolResolver(IUnknown* resolver) = 0;
  virtual HRESULT get_SymbolResolver(IUnknown** resolver) = 0;
  virtual HRESULT WriteCharts(ICIMLayerDefinition* layer, IJSONObject* json) = 0;
  // `documentKind`: 0 web map, 1 web scene, 2 mobile map, 3 mobile scene.
  virtual HRESULT WriteDrawingInfo(LONG geometryType, IUnknown* map, ICIMLayerDefinition* layer, LONG documentKind,
                                   IJSONObject* json) = 0;
  virtual HRESULT WriteDisplayFilters(ICIMLayerDefinition* layer, IJSONObject* json) = 0;
  virtual HRESULT WriteTableCharts(ICIMStandaloneTableDefinition* table, IJSONObject* json) = 0;
  virtual HRESULT put_Options(IPropertySet* options) = 0;
  virtual HRESULT get_Options(IPropertySet** options) = 0;

 protected:
  ~IJSONLayerHelper() = default;
};
OLE_DECLARE_IID(IJSONLayerHelper, "{F9B2B885-2DEF-4C96-A472-46FAC8B82E31}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
