// The extent a map scale shows.
#pragma once

#include <Servimo/EngineRecords.h>

namespace servimo {

// The extent about the centre of `around` that shows the map at 1:`scale` in the image
// (its width in inches at its dpi), with the image's aspect ratio; `metersPerUnit` of
// the map's units. E_INVALIDARG for an image without size or resolution.
HRESULT ExtentAtScale(const WKSEnvelope& around, double scale, double metersPerUnit, const _ImageDescriptionDef& image,
                      WKSEnvelope* extent);

}  // namespace servimo
