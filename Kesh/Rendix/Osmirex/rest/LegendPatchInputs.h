// The patch size and resolution of the legend resource and of queryLegends: read from the
// request, clamped to the instance's maximum dpi and fitted to its maximum image size.
#pragma once

#include <Qzbase/IJSONObject.h>
#include <Qzbase/ServerLogger.h>

#include "rest/DynamicLayerSources.h"

namespace ovra {

struct ServiceInstance;

struct LegendPatchInputs {
  double width = 15.0;   // points
  double height = 15.0;  // points
  double dpi = 96.0;

  // What an empty item of the size text is: left out (the legend resource's "size") or
  // read as 0 (queryLegends' "patchSize").
  enum class EmptyItems { Dropped, Zero };

  // `sizeName`: width and height split at ',' (further items ignored), each the leading
  // decimal digits of its text (0 when none); a missing item keeps 15. "dpi": 96 when absent or null; 400 "Invalid argument
  // 'dpi'." when no finite number or not above 0; above the instance's "MaxDpi" it becomes
  // that, logged at level 2.
  // The patch is then fitted to the maximum image size (Fit).
  RESTErrorPtr Read(IJSONObject* input, const wchar_t* sizeName, EmptyItems empty, const ServiceInstance& instance,
                    const ServerLogger& logger);

  // Pixels = points x dpi / 72 rounded (halves away from zero); shrunk keeping the aspect
  // to the maximum pixel size like an export image; back to points rounded the same way,
  // or down where rounding would draw the side past the maximum.
  void Fit(long maxWidth, long maxHeight);

  // Whether the patch differs from 15 x 15 points at 96 dpi (a dpi within 0.1 counts as 96).
  bool IsCustom() const;

 private:
  double BackToPoints(long pixels, long maxPixels) const;
};

}  // namespace ovra
