// CIM text symbols to classic text symbols (font, colour, alignments, halo mask), and CIM
// callouts to classic text backgrounds.
#pragma once

#include <Carto/ClassicSymbols.h>
#include <Carto/TextBackgrounds.h>
#include <Modelra/CIM.h>

namespace ovra {

// E_INVALIDARG without a reference or when its symbol is not a text symbol (nothing
// written); S_OK and the classic text symbol; the failure of creating it.
HRESULT ConvertCIMTextSymbolToClassic(ICIMSymbolReference* reference, ITextSymbol** result);

// S_FALSE without a callout; S_OK otherwise, `background` written only for a line,
// styled background or simple background callout.
HRESULT ConvertCIMCalloutToTextBackground(ICIMCallout* callout, ITextBackground** background);

// Classic alignment codes of the CIM ones: vertical unchanged (0-3), horizontal with
// center and right swapped; unknown codes give 0.
LONG ClassicVerticalAlignment(LONG cim);
LONG ClassicHorizontalAlignment(LONG cim);
// Classic frame codes: styled style 0-4 unchanged, 5 gives 6, 6 gives 7, others 1; simple
// shape 0-2 unchanged, others 0.
LONG ClassicBackgroundStyle(LONG cim);
LONG ClassicBackgroundShape(LONG cim);

}  // namespace ovra
