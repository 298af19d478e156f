// Reading renderer JSON of a request back into CIM renderers: "simple", "uniqueValue"
// and "classBreaks" renderers with the classic simple symbols ("ovraSMS", "ovraSLS",
// "ovraSFS"), made as classic renderers and turned into CIM by the classic-to-CIM
// converter.
#pragma once

#include <ole/comptr.h>

#include <Carto/ColorRamps.h>
#include <Modelra/CIM.h>
#include <Qzbase/IJSONObject.h>

namespace Kesh {

class JSONDeserializerRendix {
 public:
  // The CIM renderer of `json` for features of `geometryType` (kept for the caller's
  // checks; the symbols say what they draw). E_POINTER without `renderer`; E_INVALIDARG,
  // `*renderer` null, for another renderer type, a missing or unreadable symbol, picture
  // symbols (their pictures are never fetched), embedded CIM symbols, visual variables,
  // value expressions and normalisation, which this reader does not take.
  HRESULT CreateCIMRendererEx(IJSONObject* json, LONG geometryType, ICIMRenderer** renderer) const;

  // A classic symbol (ISimpleMarkerSymbol, ISimpleLineSymbol or ISimpleFillSymbol) of
  // symbol JSON; E_INVALIDARG for anything else.
  static HRESULT CreateClassicSymbol(IJSONObject* json, IUnknown** symbol);

  // The ramp generated renderers take when their request brings none: `count` colours
  // (at least 1) walking the hue from a warm red to a violet, made and ready to read.
  // E_POINTER without `ramp`; E_FAIL when the ramp cannot be made.
  HRESULT CreateDefaultColorRamp(LONG count, IColorRamp** ramp) const;
};

}  // namespace Kesh
