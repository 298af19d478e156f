// The tile resource: one cached map tile as image bytes labelled with their MIME type.
#pragma once

#include <Qzbase/IJSONObject.h>
#include <ole/oleauto.h>

#include "service/TiledMapServerInterfaces.h"

namespace ovra {

// Reads "level", "row", "column" and "format" from the operation input, asks `tiles` for
// the tile of `mapName` and answers its bytes (VT_ARRAY) with "Content-Type".
// E_INVALIDARG when a position is missing; the tile read's failure as it is, no body. With
// `service` (the object `tiles` belongs to), a tile the cache does not hold (a level outside
// the scheme, a place outside the grid, a tile not stored) answers the REST error 404.
class Osmirex;
HRESULT AnswerTile(ITiledMapServer2* tiles, BSTR mapName, IJSONObject* input, IJSONObject** responseProperties,
                   VARIANT* response, Osmirex* service = nullptr);

}  // namespace ovra
