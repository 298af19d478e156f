// One image exporter per image format code, created and configured on first use and then
// shared by every export of that format for the life of the owning service object.
#pragma once

#include <ole/comptr.h>

#include "service/ImageType.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The display library's exporter, as the cache holds it.
struct IImageExporter : IUnknown {
 protected:
  ~IImageExporter() = default;
};
OLE_DECLARE_IID(IImageExporter, "{55C11165-0C2D-4E2D-AFEA-10B4186C4364}");

// The exporters' configuration interfaces share one shape: numbered setters taking one
// value each (a count, a quality, or a VARIANT_BOOL widened to 32 bits).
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

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace ovra {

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
