// The layer factory: CIM layers made from data connections. It contacts nothing but a WMS
// server, whose capabilities (fetched through the URL fetch from the allowed hosts) give a
// WMS layer its sublayers; the layer
// kind follows from the connection's kind (its CIM type) alone, by the table in
// Modelra/README.md ("Layer factory"); the layer holds a copy of the connection and is
// named after the dataset or the service. A connection the operation does not take makes
// nothing: the out-pointer stays null and the result is S_FALSE. Null out-pointers give
// E_POINTER, a null connection E_INVALIDARG.
//
// Options (a property set, may be attached first): "forPrintService" (VT_BOOL) and
// "connectionProperties" (an IPropertySet of token properties). Token properties are never
// written into a layer; the layers the factory makes are the same with or without them.
#pragma once

#include <ole/oleauto.h>

#include "Modelra/CIM.h"

struct IPropertySet;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ICIMLayerFactory : IUnknown {
  virtual HRESULT putref_Options(IPropertySet* options) = 0;
  virtual HRESULT get_Options(IPropertySet** options) = 0;

  // A layer for a whole service: map image, WMTS or WMS.
  virtual HRESULT CreateServiceLayer(IUnknown* connection, ICIMLayerDefinition** layer) = 0;
  // A feature layer with its companion definitions (`definitions` may be null; `second` is
  // always set to null).
  virtual HRESULT CreateLayerWithDefinitions(IUnknown* connection, IArrayOfCIMDefinition** definitions,
                                             IUnknown** second, ICIMLayerDefinition** layer) = 0;
  virtual HRESULT CreateSceneLayer(IUnknown* connection, ICIMMap* map, IUnknown* repository,
                                   ICIMLayerDefinition** layer) = 0;
  virtual HRESULT CreateVoxelLayer(IUnknown* repository, IUnknown* connection, ICIMLayerDefinition** layer) = 0;
  virtual HRESULT CreateImageServiceLayer(IUnknown* connection, IUnknown* renderingRule, IUnknown* reserved,
                                          VARIANT_BOOL tiled, IPropertySet* colorizerOptions, ICIMMap* map,
                                          ICIMLayerDefinition** layer) = 0;
  // A raster or tile package layer; the two VARIANTs are unused.
  virtual HRESULT CreateLayerFromConnectionAndMap(IUnknown* connection, VARIANT first, VARIANT second, ICIMMap* map,
                                                  ICIMLayerDefinition** layer) = 0;
  virtual HRESULT CreateBuildingSceneLayerDocument(IUnknown* connection, ICIMMap* map, IUnknown* reserved,
                                                   ICIMLayerDocument** document) = 0;
  virtual HRESULT CreateLayerFromAnnotationClass(IUnknown* connection, ICIMLayerDefinition** layer) = 0;
  // A point-cloud layer of a scene connection with a URL (the web layer says the kind).
  virtual HRESULT CreatePointCloudLayer(IUnknown* connection, ICIMLayerDefinition** layer) = 0;

 protected:
  ~ICIMLayerFactory() = default;
};
OLE_DECLARE_IID(ICIMLayerFactory, "{8BF87DEC-1089-4CF1-98D7-ACD8F3BE5290}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The dataset type of a service connection naming a utility network layer of its service.
inline constexpr LONG ovraCIMDatasetTypeUtilityNetwork = 31;

inline constexpr CLSID CLSID_CIMLayerFactory = OLE_GUID("{718E8ABA-33EB-4ACC-8E48-EAA8528915D1}");
