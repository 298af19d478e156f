// The classic fill symbols: a colour and an outline (a classic line symbol); the simple
// fill adds its style.
#pragma once

#include "Carto/CartoProperties.h"
#include "Carto/Colors.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

#define CARTO_FILL_SYMBOL_PROPERTIES(X) \
  X(OBJ, Color, IColor)                 \
  X(OBJ, Outline, IUnknown)

struct IFillSymbol : IUnknown {
  CARTO_FILL_SYMBOL_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IFillSymbol() = default;
};
OLE_DECLARE_IID(IFillSymbol, "{E6BDAA7E-4D35-11D0-98BE-00805F7CED21}");

// Style codes: 0 solid, 1 hollow, then the hatch styles.
struct ISimpleFillSymbol : IFillSymbol {
  CARTO_DECLARE(LONG, Style, LONG)

 protected:
  ~ISimpleFillSymbol() = default;
};
OLE_DECLARE_IID(ISimpleFillSymbol, "{A9360292-5828-11D0-98BF-00805F7CED21}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_SimpleFillSymbol = OLE_GUID("{7914E603-C892-11D0-8BB6-080009EE4E41}");
}  // namespace carto
