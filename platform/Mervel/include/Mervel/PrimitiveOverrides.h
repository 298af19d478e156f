// Primitive overrides: properties of the named primitives of a symbol (symbol layers by
// their "name", marker graphics by their "primitiveName") set from texts.
#pragma once

#include <string>

#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace Kesh {

// The largest size an override may give, in points.
inline constexpr double kMaxOverrideSize = 1000;

// Applies the reference's overrides to its symbol, in array order (a later one wins).
// Property names are compared ignoring case:
//   "TextString"  the text of a marker graphic;
//   "Color"       "#RRGGBB", "#RRGGBBAA" or "r,g,b[,alpha 0-100]": the solid fills and
//                 strokes of the named layer, of the symbols below it and of the named
//                 graphic's symbol (a text symbol's fill included);
//   "Size"        points, 0 to kMaxOverrideSize: a marker's size, a stroke's width, the
//                 height of a graphic's text symbol.
// An override whose value cannot be read, or whose primitive is not found, changes
// nothing. E_POINTER without a reference; S_FALSE when it holds no symbol or no overrides.
HRESULT ConvertPrimitiveOverrides(ICIMSymbolReference* reference);

// An RGB colour from an override's text (the forms above), or null.
ComPtr<ICIMColor> ParseOverrideColor(const std::wstring& text);

}  // namespace Kesh
