// The two shared tile-cache answers over any tiled map server: the service's handlers pass
// the service itself, tests a tile source of their own.
#pragma once

#include <Qzbase/SoapMessage.h>

#include "service/TiledMapServerInterfaces.h"

namespace ovra {

class Osmirex;

// "MapName", "LayerID" (-1 when absent); "Result" the boolean under `responseName`
// ("HasLayerCacheResponse" when null).
HRESULT AnswerHasLayerCache(Osmirex* service, ITiledMapServer* tiles, ISoapMessage* request, ISoapMessage* response,
                            const wchar_t* responseName);

// "MapName", "LayerID" (-1), "Level", "Row", "Column", "Format" (any case; PNG24 when
// absent or unknown); "Result" the tile's bytes under `responseName` ("GetLayerTileResponse"
// when null). A failed add is returned.
HRESULT AnswerLayerTile(Osmirex* service, ITiledMapServer2* tiles, ISoapMessage* request, ISoapMessage* response,
                        const wchar_t* responseName);

}  // namespace ovra
