#include "operations/ImageFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <Krgapi/KRGExport.h>

#include "frame/TypedCreators.h"
#include "operations/ColorConversion.h"
#include "operations/MapServerMethodFrame.h"

namespace ovra {
namespace {

// Export classes of the formats that the graphics library does not name.
constexpr CLSID kExportEMF = OLE_GUID("{47166ACB-3270-4455-B334-EF6D7AD92896}");
constexpr CLSID kExportPostScript = OLE_GUID("{1D6E1E35-6AF4-4B0B-9B8F-5A6C0F4E2C71}");
constexpr CLSID kExportKRGF = OLE_GUID("{F2D1C0B8-73A4-4E55-8C1B-0E9D4C6A2B10}");
constexpr CLSID kExportMixed = OLE_GUID("{8C3A5E27-1B94-4F6D-A2E0-6D7B9F31C845}");

struct Keyword {
  const wchar_t* text;
  long code;
  bool vector;
};
// In the order the keywords are tried.
constexpr Keyword kKeywords[] = {
    {L"png", 4, false},    {L"png32", 13, false}, {L"png24", 5, false}, {L"png8", 4, false},
    {L"jpg", 1, false},    {L"bmp", 0, false},    {L"jpgpng", 14, false}, {L"tif", 3, false},
    {L"gif", 10, false},   {L"emf", 6, true},     {L"ps", 7, false},    {L"pdf", 8, true},
    {L"svg", 11, true},    {L"svgz", 12, true},   {L"ai", 9, false},
};

// Sets the record's class id and keyword and creates its export object (null when the
// class cannot be made; its settings are then skipped).
ComPtr<IKRGExport> StartFormat(_ImageDescriptionDef& record, REFCLSID clsid, const wchar_t* keyword) {
  record.formatClassId = clsid;
  record.formatKeyword = keyword;
  ComPtr<IKRGExport> exporter = CreateAs<IKRGExport>(clsid);
  record.exportObject = exporter ? exporter.As<IUnknown>() : nullptr;
  return exporter;
}

void AddSettings(IKRGExport* exporter, std::initializer_list<long> values) {
  if (!exporter) return;
  for (long v : values) exporter->AddSetting(v);
}

}  // namespace

HRESULT ParseImageFormat(const BString& keyword, IKRGColor* transparentColor, bool transparent,
                         _ImageDescriptionDef& record) {
  const Keyword* found = nullptr;
  for (const Keyword& k : kKeywords) {
    if (QzCompareNoCase(keyword.c_str(), k.text) == 0) {
      found = &k;
      break;
    }
  }
  InitImageType(nullptr, found ? found->code : 13, transparentColor, transparentColor == nullptr, true, record);
  if (found && found->vector && transparent) record.transparentBackground = 1;
  return S_OK;
}

HRESULT InitImageType(IImageType* imageType, long code, IKRGColor* color, bool colorDiffers, bool png24Transparent,
                      _ImageDescriptionDef& record) {
  record.returnType = 0;
  if (imageType) {
    long returnType = 0;
    if (SUCCEEDED(imageType->get_ReturnType(&returnType))) record.returnType = returnType;
    imageType->get_Format(&code);
  }
  if (code < -1 || code > 15) return E_NOTIMPL;
  if (code == -1) code = 5;
  record.formatCode = code;

  switch (code) {
    case 4:
    case 5:
    case 13: {
      ComPtr<IKRGExport> png = StartFormat(record, KRG::CLSID_ExportPNG, L"png");
      if (code == 4) record.colorDepth = 8;
      bool enabled = color != nullptr;
      if (code == 5 && !png24Transparent) enabled = false;
      if (code == 13) {
        enabled = true;
        record.transparentBackground = colorDiffers ? 0 : 1;
      }
      if (png) png->put_TransparencyEnabled(enabled ? VARIANT_TRUE : VARIANT_FALSE);
      // A png32 colour equal to the background makes the background itself transparent.
      if (color && png && !(code == 13 && !colorDiffers)) png->put_TransparentColor(color);
      break;
    }
    case 0:
    case 2:
      StartFormat(record, KRG::CLSID_ExportBMP, L"bmp");
      break;
    case 1: {
      ComPtr<IKRGExport> jpeg = StartFormat(record, KRG::CLSID_ExportJPEG, L"jpg");
      if (jpeg) jpeg->put_Quality(85);
      break;
    }
    case 3:
      AddSettings(StartFormat(record, KRG::CLSID_ExportTIFF, L"tif"), {3, 0});
      break;
    case 6:
      AddSettings(StartFormat(record, kExportEMF, L"emf"), {-1, 0});
      break;
    case 7:
      AddSettings(StartFormat(record, kExportPostScript, L"eps"), {long{INT32_MIN}, 100, -1});
      break;
    case 8:
      AddSettings(StartFormat(record, KRG::CLSID_ExportPDF, L"pdf"), {-1, long{INT32_MIN}, 85, -1, 0, 0, 1});
      if (!colorDiffers) record.transparentBackground = 1;
      break;
    case 9:
      record.formatClassId = kExportKRGF;
      record.formatKeyword = L"krgf";
      break;
    case 10: {
      ComPtr<IKRGExport> gif = StartFormat(record, KRG::CLSID_ExportGIF, L"gif");
      if (gif) gif->put_TransparentColor(color);
      record.colorDepth = 8;
      break;
    }
    case 11:
    case 12: {
      ComPtr<IKRGExport> svg = StartFormat(record, KRG::CLSID_ExportSVG, code == 12 ? L"svgz" : L"svg");
      AddSettings(svg, {-1, 68});
      if (svg && code == 12) svg->put_Compressed(VARIANT_TRUE);
      break;
    }
    case 14:
    case 15: {
      ComPtr<IKRGExport> mixed = StartFormat(record, kExportMixed, code == 14 ? L"mix" : L"png");
      record.transparentBackground = colorDiffers ? 0 : 1;
      if (code == 15) AddSettings(mixed, {1});
      break;
    }
  }
  return S_OK;
}

namespace {

long RgbOf(IColor* color) {
  long rgb = 0;
  if (color) color->get_RGB(&rgb);
  return rgb;
}

}  // namespace

HRESULT InitImageTypeFromDescription(IMapDescription* mapDescription, IImageDescription* imageDescription,
                                     long maxWidth, long maxHeight, _ImageDescriptionDef& record) {
  if (!imageDescription) return E_INVALIDARG;
  ComPtr<IImageDisplay> display;
  imageDescription->get_Display(&display);

  // The display's transparent colour, as a new colour whose transparency is the
  // complement of the percentage that the display's colour carries; else the map's.
  ComPtr<IColor> transparent;
  ComPtr<IColor> displayColor;
  if (display) display->get_TransparentColor(&displayColor);
  if (displayColor) {
    BYTE t = 0;
    displayColor->get_Transparency(&t);
    transparent = CreateColor();
    if (transparent) {
      transparent->put_RGB(RgbOf(displayColor));
      double complement = std::clamp(std::trunc((100 - t) / 100.0 * 255.0), 0.0, 255.0);
      transparent->put_Transparency(static_cast<BYTE>(complement));
    }
  } else if (mapDescription) {
    mapDescription->get_TransparentColor(&transparent);
  }
  ComPtr<IKRGColor> krgColor = ClassicColorToKRGColor(transparent);

  ComPtr<IImageType> imageType;
  imageDescription->get_Type(&imageType);
  if (!imageType) return E_INVALIDARG;

  ComPtr<IColor> background;
  if (mapDescription) {
    ComPtr<IFillSymbol> symbol;
    mapDescription->get_BackgroundSymbol(&symbol);
    if (symbol) symbol->get_Color(&background);
  }
  bool colorDiffers = transparent ? RgbOf(transparent) != RgbOf(background) : background != nullptr;

  long format = 0;
  imageType->get_Format(&format);
  HRESULT hr = InitImageType(imageType, format, krgColor, colorDiffers, true, record);
  if (FAILED(hr)) return hr;

  if (display) {
    double dpi = 96.0;
    long w = 0, h = 0;
    display->get_DPI(&dpi);
    display->get_Width(&w);
    display->get_Height(&h);
    record.dpi = record.outputDpi = dpi;
    // A side of 0 or less has no size to keep; it is refused, not divided by. So is a
    // display so narrow that fitting it into the limits leaves a side of 0.
    long fittedWidth = 0, fittedHeight = 0;
    if (!FitImageSize(w, h, maxWidth, maxHeight, &fittedWidth, &fittedHeight) || fittedWidth <= 0 ||
        fittedHeight <= 0)
      return E_INVALIDARG;
    record.width = fittedWidth;
    record.height = fittedHeight;
  }
  return S_OK;
}

void GetImageMimeType(const BString& keyword, SAFEARRAY* imageData, BString& mimeType) {
  struct Mime {
    const wchar_t* keyword;
    const wchar_t* type;  // null: decided from the bytes
  };
  static constexpr Mime kTypes[] = {
      {L"png", L"image/png"},          {L"png32", L"image/png"},
      {L"png24", L"image/png"},        {L"png8", L"image/png"},
      {L"jpg", L"image/jpeg"},         {L"bmp", L"image/bmp"},
      {L"jpgpng", nullptr},            {L"MIXED", nullptr},
      {L"tif", L"image/tiff"},         {L"gif", L"image/gif"},
      {L"emf", L"application/emf"},    {L"ps", L"application/postscript"},
      {L"ai", L"application/postscript"}, {L"pdf", L"application/pdf"},
      {L"svg", L"image/svg+xml"},      {L"svgz", L"image/svg+xml"},
  };
  for (const Mime& m : kTypes) {
    if (QzCompareNoCase(keyword.c_str(), m.keyword) != 0) continue;
    if (m.type) {
      mimeType = BString(m.type);
    } else if (imageData && SUCCEEDED(SafeArrayLock(imageData))) {
      if (imageData->rgsabound[0].cElements > 3) {
        const auto* bytes = static_cast<const unsigned char*>(imageData->pvData);
        bool png = bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
        mimeType = BString(png ? L"image/png" : L"image/jpeg");
      }
      SafeArrayUnlock(imageData);
    }
    return;
  }
}

}  // namespace ovra
