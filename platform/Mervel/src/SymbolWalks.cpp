/*
 * Gives other code simple ways to wrap, unwrap and iterate over CIM symbols and to pick one
 * representative colour from a fill or marker. The two iterators call a visitor for each item and
 * let it stop the loop through a flag. The colour functions handle the layer kind themselves and
 * hand embedded symbols to GetSymbolColor, with MarkerGraphicsOf as the shared way into vector
 * markers. Failures surface as empty results or as no visits, not as error codes.
 */
#include "Mervel/SymbolWalks.h"

#include <Qzbase/ClassRegistry.h>

#include "Mervel/CIMValues.h"
#include "Mervel/SymbolReaders.h"

namespace Kesh {

// Only S_OK counts: with any other code, even a success code such as S_FALSE, whatever was written
// to the pointer is dropped.
ComPtr<ICIMSymbol> UnwrapSymbol(ICIMSymbolReference* reference) {
  ComPtr<ICIMSymbol> symbol;
  if (reference && reference->get_Symbol(symbol.GetAddressOf()) != S_OK) symbol = nullptr;
  return symbol;
}

ComPtr<ICIMSymbolReference> WrapSymbol(ICIMSymbol* symbol) {
  if (!symbol) return nullptr;
  ComPtr<ICIMSymbolReference> reference;
  if (FAILED(QzCreateInstance(CLSID_CIMSymbolReference, nullptr, CLSCTX_ALL, ole::iid_of<ICIMSymbolReference>(),
                              reference.OutVoid())) ||
      !reference || FAILED(reference->putref_Symbol(symbol)))
    return nullptr;
  return reference;
}

// Visits the top-level layers in stored order, disabled ones included, and does not enter nested
// symbols. The visitor ends the loop by setting its bool to false; layers that cannot be read are
// skipped without a visit.
void ForEachSymbolLayer(ICIMSymbol* symbol, const std::function<void(ICIMSymbolLayer*, bool*)>& visit) {
  ComPtr<ICIMMultiLayerSymbol> layered = As<ICIMMultiLayerSymbol>(symbol);
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  if (!layered || layered->get_SymbolLayers(layers.GetAddressOf()) != S_OK || !layers) return;
  LONG count = 0;
  if (FAILED(layers->get_Count(&count))) return;
  bool proceed = true;
  for (LONG i = 0; i < count && proceed; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    if (SUCCEEDED(layers->get_Item(i, layer.GetAddressOf())) && layer) visit(layer, &proceed);
  }
}

// An unreadable item is still visited, as null, so a visitor that counts its calls stays in step
// with the array: for three items with a bad second one it sees first, null, third. Visitors must
// therefore accept null.
void ForEachSymbolReference(IArrayOfCIMSymbolReference* references,
                            const std::function<void(ICIMSymbolReference*, bool*)>& visit) {
  LONG count = 0;
  if (!references || FAILED(references->get_Count(&count))) return;
  bool proceed = true;
  for (LONG i = 0; i < count && proceed; ++i) {
    ComPtr<ICIMSymbolReference> reference;
    if (FAILED(references->get_Item(i, reference.GetAddressOf()))) reference = nullptr;
    visit(reference, &proceed);
  }
}

ComPtr<ICIMColor> GetFillColor(ICIMFill* fill) {
  ComPtr<ICIMColor> color;
  if (auto solid = As<ICIMSolidFill>(fill)) {
    solid->get_Color(color.GetAddressOf());
  } else if (auto water = As<ICIMWaterFill>(fill)) {
    water->get_Color(color.GetAddressOf());
  } else if (auto hatch = As<ICIMHatchFill>(fill)) {
    ComPtr<ICIMLineSymbol> line;
    hatch->get_LineSymbol(line.GetAddressOf());
    // Asks for the stroke colour first, because a hatch is drawn with lines; a line symbol without
    // one falls back to its fill colour.
    if (line) color = GetSymbolColor(As<ICIMSymbol>(line.get()), true, false, false, false);
  }
  return color;
}

// A vector marker yields the colour of its first graphic that has one. The marker's own enabled
// state is not consulted, only that of the layers inside its symbols.
ComPtr<ICIMColor> GetMarkerColor(ICIMSymbolLayer* marker) {
  ComPtr<IArrayOfCIMMarkerGraphic> graphics;
  LONG count = 0;
  if (MarkerGraphicsOf(marker, graphics, &count)) {
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMMarkerGraphic> graphic;
      ComPtr<ICIMSymbol> symbol;
      if (FAILED(graphics->get_Item(i, graphic.GetAddressOf())) || !graphic ||
          FAILED(graphic->get_Symbol(symbol.GetAddressOf())))
        continue;
      if (ComPtr<ICIMColor> color = GetSymbolColor(symbol.get(), false, false, false, false)) return color;
    }
    // A vector marker without any coloured graphic ends here, since the other marker kinds do not
    // apply to it.
    return {};
  }
  ComPtr<ICIMColor> color;
  if (auto character = As<ICIMCharacterMarker>(marker)) {
    ComPtr<ICIMPolygonSymbol> symbol;
    if (SUCCEEDED(character->get_Symbol(symbol.GetAddressOf())) && symbol)
      color = GetSymbolColor(As<ICIMSymbol>(symbol.get()).get(), false, false, false, false);
  } else if (auto picture = As<ICIMPictureMarker>(marker)) {
    picture->get_TintColor(color.GetAddressOf());
  }
  return color;
}

// An empty array still returns true, with a count of 0. The outputs are meaningful only when the
// result is true.
bool MarkerGraphicsOf(ICIMSymbolLayer* layer, ComPtr<IArrayOfCIMMarkerGraphic>& graphics, LONG* count) {
  auto vector = As<ICIMVectorMarker>(layer);
  return vector && vector->get_MarkerGraphics(graphics.GetAddressOf()) == S_OK && graphics &&
         SUCCEEDED(graphics->get_Count(count));
}

}  // namespace Kesh
