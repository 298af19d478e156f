/*
 * Pairs field names with dot colours from one of two sources. A filled field list takes precedence
 * and is matched with the marker layers of the dot symbol; the colour fields are read only when
 * that list is empty.
 */
#include "DotDensityFields.h"

#include <Mervel/CIMValues.h>
#include <Mervel/ColorRampColors.h>
#include <Mervel/SymbolWalks.h>

namespace servimo {

bool DotDensityFields(ICIMDotDensityRenderer* dots, std::vector<std::pair<BString, ComPtr<ICIMColor>>>& out) {
  out.clear();
  SAFEARRAY* raw = nullptr;
  dots->get_Fields(&raw);
  const std::vector<std::wstring> fields = Kesh::TextsOf(raw);
  const size_t fieldCount = fields.size();
  if (fieldCount > 0) {
    ComPtr<ICIMSymbolReference> reference;
    ComPtr<ICIMSymbol> symbol;
    ComPtr<IArrayOfCIMSymbolLayer> layers;
    LONG layerCount = 0;
    // Any failure along this chain leaves layerCount at zero, so the result is an empty list and
    // still true.
    if (SUCCEEDED(dots->get_DotSymbol(&reference)) && reference && SUCCEEDED(reference->get_Symbol(&symbol)) && symbol)
      if (ComPtr<ICIMMultiLayerSymbol> layered = symbol.As<ICIMMultiLayerSymbol>())
        if (SUCCEEDED(layered->get_SymbolLayers(&layers)) && layers) layers->get_Count(&layerCount);
    size_t field = 0;
    for (LONG i = 0; i < layerCount && field < fieldCount; ++i) {
      ComPtr<ICIMSymbolLayer> layer;
      // A layer that is no marker is skipped without using up a field. Fields A, B and C over the
      // layers fill, marker, marker pair A and B with the two markers, and C is left out.
      if (FAILED(layers->get_Item(i, &layer)) || !layer || !layer.As<ICIMMarker>()) continue;
      BString name(fields[field++].c_str());
      ComPtr<ICIMColor> color = Kesh::GetMarkerColor(layer.get());
      if (!color) color = Kesh::CreateRGBColor(0, 0, 0, 100);
      out.emplace_back(std::move(name), color);
    }
    return true;
  }
  ComPtr<IArrayOfCIMColorField> colorFields;
  LONG count = 0;
  // Having no colour fields is not an error and gives an empty list. After a false return, out may
  // hold the entries read up to the failure.
  if (SUCCEEDED(dots->get_ColorFields(&colorFields)) && colorFields && FAILED(colorFields->get_Count(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMColorField> entry;
    BString name;
    ComPtr<ICIMColor> color;
    if (FAILED(colorFields->get_Item(i, &entry)) || !entry) return false;
    entry->get_FieldName(name.Out());
    entry->get_Color(&color);
    // Unlike the marker branch, no default colour is put in here, so the colour can be null.
    out.emplace_back(std::move(name), color);
  }
  return true;
}

}  // namespace servimo
