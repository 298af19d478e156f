// Scale bars drawn on the instance's page: the page map set to a map description, and a
// page rendered into an image file through the graphics library.
#pragma once

#include <Carto/Colors.h>
#include <Carto/RequestDescriptions.h>
#include <Servimo/PageLayout.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

// Sets the instance's page map (made on first use) to the description's spatial
// reference, its map area's extent and the display's device frame and resolution.
void PrepareMap(Osmirex* service, ServiceInstance* instance, IMapDescription* mapDescription,
                IImageDisplay* mapDisplay);

// Draws `pageLayout` into `width` x `height` pixels at `dpi` (96 when 0) in the image
// type's format and writes the file `path`; under the construction lock. Nothing is
// written when the drawing or its encoding fails, or the format has no encoder.
HRESULT DrawPageToImageFile(Osmirex* service, IPageLayout* pageLayout, double dpi, long width, long height,
                            IColor* transparentColor, IImageType* imageType, const wchar_t* path);

}  // namespace ovra
