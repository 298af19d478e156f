// The map resolver a host hands to the CIM-to-web export (IJSONWebConverter slots 13 to 15): the live objects
// of a document's definitions (the facts a definition alone does not tell: whether a layer's time is on, its
// ranges, its data's fields) and the document's repository, for bookmark thumbnails.
#pragma once

#include <ole/reserved.h>
#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The live layer of a layer definition.
struct IWebMapLiveLayer : IUnknown {
  virtual HRESULT get_TimeEnabled(VARIANT_BOOL* enabled) = 0;
  // The text a time slider names its layer by: the layer's URI.
  virtual HRESULT get_Identifier(BSTR* identifier) = 0;
  // The layer's time steps: interval, its units (ovraTimeUnits) and explicit stops (OLE dates, VT_R8; null
  // when none). S_FALSE when the layer has no time.
  virtual HRESULT GetStepSettings(double* interval, LONG* units, SAFEARRAY** stops) = 0;
  // S_FALSE and null when the layer's time has no zone.
  virtual HRESULT get_TimeReference(ICIMTimeReference** reference) = 0;
  virtual HRESULT get_HasRange(VARIANT_BOOL* hasRange) = 0;
  // S_FALSE and null when the layer is not floor-aware.
  virtual HRESULT get_FloorSettings(ICIMLayerFloorFilterSettings** settings) = 0;
  // The fields of the layer's data as new field descriptions; S_FALSE and null when it cannot be opened.
  virtual HRESULT GetFieldDescriptions(IArrayOfCIMFieldDescription** descriptions) = 0;

 protected:
  ~IWebMapLiveLayer() = default;
};
OLE_DECLARE_IID(IWebMapLiveLayer, "{7D3E21B4-58C6-4A0F-9E27-B1C64F8A93D5}");

// Also answers ICIMRepository (the document's).
struct IWebMapResolver : IUnknown {
  // The live layer (IWebMapLiveLayer) of a layer definition, the engine's map (IMEMap) of a map definition
  // (with a repository only); S_FALSE and null for other definitions.
  virtual HRESULT ResolveDefinition(IUnknown* definition, IUnknown** live) = 0;
  // The definition of a URI in the document; S_FALSE and null when none.
  virtual HRESULT FindDefinition(const wchar_t* uri, ICIMDefinition** definition) = 0;

 protected:
  ~IWebMapResolver() = default;
};
OLE_DECLARE_IID(IWebMapResolver, "{2B96F0C7-3E1A-4D58-A4B3-6C0E9D71F248}");

// The element sources of a map's graphics layers. Slot numbers count IUnknown's three methods; slots 3 to
// 17 are kept for other lookups of the map and answer E_NOTIMPL.
struct IWebMapElementSourceResolver : ole::ReservedSlots<17> {
  // 18: the object a graphics layer's source reference names (its graphics source); S_FALSE and null when
  // the map has none of that reference.
  virtual HRESULT GetElementSource(const wchar_t* reference, IUnknown** source) = 0;

 protected:
  ~IWebMapElementSourceResolver() = default;
};
OLE_DECLARE_IID(IWebMapElementSourceResolver, "{62E26122-20FF-40FB-A9AA-8C85F6F7EF5F}");

// The module's map resolver over a map document, for hosts that export a document rather
// than a served map: CLSID_DocumentMapResolverFactory makes one per document.
struct IDocumentMapResolverFactory : IUnknown {
  // A resolver (IWebMapResolver, IWebMapElementSourceResolver; ICIMRepository when `repository` is given) over
  // the document; relative data paths are taken from `folder` (may be null). E_POINTER without a document
  // or out-pointer.
  virtual HRESULT CreateResolver(ICIMMapDocument* document, ICIMRepository* repository, BSTR folder,
                                 IUnknown** resolver) = 0;

 protected:
  ~IDocumentMapResolverFactory() = default;
};
OLE_DECLARE_IID(IDocumentMapResolverFactory, "{A3F6C2D8-71B5-4E09-8D4C-5B2E9F07A61C}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
