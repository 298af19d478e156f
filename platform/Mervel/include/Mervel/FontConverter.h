// The font converter: an OLE font as the font properties of a text symbol, resolved by
// fontconfig (the installed face that best matches the font's name, weight and slant).
#pragma once

#include <ole/olefont.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IFontConverter : IUnknown {
  // The matched face's family and style names, a font code (1 bold or heavier, 2 lighter
  // than regular, else 0; plus 4 when italic or oblique), and the font's underline and
  // strike-through. E_INVALIDARG when no face matches or the font has no name.
  virtual HRESULT ConvertFont(IFont* font, BSTR* family, BSTR* style, LONG* fontCode, VARIANT_BOOL* underline,
                              VARIANT_BOOL* strikethrough) = 0;

 protected:
  ~IFontConverter() = default;
};
OLE_DECLARE_IID(IFontConverter, "{15A9D5D5-A61E-4EE2-B253-E48FBDE2873E}");

namespace Kesh {
inline constexpr CLSID CLSID_FontConverter = OLE_GUID("{1FE5A32A-A65F-41AF-BACC-415201DA7896}");
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
