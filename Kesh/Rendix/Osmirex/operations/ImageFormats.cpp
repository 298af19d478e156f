#include "operations/ImageFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <Krgapi/ImageFormats.h>

#include "frame/TypedCreators.h"
#include "operations/ColorConversion.h"
#include "operations/MapServerMethodFrame.h"

namespace ovra {
namespace {

// Sets the record's class id and keyword from the format's row and creates its export
// object (null when the class cannot be made; its settings are then skipped).
ComPtr<IKRGExport> StartFormat(_ImageDescriptionDef& record, const KRG::ImageFormatInfo& format) {
  record.formatClassId = *format.exportClass;
  record.formatKeyword = format.recordKeyword;
  ComPtr<IKRGExport> exporter;
  CreateExportObjectByClassId(exporter, *format.exportClass);
  record.exportObject = exporter ? exporter.As<IUnknown>() : nullptr;
  return exporter;
}

void AddSettings(IKRGExport* exporter, std::initializer_list<long> values) {
  if (!exporter) return;
  for (long v : values) exporter->AddSetting(v);
}

// The transparent colour goes to the export object and to the engine's options alike.
void SetTransparentColor(IKRGExport* exporter, IKRGColor* color, _ImageDescriptionDef& record) {
  if (exporter) exporter->put_TransparentColor(color);
  KRG::ExportOptions& options = record.exportOptions;
  options.hasTransparentColor = KRG::ToRGBA(color, &options.transparentColor);
}

}  // namespace

HRESULT ParseImageFormat(const BString& keyword, IKRGColor* transparentColor, bool transparent,
                         _ImageDescriptionDef& record) {
  const KRG::ImageFormatInfo* found = KRG::ImageFormatByKeyword(keyword.c_str());
  InitImageType(nullptr, found ? found->code : 13, transparentColor, transparentColor == nullptr, true, record);
  if (found && found->vector && transparent) record.transparentBackground = 1;
  return S_OK;
}

HRESULT InitImageType(IImageType* imageType, long code, IKRGColor* color, bool colorDiffers, bool png24Transparent,
                      _ImageDescriptionDef& record) {
  record.returnType = 0;
  if (imageType) {
    LONG returnType = 0;
    if (SUCCEEDED(imageType->get_ReturnType(&returnType))) record.returnType = returnType;
    LONG format = 0;
    if (SUCCEEDED(imageType->get_Format(&format))) code = format;
  }
  const KRG::ImageFormatInfo* requested = KRG::ImageFormatByCode(static_cast<int>(code));
  if (!requested) return E_NOTIMPL;
  const KRG::ImageFormatInfo& format = *KRG::ImageFormatByCode(requested->imageCode);
  code = format.code;
  record.formatCode = code;
  record.exportOptions = KRG::ExportOptions();
  // The palette formats write their depth; the others leave the record's.
  if (format.colorDepth < 24) record.colorDepth = format.colorDepth;

  switch (code) {
    case 4:
    case 5:
    case 13: {
      ComPtr<IKRGExport> png = StartFormat(record, format);
      bool enabled = color != nullptr;
      if (code == 5 && !png24Transparent) enabled = false;
      if (code == 13) {
        enabled = true;
        record.transparentBackground = colorDiffers ? 0 : 1;
      }
      if (png) png->put_TransparencyEnabled(enabled ? VARIANT_TRUE : VARIANT_FALSE);
      record.exportOptions.transparency = enabled;
      // A png32 colour equal to the background makes the background itself transparent.
      if (color && !(code == 13 && !colorDiffers)) SetTransparentColor(png, color, record);
      break;
    }
    case 0:
    case 2:
      StartFormat(record, format);
      break;
    case 1: {
      ComPtr<IKRGExport> jpeg = StartFormat(record, format);
      if (jpeg) jpeg->put_Quality(85);
      record.exportOptions.quality = 85;
      break;
    }
    case 3:
      AddSettings(StartFormat(record, format), {3, 0});
      break;
    case 6:
      AddSettings(StartFormat(record, format), {-1, 0});
      break;
    case 7:
      AddSettings(StartFormat(record, format), {long{INT32_MIN}, 100, -1});
      break;
    case 8:
      AddSettings(StartFormat(record, format), {-1, long{INT32_MIN}, 85, -1, 0, 0, 1});
      if (!colorDiffers) record.transparentBackground = 1;
      break;
    case 9:
      record.formatClassId = *format.exportClass;
      record.formatKeyword = format.recordKeyword;
      break;
    case 10:
      SetTransparentColor(StartFormat(record, format), color, record);
      break;
    case 11:
    case 12: {
      ComPtr<IKRGExport> svg = StartFormat(record, format);
      AddSettings(svg, {-1, 68});
      if (svg && format.compressed) svg->put_Compressed(VARIANT_TRUE);
      break;
    }
    case 14:
    case 15: {
      ComPtr<IKRGExport> mixed = StartFormat(record, format);
      record.transparentBackground = colorDiffers ? 0 : 1;
      if (code == 15) {
        // The second mode: PNG always, with a palette when the colours fit in one.
        ComPtr<IKRGExportMixed> settings;
        QueryMixedExportSettings(settings, mixed);
        if (settings) settings->put_Mode(1);
        record.exportOptions.mixedMode = 1;
      }
      break;
    }
  }
  return S_OK;
}

namespace {

LONG RgbOf(IColor* color) {
  LONG rgb = 0;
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

  LONG format = 0;
  imageType->get_Format(&format);
  HRESULT hr = InitImageType(imageType, format, krgColor, colorDiffers, true, record);
  if (FAILED(hr)) return hr;

  if (display) {
    double dpi = 96.0;
    LONG w = 0, h = 0;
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
  const KRG::ImageFormatInfo* format = KRG::ImageFormatByKeyword(keyword.c_str());
  // "MIXED", the tile caches' format, is decided from the bytes like "jpgpng".
  if (!format && QzCompareNoCase(keyword.c_str(), L"MIXED") != 0) return;
  if (format && format->mimeType) {
    mimeType = BString(format->mimeType);
  } else if (imageData && SUCCEEDED(SafeArrayLock(imageData))) {
    if (imageData->rgsabound[0].cElements > 3) {
      const auto* bytes = static_cast<const unsigned char*>(imageData->pvData);
      bool png = bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
      mimeType = BString(png ? L"image/png" : L"image/jpeg");
    }
    SafeArrayUnlock(imageData);
  }
}

}  // namespace ovra
