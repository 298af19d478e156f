// The symbol image of "generateImage": the request's image parameters read into an image
// description, and the symbol drawn into image bytes.
#pragma once

#include <string>
#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Servimo/EngineRecords.h>

#include "webresources/DictionaryContainer.h"

namespace ovra {

// Caps on what one request may ask for; the service's configuration may lower or raise
// them.
struct SymbolServiceLimits {
  long maxImageSize = 2048;   // pixels a side
  long maxImageDpi = 1200;
  double maxScaleFactor = 20;
  long maxCachedStyles = 64;
};

// "png", "png8", "png24", "png32", "svg", "svgz", "jpg", "bmp", "tif", "gif".
const std::vector<std::wstring>& SymbolImageFormats();

// "dpi", "size" and "imageformat" into the description (an unknown or missing format
// becomes "png32", also in `parameters`). E_FAIL with message 5100 for a malformed or
// too large size, 5097 for a resolution over the cap.
HRESULT ParseSymbolImageParameters(IJSONObject* parameters, const SymbolServiceLimits& limits,
                                   _ImageDescriptionDef& description, BSTR* error);

// The symbol the parameters name ("symbolName", else "dictionaryFeatures") drawn as they
// ask, its bytes in `image`.
HRESULT GenerateSymbolImage(DictionaryContainer& container, IJSONObject* parameters,
                            const SymbolServiceLimits& limits, SAFEARRAY** image, BSTR* error);

}  // namespace ovra
