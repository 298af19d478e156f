// Image format keywords and codes turned into the format fields of an image description
// record, the record's size fitted into the service's limits, and the MIME type of an
// image format.
#pragma once

#include <Carto/RequestDescriptions.h>
#include <Krgapi/KRGColor.h>
#include <Qzbase/BString.h>
#include <Servimo/EngineRecords.h>

namespace ovra {

// Keyword (any case) to format code; any other keyword is "png32". Always S_OK.
HRESULT ParseImageFormat(const BString& keyword, IKRGColor* transparentColor, bool transparent,
                         _ImageDescriptionDef& record);

// Fills the record's format fields for a format code (-1 to 15); the image type, when
// given, supplies the return type and replaces the code. E_NOTIMPL for another code.
HRESULT InitImageType(IImageType* imageType, long formatCode, IKRGColor* transparentColor, bool colorDiffers,
                      bool png24Transparent, _ImageDescriptionDef& record);

// The record from a client's image description: format, transparency against the map
// description's background, resolution and the display size fitted into
// maxWidth x maxHeight keeping its aspect ratio.
HRESULT InitImageTypeFromDescription(IMapDescription* mapDescription, IImageDescription* imageDescription,
                                     long maxWidth, long maxHeight, _ImageDescriptionDef& record);

// The MIME type of a format keyword; "jpgpng" and "MIXED" look at the image bytes. The
// output is left as it is where no type is known.
void GetImageMimeType(const BString& keyword, SAFEARRAY* imageData, BString& mimeType);

}  // namespace ovra
