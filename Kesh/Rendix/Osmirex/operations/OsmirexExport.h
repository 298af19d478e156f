// Export of map images: the core shared by the service's export methods, the names of
// the image files the service writes, and the tile format keywords.
#pragma once

#include <Carto/MapImage.h>
#include <Carto/RequestDescriptions.h>
#include <Qzbase/String.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

// Prepares the engine (a view of the request's own when a layer description carries a
// data source, or when `dynamic` allows one and the request does not draw as the
// service's defaults; else the service's map), exports and wraps the result; the engine's
// default view is reset on every exit. Meters the request in megapixels.
HRESULT ExportMapImageInternal(Osmirex* service, bool dynamic, const wchar_t* logContext,
                               IMapDescription* mapDescription, IImageDescription* imageDescription,
                               IMapImage** mapImage);

// A new file name "_qvs_map<uuid>.<extension by format>" in the instance's output
// directory; for a MIME-data return the one temporary file the service reuses.
String BuildOutputImageName(Osmirex* service, ServiceInstance* instance, IImageType* imageType);
// The file extension of an image format code.
const wchar_t* OutputImageExtension(long formatCode);

// Whether the map's tile cache (its cooker, may be null) holds PNG tiles.
bool IsPngTileCache(IUnknown* cooker);

// "PNG8" 0, "PNG24" 1, "PNG32" 2, "JPEG" 3 (any case); other keywords leave `code`.
void ParseTileFormat(const wchar_t* keyword, long* code);

}  // namespace ovra
