// The engine's image result records: the image written (bytes or file) and, for a map,
// its extent and scale.
#pragma once

#include <Formix/Geometry.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

class _ImageResultDef {
 public:
  virtual ~_ImageResultDef() = default;
  SAFEARRAY* imageData = nullptr;  // VT_UI1 bytes of a MIME-data return; the caller takes it
  String path;                     // the file written
  int32_t height = 0;
  int32_t width = 0;
  double dpi = 96.0;
  double secondDpi = 96.0;
};

class _MapImageDef : public _ImageResultDef {
 public:
  HRESULT result = E_FAIL;
  ComPtr<IEnvelope> extent;  // the extent drawn
  ComPtr<IUnknown> visibleLayers;
  double scale = 0.0;
};

struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
};

struct WKSPoint {
  double X = 0.0;
  double Y = 0.0;
};
