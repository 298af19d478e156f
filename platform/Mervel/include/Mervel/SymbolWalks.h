// Walks over CIM symbols: the symbol of a reference, its layers and the references of a
// list, each handed to a visitor that may end the walk, and the colour of a fill layer.
#pragma once

#include <functional>

#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace Kesh {

// The symbol a reference holds (null for none).
ComPtr<ICIMSymbol> UnwrapSymbol(ICIMSymbolReference* reference);
// A new reference holding `symbol` (null without a symbol or when none can be made).
ComPtr<ICIMSymbolReference> WrapSymbol(ICIMSymbol* symbol);

// Calls `visit` with each layer of a multi-layer symbol in list order (null layers are
// skipped); a visitor that clears `*proceed` ends the walk.
void ForEachSymbolLayer(ICIMSymbol* symbol, const std::function<void(ICIMSymbolLayer* layer, bool* proceed)>& visit);

// Calls `visit` with each reference of the list in order, null ones included.
void ForEachSymbolReference(IArrayOfCIMSymbolReference* references,
                            const std::function<void(ICIMSymbolReference* reference, bool* proceed)>& visit);

// The marker graphics of a vector marker layer and their count; false for any other layer
// and when they cannot be read.
bool MarkerGraphicsOf(ICIMSymbolLayer* layer, ComPtr<IArrayOfCIMMarkerGraphic>& graphics, LONG* count);

// The colour of a solid or water fill, the line colour of a hatch fill; null otherwise.
ComPtr<ICIMColor> GetFillColor(ICIMFill* fill);

// The colour a marker layer draws with: the first coloured symbol of a vector marker's
// graphics, a character marker's symbol colour or a picture marker's tint; null otherwise.
ComPtr<ICIMColor> GetMarkerColor(ICIMSymbolLayer* marker);

}  // namespace Kesh
