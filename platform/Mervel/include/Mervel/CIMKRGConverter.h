// Resolves a CIM text symbol's font for the graphics library: the installed face that
// fontconfig matches for its family and style name, reduced to a weight code and a style
// code.
#pragma once

#include <cstdint>

#include <Modelra/CIM.h>

namespace Kesh {

// Weight codes: 0 regular, 1 bold (fontconfig weight bold or heavier), 2 lighter than
// regular. Style codes: 0 upright, 1 italic or oblique.
struct KRGFontDescription {
  int32_t weight = 0;
  int32_t style = 0;
};

class CIMKRGConverter {
 public:
  // `forText`: the converter resolves text symbols (the only kind it takes).
  explicit CIMKRGConverter(bool forText) : forText_(forText) {}

  // The font of a CIM text symbol. E_INVALIDARG (with error info) for other symbols or
  // when the converter is not for text; E_FAIL when fontconfig matches no face.
  HRESULT Convert(ICIMSymbol* symbol, KRGFontDescription* font) const;

 private:
  bool forText_;
};

}  // namespace Kesh
