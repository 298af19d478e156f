// A picture resized to a given pixel size and encoded again.
#pragma once

#include <ole/stream.h>

#include "Krgapi/KRGExport.h"

namespace KRG {

// Decodes the picture of `source` (read from its start; any format GDAL reads), scales it to width x height
// pixels over white and writes it with the encoder settings of `encoder` (an export object, JPEG with its
// quality for instance) at the position of `out`. E_POINTER for null arguments; E_INVALIDARG (with error
// info) for a size below 1 or above Image::MaxSide(); the decoder's or encoder's failure otherwise.
HRESULT ResampleAndExportImage(IStream* source, long width, long height, IKRGExport* encoder, IStream* out);

}  // namespace KRG
