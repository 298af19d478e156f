// The display library's image exporters: one class per format, configured once through
// their setting interfaces and then used for any number of exports, each of which sets
// the output file, the resolution and the pixel bounds, starts (a canvas to draw on) and
// finishes (the drawing encoded into the file).
#pragma once

#include <Carto/Colors.h>
#include <Formix/Geometry.h>
#include <Krgapi/KRGCanvas.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IImageExporter : IUnknown {
  virtual HRESULT put_ExportFileName(BSTR path) = 0;
  virtual HRESULT get_ExportFileName(BSTR* path) = 0;
  // Dots per inch; above 0.
  virtual HRESULT put_Resolution(double dpi) = 0;
  virtual HRESULT get_Resolution(double* dpi) = 0;
  // The image in pixels: (0, 0, width, height).
  virtual HRESULT putref_PixelBounds(IEnvelope* bounds) = 0;
  virtual HRESULT get_PixelBounds(IEnvelope** bounds) = 0;
  // A new canvas of the pixel bounds at the resolution; the exporter owns it until the
  // export finishes or is cleaned up.
  virtual HRESULT StartExporting(KRG::Canvas** deviceContext) = 0;
  // Encodes what was drawn into the export file.
  virtual HRESULT FinishExporting() = 0;
  // Drops an unfinished export.
  virtual HRESULT Cleanup() = 0;

 protected:
  ~IImageExporter() = default;
};
OLE_DECLARE_IID(IImageExporter, "{55C11165-0C2D-4E2D-AFEA-10B4186C4364}");

// Numbered settings, one value each (a number, or a VARIANT_BOOL widened to 32 bits);
// each exporter gives them its own meaning under its own interface id (below). A setter
// the exporter does not use keeps the value and changes nothing.
struct IImageExporterSettings : IUnknown {
  virtual HRESULT Set1(LONG value) = 0;
  virtual HRESULT Set2(LONG value) = 0;
  virtual HRESULT Set3(LONG value) = 0;
  virtual HRESULT Set4(LONG value) = 0;
  virtual HRESULT Set5(LONG value) = 0;
  virtual HRESULT Set6(LONG value) = 0;
  virtual HRESULT Set7(LONG value) = 0;
  virtual HRESULT Set8(LONG value) = 0;
  virtual HRESULT Set9(LONG value) = 0;

 protected:
  ~IImageExporterSettings() = default;
};

// PNG and GIF: the colour depth (8, 24; 32 for PNG) and the image size in pixels.
struct IExportImageSize : IUnknown {
  virtual HRESULT put_ColorDepth(LONG bits) = 0;
  virtual HRESULT get_ColorDepth(LONG* bits) = 0;
  virtual HRESULT put_Width(LONG pixels) = 0;
  virtual HRESULT put_Height(LONG pixels) = 0;

 protected:
  ~IExportImageSize() = default;
};
OLE_DECLARE_IID(IExportImageSize, "{4BF7D12A-5C15-4671-A9E2-11FCE89F0873}");

// PNG: pixels of this colour become transparent (null: none).
struct IExportTransparentColor : IUnknown {
  virtual HRESULT putref_TransparentColor(IColor* color) = 0;
  virtual HRESULT get_TransparentColor(IColor** color) = 0;

 protected:
  ~IExportTransparentColor() = default;
};
OLE_DECLARE_IID(IExportTransparentColor, "{3B12AC60-9D1A-45C8-BDE5-A2B4CDCED76F}");

// GIF: the transparent colour, and the interlacing of its rows (0 none; kept, not applied).
struct IExportGIFSettings : IUnknown {
  virtual HRESULT putref_TransparentColor(IColor* color) = 0;
  virtual HRESULT get_TransparentColor(IColor** color) = 0;
  virtual HRESULT put_Interlace(LONG mode) = 0;

