// The engine's dynamic layers and tables: layers over data a request brings (or over a
// copy of a map layer, or a provider's layer definition) and standalone tables over a
// table, answering the map's layer and table interfaces so that drawing and queries treat
// them as the map's own.
#pragma once

#include <string>

#include <Servimo/MEMap.h>
#include <Tabulon/Table.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Answered by the dynamic layers that are drawn above the map's layers.
struct IMEDynamicLayer : IUnknown {
  virtual HRESULT get_ClientID(LONG* id) = 0;

 protected:
  ~IMEDynamicLayer() = default;
};
OLE_DECLARE_IID(IMEDynamicLayer, "{4F0C7A31-9B2E-4D58-A6E3-8C1D5B7F2A94}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace servimo {

// The geometry field of a table (its index, type and spatial reference); false when it
// has none.
bool FindShapeField(ITable* table, LONG* index, std::wstring* name, LONG* type, ISpatialReference** sr);

// A feature class reading `table`, which has a shape field but may not answer
// IFeatureClass itself (a query table); the table itself when it does.
HRESULT FeatureClassOf(ITable* table, IFeatureClass** featureClass);

// A dynamic layer. `inner` (may be null) is a layer whose drawing it takes over (a map
// layer, or one opened from a provider's definition); `definition` replaces the inner's
// definition when set; `featureClass` the inner's data when set. `above` makes it answer
// IMEDynamicLayer (drawn above the map's layers) with `clientId`.
HRESULT CreateDynamicMELayer(IMELayer* inner, ICIMLayerDefinition* definition, IFeatureClass* featureClass, bool above,
                             long clientId, IMELayer** layer);

// A standalone table reading `table`, described by `definition`.
HRESULT CreateDynamicMETable(ITable* table, ICIMStandaloneTableDefinition* definition, IMEStandaloneTable** out);

}  // namespace servimo
