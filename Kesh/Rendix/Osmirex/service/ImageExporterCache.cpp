#include "service/ImageExporterCache.h"

#include <Krgapi/ImageFormats.h>

#include "frame/TypedCreators.h"
#include "frame/UniqueOutputName.h"

namespace ovra {
namespace {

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

constexpr IID kPngSettings = OLE_GUID("{4BF7D12A-5C15-4671-A9E2-11FCE89F0873}");
constexpr IID kFinalStep = OLE_GUID("{1C16BCAC-81DD-4662-A6AB-810A205FC645}");
constexpr CLSID kPngExporter = OLE_GUID("{69FA668C-58D9-4FD4-805C-964B5C383C8B}");
constexpr CLSID kSvgExporter = OLE_GUID("{637180AF-72CF-4E99-AFCE-887B9A1091C3}");
constexpr LONG kTrue = -1;
constexpr LONG kNoCode = -2;  // below every image format code

const ExporterKind kKinds[ImageExporterCache::kSlotCount] = {
    // 0: bmp (codes 0 and 2)
    {{0, 2}, OLE_GUID("{058D2242-918D-4941-A048-8B259AAA1AA7}"), false, {}},
    // 1: jpg
    {{1, kNoCode}, OLE_GUID("{8E29F55C-F8D2-48B3-8227-34B279DE8358}"), false,
     {{OLE_GUID("{8746BB14-4C79-42F0-B0F1-3327651EB378}"), 1, 85}}},
    // 2: tif
    {{3, kNoCode}, OLE_GUID("{77C648D5-C2E1-4EC5-8764-9034181F9858}"), false,
     {{OLE_GUID("{B13D58C7-603F-4610-8538-5B501908EE26}"), 1, 4},
      {OLE_GUID("{B13D58C7-603F-4610-8538-5B501908EE26}"), 5, 85}}},
    // 3: png, png8
    {{4, kNoCode}, kPngExporter, false, {{kPngSettings, 1, 8}}},
    // 4: png24, png32 and no image type (drawn as png24)
    {{5, 13}, kPngExporter, false, {{kPngSettings, 1, 24}}},
    // 5: emf
    {{6, kNoCode}, OLE_GUID("{B4D7AE22-1D09-4B5B-8D37-4FF7D5F9233A}"), true, {}},
    // 6: ps
    {{7, kNoCode}, OLE_GUID("{1918F0E0-69FF-4D19-B06D-4C2F8C6067A3}"), true,
     {{OLE_GUID("{EFCD8D47-8D2A-47A4-B35B-15CA74BCE73C}"), 7, 2},
      {OLE_GUID("{EFCD8D47-8D2A-47A4-B35B-15CA74BCE73C}"), 9, kTrue},
      {OLE_GUID("{36CE3F37-30C9-4544-AFA6-89A7315ABCE7}"), 1, 85}}},
    // 7: pdf
    {{8, kNoCode}, OLE_GUID("{A0D673EF-BCB9-4C6D-9226-214E4142FBC7}"), true,
     {{OLE_GUID("{6A2A0820-E1B6-4EB0-AF9B-6449DAE7A952}"), 2, kTrue},
      {OLE_GUID("{6A2A0820-E1B6-4EB0-AF9B-6449DAE7A952}"), 5, kTrue},
      {OLE_GUID("{6A2A0820-E1B6-4EB0-AF9B-6449DAE7A952}"), 3, 4},
      {OLE_GUID("{083BC81C-E835-4103-AAD6-454AA037966B}"), 1, 85}}},
    // 8: ai
    {{9, kNoCode}, OLE_GUID("{C5F4E89D-20FC-4C43-922C-B165D09C12AA}"), true,
     {{OLE_GUID("{69822E67-C74B-4138-AB20-AA4E00CB87DD}"), 1, kTrue}}},
    // 9: gif
    {{10, kNoCode}, OLE_GUID("{167D909E-2528-4E5D-B5EE-C2E4B553B224}"), false,
     {{kPngSettings, 1, 8}, {OLE_GUID("{6C43EC0F-352C-42EF-9BD6-83D37529E3E5}"), 3, 1}}},
    // 10: svg
    {{11, kNoCode}, kSvgExporter, true, {{OLE_GUID("{0A149C8E-5D95-4A5C-9F48-5D30B3F12FA2}"), 3, kTrue}}},
    // 11: svgz
    {{12, kNoCode}, kSvgExporter, true,
     {{OLE_GUID("{0A149C8E-5D95-4A5C-9F48-5D30B3F12FA2}"), 2, kTrue},
      {OLE_GUID("{0A149C8E-5D95-4A5C-9F48-5D30B3F12FA2}"), 3, kTrue}}},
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

void CallSetter(IImageExporterSettings* settings, int slot, LONG value) {
  switch (slot) {
    case 1: settings->Set1(value); break;
    case 2: settings->Set2(value); break;
    case 3: settings->Set3(value); break;
    case 4: settings->Set4(value); break;
    case 5: settings->Set5(value); break;
    case 6: settings->Set6(value); break;
    case 7: settings->Set7(value); break;
    case 8: settings->Set8(value); break;
    case 9: settings->Set9(value); break;
    default: break;
  }
}

// Creates and configures the exporter of `kind`; a configuration interface the exporter
// does not answer is skipped.
ComPtr<IImageExporter> CreateExporter(const ExporterKind& kind) {
  ComPtr<IImageExporter> exporter;
  if (FAILED(TryCreateAs<IImageExporter>(exporter, kind.clsid)) || !exporter) return nullptr;
  for (const SettingCall& call : kind.settings) {
    if (call.slot == 0) break;
    ComPtr<IImageExporterSettings> settings;
    if (SUCCEEDED(exporter->QueryInterface(call.iid, settings.OutVoid())) && settings)
      CallSetter(settings, call.slot, call.value);
  }
  if (kind.finalStep) {
    ComPtr<IImageExporterSettings> final;
    if (SUCCEEDED(exporter->QueryInterface(kFinalStep, final.OutVoid())) && final) final->Set1(0);
  }
  return exporter;
}

}  // namespace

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
