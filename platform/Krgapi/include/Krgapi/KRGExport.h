// Image export objects: one class per format, each holding the encoder settings that a
// caller makes on it. All answer the common export interface; the per-format interface
// ids are the same interface under the names callers know.
#pragma once

#include <cstdint>

#include "Krgapi/KRGColor.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IKRGExport : IUnknown {
  // The format's class id (the export class's own id).
  virtual HRESULT get_FormatID(GUID* id) = 0;
  virtual HRESULT put_ColorDepth(long bits) = 0;
  virtual HRESULT get_ColorDepth(long* bits) = 0;
  // PNG: whether the image keeps an alpha channel / the transparent colour is applied.
  virtual HRESULT put_TransparencyEnabled(VARIANT_BOOL on) = 0;
  virtual HRESULT get_TransparencyEnabled(VARIANT_BOOL* on) = 0;
  // PNG and GIF: pixels of this colour become transparent (null: none).
  virtual HRESULT put_TransparentColor(IKRGColor* color) = 0;
  virtual HRESULT get_TransparentColor(IKRGColor** color) = 0;
  // JPEG (and the JPEG parts of PDF): 1..100.
  virtual HRESULT put_Quality(long quality) = 0;
  virtual HRESULT get_Quality(long* quality) = 0;
  // SVG: gzip the document (svgz).
  virtual HRESULT put_Compressed(VARIANT_BOOL on) = 0;
  virtual HRESULT get_Compressed(VARIANT_BOOL* on) = 0;
  // Format-specific numeric settings, by position in the order they are made; kept and
  // handed back, the encoders here read only the named settings above.
  virtual HRESULT AddSetting(long value) = 0;
  virtual HRESULT get_SettingCount(long* count) = 0;
  virtual HRESULT get_Setting(long index, long* value) = 0;

 protected:
  ~IKRGExport() = default;
};
OLE_DECLARE_IID(IKRGExport, "{DCA31A42-6D3B-484E-B029-6FD9CE10644F}");

#define KRG_EXPORT_ALIAS(Name, iidText)  \
  struct Name : IKRGExport {             \
   protected:                            \
    ~Name() = default;                   \
  };                                     \
  OLE_DECLARE_IID(Name, iidText)

// The encoder properties a painter takes (the PNG export's own interface).
KRG_EXPORT_ALIAS(IKRGImageEncoderProperties, "{88E64A25-3584-4AD8-9FFA-1360B0B49EED}");
KRG_EXPORT_ALIAS(IKRGExportJPEG, "{ACEA7EB2-1F8A-4DA9-B088-5BCA8209E333}");
KRG_EXPORT_ALIAS(IKRGExportGIF, "{FE3026D1-917F-4692-B021-31A1EFDFC01E}");
KRG_EXPORT_ALIAS(IKRGExportTIFF, "{F1A50026-1D66-4F21-9999-2FACF3B37B33}");
KRG_EXPORT_ALIAS(IKRGExportEMF, "{FF6A95E9-F503-4B3D-B462-7B5BF00ACA87}");
#undef KRG_EXPORT_ALIAS

// The mixed-format export's own settings. Mode 0: JPEG when every pixel is opaque, else
// PNG with its alpha; mode 1: always PNG, with a palette when the image has at most 256
// colours.
struct IKRGExportMixed : IUnknown {
  virtual HRESULT put_Mode(long mode) = 0;
  virtual HRESULT get_Mode(long* mode) = 0;

 protected:
  ~IKRGExportMixed() = default;
};
OLE_DECLARE_IID(IKRGExportMixed, "{3E4F0B2D-9A61-4C87-B5D3-7F20C1E8A946}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace KRG {

// Export classes (each is also the format id written to image descriptions).
inline constexpr CLSID CLSID_ExportPNG = OLE_GUID("{EE8470B1-681C-437F-91C4-E9D7198BBB73}");
inline constexpr CLSID CLSID_ExportJPEG = OLE_GUID("{2C16F225-0AA6-4CC9-BD43-2E29F2704D42}");
inline constexpr CLSID CLSID_ExportGIF = OLE_GUID("{A1DC0B84-9FA9-43D3-B707-38A874E7CF82}");
inline constexpr CLSID CLSID_ExportTIFF = OLE_GUID("{D38311C1-0CB2-448E-B50B-FA6E8A45DA38}");
inline constexpr CLSID CLSID_ExportBMP = OLE_GUID("{45A79B97-0A9E-424B-95A9-58D20D64D0AA}");
inline constexpr CLSID CLSID_ExportSVG = OLE_GUID("{C5398AA3-8196-4EC2-837B-063D4F469C5D}");
inline constexpr CLSID CLSID_ExportPDF = OLE_GUID("{E3FAE3E8-7F39-4963-89DF-98FB17759127}");
inline constexpr CLSID CLSID_ExportPostScript = OLE_GUID("{1D6E1E35-6AF4-4B0B-9B8F-5A6C0F4E2C71}");
inline constexpr CLSID CLSID_ExportEMF = OLE_GUID("{47166ACB-3270-4455-B334-EF6D7AD92896}");
inline constexpr CLSID CLSID_ExportMixed = OLE_GUID("{8C3A5E27-1B94-4F6D-A2E0-6D7B9F31C845}");

// Mixed: JPEG or PNG chosen per image (`ExportSettings::mixedMode`).
enum class ImageFormat { Unknown, PNG, JPEG, GIF, TIFF, BMP, SVG, PDF, PostScript, EMF, Mixed };

// What the encoders need of an export object.
struct ExportSettings {
  ImageFormat format = ImageFormat::PNG;
  int colorDepth = 32;     // PNG: 8 (palette), 24 (RGB) or 32 (RGBA)
  bool transparency = false;
  bool hasTransparentColor = false;
  RGBA transparentColor;
  int quality = 75;
  bool compressed = false;
  int deflateLevel = 3;          // PNG: zlib level 0..9 (3: about half the time of 6, 1-3 % larger)
  bool adaptiveFilters = false;  // PNG: libpng's per-row filter choice (helps photos; maps rarely)
  int mixedMode = 0;             // Mixed: 0 JPEG or PNG, 1 PNG with or without a palette
};

// Whether images of these settings keep an alpha channel (a transparent background stays
// transparent).
bool KeepsAlpha(const ExportSettings& settings);

ImageFormat FormatFromClassId(REFGUID id);
REFCLSID ClassIdOfFormat(ImageFormat format);
// Short file extension of a format ("png", "jpg", ...).
const char* FormatExtension(ImageFormat format);
// Reads an export object (any of its interfaces); E_INVALIDARG with error info for an
// object that is not one of the export classes here.
HRESULT ReadExportSettings(IUnknown* exporter, ExportSettings* out);
// A new export object of `format` as its common interface.
ComPtr<IKRGExport> CreateExport(ImageFormat format);
// A new export object holding `settings` (null for an unknown format).
ComPtr<IKRGExport> CreateExport(const ExportSettings& settings);

}  // namespace KRG
