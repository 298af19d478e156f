/*
 * Builds the where clause that a request filters one layer with. The layer's definition text gets
 * its `::` parameters bound from the request's values, and is then joined by AND with a clause for
 * the requested layer ranges and with the slice clause of an item collection. One layer key picks
 * both the parameter values and the ranges out of the map description. A failing step returns
 * before the output is written.
 */
#include "Servimo/RequestDefinition.h"

#include <Mervel/BoundValues.h>
#include <Mervel/CIMValues.h>
#include <Mervel/LayerRanges.h>
#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>
#include <Servimo/MEMap.h>
#include <Tabulon/GdbCoreUtil.h>

#include "ItemSlice.h"

namespace servimo {

// Falls back to the decimal id when there is no layer, no definition or an empty URI: id 7 gives
// "7".
String LayerKey(IMELayer* layer, long id) {
  ComPtr<ICIMLayerDefinition> definition;
  BString uri;
  if (layer && layer->get_LayerDefinition(&definition) == S_OK && definition) definition->get_URI(uri.Out());
  if (!uri.IsEmpty()) return String(uri.c_str());
  return String::Format(L"%ld", id);
}

// Null unless the definition is a feature layer's with a display table.
ComPtr<IArrayOfCIMQueryParameter> LayerQueryParameters(IMELayer* layer) {
  ComPtr<ICIMLayerDefinition> definition;
  ComPtr<ICIMDisplayTableDefinition> table;
  ComPtr<IArrayOfCIMQueryParameter> parameters;
  if (!layer || layer->get_LayerDefinition(&definition) != S_OK) return nullptr;
  if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(definition)) feature->get_FeatureTable(&table);
  if (table) table->get_QueryParameters(&parameters);
  return parameters;
}

HRESULT BoundDefinitionExpression(IMELayer* layer, const wchar_t* definition, IPropertySet* values, std::wstring* out) {
  if (!out) return E_POINTER;
  const std::wstring text = definition ? definition : L"";
  // Text without `::` is answered unchanged, with no look at the layer or the values.
  if (text.find(L"::") == std::wstring::npos) return *out = text, S_OK;
  BString bound;
  HRESULT hr = Kesh::ApplyBoundValues(text.c_str(), LayerQueryParameters(layer).get(), values, bound);
  if (SUCCEEDED(hr)) *out = bound.str();
  return hr;
}

HRESULT RequestDefinitionExpression(const MapDescription& map, IMELayer* layer, long id, const wchar_t* definition,
                                    std::wstring* out) {
  if (!out) return E_POINTER;
  const String key = LayerKey(layer, id);
  ComPtr<IPropertySet> values;
  if (ComPtr<IPropertySet> layers = map.layerParameterValues.As<IPropertySet>()) {
    Variant set;
    // A missing or differently typed entry leaves `values` null, and binding still runs.
    if (SUCCEEDED(layers->GetProperty(BString(key.c_str()), &set)) && set.vt == VT_UNKNOWN && set.punkVal)
      values = ComPtr<IUnknown>(set.punkVal).As<IPropertySet>();
  }
  std::wstring bound;
  HRESULT hr = BoundDefinitionExpression(layer, definition, values.get(), &bound);
  if (FAILED(hr)) return hr;
  ComPtr<IArrayOfCIMLayerRange> requested = map.layerRanges.As<IArrayOfCIMLayerRange>();
  ComPtr<ICIMLayerDefinition> layerDefinition;
  ComPtr<IArrayOfCIMLayerRange> declared;
  if (requested && layer && layer->get_LayerDefinition(&layerDefinition) == S_OK && layerDefinition)
    layerDefinition->get_LayerRanges(&declared);
  BString ranges;
  if (declared && FAILED(hr = Kesh::CreateWhereClauseForRanges(declared, requested, key.c_str(), ranges))) return hr;
  // An item collection pointed at dimension values reads the items of those values.
  BString slice;
  if (ComPtr<IMEItemSlice> items = ComPtr<IMELayer>(layer).As<IMEItemSlice>()) {
    hr = items->get_SliceWhereClause(slice.Out());
    if (FAILED(hr)) return hr;
    // A success code other than S_OK counts as no slice, so text left in the string is dropped.
    if (hr != S_OK) slice = BString();
  }
  *out = GdbCoreUtil::CombineWhereClausesByANDCondition({bound, ranges.str(), slice.str()}).c_str();
  return S_OK;
}

}  // namespace servimo
