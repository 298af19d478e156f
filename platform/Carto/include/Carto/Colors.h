// Classic colours: one class per colour model, all answering IColor. The RGB value holds
// red in the low byte, green in the second and blue in the third; transparency is a byte
// from 0 (transparent) to 255 (opaque); a null colour draws nothing.
// The CMYK value holds percentages: cyan in the high byte, then magenta, yellow and black
// in the low byte.
#pragma once

#include <ole/comptr.h>

static_assert(sizeof(LONG) == 4, "colour values are 32-bit");

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IColor : IUnknown {
  virtual HRESULT get_RGB(LONG* value) = 0;
  virtual HRESULT put_RGB(LONG value) = 0;
  virtual HRESULT get_CMYK(LONG* value) = 0;
  virtual HRESULT put_CMYK(LONG value) = 0;
  virtual HRESULT get_Transparency(BYTE* value) = 0;
  virtual HRESULT put_Transparency(BYTE value) = 0;
  virtual HRESULT get_NullColor(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_NullColor(VARIANT_BOOL value) = 0;
  // The colour as CIELAB (D65 white): L 0..100, a and b about -128..127; set, it is held in
  // the colour's own model (sRGB out of gamut clipped).
  virtual HRESULT GetCIELAB(double* l, double* a, double* b) = 0;
  virtual HRESULT SetCIELAB(double l, double a, double b) = 0;

 protected:
  ~IColor() = default;
};
OLE_DECLARE_IID(IColor, "{20CD40B0-8F3D-11D0-8590-0800091A2A72}");

struct IRgbColor : IColor {
  virtual HRESULT get_Red(LONG* value) = 0;
  virtual HRESULT put_Red(LONG value) = 0;
  virtual HRESULT get_Green(LONG* value) = 0;
  virtual HRESULT put_Green(LONG value) = 0;
  virtual HRESULT get_Blue(LONG* value) = 0;
  virtual HRESULT put_Blue(LONG value) = 0;

 protected:
  ~IRgbColor() = default;
};
OLE_DECLARE_IID(IRgbColor, "{20CD40B1-8F3D-11D0-8590-0800091A2A72}");

// Percentages 0..100.
struct ICmykColor : IColor {
  virtual HRESULT get_Cyan(LONG* value) = 0;
  virtual HRESULT put_Cyan(LONG value) = 0;
  virtual HRESULT get_Magenta(LONG* value) = 0;
  virtual HRESULT put_Magenta(LONG value) = 0;
  virtual HRESULT get_Yellow(LONG* value) = 0;
  virtual HRESULT put_Yellow(LONG value) = 0;
  virtual HRESULT get_Black(LONG* value) = 0;
  virtual HRESULT put_Black(LONG value) = 0;

 protected:
  ~ICmykColor() = default;
};
OLE_DECLARE_IID(ICmykColor, "{FAB80D2A-5BC0-42BD-9E08-088F45265CB2}");

// Level 0..255.
struct IGrayColor : IColor {
  virtual HRESULT get_Level(LONG* value) = 0;
  virtual HRESULT put_Level(LONG value) = 0;

 protected:
  ~IGrayColor() = default;
};
OLE_DECLARE_IID(IGrayColor, "{2B936730-37CC-4F05-A0FA-B0D3577DC100}");

// Hue 0..360, saturation and value 0..100.
struct IHsvColor : IColor {
  virtual HRESULT get_Hue(LONG* value) = 0;
  virtual HRESULT put_Hue(LONG value) = 0;
  virtual HRESULT get_Saturation(LONG* value) = 0;
  virtual HRESULT put_Saturation(LONG value) = 0;
  virtual HRESULT get_Value(LONG* value) = 0;
  virtual HRESULT put_Value(LONG value) = 0;

 protected:
  ~IHsvColor() = default;
};
OLE_DECLARE_IID(IHsvColor, "{6E334074-384A-4148-B798-72042841486F}");

// Hue 0..360, lightness and saturation 0..100.
struct IHlsColor : IColor {
  virtual HRESULT get_Hue(LONG* value) = 0;
  virtual HRESULT put_Hue(LONG value) = 0;
  virtual HRESULT get_Lightness(LONG* value) = 0;
  virtual HRESULT put_Lightness(LONG value) = 0;
  virtual HRESULT get_Saturation(LONG* value) = 0;
  virtual HRESULT put_Saturation(LONG value) = 0;

 protected:
  ~IHlsColor() = default;
};
OLE_DECLARE_IID(IHlsColor, "{DAE53DA2-2EAF-4168-83FB-C4F719D7AA88}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_RgbColor = OLE_GUID("{7EE9C496-D123-11D0-8383-080009B996CC}");
inline constexpr CLSID CLSID_CmykColor = OLE_GUID("{95DB5CF6-80C9-44A2-9E17-260DC4D8408C}");
inline constexpr CLSID CLSID_GrayColor = OLE_GUID("{794A400F-8F4C-4605-AE61-CF809893AEF5}");
inline constexpr CLSID CLSID_HsvColor = OLE_GUID("{47902EA1-F020-48D1-A5D6-A655CA5915CB}");
inline constexpr CLSID CLSID_HlsColor = OLE_GUID("{0998D2F7-3ED7-40E6-A9C3-F8067D1FBDF2}");
}  // namespace carto
