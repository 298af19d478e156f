// Writes the layer-level members of web map and web scene layer JSON from a CIM layer or standalone table:
// elevation, drawing (renderer, labels, scale symbols, feature reduction), display filters, floor info,
// visibility scales and charts. Hosts create it by class id; the layer writers build it on the stack with
// the converter's option set.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Osmirex/ClassIds.h>
#include <Tabulon/Table.h>
#include <ole/comptr.h>

#include "frame/Unknown.h"
#include "webmap/WebMapInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class JSONLayerHelper final : public Unknown, public IJSONLayerHelper {
 public:
  explicit JSONLayerHelper(IUnknown* outer = nullptr) : Unknown(outer) {}
  ~JSONLayerHelper() override;

  OVRA_DELEGATING_UNKNOWN()
  HRESULT InternalQueryInterface(REFIID iid, void** out) override;
  const wchar_t* GetClassName() const override { return L"JSONLayerHelper"; }
  HRESULT GetClassID(CLSID* clsid) override;

  // IJSONLayerHelper
  HRESULT WriteElevationInfo(ICIMLayerDefinition* layer, IUnknown* map, IPropertySet* options,
                             IJSONObject* json) override;
  HRESULT WriteDrawingInfoForView(LONG geometryType, IUnknown* map, ICIMLayerDefinition* layer, VARIANT_BOOL scene,
                                  IJSONObject* json) override;
  HRESULT GetGroundSurfaceID(IUnknown* map, IPropertySet* options, BSTR* id) override;
  HRESULT WritePopupInfo(IUnknown* definition, ITable* table, IJSONObject* json) override;
  HRESULT WriteFloorInfo(ICIMLayerDefinition* layer, IJSONObject* json) override;
  HRESULT FindByName(BSTR name, IArrayOfCIMDefinition* objects, IUnknown** found) override;
  HRESULT WriteScaleRange(ICIMLayerDefinition* layer, VARIANT_BOOL useDistanceRange,
                          VARIANT_BOOL insideLayerDefinition, IJSONObject* json) override;
  HRESULT put_SymbolResolver(IUnknown* resolver) override;
  HRESULT get_SymbolResolver(IUnknown** resolver) override;
  HRESULT WriteCharts(ICIMLayerDefinition* layer, IJSONObject* json) override;
  HRESULT WriteDrawingInfo(LONG geometryType, IUnknown* map, ICIMLayerDefinition* layer, LONG documentKind,
                           IJSONObject* json) override;
  HRESULT WriteDisplayFilters(ICIMLayerDefinition* layer, IJSONObject* json) override;
  HRESULT WriteTableCharts(ICIMStandaloneTableDefinition* table, IJSONObject* json) override;
  HRESULT put_Options(IPropertySet* options) override;
  HRESULT get_Options(IPropertySet** options) override;

  IPropertySet* Options() const { return options_.get(); }
  IUnknown* SymbolResolver() const { return symbolResolver_.get(); }

 private:
  ComPtr<IUnknown> symbolResolver_;
  ComPtr<IPropertySet> options_;
};

// The module's JSONLayerHelper created by its class id (through its own class object when the class
// registry does not know the id); null when it cannot be made or does not answer IJSONLayerHelper.
ComPtr<IJSONLayerHelper> CreateJSONLayerHelper();

// The data table of a feature layer's or raster layer's table object (its display table definition); null
// for other layers and a null layer.
ComPtr<ICIMDisplayTableDefinition> GetLayerTable(ICIMLayerDefinition* layer);

// Removes `key` and adds it again with `text`; whether a value was removed. False, nothing written, when
// the wrapper holds no object.
bool ReplaceJSONProperty(Kesh::JSONWrapper::JSONObj& json, const wchar_t* key, const wchar_t* text);

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
