// The tile format keywords of tile caches, with the code a tile read is asked for and the
// image format that labels the bytes, from one table.
#pragma once

#include <ole/oleauto.h>

namespace ovra {

struct TileFormat {
  const wchar_t* keyword;       // the cache's keyword, any case
  long code;                    // the code of the tile read
  const wchar_t* imageKeyword;  // the image format table's keyword, for the MIME type
};

// The row of `keyword`; any other text reads as the first row, "PNG8".
const TileFormat& ParseTileFormat(const wchar_t* keyword);

// The MIME type of tiles of `format`; a mixed cache's tiles are told apart by their bytes.
BSTR TileMimeType(const TileFormat& format, SAFEARRAY* tile);

}  // namespace ovra
