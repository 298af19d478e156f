// Colours of the graphics library. A colour lives in a colour space (1 = RGB) and carries
// an alpha in percent (0 transparent .. 100 opaque).
#pragma once

#include <cstdint>

#include <ole/comptr.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

enum ovraKRGColorSpace { ovraKRGColorSpaceRGB = 1 };

struct IKRGColor : IUnknown {
  virtual HRESULT get_ColorSpace(long* space) = 0;
  // The same colour in another space; only RGB is known.
  virtual HRESULT ConvertTo(long space, IKRGColor** out) = 0;
  virtual HRESULT get_Alpha(double* percent) = 0;
  virtual HRESULT put_Alpha(double percent) = 0;

 protected:
  ~IKRGColor() = default;
};
OLE_DECLARE_IID(IKRGColor, "{7FDD85CD-4D73-4381-841D-3EB6F48F0325}");

struct IKRGRGBColor : IKRGColor {
  // Blue in bits 0-7, green 8-15, red 16-23, alpha (0..255) 24-31.
  virtual HRESULT get_Value(ULONG* value) = 0;
  virtual HRESULT put_Value(ULONG value) = 0;
  // The four bytes of the value in memory order: blue, green, red, alpha.
  virtual HRESULT GetColorBytes(BYTE bytes[4]) = 0;

 protected:
  ~IKRGRGBColor() = default;
};
OLE_DECLARE_IID(IKRGRGBColor, "{9E066DE7-675F-4791-9D40-DB2682458C2A}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace KRG {

inline constexpr CLSID CLSID_KRGRGBColor = OLE_GUID("{5D018700-52DE-4DDB-B8F5-395A1BC6FEFE}");

// A plain colour for drawing: 8-bit channels, alpha 0..255, not premultiplied.
struct RGBA {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const RGBA&) const = default;
};

// A new RGB colour (alpha in percent).
ComPtr<IKRGRGBColor> CreateRGBColor(uint8_t red, uint8_t green, uint8_t blue, double alphaPercent = 100.0);
// The colour's RGBA value; false for a null colour or one without an RGB form.
bool ToRGBA(IKRGColor* color, RGBA* out);

}  // namespace KRG
