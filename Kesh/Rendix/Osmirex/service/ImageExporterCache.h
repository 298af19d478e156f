// One image exporter per image format code, created and configured on first use and then
// shared by every export of that format for the life of the owning service object.
#pragma once

#include <Visorin/ImageExporters.h>
#include <ole/comptr.h>

#include "service/ImageType.h"

namespace ovra {

// Creates an exporter of `clsid` as the exporter interface (null on failure).
HRESULT TryCreateExporter(ComPtr<IImageExporter>& target, REFCLSID clsid);

class ImageExporterCache {
 public:
  static constexpr int kSlotCount = 12;

  // The exporter for the format code of `imageType` (-1 without one), with a reference
  // added, or null when the code has none or it cannot be created.
  ComPtr<IImageExporter> GetImageExporter(IImageType* imageType);
  ComPtr<IImageExporter> GetImageExporterForCode(LONG formatCode);

 private:
  ComPtr<IImageExporter> slots_[kSlotCount];
};

}  // namespace ovra