 protected:
  ~IExportGIFSettings() = default;
};
OLE_DECLARE_IID(IExportGIFSettings, "{6C43EC0F-352C-42EF-9BD6-83D37529E3E5}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace visorin {

// The exporter classes.
inline constexpr CLSID CLSID_BmpExporter = OLE_GUID("{058D2242-918D-4941-A048-8B259AAA1AA7}");
inline constexpr CLSID CLSID_JpegExporter = OLE_GUID("{8E29F55C-F8D2-48B3-8227-34B279DE8358}");
inline constexpr CLSID CLSID_TiffExporter = OLE_GUID("{77C648D5-C2E1-4EC5-8764-9034181F9858}");
inline constexpr CLSID CLSID_PngExporter = OLE_GUID("{69FA668C-58D9-4FD4-805C-964B5C383C8B}");
inline constexpr CLSID CLSID_EmfExporter = OLE_GUID("{B4D7AE22-1D09-4B5B-8D37-4FF7D5F9233A}");
inline constexpr CLSID CLSID_PostScriptExporter = OLE_GUID("{1918F0E0-69FF-4D19-B06D-4C2F8C6067A3}");
inline constexpr CLSID CLSID_PdfExporter = OLE_GUID("{A0D673EF-BCB9-4C6D-9226-214E4142FBC7}");
// The drawing exporter (".ai"): written as encapsulated PostScript.
inline constexpr CLSID CLSID_AiExporter = OLE_GUID("{C5F4E89D-20FC-4C43-922C-B165D09C12AA}");
inline constexpr CLSID CLSID_GifExporter = OLE_GUID("{167D909E-2528-4E5D-B5EE-C2E4B553B224}");
inline constexpr CLSID CLSID_SvgExporter = OLE_GUID("{637180AF-72CF-4E99-AFCE-887B9A1091C3}");

// The numbered setting interfaces (IImageExporterSettings) by the exporter that answers
// them and what each setter means there:
// JPEG: Set1 the quality (1-100).
inline constexpr IID IID_JpegExporterSettings = OLE_GUID("{8746BB14-4C79-42F0-B0F1-3327651EB378}");
// TIFF: Set1 the compression (4 deflate, the only one written), Set5 a JPEG quality (kept).
inline constexpr IID IID_TiffExporterSettings = OLE_GUID("{B13D58C7-603F-4610-8538-5B501908EE26}");
// PostScript: settings of the page (kept); its quality interface: Set1 the quality of pictures (kept).
inline constexpr IID IID_PostScriptExporterSettings = OLE_GUID("{EFCD8D47-8D2A-47A4-B35B-15CA74BCE73C}");
inline constexpr IID IID_PostScriptExporterQuality = OLE_GUID("{36CE3F37-30C9-4544-AFA6-89A7315ABCE7}");
// PDF: settings of the document (kept); its quality interface: Set1 the quality of pictures (kept).
inline constexpr IID IID_PdfExporterSettings = OLE_GUID("{6A2A0820-E1B6-4EB0-AF9B-6449DAE7A952}");
inline constexpr IID IID_PdfExporterQuality = OLE_GUID("{083BC81C-E835-4103-AAD6-454AA037966B}");
// AI: settings of the drawing (kept).
inline constexpr IID IID_AiExporterSettings = OLE_GUID("{69822E67-C74B-4138-AB20-AA4E00CB87DD}");
// SVG: Set2 compression (VARIANT_BOOL: svgz), Set3 text as outlines (kept).
inline constexpr IID IID_SvgExporterSettings = OLE_GUID("{0A149C8E-5D95-4A5C-9F48-5D30B3F12FA2}");
// The vector exporters (EMF, PostScript, PDF, SVG): Set1 the count of pictures they embed
// per page (0: no limit; kept).
inline constexpr IID IID_ExporterFinalStep = OLE_GUID("{1C16BCAC-81DD-4662-A6AB-810A205FC645}");

}  // namespace visorin
