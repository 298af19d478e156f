// CIM picture fills to classic picture fill symbols: directly from the fill's values, or
// as a swatch (the whole symbol drawn into a PNG tile).
#pragma once

#include <Carto/ClassicSymbols.h>
#include <Modelra/CIM.h>
#include <Qzbase/String.h>

namespace ovra {

// S_FALSE without `fill`; S_OK with the classic symbol (outlined by the converted
// `stroke`); in the direct way the failure of loading a picture fill's picture (E_FAIL
// when its source gives no image), nothing written. `secondFill` changes nothing.
HRESULT ConvertCIMPictureFillToClassic(ICIMSymbolReference* reference, ICIMFill* fill, ICIMSymbolLayer* secondFill,
                                       ICIMStroke* stroke, bool swatch, const String& swatchFile,
                                       const String& virtualDirectory, IPictureFillSymbol** result);

// Measures a copy of the referenced symbol (picture fill tiles and picture markers, in
// pixels at 96 dpi), flattens its placement and draws it as the classic symbol's swatch.
// Always S_OK; failures leave the symbol without a picture.
HRESULT PreparePictureFillSwatch(ICIMSymbolReference* reference, const String& swatchFile,
                                 const String& virtualDirectory, IPictureFillSymbol* symbol);

// Draws `symbol` (a point or polygon symbol) into a width x height pixel PNG tile, into
// `swatchFile` served under `virtualDirectory`, or in memory into the symbol's bytes when
// that is empty; sets the symbol's size in points and its angle. E_FAIL for a zero or
// unusable size or another kind of symbol (no file is opened then); a stream's failure.
HRESULT DrawPictureFillSwatch(ICIMSymbol* symbol, double width, double height, double angle, const String& swatchFile,
                              const String& virtualDirectory, IPictureSourceText* target);

}  // namespace ovra
