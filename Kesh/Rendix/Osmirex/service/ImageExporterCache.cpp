#include "service/ImageExporterCache.h"

#include <Krgapi/ImageFormats.h>

#include "frame/TypedCreators.h"
#include "frame/UniqueOutputName.h"

namespace ovra {
namespace {

using namespace visorin;

// One configuration call: setter `slot` (1-based; 0 ends the list) of interface `iid`
// with `value`.
struct SettingCall {
  IID iid;
  int slot;
  LONG value;
};

struct ExporterKind {
  LONG codes[2];  // the image format codes it serves
  CLSID clsid;
  bool finalStep;
  SettingCall settings[4];
};

constexpr LONG kTrue = -1;
constexpr LONG kNoCode = -2;  // below every image format code

const ExporterKind kKinds[ImageExporterCache::kSlotCount] = {
    // 0: bmp (codes 0 and 2)
    {{0, 2}, CLSID_BmpExporter, false, {}},
    // 1: jpg
    {{1, kNoCode}, CLSID_JpegExporter, false,
     {{IID_JpegExporterSettings, 1, 85}}},
    // 2: tif
    {{3, kNoCode}, CLSID_TiffExporter, false,
     {{IID_TiffExporterSettings, 1, 4},
      {IID_TiffExporterSettings, 5, 85}}},
    // 3: png, png8
    {{4, kNoCode}, CLSID_PngExporter, false, {{IID_IExportImageSize, 1, 8}}},
    // 4: png24, png32 and no image type (drawn as png24)
    {{5, 13}, CLSID_PngExporter, false, {{IID_IExportImageSize, 1, 24}}},
    // 5: emf
    {{6, kNoCode}, CLSID_EmfExporter, true, {}},
    // 6: ps
    {{7, kNoCode}, CLSID_PostScriptExporter, true,
     {{IID_PostScriptExporterSettings, 7, 2},
      {IID_PostScriptExporterSettings, 9, kTrue},
      {IID_PostScriptExporterQuality, 1, 85}}},
    // 7: pdf
    {{8, kNoCode}, CLSID_PdfExporter, true,
     {{IID_PdfExporterSettings, 2, kTrue},
      {IID_PdfExporterSettings, 5, kTrue},
      {IID_PdfExporterSettings, 3, 4},
      {IID_PdfExporterQuality, 1, 85}}},
    // 8: ai
    {{9, kNoCode}, CLSID_AiExporter, true,
     {{IID_AiExporterSettings, 1, kTrue}}},
    // 9: gif
    {{10, kNoCode}, CLSID_GifExporter, false,
     {{IID_IExportImageSize, 1, 8}, {IID_IExportGIFSettings, 3, 1}}},
    // 10: svg
    {{11, kNoCode}, CLSID_SvgExporter, true, {{IID_SvgExporterSettings, 3, kTrue}}},
    // 11: svgz
    {{12, kNoCode}, CLSID_SvgExporter, true,
     {{IID_SvgExporterSettings, 2, kTrue},
      {IID_SvgExporterSettings, 3, kTrue}}},
};

// Cache slot of an image format code, or -1 when the code has no exporter.
int SlotOf(LONG code) {
  const KRG::ImageFormatInfo* format = KRG::ImageFormatByCode(static_cast<int>(code));
  if (!format) return -1;
  for (int slot = 0; slot < ImageExporterCache::kSlotCount; ++slot)
    for (LONG served : kKinds[slot].codes)
      if (served == format->imageCode) return slot;
  return -1;
}

// The colour depth of the size interface, the interlacing of GIF's settings, else a
// numbered setter.
void CallSetter(IImageExporter* exporter, const SettingCall& call) {
  if (call.iid == IID_IExportImageSize) {
    ComPtr<IExportImageSize> size;
    if (call.slot == 1 && SUCCEEDED(exporter->QueryInterface(call.iid, size.OutVoid())) && size)
      size->put_ColorDepth(call.value);
    return;
  }
  if (call.iid == IID_IExportGIFSettings) {
    ComPtr<IExportGIFSettings> gif;
    if (call.slot == 3 && SUCCEEDED(exporter->QueryInterface(call.iid, gif.OutVoid())) && gif) gif->put_Interlace(call.value);
    return;
  }
  ComPtr<IImageExporterSettings> settings;
  if (FAILED(exporter->QueryInterface(call.iid, settings.OutVoid())) || !settings) return;
  switch (call.slot) {
    case 1: settings->Set1(call.value); break;
    case 2: settings->Set2(call.value); break;
    case 3: settings->Set3(call.value); break;
    case 4: settings->Set4(call.value); break;
    case 5: settings->Set5(call.value); break;
    case 6: settings->Set6(call.value); break;
    case 7: settings->Set7(call.value); break;
    case 8: settings->Set8(call.value); break;
    case 9: settings->Set9(call.value); break;
    default: break;
  }
}

// Creates and configures the exporter of `kind`; a configuration interface the exporter
// does not answer is skipped.
ComPtr<IImageExporter> CreateExporter(const ExporterKind& kind) {
  ComPtr<IImageExporter> exporter;
  if (FAILED(TryCreateExporter(exporter, kind.clsid)) || !exporter) return nullptr;
  for (const SettingCall& call : kind.settings) {
    if (call.slot == 0) break;
    CallSetter(exporter, call);
  }
  if (kind.finalStep) {
    ComPtr<IImageExporterSettings> final;
    if (SUCCEEDED(exporter->QueryInterface(IID_ExporterFinalStep, final.OutVoid())) && final) final->Set1(0);
  }
  return exporter;
}

}  // namespace

HRESULT TryCreateExporter(ComPtr<IImageExporter>& target, REFCLSID clsid) { return TryCreateAs<IImageExporter>(target, clsid); }

ComPtr<IImageExporter> ImageExporterCache::GetImageExporter(IImageType* imageType) {
  LONG code = -1;
  if (imageType) imageType->get_Format(&code);
  return GetImageExporterForCode(code);
}

ComPtr<IImageExporter> ImageExporterCache::GetImageExporterForCode(LONG formatCode) {
  int slot = SlotOf(formatCode);
  if (slot < 0) return nullptr;
  // Every slot is filled under the output lock, so that concurrent first uses of a format
  // neither race on the slot nor create two exporters.
  QzAutoLock guard(OutputLock());
  if (!slots_[slot]) slots_[slot] = CreateExporter(kKinds[slot]);
  return slots_[slot];
}

}  // namespace ovra
